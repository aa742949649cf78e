/*
 * Turns a tabs model into JSON and back. Saving numbers the web tabs that have an address and
 * writes each pane's tab as a reference to that number. Restoring works in stages: read_node
 * parses the whole tree, fresh web tabs are created and indexed by their stored number, then
 * Rebuild swaps references for live tabs, dropping panes it cannot fill and giving out new ids.
 * Focus travels as a leaf's position, since pane ids do not survive.
 */
#include "workspace.h"

#include "view_roles.h"

#include "decimal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace qb {

// ---- saving ----------------------------------------------------------------------------

namespace {

Json node_entry(const PaneNode& node, const std::map<std::string, std::size_t, std::less<>>& web_index,
                const TabsModel& model) {
    if (!node.is_leaf()) {
        // JSON has no infinity or NaN, so such a ratio is written as null, which read_node takes
        // as 0.5.
        return Json{{"dir", split_dir_name(node.dir)},
                    {"ratio", std::isfinite(node.ratio) ? Json(node.ratio) : Json(nullptr)},
                    {"a", node_entry(node.first(), web_index, model)},
                    {"b", node_entry(node.second(), web_index, model)}};
    }
    if (auto it = web_index.find(node.tab); it != web_index.end())
        return Json{{"tab", "web:" + std::to_string(it->second)}};
    // A tab the model knows but that has no address cannot be reopened. "web:blank" holds no
    // number, so on restore this leaf is dropped and its sibling takes over the space.
    if (model.info(node.tab)) return Json{{"tab", "web:blank"}};
    return Json{{"tab", node.tab}};
}

} // namespace

Json workspace_entry(const TabsModel& model) {
    Json web = Json::array();
    std::map<std::string, std::size_t, std::less<>> web_index;
    for (const std::string& id : model.order) {
        const TabInfo* info = model.info(id);
        if (!info || !info->url) continue;
        // The index is the position in the "web" array, taken before the push. With tabs A, B (no
        // address), C in order, A gets 0 and C gets 1, so C's pane is saved as "web:1".
        web_index.emplace(id, web.size());
        web.push_back(Json{{"url", *info->url}, {"title", info->title}});
    }
    // Stays 0, the first leaf, when no leaf has the focused pane's id.
    std::size_t focus = 0;
    const auto leaves = model.leaves();
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i].first == model.focused_pane) focus = i;
    return Json{
        {"web", std::move(web)}, {"root", node_entry(model.root, web_index, model)}, {"focus", focus}};
}

// ---- restoring -------------------------------------------------------------------------

namespace {

// The stored tree as read, before its leaves are checked against the restored tabs.
struct StoredNode {
    std::string tab; // a leaf when children is empty
    SplitDir dir = SplitDir::Row;
    double ratio = 0.5;
    std::vector<StoredNode> children;
};

std::optional<StoredNode> read_node(const Json& json, int depth) {
    // The root has depth 0, so nodes at depths 0 to 6 are read. A deeper one fails, and the
    // failure passes up through every split to the root.
    if (depth >= restore_max_depth || !json.is_object()) return std::nullopt;
    // A string "tab" makes the node a leaf even if it also has split members.
    if (auto tab = json.find("tab"); tab != json.end() && tab->is_string()) {
        StoredNode leaf;
        leaf.tab = utf8_prefix(tab->get_ref<const std::string&>(), 40);
        return leaf;
    }
    auto dir = json.find("dir");
    if (dir == json.end() || !dir->is_string()) return std::nullopt;
    StoredNode split;
    if (*dir == "row")
        split.dir = SplitDir::Row;
    else if (*dir == "col")
        split.dir = SplitDir::Col;
    else
        return std::nullopt;
    auto a = json.find("a");
    auto b = json.find("b");
    if (a == json.end() || b == json.end()) return std::nullopt;
    // One unreadable child rejects the whole tree, whereas Rebuild::node keeps the other child
    // when a leaf merely has no usable tab.
    auto first = read_node(*a, depth + 1);
    if (!first) return std::nullopt;
    auto second = read_node(*b, depth + 1);
    if (!second) return std::nullopt;
    auto ratio = json.find("ratio");
    // Only the type is checked here; the range is handled by clamp_ratio when the split is
    // rebuilt.
    split.ratio = ratio != json.end() && ratio->is_number() ? ratio->get<double>() : 0.5;
    split.children.push_back(std::move(*first));
    split.children.push_back(std::move(*second));
    return split;
}

// "web:" then decimal digits, with an optional leading plus.
std::optional<std::size_t> web_leaf_index(std::string_view tab) {
    if (!tab.starts_with("web:")) return std::nullopt;
    const auto value = parse_decimal(tab.substr(4), 1ull << 32); // far beyond any kept index
    if (!value) return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// Builds live panes from the stored tree, first child before second, carrying the id counter and
// the focus search along. It holds tab_for_index by reference, so that vector must outlive it. It
// is initialised by position, so the order of the fields matters.
struct Rebuild {
    const std::vector<std::optional<std::string>>& tab_for_index;
    std::uint64_t wanted_focus;
    std::uint32_t next_id;
    // Counts stored leaves, dropped ones included, so that it stays comparable with the saved
    // focus position.
    std::uint64_t leaf_counter = 0;
    std::optional<std::uint32_t> focus_pane;
    // Tabs already placed in a pane; a tab appears in at most one.
    std::set<std::string> used;

    std::optional<PaneNode> node(const StoredNode& stored, int depth) {
        if (depth >= restore_max_depth) return std::nullopt;
        if (stored.children.empty()) return leaf(stored.tab);
        // Both children are visited before either result is looked at, so the leaf count advances
        // past dropped ones. With leaves "web:blank" and "main" and focus 1, the first is dropped
        // as leaf 0, and "main" is still leaf 1, gets the focus and replaces the split.
        auto first = node(stored.children[0], depth + 1);
        auto second = node(stored.children[1], depth + 1);
        if (!first && !second) return std::nullopt;
        if (!first) return second;
        if (!second) return first;
        // The children already have their ids here: starting from 5, two leaves take 5 and 6 and
        // their split takes 7.
        return PaneNode::split(next_id++, stored.dir, clamp_ratio(stored.ratio), std::move(*first),
                               std::move(*second));
    }

    std::optional<PaneNode> leaf(const std::string& stored_tab) {
        // Must come before the checks below, or a dropped leaf would shift the focus to a wrong
        // pane.
        const std::uint64_t counter = leaf_counter++;
        std::optional<std::string> tab;
        if (stored_tab == labels::main) {
            tab = labels::main;
        } else if (auto index = web_leaf_index(stored_tab); index && *index < tab_for_index.size()) {
            tab = tab_for_index[*index];
        }
        // An unknown reference and a second leaf for the same tab both end here, without using up
        // an id.
        if (!tab || !used.insert(*tab).second) return std::nullopt;
        PaneNode leaf = PaneNode::leaf(next_id++, *tab);
        if (counter == wanted_focus) focus_pane = leaf.id;
        return leaf;
    }
};

std::size_t count_leaves(const PaneNode& node) {
    return node.is_leaf() ? 1 : count_leaves(node.first()) + count_leaves(node.second());
}

std::uint32_t largest_id(const PaneNode& node) {
    if (node.is_leaf()) return node.id;
    return std::max({node.id, largest_id(node.first()), largest_id(node.second())});
}

} // namespace

// An entry without a readable tree returns `current` as it is; a readable tree with no usable
// leaves gives a new model with a single main pane instead.
TabsModel restore_workspace_model(const Json& entry, const TabsModel& current) {
    if (!entry.is_object()) return current;
    auto root_json = entry.find("root");
    if (root_json == entry.end()) return current;
    const std::optional<StoredNode> stored_root = read_node(*root_json, 0);
    if (!stored_root) return current;

    std::vector<std::pair<std::string, std::string>> pairs;
    if (auto web = entry.find("web"); web != entry.end() && web->is_array()) {
        for (const Json& item : *web) {
            if (!item.is_object()) continue;
            auto url = item.find("url");
            if (url == item.end() || !url->is_string()) continue;
            auto title = item.find("title");
            pairs.emplace_back(url->get<std::string>(),
                               title != item.end() && title->is_string() ? title->get<std::string>() : "");
        }
    }

    TabsModel model;
    // One slot per stored pair. Slots past restore_max_web_tabs or with a scheme other than
    // http(s) stay empty, so later indices keep their meaning and leaves pointing at an empty slot
    // are dropped.
    std::vector<std::optional<std::string>> tab_for_index(pairs.size());
    for (std::size_t i = 0; i < pairs.size() && i < restore_max_web_tabs; ++i) {
        const auto& [url, title] = pairs[i];
        if (!url.starts_with("https://") && !url.starts_with("http://")) continue;
        const std::string id = model.new_web_tab(url, false);
        model.set_title(id, title);
        tab_for_index[i] = id;
    }

    std::uint64_t wanted_focus = 0;
    // A negative, fractional or non-numeric focus leaves 0, the first leaf.
    if (auto focus = entry.find("focus");
        focus != entry.end() &&
        (focus->is_number_unsigned() || (focus->is_number_integer() && focus->get<std::int64_t>() >= 0)))
        wanted_focus = focus->get<std::uint64_t>();

    // Pane ids continue from where creating the tabs left the model's counter.
    Rebuild rebuild{tab_for_index, wanted_focus, model.next_id, 0, std::nullopt, {}};
    std::optional<PaneNode> root = rebuild.node(*stored_root, 0);
    const std::uint32_t next_id = rebuild.next_id;
    // With no pane left, or more than four, the layout becomes one main pane. The tabs created
    // above stay in the model, and the focus is cleared because it named a pane of the discarded
    // tree.
    if (!root || count_leaves(*root) > 4) {
        root = PaneNode::leaf(next_id, std::string(labels::main));
        rebuild.focus_pane.reset();
    }
    model.root = std::move(*root);
    // The fallback pane took next_id without advancing it, so the largest id in use is checked
    // too: a fallback root with id 5 makes the next id 6.
    model.next_id = std::max(next_id, largest_id(model.root) + 1);
    // The wanted leaf may have been dropped or its position may not exist; the first leaf then
    // gets the focus.
    model.focused_pane = rebuild.focus_pane && model.contains_pane(*rebuild.focus_pane)
                             ? *rebuild.focus_pane
                             : model.leaves().front().first;
    model.dock_open = current.dock_open;
    model.dock_width = current.dock_width;
    return model;
}

} // namespace qb

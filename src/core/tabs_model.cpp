/*
 * Keeps the tab bar and the binary tree of panes consistent while tabs are opened, shown, moved,
 * split and closed. Lookups search the tree depth first, first child before second, and the
 * changing operations use the same searches to find the leaf they edit. They keep a tab in at most
 * one pane: showing one that is already visible moves the focus, swaps two panes or takes it out
 * of its old pane first. Two notes, pending_reveal and prospector_return, carry a decision from
 * one call to a later one and are dropped once overtaken.
 */
#include "tabs_model.h"

#include "view_roles.h"

#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

template <class List> bool contains(const List& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

void erase_all(std::vector<std::string>& list, std::string_view id) {
    std::erase_if(list, [&](const std::string& item) { return item == id; });
}

// These tabs exist without an entry in infos, so closing one only hides it from the bar, and a
// later call can bring it back.
bool is_system_tab(std::string_view id) {
    return id == labels::collector || id == labels::prospector;
}

template <class Node, class Fn> void walk_leaves(Node& node, Fn&& fn) {
    if (node.is_leaf()) {
        fn(node);
        return;
    }
    walk_leaves(node.children[0], fn);
    walk_leaves(node.children[1], fn);
}

// Returns the first match in tree order, or null. Node is deduced as const or not from the
// argument, so the same search serves the queries and the operations that edit the leaf found.
template <class Node> Node* find_leaf(Node& node, auto&& pred) {
    if (node.is_leaf()) return pred(node) ? &node : nullptr;
    if (auto* found = find_leaf(node.children[0], pred)) return found;
    return find_leaf(node.children[1], pred);
}

// The walk ends because a split has two children and a leaf none; the result refers into the tree
// passed in and goes stale when that tree changes.
const PaneNode& first_leaf(const PaneNode& node) {
    const PaneNode* cur = &node;
    while (!cur->is_leaf())
        cur = &cur->children[0];
    return *cur;
}

// Leaves are passed over because pane ids and split ids sit in the same field: asking for the id
// of a pane must yield null, not its leaf.
template <class Node> Node* find_split(Node& node, std::uint32_t id) {
    if (node.is_leaf()) return nullptr;
    if (node.id == id) return &node;
    if (auto* found = find_split(node.children[0], id)) return found;
    return find_split(node.children[1], id);
}

} // namespace

std::optional<TabKind> tab_kind(std::string_view id) {
    if (id == labels::main) return TabKind::Main;
    if (id == labels::prospector) return TabKind::Prospector;
    if (id == labels::collector) return TabKind::Collector;
    if (is_web_id(id)) return TabKind::Web;
    return std::nullopt;
}

bool is_web_id(std::string_view id) {
    if (!id.starts_with(labels::web_prefix)) return false;
    // Skips the four characters of the prefix: "web-12" leaves "12" and is accepted, "web-" leaves
    // nothing and is refused. Nine digits at most keep the number below 2^32.
    const std::string_view digits = id.substr(4);
    return !digits.empty() && digits.size() <= 9 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view tab_kind_name(TabKind kind) {
    switch (kind) {
    case TabKind::Main:
        return labels::main;
    case TabKind::Prospector:
        return labels::prospector;
    case TabKind::Collector:
        return labels::collector;
    case TabKind::Web:
        return "web";
    }
    return "web";
}

std::string_view side_name(Side side) {
    switch (side) {
    case Side::Left:
        return "left";
    case Side::Right:
        return "right";
    case Side::Top:
        return "top";
    case Side::Bottom:
        return "bottom";
    }
    return "left";
}

std::string_view split_dir_name(SplitDir dir) {
    return dir == SplitDir::Row ? "row" : "col";
}

double clamp_ratio(double ratio) {
    // The finite test comes first because std::clamp would hand a NaN straight back. So 1.2
    // becomes 0.95, while NaN and infinity become 0.5.
    return std::isfinite(ratio) ? std::clamp(ratio, 0.05, 0.95) : 0.5;
}

// Steps over one character at a time by the length its lead byte announces. With max_chars 1, the
// bytes C3 A9 41 give C3 A9: C3 announces two bytes and A9 is a valid continuation.
std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < text.size() && count < max_chars; ++count) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t len = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 1;
        // A truncated or malformed sequence counts byte by byte so the cut never splits
        // a valid character and never reads past the end.
        if (pos + len > text.size()) len = 1;
        // A byte that is not a continuation (10xxxxxx) cuts the step to one, which also ends this
        // loop; the bytes after the bad lead are then judged afresh.
        for (std::size_t i = 1; i < len; ++i)
            if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) len = 1;
        pos += len;
    }
    return std::string(text.substr(0, pos));
}

PaneNode PaneNode::leaf(std::uint32_t pane, std::string tab) {
    PaneNode node;
    node.id = pane;
    node.tab = std::move(tab);
    return node;
}

PaneNode PaneNode::split(std::uint32_t id, SplitDir dir, double ratio, PaneNode first, PaneNode second) {
    PaneNode node;
    node.id = id;
    node.dir = dir;
    node.ratio = ratio;
    node.children.reserve(2);
    node.children.push_back(std::move(first));
    node.children.push_back(std::move(second));
    return node;
}

// ---- queries -------------------------------------------------------------------------

bool TabsModel::exists(std::string_view id) const {
    // A web tab needs an entry in infos as well as a well-formed id, so the id of a closed web tab
    // no longer counts as existing.
    if (id == labels::main || is_system_tab(id)) return true;
    return is_web_id(id) && info(id) != nullptr;
}

bool TabsModel::in_bar(std::string_view id) const {
    // The main tab is never stored in order, yet counts as being in the bar.
    return id == labels::main || contains(order, id);
}

std::optional<std::uint32_t> TabsModel::pane_of_tab(std::string_view id) const {
    const PaneNode* leaf = find_leaf(root, [&](const PaneNode& n) { return n.tab == id; });
    if (!leaf) return std::nullopt;
    return leaf->id;
}

std::string TabsModel::tab_of_pane(std::uint32_t pane) const {
    const PaneNode* leaf = find_leaf(root, [&](const PaneNode& n) { return n.id == pane; });
    return leaf ? leaf->tab : std::string(labels::main);
}

std::string TabsModel::focused_tab() const {
    return tab_of_pane(focused_pane);
}

bool TabsModel::contains_pane(std::uint32_t pane) const {
    return find_leaf(root, [&](const PaneNode& n) { return n.id == pane; }) != nullptr;
}

bool TabsModel::contains_split(std::uint32_t split_id) const {
    return find_split(root, split_id) != nullptr;
}

std::optional<double> TabsModel::ratio_of(std::uint32_t split_id) const {
    const PaneNode* split = find_split(root, split_id);
    if (!split) return std::nullopt;
    return split->ratio;
}

std::size_t TabsModel::leaf_count() const {
    std::size_t count = 0;
    walk_leaves(root, [&](const PaneNode&) { ++count; });
    return count;
}

std::vector<std::pair<std::uint32_t, std::string>> TabsModel::leaves() const {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    walk_leaves(root, [&](const PaneNode& n) { out.emplace_back(n.id, n.tab); });
    return out;
}

std::string TabsModel::display_title(std::string_view id) const {
    // System tabs and the main tab have fixed titles below; a web tab falls through to the last
    // line until its page reports a title that is not empty.
    if (const TabInfo* entry = info(id); entry && !entry->title.empty()) return entry->title;
    if (id == labels::main) return "后台";
    if (id == labels::prospector) return "AI 拓客";
    if (id == labels::collector) return "采集";
    return "新标签页";
}

const TabInfo* TabsModel::info(std::string_view id) const {
    auto it = std::find_if(infos.begin(), infos.end(), [&](const TabInfo& i) { return i.id == id; });
    return it == infos.end() ? nullptr : &*it;
}

TabInfo* TabsModel::info_mut(std::string_view id) {
    // Casting const away is sound here because this method is itself non-const, so the entry found
    // belongs to a model that may be changed. The pointer goes stale when infos grows or loses an
    // entry.
    return const_cast<TabInfo*>(std::as_const(*this).info(id));
}

PaneNode* TabsModel::leaf_of_pane(std::uint32_t pane) {
    return find_leaf(root, [&](const PaneNode& n) { return n.id == pane; });
}

// ---- tab info ------------------------------------------------------------------------

bool TabsModel::set_title(std::string_view id, std::string_view title) {
    TabInfo* entry = info_mut(id);
    if (!entry) return false;
    // The comparison uses the shortened text. Two long titles that differ only after character 300
    // therefore count as the same, and no change is reported.
    std::string cut = utf8_prefix(title, 300);
    if (entry->title == cut) return false;
    entry->title = std::move(cut);
    return true;
}

bool TabsModel::set_url(std::string_view id, std::string_view url) {
    TabInfo* entry = info_mut(id);
    // An entry without a URL differs from any text, even an empty one, so the first call on a new
    // tab reports a change.
    if (!entry || entry->url == url) return false;
    entry->url = std::string(url);
    return true;
}

bool TabsModel::set_history(std::string_view id, bool can_go_back, bool can_go_forward) {
    TabInfo* entry = info_mut(id);
    if (!entry || (entry->can_go_back == can_go_back && entry->can_go_forward == can_go_forward)) return false;
    entry->can_go_back = can_go_back;
    entry->can_go_forward = can_go_forward;
    return true;
}

bool TabsModel::set_loading(std::string_view id, bool loading) {
    TabInfo* entry = info_mut(id);
    if (!entry || entry->loading == loading) return false;
    entry->loading = loading;
    // A new load starts afresh: whatever the notice said was about the previous attempt,
    // and it runs in a renderer that lives.
    if (loading) {
        entry->notice.reset();
        // Only a crash is cleared by a new load; a page marked as stuck stays so until set_trouble
        // says otherwise.
        if (entry->trouble == PageTrouble::Crashed) entry->trouble = PageTrouble::None;
    }
    return true;
}

bool TabsModel::set_trouble(std::string_view id, PageTrouble trouble) {
    TabInfo* entry = info_mut(id);
    if (!entry || entry->trouble == trouble) return false;
    entry->trouble = trouble;
    return true;
}

std::string_view page_trouble_name(PageTrouble trouble) {
    switch (trouble) {
    case PageTrouble::None:
        return "";
    case PageTrouble::Crashed:
        return "crashed";
    case PageTrouble::Stuck:
        return "stuck";
    }
    return "";
}

bool TabsModel::set_notice(std::string_view id, std::optional<std::string> notice) {
    TabInfo* entry = info_mut(id);
    if (!entry || entry->notice == notice) return false;
    entry->notice = std::move(notice);
    return true;
}

// ---- bar and attention ---------------------------------------------------------------

void TabsModel::ensure_in_bar(std::string_view id) {
    // Asking for a tab also undoes its hiding, so an id is taken out of collapsed before it joins
    // order. The main tab has its own fixed place and is left out.
    if (id == labels::main) return;
    erase_all(collapsed, id);
    if (!contains(order, id)) order.emplace_back(id);
}

void TabsModel::clear_attention(std::string_view id) {
    erase_all(attention, id);
    // The pending reveal goes too; otherwise the next window focus could bring forward a tab the
    // user has already dealt with.
    if (pending_reveal == id) pending_reveal.reset();
}

void TabsModel::request_attention(std::string_view id) {
    if (!is_system_tab(id)) return;
    ensure_in_bar(id);
    // A tab that is already visible needs no mark and no reveal, though it has been put back in
    // the bar if it was missing there.
    if (is_shown(id)) return;
    if (!contains(attention, id)) attention.emplace_back(id);
    pending_reveal = std::string(id);
}

void TabsModel::reveal_system_tab(std::string_view id, bool activate) {
    if (!is_system_tab(id)) return;
    if (activate) {
        // Activation brings back a tab the user hid, whereas the branch without activation
        // respects the hiding and leaves the bar alone.
        activate_tab(id);
    } else if (!contains(collapsed, id)) {
        ensure_in_bar(id);
    }
}

void TabsModel::move_in_bar(std::string_view id, std::size_t index) {
    auto it = std::find(order.begin(), order.end(), id);
    if (it == order.end()) return;
    std::string moved = std::move(*it);
    order.erase(it);
    // The index counts positions after the removal: in a, b, c, moving a to 1 gives b, a, c. An
    // index past the end is cut to the end, which keeps the insert iterator valid.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size())),
                 std::move(moved));
}

// ---- activation and focus ------------------------------------------------------------

void TabsModel::activate_tab(std::string_view id) {
    if (!exists(id)) return;
    ensure_in_bar(id);
    // A tab already in some pane is focused there instead of being shown twice; otherwise it
    // replaces the tab of the focused pane, which stays in the bar.
    if (auto pane = pane_of_tab(id)) {
        focused_pane = *pane;
    } else if (PaneNode* leaf = leaf_of_pane(focused_pane)) {
        leaf->tab = std::string(id);
    }
    clear_attention(id);
    // The user has now chosen what to see, so a later restore_after_prospector must not put an
    // older tab back.
    prospector_return.reset();
}

bool TabsModel::focus_pane(std::uint32_t pane) {
    if (pane == focused_pane || !contains_pane(pane)) return false;
    focused_pane = pane;
    return true;
}

std::string TabsModel::new_web_tab(std::optional<std::string> url, bool activate) {
    // The counter only moves forward here, so the id of a closed tab is not handed out again:
    // after web-3 is closed, the next tab is still web-4.
    std::string id = std::string(labels::web_prefix) + std::to_string(next_web_number);
    ++next_web_number;
    // The entry has to be in place before activate_tab runs, since that returns at once for an id
    // that does not exist.
    infos.push_back(TabInfo{id, "", std::move(url), std::nullopt, false});
    order.push_back(id);
    if (activate) activate_tab(id);
    return id;
}

// ---- panes ---------------------------------------------------------------------------

// Takes the leaf of `pane` out of the tree: its parent split is replaced by the sibling
// subtree. The neighbour is the first leaf of that sibling. Fails on a single leaf or a
// pane that is not in the tree.
bool TabsModel::detach_leaf(std::uint32_t pane, std::uint32_t* neighbour) {
    // A root leaf has no parent split to collapse, and a tree without a pane is not allowed.
    if (root.is_leaf()) return false;
    auto detach = [&](auto&& self, PaneNode& node) -> bool {
        if (node.is_leaf()) return false;
        for (int i = 0; i < 2; ++i) {
            PaneNode& child = node.children[i];
            if (child.is_leaf() && child.id == pane) {
                // The sibling moves into a local first: assigning to node replaces its children,
                // which is where the sibling lives. The neighbour's id is read before the sibling
                // is moved on.
                PaneNode sibling = std::move(node.children[1 - i]);
                if (neighbour) *neighbour = first_leaf(sibling).id;
                node = std::move(sibling);
                return true;
            }
        }
        return self(self, node.children[0]) || self(self, node.children[1]);
    };
    return detach(detach, root);
}

// Collapses the split around the pane and repairs the focus. With panes 1 and 2 under one split,
// removing 2 leaves leaf 1 as the root, and the focus goes to 1 if it was on 2. The last pane is
// never removed.
bool TabsModel::remove_pane(std::uint32_t pane) {
    if (leaf_count() < 2) return false;
    std::uint32_t neighbour = 0;
    if (!detach_leaf(pane, &neighbour)) return false;
    if (focused_pane == pane || !contains_pane(focused_pane))
        focused_pane = contains_pane(neighbour) ? neighbour : first_leaf(root).id;
    // The note names a pane that no longer exists, so there is nothing left to restore.
    if (prospector_return && prospector_return->pane == pane) prospector_return.reset();
    return true;
}

bool TabsModel::split_tab(std::string_view tab, std::uint32_t target, Side side, double window_w,
                          double window_h) {
    if (!exists(tab) || !contains_pane(target)) return false;
    // All steps work on a copy that replaces the model only at the end, so a refusal at any point
    // leaves the tree, the bar and the id counter as they were.
    TabsModel next = *this;
    next.ensure_in_bar(tab);
    if (auto shown = next.pane_of_tab(tab)) {
        if (*shown == target) {
            // The tab moves into the new pane beside its own; its old pane needs another tab.
            auto replacement = next.pick_replacement(tab);
            if (!replacement) return false;
            next.leaf_of_pane(target)->tab = *replacement;
        } else {
            // The tab leaves its old pane before the count below. That way a tab shown in one of
            // four panes can still be moved beside another: four panes become three, then four
            // again.
            if (next.leaf_count() < 2) return false;
            if (!next.detach_leaf(*shown, nullptr)) return false;
            if (next.prospector_return && next.prospector_return->pane == *shown)
                next.prospector_return.reset();
        }
    }
    // The split adds one pane, so three is the highest count that may enter it.
    if (next.leaf_count() > 3 || !next.contains_pane(target)) return false;

    // Takes two ids from the one counter, g for the new pane and g + 1 for the split. With next_id
    // 2, splitting pane 1 to the right gives a Row split 3 with pane 1 first and pane 2 second.
    const std::uint32_t g = next.next_id;
    next.next_id += 2;
    PaneNode* leaf = next.leaf_of_pane(target);
    // The target leaf is moved out because its place in the tree becomes the split. It keeps its
    // pane id, so whatever refers to that pane still finds it.
    PaneNode old_leaf = std::move(*leaf);
    PaneNode new_leaf = PaneNode::leaf(g, std::string(tab));
    const SplitDir dir = (side == Side::Left || side == Side::Right) ? SplitDir::Row : SplitDir::Col;
    const bool new_first = side == Side::Left || side == Side::Top;
    *leaf = new_first ? PaneNode::split(g + 1, dir, 0.5, std::move(new_leaf), std::move(old_leaf))
                      : PaneNode::split(g + 1, dir, 0.5, std::move(old_leaf), std::move(new_leaf));

    const Size content = content_size(window_w, window_h, next.dock_open, next.dock_width);
    const Size needed = min_size(next.root);
    // The fit test measures the whole new tree, not just the divided pane. Half a unit of slack
    // stops a rounding difference from refusing a split that just fits.
    if (needed.w > content.w + 0.5 || needed.h > content.h + 0.5) return false;

    next.focused_pane = g;
    next.clear_attention(tab);
    next.prospector_return.reset();
    *this = std::move(next);
    return true;
}

bool TabsModel::move_tab_to_pane(std::string_view tab, std::uint32_t target) {
    if (!exists(tab) || !contains_pane(target)) return false;
    ensure_in_bar(tab);
    const std::string current = tab_of_pane(target);
    if (current != tab) {
        // A tab already shown elsewhere trades places with the target's tab, so neither appears
        // twice. If it was hidden, the target's former tab merely leaves the screen and stays in
        // the bar.
        if (auto other = pane_of_tab(tab)) leaf_of_pane(*other)->tab = current;
        leaf_of_pane(target)->tab = std::string(tab);
    }
    focused_pane = target;
    clear_attention(tab);
    prospector_return.reset();
    return true;
}

bool TabsModel::unsplit() {
    if (leaf_count() < 2) return false;
    // The focused pane keeps its id and tab as the new root, so focused_pane stays valid. The tabs
    // of the other panes remain in the bar.
    root = PaneNode::leaf(focused_pane, focused_tab());
    prospector_return.reset();
    return true;
}

bool TabsModel::set_ratio(std::uint32_t split_id, double ratio) {
    PaneNode* split = find_split(root, split_id);
    if (!split) return false;
    split->ratio = clamp_ratio(ratio);
    return true;
}

std::pair<double, double> TabsModel::set_dock_width(double width) {
    const double old = dock_width;
    dock_width = clamp_dock_width(width);
    return {old, dock_width};
}

// ---- closing -------------------------------------------------------------------------

std::optional<std::string> TabsModel::pick_replacement(std::string_view id) const {
    // The main tab stands first, as it does in the bar, so it is the last resort of the search to
    // the left.
    std::vector<std::string_view> candidates{labels::main};
    candidates.insert(candidates.end(), order.begin(), order.end());
    auto usable = [&](std::string_view c) { return c != id && !is_shown(c); };
    const auto at = std::find(candidates.begin(), candidates.end(), id);
    if (at == candidates.end()) {
        // Not in the bar at all: any hidden tab will do, in bar order.
        for (auto c : candidates)
            if (usable(c)) return std::string(c);
        return std::nullopt;
    }
    // Looks to the right first, then to the left, nearest first. For web-1, web-2, web-3 and id
    // web-2 the order is web-3, web-1, main, skipping tabs that are on screen.
    for (auto it = at + 1; it != candidates.end(); ++it)
        if (usable(*it)) return std::string(*it);
    for (auto it = at; it != candidates.begin();) {
        --it;
        if (usable(*it)) return std::string(*it);
    }
    return std::nullopt;
}

bool TabsModel::close_tab(std::string_view id) {
    if (id == labels::main || !contains(order, id)) return false;
    // The pane and the replacement are settled while the tab is still in order, because
    // pick_replacement searches outwards from its position there.
    const std::optional<std::uint32_t> shown = pane_of_tab(id);
    std::optional<std::string> replacement;
    bool restored = false;
    if (shown) {
        // The note is used up here. It counts only if it belongs to this pane and its tab is still
        // in the bar and hidden; otherwise restoring it could show a closed tab or one tab twice.
        std::optional<ProspectorReturn> ret = std::exchange(prospector_return, std::nullopt);
        if (ret && ret->pane == *shown && ret->tab != id && in_bar(ret->tab) && !is_shown(ret->tab)) {
            replacement = ret->tab;
            restored = true;
        } else {
            replacement = pick_replacement(id);
        }
    }
    erase_all(order, id);
    if (is_web_id(id)) {
        // Dropping the entry ends a web tab for good. A system tab is instead noted as collapsed,
        // so a reveal without activation will not bring it back.
        std::erase_if(infos, [&](const TabInfo& i) { return i.id == id; });
    } else if (is_system_tab(id) && !contains(collapsed, id)) {
        collapsed.emplace_back(id);
    }
    clear_attention(id);
    if (shown) {
        // The pane survives if it gets back the tab that was there before, or if it is the last
        // one. In other cases it closes with its tab and the replacement goes unused.
        if (restored || leaf_count() == 1) {
            const bool usable = replacement && (*replacement == labels::main || in_bar(*replacement));
            leaf_of_pane(*shown)->tab = usable ? *replacement : std::string(labels::main);
        } else {
            remove_pane(*shown);
        }
    }
    return true;
}

// ---- prospector hand-over ------------------------------------------------------------

void TabsModel::focus_prospector() {
    // Borrows a pane for the prospector tab and notes what it showed, for
    // restore_after_prospector. The focus stays where it is.
    if (is_shown(labels::prospector)) return;
    ensure_in_bar(labels::prospector);
    const auto all = leaves();
    std::optional<std::uint32_t> chosen;
    // Goes from the last pane backwards, sparing the main tab and the focused pane. With main in
    // pane 1 and web-1 focused in pane 2 this finds nothing, and the next loop takes pane 2; only
    // when no pane qualifies there either is the focused one used.
    for (auto it = all.rbegin(); it != all.rend() && !chosen; ++it)
        if (it->second != labels::main && it->first != focused_pane) chosen = it->first;
    for (auto it = all.rbegin(); it != all.rend() && !chosen; ++it)
        if (it->second != labels::main) chosen = it->first;
    if (!chosen) chosen = focused_pane;
    PaneNode* leaf = leaf_of_pane(*chosen);
    if (!leaf) return;
    // The old tab must be noted before the leaf is overwritten on the next line.
    prospector_return = ProspectorReturn{*chosen, leaf->tab};
    leaf->tab = labels::prospector;
    erase_all(attention, labels::prospector);
}

void TabsModel::restore_after_prospector() {
    // The note is cleared whatever follows, so a second call does nothing.
    std::optional<ProspectorReturn> ret = std::exchange(prospector_return, std::nullopt);
    if (!ret) return;
    PaneNode* leaf = leaf_of_pane(ret->pane);
    // The pane may have been closed or given another tab in the meantime, and that later choice
    // stands.
    if (!leaf || leaf->tab != labels::prospector) return;
    if (in_bar(ret->tab) && !is_shown(ret->tab)) {
        leaf->tab = ret->tab;
    } else if (is_shown(labels::main)) {
        // The main tab is then in another pane, so there are at least two and the removal cannot
        // fail for want of one.
        remove_pane(ret->pane);
    } else {
        leaf->tab = labels::main;
    }
}

bool TabsModel::window_focus_gained() {
    // Taking the value out means the reveal is tried once: a tab that has since been closed or
    // shown does not come forward at a later focus.
    std::optional<std::string> id = std::exchange(pending_reveal, std::nullopt);
    if (!id || !in_bar(*id) || is_shown(*id)) return false;
    activate_tab(*id);
    return true;
}

const TabDialog* TabsModel::dialog_of(std::string_view tab) const {
    for (const TabDialog& dialog : dialogs)
        if (dialog.tab == tab) return &dialog;
    return nullptr;
}

} // namespace qb

#pragma once

// The workspace model: which tabs exist, their order in the tab bar, the split tree of up
// to four panes, the focused pane and the assistant dock. Pure data and operations on it;
// it knows nothing of web views. Every caller follows a change with a refresh, which
// publishes the snapshot and repositions the views.

#include "page_dialogs.h"
#include "prompts.h"
#include "view_roles.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

enum class TabKind { Main, Prospector, Collector, Web };

// The kind follows from the id alone: "main", "prospector", "collector", or "web-" with
// 1 to 9 ASCII digits. Anything else is no tab at all.
std::optional<TabKind> tab_kind(std::string_view id);
std::string_view tab_kind_name(TabKind kind);
bool is_web_id(std::string_view id);

// What went wrong with a tab's page process: it ended (the tab shows a notice in its place
// until it is loaded again), or it stopped answering (a script that does not return).
enum class PageTrouble { None, Crashed, Stuck };
std::string_view page_trouble_name(PageTrouble trouble); // "", "crashed", "stuck"

// The find bar of a tab's strip: the text looked for, the match shown (from 1; 0 none) and
// how many the page has.
struct TabFind {
    std::string text;
    int active = 0;
    int total = 0;

    bool operator==(const TabFind&) const = default;
};

struct TabInfo {
    std::string id;
    std::string title;                 // empty until the page reports one
    std::optional<std::string> url;    // none while a new tab shows the start page
    std::optional<std::string> notice; // shown under the address bar, e.g. why a URL was refused
    bool loading = false;
    PageTrouble trouble = PageTrouble::None;
    bool can_go_back = false; // the page's history has a page before (after) the current one
    bool can_go_forward = false;
    double zoom = 1.0;           // the page's zoom (1.0 is 100 %)
    std::string zoom_site;       // the site whose remembered zoom the page was given last
    std::optional<TabFind> find; // the find bar, while open
    std::string find_text;       // the text last looked for, kept for the next find

    bool operator==(const TabInfo&) const = default;
};

enum class SplitDir { Row, Col }; // row: first child left of second; col: first above second
enum class Side { Left, Right, Top, Bottom };

inline constexpr Side all_sides[] = {Side::Left, Side::Right, Side::Top, Side::Bottom};
std::string_view side_name(Side side);
std::string_view split_dir_name(SplitDir dir);

// A node of the split tree. A leaf has no children and names a pane and its tab; a split
// has exactly two children. Children are held by value so a model copy is a deep copy,
// which the split and drop previews rely on.
struct PaneNode {
    std::uint32_t id = 0;         // pane id of a leaf, split id of a split
    std::string tab;              // leaf only
    SplitDir dir = SplitDir::Row; // split only
    double ratio = 0.5;           // split only: share of the first child
    std::vector<PaneNode> children;

    static PaneNode leaf(std::uint32_t pane, std::string tab);
    static PaneNode split(std::uint32_t id, SplitDir dir, double ratio, PaneNode first, PaneNode second);

    bool is_leaf() const { return children.empty(); }
    const PaneNode& first() const { return children[0]; }
    const PaneNode& second() const { return children[1]; }

    bool operator==(const PaneNode&) const = default;
};

struct ProspectorReturn {
    std::uint32_t pane = 0;
    std::string tab;
    bool operator==(const ProspectorReturn&) const = default;
};

struct TabsModel {
    std::vector<std::string> order;            // tab-bar order, never "main"
    std::vector<TabInfo> infos;                // one per web tab
    std::vector<std::string> collapsed;        // system tabs the user hid from the bar
    std::vector<std::string> attention;        // tabs that want the user
    std::optional<std::string> pending_reveal; // brought forward when the window next gains focus
    std::optional<ProspectorReturn> prospector_return;
    std::vector<TabDialog> dialogs;            // page dialogs waiting for an answer, oldest first
    PaneNode root = PaneNode::leaf(1, std::string(labels::main));
    double dock_width = 380.0;
    std::uint32_t focused_pane = 1;
    std::uint32_t next_id = 2;
    std::uint32_t next_web_number = 1;
    bool dock_open = false;
    // What each tab's strip shows over its page ("main" included; the WhatsApp pane's requests
    // wait in the main tab's). A tab without an entry has none.
    std::map<std::string, TabPrompts, std::less<>> prompts;

    bool operator==(const TabsModel&) const = default;

    const TabPrompts* prompts_of(std::string_view id) const {
        auto it = prompts.find(id);
        return it == prompts.end() ? nullptr : &it->second;
    }

    // Queries.
    bool exists(std::string_view id) const;
    bool in_bar(std::string_view id) const;
    std::optional<std::uint32_t> pane_of_tab(std::string_view id) const;
    std::string tab_of_pane(std::uint32_t pane) const; // "main" when no leaf has that pane
    std::string focused_tab() const;
    bool contains_pane(std::uint32_t pane) const;
    bool contains_split(std::uint32_t split_id) const;
    std::optional<double> ratio_of(std::uint32_t split_id) const;
    std::size_t leaf_count() const;
    std::vector<std::pair<std::uint32_t, std::string>> leaves() const; // tree order
    std::string display_title(std::string_view id) const;
    const TabInfo* info(std::string_view id) const;
    TabInfo* info_mut(std::string_view id); // a web tab's entry to change in place
    bool is_shown(std::string_view id) const { return pane_of_tab(id).has_value(); }
    // The dialog the tab's pane shows: the oldest of the tab's (a later one waits behind it).
    const TabDialog* dialog_of(std::string_view tab) const;

    // Tab-info updates; each returns whether something changed (false without an entry).
    bool set_title(std::string_view id, std::string_view title);
    bool set_url(std::string_view id, std::string_view url);
    bool set_loading(std::string_view id, bool loading);
    bool set_notice(std::string_view id, std::optional<std::string> notice);
    bool set_trouble(std::string_view id, PageTrouble trouble);
    bool set_history(std::string_view id, bool can_go_back, bool can_go_forward);

    // Bar and attention.
    void ensure_in_bar(std::string_view id);
    void clear_attention(std::string_view id);
    void request_attention(std::string_view id);
    void reveal_system_tab(std::string_view id, bool activate);
    void move_in_bar(std::string_view id, std::size_t index);

    // Activation and focus.
    void activate_tab(std::string_view id);
    bool focus_pane(std::uint32_t pane);

    // Creating tabs.
    std::string new_web_tab(std::optional<std::string> url, bool activate);

    // Panes. Window width and height feed the fit test of a split.
    bool split_tab(std::string_view tab, std::uint32_t target, Side side, double window_w, double window_h);
    bool move_tab_to_pane(std::string_view tab, std::uint32_t target);
    bool remove_pane(std::uint32_t pane);
    bool unsplit();
    bool set_ratio(std::uint32_t split_id, double ratio);
    std::pair<double, double> set_dock_width(double width); // (old, new)

    // Closing.
    std::optional<std::string> pick_replacement(std::string_view id) const;
    bool close_tab(std::string_view id);

    // Prospector hand-over.
    void focus_prospector();
    void restore_after_prospector();

    // The main window gained focus: brings `pending_reveal` forward. True when the
    // caller must refresh with saving.
    bool window_focus_gained();

  private:
    PaneNode* leaf_of_pane(std::uint32_t pane);
    bool detach_leaf(std::uint32_t pane, std::uint32_t* neighbour);
};

// Clamp used for every stored ratio: non-finite becomes 0.5, else [0.05, 0.95].
double clamp_ratio(double ratio);

// The first `max_chars` Unicode characters of a UTF-8 text (invalid bytes count as one each).
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

} // namespace qb

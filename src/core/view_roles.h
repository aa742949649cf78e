#pragma once

// Every kind of web view the workbench makes is a row of one table: which labels it has, the
// page it starts on, its starting shape, the access row that covers its pages, and the rule
// its navigations and new-window requests follow. The decisions themselves are pure
// functions of the address (and the connected site); the host only carries them out.

#include "wa_endpoints.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The labels of the views, and the prefixes of the numbered ones. No other code spells them.
namespace labels {
inline constexpr std::string_view main = "main";
inline constexpr std::string_view tabbar = "tabbar";
inline constexpr std::string_view dock_divider = "dock-divider";
inline constexpr std::string_view overlay = "overlay";
inline constexpr std::string_view assistant = "assistant";
inline constexpr std::string_view whatsapp = "whatsapp";
inline constexpr std::string_view collector = "collector";
inline constexpr std::string_view prospector = "prospector";
inline constexpr std::string_view downloads = "downloads"; // the downloads list, a panel under the tab bar
inline constexpr std::string_view pane_prefix = "pane-";       // the address strips, pane-0 … pane-3
inline constexpr std::string_view divider_prefix = "divider-"; // the split dividers, divider-0 … divider-2
inline constexpr std::string_view web_prefix = "web-";         // web tabs: web-1, web-2, …
} // namespace labels

enum class ViewRole {
    Main,
    TabBar,
    AddressStrip,
    Divider,
    DockDivider,
    Overlay,
    WebTab,
    WhatsApp,
    Collector,
    Prospector,
    Assistant,
    Downloads
};

// The shape a view has before the first positioning pass.
enum class StartShape {
    Content, // the content area (the main view and web tabs are placed at once)
    TabBar,  // the strip at the top, in place at once
    Strip,   // an address strip, off-screen
    Divider, // a divider, off-screen
    Cover,   // the whole content area, off-screen (the overlay)
    Panel,   // a panel under the tab bar, made when first shown (the downloads list)
};

// Which decisions a view's navigations and new-window requests follow.
enum class NavigationRule {
    Main,         // the workbench's pages and the connected site; other sites open as links
    OwnPagesOnly, // the workbench's own pages and nothing else
    WebPage,      // any outside web page except this computer and LinkedIn
    WhatsApp,     // WhatsApp Web's pages and media; links elsewhere go to the system
    Collector,    // any public web page (a shop's redirects included); never another window
    Prospector,   // any public web page but LinkedIn; Google sign-in pop-ups load in the view itself
    Assistant,    // the site's pages (the assistant page's origin); other sites open in web tabs
};

struct ViewRoleRow {
    ViewRole role;
    std::string_view label;  // the label, or the prefix of the numbered labels
    int count;               // 1 for a single view, else how many numbered views (0: any number)
    std::string_view route;  // the own page's route ("#/tabs"); empty when the view starts elsewhere
    StartShape shape;
    std::string_view access; // the access row covering its pages; empty when none does
    NavigationRule navigation;
};

const std::vector<ViewRoleRow>& view_roles();
// The row of a label; none for a label of no known view.
const ViewRoleRow* view_role_of(std::string_view label);
// The labels of a row in order ("pane-0" … "pane-3"); a row of any number gives none.
std::vector<std::string> view_labels_of(const ViewRoleRow& row);

// What becomes of a navigation a view's page starts.
enum class NavigationAction {
    Allow,
    Refuse,         // silently
    RefuseLinkedIn, // refused, and the tab says why
    HandToSystem,   // "tel:" and "mailto:" (and from WhatsApp Web, outside pages) go to the system's handler
    OpenLink,       // another web site: opened by the link policy, the view stays where it is
    Reenter,        // the site's login page: enter the site again instead of showing it
};
// The rules that let a view load pages of any public site (web tabs, the collector and the
// prospector): a load the connection guard refuses as this computer is noted (tabs/local_address.h).
constexpr bool loads_outside_pages(NavigationRule rule) {
    return rule == NavigationRule::WebPage || rule == NavigationRule::Collector || rule == NavigationRule::Prospector;
}

// `whatsapp`: where WhatsApp Web lives, for its pane's rule. For the assistant's rule `site` is
// the origin of the assistant page the view was made for.
NavigationAction decide_navigation(NavigationRule rule, std::string_view address,
                                   const std::optional<std::string>& site,
                                   const WaEndpoints& whatsapp = wa_endpoints_standard());

// What becomes of a page's request for a new window (the page never gets one of its own).
// Only a user's gesture opens a link: a page cannot open tabs by script on its own.
// LoadInSelf: the requesting view itself goes there (the prospector's Google sign-in pop-ups).
// ShowInMainTab: the main view goes there and "后台" becomes the active tab (the assistant's
// links to the site, which has no window of its own to show them in).
// NoticeBlocked: a web page's window opened without the user's gesture is not opened; the
// tab's strip says so and offers to open it.
enum class NewWindowAction { Drop, LoadInMain, OpenLink, HandToSystem, LoadInSelf, ShowInMainTab, NoticeBlocked };
NewWindowAction decide_new_window(NavigationRule rule, std::string_view address, bool user_initiated,
                                  const std::optional<std::string>& site,
                                  const WaEndpoints& whatsapp = wa_endpoints_standard());

} // namespace qb

#include "view_roles.h"

#include "popup_rules.h"
#include "url.h"

namespace qb {

const std::vector<ViewRoleRow>& view_roles() {
    using enum ViewRole;
    static const std::vector<ViewRoleRow> table{
        {Main, labels::main, 1, "", StartShape::Content, "static", NavigationRule::Main},
        {TabBar, labels::tabbar, 1, "#/tabs", StartShape::TabBar, "static", NavigationRule::OwnPagesOnly},
        {AddressStrip, labels::pane_prefix, 4, "#/pane/", StartShape::Strip, "static", NavigationRule::OwnPagesOnly},
        {Divider, labels::divider_prefix, 3, "#/divider/", StartShape::Divider, "static",
         NavigationRule::OwnPagesOnly},
        {DockDivider, labels::dock_divider, 1, "#/dock-divider", StartShape::Divider, "static",
         NavigationRule::OwnPagesOnly},
        {Overlay, labels::overlay, 1, "#/overlay", StartShape::Cover, "static", NavigationRule::OwnPagesOnly},
        {WebTab, labels::web_prefix, 0, "", StartShape::Content, "", NavigationRule::WebPage},
        {WhatsApp, labels::whatsapp, 1, "", StartShape::Content, "whatsapp", NavigationRule::WhatsApp},
        {Collector, labels::collector, 1, "", StartShape::Content, "collector", NavigationRule::Collector},
        {Prospector, labels::prospector, 1, "", StartShape::Content, "prospector",
         NavigationRule::Prospector},
        // Made at the dock's rectangle when the dock first opens, at the site's assistant page.
        {Assistant, labels::assistant, 1, "", StartShape::Content, "assistant-", NavigationRule::Assistant},
        // Made under the tab bar's right end when its downloads button is first pressed.
        {Downloads, labels::downloads, 1, "#/downloads", StartShape::Panel, "static",
         NavigationRule::OwnPagesOnly},
    };
    return table;
}

const ViewRoleRow* view_role_of(std::string_view label) {
    for (const ViewRoleRow& row : view_roles()) {
        if (row.count == 1) {
            if (label == row.label) return &row;
            continue;
        }
        if (!label.starts_with(row.label)) continue;
        const std::string_view number = label.substr(row.label.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (row.count == 0 || (number.size() == 1 && number[0] - '0' < row.count)) return &row;
    }
    return nullptr;
}

std::vector<std::string> view_labels_of(const ViewRoleRow& row) {
    if (row.count == 1) return {std::string(row.label)};
    std::vector<std::string> labels;
    for (int n = 0; n < row.count; ++n)
        labels.push_back(std::string(row.label) + std::to_string(n));
    return labels;
}

namespace {

bool on_site(const Url& url, const std::optional<std::string>& site) {
    return site && is_web_scheme(url) && url_origin(url) == *site;
}

NavigationAction decide_main(std::string_view address, const std::optional<std::string>& site) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return NavigationAction::Refuse;
    if (is_own_page(*url) || url->scheme == "about" || url->scheme == "data") return NavigationAction::Allow;
    // The back office stays signed in through the device key, never its login form.
    if (on_site(*url, site))
        return url->path == "/admin/login" ? NavigationAction::Reenter : NavigationAction::Allow;
    if (!is_web_scheme(*url) || is_local_address(*url)) return NavigationAction::Refuse;
    return NavigationAction::OpenLink;
}

NavigationAction decide_web_page(std::string_view address) {
    if (address == "about:blank") return NavigationAction::Allow;
    if (is_linkedin(address)) return NavigationAction::RefuseLinkedIn;
    const std::optional<Url> url = parse_url(address);
    if (!url) return NavigationAction::Refuse;
    if ((url->scheme == "tel" || url->scheme == "mailto") && address.find(':') + 1 < address.size())
        return NavigationAction::HandToSystem;
    if (is_web_scheme(*url) && !is_local_address(*url)) return NavigationAction::Allow;
    // A page's source, shown in a tab of its own, and the sources its links lead to.
    if (url->scheme == view_source_scheme && check_tab_url(address).accepted()) return NavigationAction::Allow;
    return NavigationAction::Refuse;
}

// WhatsApp Web stays on its own pages; a link elsewhere goes to the system's browser or
// handler, and only on the user's gesture: a page's script alone would open any number.
NavigationAction decide_whatsapp(std::string_view address, bool user_initiated, const WaEndpoints& whatsapp) {
    if (wa_page_allowed(address, whatsapp)) return NavigationAction::Allow;
    if (user_initiated && is_external_address(address)) return NavigationAction::HandToSystem;
    return NavigationAction::Refuse;
}

// The assistant page stays on its own site; an outside web page opens in a web tab beside it.
NavigationAction decide_assistant(std::string_view address, const std::optional<std::string>& site) {
    if (address == "about:blank") return NavigationAction::Allow;
    const std::optional<Url> url = parse_url(address);
    if (!url) return NavigationAction::Refuse;
    if (on_site(*url, site)) return NavigationAction::Allow;
    if (is_web_scheme(*url) && !is_local_address(*url)) return NavigationAction::OpenLink;
    return NavigationAction::Refuse;
}

} // namespace

NavigationAction decide_navigation(NavigationRule rule, std::string_view address,
                                   const std::optional<std::string>& site, const WaEndpoints& whatsapp) {
    switch (rule) {
    case NavigationRule::Main:
        return decide_main(address, site);
    case NavigationRule::OwnPagesOnly:
        return is_own_page(address) ? NavigationAction::Allow : NavigationAction::Refuse;
    case NavigationRule::WebPage:
        return decide_web_page(address);
    case NavigationRule::WhatsApp:
        return decide_whatsapp(address, true, whatsapp);
    case NavigationRule::Collector:
        return collector_page_allowed(address) ? NavigationAction::Allow : NavigationAction::Refuse;
    case NavigationRule::Prospector:
        return prospector_page_allowed(address) ? NavigationAction::Allow : NavigationAction::Refuse;
    case NavigationRule::Assistant:
        return decide_assistant(address, site);
    }
    return NavigationAction::Refuse;
}

NewWindowAction decide_new_window(NavigationRule rule, std::string_view address, bool user_initiated,
                                  const std::optional<std::string>& site, const WaEndpoints& whatsapp) {
    // WhatsApp Web never gets another window, not even on its own pages.
    if (rule == NavigationRule::WhatsApp)
        return decide_whatsapp(address, user_initiated, whatsapp) == NavigationAction::HandToSystem
                   ? NewWindowAction::HandToSystem
                   : NewWindowAction::Drop;
    // The collector reads the one page it was sent to; a shop's pop-ups are not that page.
    if (rule == NavigationRule::Collector) return NewWindowAction::Drop;
    // Signing in with a Google account opens a pop-up; it runs in the prospector instead.
    if (rule == NavigationRule::Prospector)
        return is_google_account_domain(address) && prospector_page_allowed(address)
                   ? NewWindowAction::LoadInSelf
                   : NewWindowAction::Drop;
    const std::optional<Url> url = parse_url(address);
    if (!url || rule == NavigationRule::OwnPagesOnly) return NewWindowAction::Drop;
    if (rule == NavigationRule::Main && on_site(*url, site)) return NewWindowAction::LoadInMain;
    if (rule == NavigationRule::Assistant && on_site(*url, site)) return NewWindowAction::ShowInMainTab;
    // Opening a tab takes a click: a page's script alone could open any number of them.
    if (!is_web_scheme(*url)) return NewWindowAction::Drop;
    if (!user_initiated) return rule == NavigationRule::WebPage ? NewWindowAction::NoticeBlocked : NewWindowAction::Drop;
    if ((rule == NavigationRule::Main || rule == NavigationRule::Assistant) && is_local_address(*url))
        return NewWindowAction::Drop;
    return NewWindowAction::OpenLink;
}

} // namespace qb

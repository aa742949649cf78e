#pragma once

// Page dialogs (alert, confirm, prompt, the leave-page question, a site's sign-in) as the
// workbench draws them: in the address strip of the pane showing the tab, over the top of the
// tab's page, while the page waits for the answer.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

enum class PageDialogKind { Alert, Confirm, Prompt, Leave, SignIn };
std::string_view
page_dialog_kind_name(PageDialogKind kind); // "alert", "confirm", "prompt", "leave", "signin"

// One dialog a page waits on, as the snapshot describes it.
struct TabDialog {
    std::uint64_t id = 0;
    std::string tab;   // the tab whose pane shows it ("main" for the WhatsApp pane's)
    std::string label; // the view whose page waits
    PageDialogKind kind = PageDialogKind::Alert;
    std::string origin;         // as shown: "a.test", "a.test:8080"
    std::string message;        // the page's text; a sign-in's realm
    std::string default_text;   // a prompt's text box; a sign-in's name
    bool offer_silence = false; // the same site asked a moment ago: the card offers to silence it
    bool retry = false;         // sign-in: the name and password given last were refused

    bool operator==(const TabDialog&) const = default;
};

// How far the pane's strip reaches down over the page while the dialog is up.
double dialog_band_height(const TabDialog& dialog);

// What the card names: the host of an origin ("https://a.test:8443" → "a.test:8443"), or the
// text itself when it has no host.
std::string dialog_origin_shown(std::string_view origin);

} // namespace qb

/*
 * Maps a page dialog to what its card needs: a name for its kind, the strip's height and the host
 * to show, each computed from the arguments alone.
 */
#include "page_dialogs.h"

namespace qb {

std::string_view page_dialog_kind_name(PageDialogKind kind) {
    switch (kind) {
    case PageDialogKind::Alert:
        return "alert";
    case PageDialogKind::Confirm:
        return "confirm";
    case PageDialogKind::Prompt:
        return "prompt";
    case PageDialogKind::Leave:
        return "leave";
    case PageDialogKind::SignIn:
        return "signin";
    }
    return "alert";
}

// The extras add up: a sign-in after a refusal, with silencing offered, takes 176 + 104 + 22 + 26
// = 328.
double dialog_band_height(const TabDialog& dialog) {
    // The card's own height plus its margins; a long message scrolls inside the card.
    double h = 176;
    if (dialog.kind == PageDialogKind::Prompt) h += 44;
    if (dialog.kind == PageDialogKind::SignIn) h += 104 + (dialog.retry ? 22 : 0);
    if (dialog.offer_silence) h += 26;
    return h;
}

std::string dialog_origin_shown(std::string_view origin) {
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return std::string(origin);
    std::string_view rest = origin.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    return rest.empty() ? std::string(origin) : std::string(rest);
}

} // namespace qb

#pragma once

// Where WhatsApp Web lives, and which addresses belong to it: the view-role table's rule for
// its pane needs these without the rest of the pane's values.

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// WhatsApp Web: its start address and the domains of its pages and of its media.
struct WaEndpoints {
    std::string home;         // "https://web.whatsapp.com/": https, ends in "/"
    std::string origin;       // the origin of home: the grant's and the page script's
    std::string web_domain;   // pages: this host and its subdomains
    std::string media_domain; // media and network: its subdomains
};

const WaEndpoints& wa_endpoints_standard();
// The endpoints for another start address (the stand-in of the tests): an https address whose
// host has at least three labels; both domains become its host without the first label
// ("https://web.whatsapp.test:8443/" → "whatsapp.test"). None when the address is not usable.
std::optional<WaEndpoints> wa_endpoints_for(std::string_view home);

// The tests on an address the pane's rules use.
bool wa_page_allowed(std::string_view address, const WaEndpoints& endpoints);
// "tel:" or "mailto:" with something after the colon, or an http(s) page on another computer.
bool is_external_address(std::string_view address);

} // namespace qb

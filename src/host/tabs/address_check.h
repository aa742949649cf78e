#pragma once

// Views of outside pages (web tabs, the collector, the prospector) must not reach this computer
// through a host name that resolves to it (Debian puts the machine's own name on 127.0.1.1).
// The engine shows no one the address it connects to, so a navigation to a name not checked
// lately is held back while the name is resolved here in the background; the view is then sent
// to the same address again, which passes at once, or the tab says it does not open local
// addresses.

#include "locked.h"
#include "resolve.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qb {

struct App;

struct AddressCheckState {
    using Clock = std::chrono::steady_clock;

    // The system's resolver; tests give a table of answers instead. Set before the first
    // navigation; called on background threads.
    std::function<HostAddresses(std::string_view name)> resolve = resolve_host;

    // Host names found to lead elsewhere or nowhere, and until when that counts.
    Locked<std::map<std::string, Clock::time_point, std::less<>>> passed;
    // The check under way in each view, by number. A later navigation in the same view takes
    // its place, and the check it overtook then neither navigates nor shows anything.
    struct Pending {
        std::uint64_t last_number = 0;
        std::map<std::string, std::uint64_t, std::less<>> by_label;
    };
    Locked<Pending> pending;
};

// For the navigation handler of the outside-page view `label`, once its rule allows `url`: true when it
// may load now (no host name, a name checked lately, or the host of the page the tab shows).
// False holds it back while the name is looked up in the background.
bool address_check_lets_through(App& app, const std::string& label, const std::string& url);

} // namespace qb

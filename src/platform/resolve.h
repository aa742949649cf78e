#pragma once

// Host names through the system's own resolver, as each system does it (resolve_posix.cpp,
// resolve_win.cpp). Lookups can wait on the network for seconds: never call this on the
// window thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct HostAddresses {
    // Numeric texts ("127.0.1.1", "::1"), in the resolver's order, each once.
    std::vector<std::string> addresses;
    std::optional<std::string> error; // the resolver's own text when the name gives no address
};

// Every IPv4 and IPv6 address the system gives for `name`, the hosts file included whatever
// addresses this computer's interfaces have (no AI_ADDRCONFIG).
HostAddresses resolve_host(std::string_view name);

} // namespace qb

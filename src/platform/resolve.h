#pragma once

// Host names through the system's own resolver, as each system does it (resolve_posix.cpp,
// resolve_win.cpp). Lookups can wait on the network for seconds: never call this on the
// window thread.

#include "result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Every IPv4 and IPv6 address the system gives for `name`, the hosts file included whatever
// addresses this computer's interfaces have (no AI_ADDRCONFIG): numeric texts ("127.0.1.1",
// "::1"), in the resolver's order, each once. Fails with "no-address" (the resolver's own text
// in the detail) when the name gives none.
Result<std::vector<std::string>> resolve_host(std::string_view name);

} // namespace qb

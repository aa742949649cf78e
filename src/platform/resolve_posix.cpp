// Host names on Linux and the other POSIX systems: getaddrinfo, as the engine's own resolver
// asks it.

#include "resolve_socket.h"

#include <cerrno>
#include <cstring>

namespace qb {

Result<void> system_getaddrinfo(const char* name, const addrinfo& hints, addrinfo** found) {
    const int code = getaddrinfo(name, nullptr, &hints, found);
    if (code == 0) return {};
    return no_address_failure(code == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(code)));
}

} // namespace qb

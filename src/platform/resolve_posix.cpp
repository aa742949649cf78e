// Host names on Linux and the other POSIX systems: getaddrinfo, as the engine's own resolver
// asks it.

#include "resolve.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qb {

HostAddresses resolve_host(std::string_view name) {
    HostAddresses result;
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        result.error = "not a host name";
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    const std::string text(name);
    const int code = getaddrinfo(text.c_str(), nullptr, &hints, &found);
    if (code != 0) {
        result.error =
            code == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(code));
        return result;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ai_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        if (!address || !inet_ntop(entry->ai_family, address, buffer, sizeof buffer)) continue;
        if (std::find(result.addresses.begin(), result.addresses.end(), buffer) == result.addresses.end())
            result.addresses.emplace_back(buffer);
    }
    freeaddrinfo(found);
    if (result.addresses.empty()) result.error = "no address for this name";
    return result;
}

} // namespace qb

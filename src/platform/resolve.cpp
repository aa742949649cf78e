#include "resolve.h"

#include "resolve_socket.h"

#include <algorithm>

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
    if (auto error = system_getaddrinfo(std::string(name).c_str(), hints, &found)) {
        result.error = std::move(error);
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

/*
 * Turns a host name into a list of distinct numeric addresses. The name is screened, looked up by
 * the system, and the linked list that comes back is converted to text entry by entry, then freed
 * once the texts are copied.
 */
#include "resolve.h"

#include "resolve_socket.h"

#include <algorithm>

namespace qb {

Result<std::vector<std::string>> resolve_host(std::string_view name) {
    // The lookup takes a C string, so an embedded zero byte would cut the name short and resolve a
    // different one.
    if (name.empty() || name.find('\0') != std::string_view::npos) return no_address_failure("not a host name");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    if (auto looked_up = system_getaddrinfo(std::string(name).c_str(), hints, &found); !looked_up.ok())
        return looked_up.failure();
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ai_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        // Entries of other families leave address null and are skipped.
        if (!address || !inet_ntop(entry->ai_family, address, buffer, sizeof buffer)) continue;
        if (std::find(addresses.begin(), addresses.end(), buffer) == addresses.end()) addresses.emplace_back(buffer);
    }
    freeaddrinfo(found);
    if (addresses.empty()) return no_address_failure("no address for this name");
    return addresses;
}

} // namespace qb

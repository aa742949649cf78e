// Host names on Windows: getaddrinfo of Winsock, started once for the whole program.

#include "resolve_socket.h"

#include "files.h"

#include <mutex>
#include <system_error>

namespace qb {

namespace {

std::string winsock_error(int code) {
    return error_text(std::error_code(code, std::system_category()));
}

// Winsock must be started before the first lookup; it stays started until the program ends.
int start_winsock() {
    static std::once_flag once;
    static int failure = 0;
    std::call_once(once, [] {
        WSADATA data;
        failure = WSAStartup(MAKEWORD(2, 2), &data);
    });
    return failure;
}

} // namespace

Result<void> system_getaddrinfo(const char* name, const addrinfo& hints, addrinfo** found) {
    if (const int failure = start_winsock()) return no_address_failure(winsock_error(failure));
    if (const int code = getaddrinfo(name, nullptr, &hints, found); code != 0)
        return no_address_failure(winsock_error(code));
    return {};
}

} // namespace qb

// Host names on Windows: getaddrinfo of Winsock, started once for the whole program.

#include "resolve.h"

#include <algorithm>
#include <mutex>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h> // winsock2.h brings windows.h

namespace qb {

namespace {

std::string error_text(int code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (text) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
        LocalFree(text);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "Winsock error " + std::to_string(code) : out;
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

HostAddresses resolve_host(std::string_view name) {
    HostAddresses result;
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        result.error = "not a host name";
        return result;
    }
    if (const int failure = start_winsock()) {
        result.error = error_text(failure);
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address instead of one per socket type
    addrinfo* found = nullptr;
    const std::string text(name);
    if (const int code = getaddrinfo(text.c_str(), nullptr, &hints, &found); code != 0) {
        result.error = error_text(code);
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

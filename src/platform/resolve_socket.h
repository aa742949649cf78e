#pragma once

// The system's half of host name lookups (resolve_posix.cpp, resolve_win.cpp); resolve.cpp
// is the half they share.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h> // winsock2.h brings windows.h
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "result.h"

#include <string>

namespace qb {

// getaddrinfo with the system's start-up: `found` set (to be freed with freeaddrinfo), or
// no_address_failure with the system's text in the detail.
Result<void> system_getaddrinfo(const char* name, const addrinfo& hints, addrinfo** found);

inline Failure no_address_failure(std::string detail) {
    return {"no-address", "找不到这个网站的地址", std::move(detail)};
}

} // namespace qb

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

#include <optional>
#include <string>

namespace qb {

// getaddrinfo with the system's start-up and error texts: none and `found` set (to be freed
// with freeaddrinfo), or the system's text.
std::optional<std::string> system_getaddrinfo(const char* name, const addrinfo& hints, addrinfo** found);

} // namespace qb

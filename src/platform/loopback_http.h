#pragma once

// A blocking HTTP client for services on this computer's IPv4 loopback address (the sidecar,
// test sites): one fresh connection per request, never a proxy, and the path sent exactly
// as given, so whoever decided on the path decided on what is sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qb {

struct LoopbackRequest {
    std::uint16_t port = 0;
    std::string method = "GET";
    // Sent character for character: no dot segment is removed and nothing is re-encoded.
    std::string path = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    // POST and PUT always send a body, an empty one when none is given.
    std::optional<std::string> body;
    std::chrono::milliseconds connect_timeout{5'000};
    std::chrono::milliseconds timeout{30'000}; // the whole exchange
};

struct LoopbackReply {
    long status = 0; // the HTTP status; 0 when no reply came
    std::string body;
    // Why no reply came: the HTTP client's own description (connection refused, time-out,
    // reset, malformed reply), or an empty text when the client could not be set up at all.
    std::optional<std::string> error;
};

LoopbackReply loopback_request(const LoopbackRequest& request);

} // namespace qb

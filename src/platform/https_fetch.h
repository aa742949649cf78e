#pragma once

// Fetches one "https" address for the self-update: certificate checked against the system's
// store, redirects followed only to "https", the body held in memory (or handed on piece by
// piece) up to a limit.

#include "result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qb {

struct HttpsFetch {
    std::string url;
    std::size_t max_bytes = 16 * 1024;
    std::chrono::milliseconds connect_timeout{15'000};
    // Slower than this many bytes a second for 30 s in a row is a failure; so is the total.
    std::chrono::milliseconds timeout{30 * 60'000};
    // When set, each piece of the body is handed here as it arrives, in order, instead of being
    // kept (the answer's body is then empty); false stops the transfer.
    std::function<bool(std::string_view)> on_piece;
};

// The body of a 2xx answer.
Result<std::string> https_get(const HttpsFetch& request);

} // namespace qb

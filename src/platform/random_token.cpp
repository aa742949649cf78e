#include "random_token.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <sodium.h>

namespace qb {

std::string random_token() {
    // sodium_init is idempotent and thread-safe; it fails only when the system has no
    // usable random source, and then no token may be handed out at all.
    if (sodium_init() < 0) throw std::runtime_error("no secure random source");
    std::array<std::uint64_t, 4> values{};
    randombytes_buf(values.data(), sizeof values);
    std::string token;
    token.reserve(64);
    char block[17];
    for (std::uint64_t value : values) {
        std::snprintf(block, sizeof block, "%016llx", static_cast<unsigned long long>(value));
        token += block;
    }
    return token;
}

} // namespace qb

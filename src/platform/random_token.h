#pragma once

#include <string>

namespace qb {

// 64 lower-case hexadecimal characters: four 64-bit values from the operating system's
// secure random source, each printed as 16 zero-padded hex digits. Used for the sidecar
// token and for page-operation nonces, so it must never repeat and never be guessable.
std::string random_token();

} // namespace qb

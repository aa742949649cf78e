#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qb {

// The whole content of a regular file of at most `max_bytes`; none when it is missing, not a
// regular file, larger, or cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& file, std::uintmax_t max_bytes);

} // namespace qb

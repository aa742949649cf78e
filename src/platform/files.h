#pragma once

// Whole-file writes and appends as each system does them (files_posix.cpp, files_win.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qb {

// The system's own text for an error.
std::string error_text(const std::error_code& ec);

// Writes `bytes` to `temp` (a new file beside `target`), syncs it and renames it over
// `target`, so a failure at any point leaves the previous file as it was; the temporary file
// is removed on failure. The error is the system's text.
[[nodiscard]] std::optional<std::string> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                                        std::string_view bytes);

// Appends `text` with one open-append-close and a single write, so concurrent lines do not
// interleave and no handle is kept; a failure is dropped.
void append_to_file(const std::filesystem::path& file, std::string_view text) noexcept;

} // namespace qb

#pragma once

// Whole-file writes and appends as each system does them (files_posix.cpp, files_win.cpp).

#include "result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qb {

inline constexpr std::string_view cannot_save_text = "文件没能保存";

// The system's own text for an error.
std::string error_text(const std::error_code& ec);

// Writes `bytes` to `temp` (a new file beside `target`), syncs it and renames it over
// `target`, so a failure at any point leaves the previous file as it was; the temporary file
// is removed on failure. Fails with "io", the system's text in the detail.
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes);

// Appends `text` with one open-append-close and a single write, so concurrent lines do not
// interleave and no handle is kept; a failure is dropped.
void append_to_file(const std::filesystem::path& file, std::string_view text) noexcept;

} // namespace qb

#pragma once

// The names downloads are saved under: the server's (or page's) file name made safe to use as
// one file in the download folder on any system, and a free name beside the files already
// there and the downloads still being written ("报表.xlsx", "报表 (1).xlsx", "报表 (2).xlsx").

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qb {

// What an empty or wholly unusable name becomes.
inline constexpr std::string_view default_download_name = "下载";
// The longest name, in UTF-8 bytes (file systems allow 255; room is left for " (99)" and for
// the engine's partial-file suffix).
inline constexpr std::size_t max_download_name_bytes = 200;

// One file name, never a path: the last component of what was given; control and
// direction-changing characters dropped; characters Windows refuses (<>:"/\|?*) and invalid
// UTF-8 become "_"; leading dots and spaces and trailing dots and spaces dropped (no hidden
// file, no ".."); Windows' device names (CON, NUL, COM1 …, also with an extension) get a
// leading "_"; cut at a character boundary to the byte limit, keeping the extension.
std::string safe_download_name(std::string_view name);

// "报表.xlsx", 2 → "报表 (2).xlsx"; 0 gives the name unchanged. The number goes before the
// extension (the part from the last dot, when it is short and not the whole name).
std::string numbered_download_name(std::string_view name, int n);

// The first of name, name (1), name (2) … name (9999) for which `taken` is false; empty when
// every one is taken (the download fails rather than overwrite a file).
inline constexpr int max_download_number = 9999;
std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// A "file:" address for a local path, for the system's opener ("/a/报 表.csv" →
// "file:///a/%E6%8A%A5%20%E8%A1%A8.csv"; "C:\\x" → "file:///C:/x").
std::string file_url_of_path(std::string_view path);

} // namespace qb

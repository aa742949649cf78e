#pragma once

// Freedesktop files that make the workbench part of a Linux desktop: the application entry
// that handles the program's link scheme, the default-handler record for that scheme, and
// the start-at-login entry.

#include <string>
#include <string_view>

namespace qb {

inline constexpr std::string_view desktop_file_name = "cn.fernvale.quillbeam.workbench.desktop";
// The program's icon in the desktop's icon theme (the Debian package installs it).
inline constexpr std::string_view desktop_icon_name = "cn.fernvale.quillbeam.workbench";

// One argument of an Exec line as the desktop entry format wants it: in quotes only when it
// holds a reserved character (or is empty), percent signs doubled, then escaped for the key file.
std::string desktop_exec_argument(std::string_view argument);

// The application entry; `exec_tail` follows the quoted program ("%u", "--hidden").
std::string desktop_entry_text(std::string_view program, std::string_view exec_tail, std::string_view scheme,
                               bool autostart);

// "mimeapps.list" with `mime` handled by `desktop_file` by default, every other line kept.
std::string mimeapps_with_default(std::string_view current, std::string_view mime,
                                  std::string_view desktop_file);

} // namespace qb

#pragma once

// The per-user base folders as each system names them (paths_posix.cpp, paths_win.cpp); the
// workbench's own folders below them are paths.cpp's.

#include <filesystem>
#include <optional>

namespace qb {

// Roaming per-user data: RoamingAppData, or $XDG_CONFIG_HOME (~/.config).
std::optional<std::filesystem::path> roaming_base();
// Local per-user state: LocalAppData, or $XDG_STATE_HOME (~/.local/state).
std::optional<std::filesystem::path> local_base();

} // namespace qb

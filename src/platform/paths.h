#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qb {

// The application identifier names the per-user folders on every OS.
inline constexpr std::string_view app_identifier = "cn.fernvale.quillbeam.workbench";

// The roaming per-user data folder: "config.json", "updates.log" and the sidecar's data.
// Windows: RoamingAppData\<identifier>. Elsewhere: $XDG_CONFIG_HOME (default ~/.config)/<identifier>.
// Empty when the OS gives no such folder; nothing is created here.
std::optional<std::filesystem::path> data_folder();

// Where the log folder belongs (not created here; see log_prepare for the recorded one).
// Windows: LocalAppData\<identifier>\logs. Elsewhere: $XDG_STATE_HOME (default
// ~/.local/state)/<identifier>/logs.
std::optional<std::filesystem::path> log_folder_location();

} // namespace qb

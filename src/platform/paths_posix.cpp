// The per-user base folders elsewhere: the XDG base directories.

#include "paths_system.h"

#include <cstdlib>

namespace qb {

namespace {

// A relative base would follow the working directory, so the XDG rule drops it; the same
// goes for HOME, which makes a missing or odd HOME "unresolvable" rather than a guess.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> xdg_base(const char* variable, const char* home_relative) {
    if (auto base = absolute_env(variable)) return base;
    if (auto home = absolute_env("HOME")) return *home / home_relative;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> roaming_base() {
    return xdg_base("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> local_base() {
    return xdg_base("XDG_STATE_HOME", ".local/state");
}

} // namespace qb

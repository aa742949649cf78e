#include "paths.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 // SHGetKnownFolderPath needs Vista or later
#endif
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#else
#include <cstdlib>
#endif

namespace qb {

namespace {

#ifdef _WIN32

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw && *raw)
        folder = std::filesystem::path(raw);
    CoTaskMemFree(raw); // also required when the call fails
    return folder;
}

std::optional<std::filesystem::path> roaming_base() {
    return known_folder(FOLDERID_RoamingAppData);
}
std::optional<std::filesystem::path> local_base() {
    return known_folder(FOLDERID_LocalAppData);
}

#else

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

std::optional<std::filesystem::path> roaming_base() {
    return xdg_base("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> local_base() {
    return xdg_base("XDG_STATE_HOME", ".local/state");
}

#endif

} // namespace

std::optional<std::filesystem::path> data_folder() {
    auto base = roaming_base();
    if (!base) return std::nullopt;
    return *base / app_identifier;
}

std::optional<std::filesystem::path> log_folder_location() {
    auto base = local_base();
    if (!base) return std::nullopt;
    return *base / app_identifier / "logs";
}

} // namespace qb

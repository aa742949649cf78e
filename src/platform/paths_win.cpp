// The per-user base folders on Windows: the known folders RoamingAppData and LocalAppData.

#include "paths_system.h"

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

namespace qb {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw && *raw)
        folder = std::filesystem::path(raw);
    CoTaskMemFree(raw); // also required when the call fails
    return folder;
}

} // namespace

std::optional<std::filesystem::path> roaming_base() {
    return known_folder(FOLDERID_RoamingAppData);
}
std::optional<std::filesystem::path> local_base() {
    return known_folder(FOLDERID_LocalAppData);
}

} // namespace qb

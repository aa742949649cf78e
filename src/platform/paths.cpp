/*
 * Joins the application identifier onto the system's per-user base folders; an empty base is
 * passed on as an empty result.
 */
#include "paths.h"

#include "paths_system.h"

namespace qb {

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

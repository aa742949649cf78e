#pragma once

// What the self-update keeps between a check and the installation, and the few things tests
// put in place of the real ones (where the program lives, how it is started again).

#include "https_fetch.h"
#include "locked.h"
#include "package_install.h"
#include "spool.h"
#include "update_rules.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// Downloaded and verified, not yet installed.
struct PendingUpdate {
    UpdateManifest manifest;
    std::shared_ptr<Spool> package; // its bytes() are the checked package
    std::string version;
};

struct UpdateState {
    Locked<std::optional<PendingUpdate>> pending;
    std::atomic<bool> checking{false};
    Locked<bool> tray_ready; // the tray item "update" exists

    // The trusted keys as configured in the build (tests use their own).
    std::vector<std::string> public_keys;
    std::string endpoint; // the configured manifest address
    std::function<Result<std::string>(const HttpsFetch&)> fetch = https_get;
    std::function<std::optional<std::filesystem::path>()> folder; // the program's folder
    std::function<Result<void>(const std::filesystem::path&)> start_replacement =
        qb::start_replacement;

    UpdateState();
};

} // namespace qb

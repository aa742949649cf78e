#pragma once

// Putting a downloaded, already verified update in place, and starting the program again.
//
// Linux (package_install_posix.cpp): the program lives in one folder (the ".tar.gz" package's
// "quillbeam-workbench/"). The package is unpacked beside it into a hidden folder, checked to
// hold the program, and the two folders are exchanged in one rename; until that rename nothing
// of the running program's folder has changed, and a failure on the way removes the unpacked
// folder. The previous folder is kept until the new program has been started, so the exchange
// can be undone.
// Windows (package_install_win.cpp): the package is the installer; it is written to the
// temporary folder and started, and it replaces and starts the program itself.

#include "result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct InstalledUpdate {
    std::filesystem::path folder;   // the program's folder, now holding the new version
    std::filesystem::path previous; // where the old version's folder went (Linux)
    std::filesystem::path program;  // the new program to start (Linux)
    bool restarts_itself = false;   // an installer that starts the program when done (Windows)
};

// `folder`: the program's folder (program_folder()). Fails with "not-installed" (a build that was
// not installed from a package), "bad-package" or "io".
Result<InstalledUpdate> install_update(const std::filesystem::path& folder, std::string_view package,
                                       std::string_view version);
// Puts the old folder back after the new program could not be started.
Result<void> undo_update(const InstalledUpdate& update);
// Removes the old version's folder once the new program runs in its place; errors are ignored.
void finish_update(const InstalledUpdate& update);

// Starts `program` as a new process of its own (no arguments, the same environment) that
// first waits for this process to end. Fails with "cannot-start".
Result<void> start_replacement(const std::filesystem::path& program);
// Called first thing by the program: when it was started by start_replacement, waits until the
// process it replaces has ended (at most a minute), so the old one's single-instance socket
// and profile are free. False when it still ran after `limit`.
bool wait_for_replaced_process(std::chrono::milliseconds limit = std::chrono::minutes(1));

// The environment variable start_replacement passes the old process's id in.
inline constexpr const char* replaces_pid_variable = "QUILLBEAM_REPLACES_PID";

} // namespace qb

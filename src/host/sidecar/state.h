#pragma once

// What the sidecar feature keeps: the running child with its token and port, and where the
// program and script come from.

#include "child_process.h"
#include "locked.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace qb {

struct SidecarProcess {
    std::optional<ChildProcess> child;
    std::string token;
    std::uint16_t port = 0;
    std::uint64_t generation = 0; // which start the child belongs to; a stale reader stores nothing
    std::thread reader;           // reads the child's standard output
    bool launch_pending = false;  // sidecar_start_later was called and the process not started yet
    bool configured = false;      // the site's config reached this child: requests may go
};

struct SidecarLocation {
    std::filesystem::path interpreter;
    std::filesystem::path script;
};

struct SidecarState {
    Locked<SidecarProcess> process;
    int port_polls = 150; // 100 ms each: how long a request waits for the sidecar's port
    std::optional<SidecarLocation> location; // tests run other sidecar programs
};

} // namespace qb

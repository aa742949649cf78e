#pragma once

// What the sidecar feature keeps: the running child with its token and port, how it is
// restarted when it ends, the requests waiting for it and the client that sends them, and
// where the program and script come from.

#include "child_process.h"
#include "json.h"
#include "locked.h"
#include "loopback_http.h"
#include "result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qb {

// One request to the sidecar on its way: what is sent, and who gets the outcome (once).
struct SidecarCall {
    std::string method;
    std::string path;
    std::optional<std::string> body; // JSON text
    std::size_t held = 0;             // bytes counted in SidecarState::held_bytes for it
    std::function<void(Result<Json>)> done;
};

// A request that came while the sidecar was starting or between restarts: sent once the
// sidecar is ready, failed when it is not by the time a timer set with it runs.
struct SidecarWaiting {
    std::uint64_t id = 0;
    SidecarCall call;
};

struct SidecarProcess {
    std::optional<ChildProcess> child; // absent before the first start, after a stop, and while down
    std::string token;
    std::uint16_t port = 0;
    // Every start and every stop begins a new generation: a reader, a restart or a config push
    // of an older one stores nothing.
    std::uint64_t generation = 0;
    std::thread reader;          // reads the child's standard output, then reaps the child
    bool launch_pending = false; // sidecar_start_later was called and the process not started yet
    bool configured = false;     // the site's config reached this child: requests may go
    bool supervised = false;     // started and not stopped since: a child that ends is started again
    std::chrono::steady_clock::time_point started_at;
    int quick_exits = 0; // children in a row that ended before running steadily: the back-off grows
    // When the next child starts after one ended (its back-off); requests that come meanwhile wait.
    std::chrono::steady_clock::time_point restart_at;
    std::vector<SidecarWaiting> waiting; // requests waiting for this sidecar to be ready
    std::uint64_t next_waiting_id = 0;
};

struct SidecarLocation {
    std::filesystem::path interpreter;
    std::filesystem::path script;
};

// How long a child that ended waits before the next one starts: `first`, doubled for each
// child in a row that ended within `steady` of its start, at most `longest`.
struct SidecarRestartPolicy {
    std::chrono::milliseconds first{1'000};
    std::chrono::milliseconds longest{30'000};
    std::chrono::milliseconds steady{60'000};
};

// Wakes a reader that waits out the back-off: bumped by every start and stop, so a stop never
// waits for a back-off to end and a restart is never scheduled twice.
struct SidecarWake {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t epoch = 0;
};

struct SidecarState {
    Locked<SidecarProcess> process;
    int port_polls = 150; // 100 ms each: how long a request waits for a started sidecar's port
    std::optional<SidecarLocation> location; // tests run other sidecar programs
    SidecarRestartPolicy restart;
    SidecarWake wake;
    // Request and reply bytes held by requests under way or waiting: beyond `held_limit` a
    // request is refused as busy. That is the only bound: a slow sidecar holds no thread.
    std::atomic<std::size_t> held_bytes{0};
    std::size_t held_limit = 256u << 20;
    // Last: its thread ends, and with it every callback of an exchange, before the rest goes.
    LoopbackClient client;
};

} // namespace qb

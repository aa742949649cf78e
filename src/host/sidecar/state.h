#pragma once

// What the sidecar feature keeps: the running child with its token and port, how it is
// restarted when it ends, how many requests may be at it at once, and where the program and
// script come from.

#include "child_process.h"
#include "locked.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qb {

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

// Bounds the requests at the sidecar. Every request holds a background thread while it waits
// for the sidecar and for its reply; a hung sidecar would otherwise take every thread of the
// pool, and commands that never touch the sidecar would wait behind it. At most `running`
// requests are at the sidecar, at most `waiting` more wait for a slot (a healthy sidecar
// answers in milliseconds, so a burst of a page's calls passes), and any further one fails at
// once: however many calls the pages make, the sidecar holds at most running + waiting threads.
class SidecarGate {
  public:
    static constexpr int running = 4;
    static constexpr int waiting = 4;

    // Takes a slot, waiting for one at most `patience` when none is free and fewer than
    // `waiting` requests wait already. False: no slot, the request must not go.
    bool enter(std::chrono::milliseconds patience) {
        std::unique_lock lock(m_mutex);
        if (m_running < running) {
            ++m_running;
            return true;
        }
        if (m_waiting >= waiting) return false;
        ++m_waiting;
        const bool got = m_freed.wait_for(lock, patience, [&] { return m_running < running; });
        --m_waiting;
        if (got) ++m_running;
        return got;
    }
    void leave() {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_freed.notify_one();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_running = 0;
    int m_waiting = 0;
};

struct SidecarState {
    Locked<SidecarProcess> process;
    int port_polls = 150; // 100 ms each: how long a request waits for a started sidecar's port
    std::optional<SidecarLocation> location; // tests run other sidecar programs
    SidecarRestartPolicy restart;
    SidecarWake wake;
    SidecarGate gate;
};

} // namespace qb

#pragma once

// What the clipboard watch keeps: its thread, and how many looks at the clipboard it has
// finished (tests wait on it). The text seen last lives on that thread alone.

#include <atomic>
#include <cstdint>
#include <thread>

namespace qb {

struct ClipboardState {
    std::atomic<std::uint64_t> cycles{0};
    // Asked to stop and joined when the App ends; it never waits for the window thread
    // without also waiting for that request.
    std::jthread watch;
};

} // namespace qb

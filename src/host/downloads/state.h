#pragma once

// What the downloads feature keeps: every download of this run the user has not cleared, in
// the order they started, and when the list was last sent to the pages.

#include "locked.h"
#include "shell.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qb {

struct DownloadEntry {
    std::uint64_t id = 0; // the engine's
    std::string url;
    std::string name;  // the file's name as saved
    std::string path;  // the full path as saved (under its own name once complete)
    std::string label; // the view it came from
    DownloadStage stage = DownloadStage::Running;
    std::int64_t received = 0;
    std::int64_t total = -1;
    std::string error;
    bool can_resume = false;
};

struct DownloadsSending {
    std::chrono::steady_clock::time_point last{};
    bool scheduled = false; // a send is waiting for its turn
};

struct DownloadsState {
    Locked<std::vector<DownloadEntry>> list;
    Locked<DownloadsSending> sending;
    std::atomic<bool> panel_open{false};
    // When the panel last closed: the click on the tab bar's button that took the focus from
    // the panel (and closed it) must not open it again.
    Locked<std::chrono::steady_clock::time_point> panel_closed{};
};

} // namespace qb

#pragma once

// The assistant's state: its session in one tab, the page operations waiting for their
// page's reply, and the page loads seen per view. Each behind its own lock; none is held
// while a page runs a script, a view is made or an event is sent.

#include "json.h"
#include "locked.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// The assistant at work in one tab.
struct AgentSession {
    std::string tab_id;
    std::string nonce;  // the page script quotes it when the user interrupts
    std::string status; // at most 80 characters, shown in the tab
    bool paused = false;
};

// One page operation's reply: filled once by the page's report, read by the operation.
class ReplySlot {
  public:
    // False when a reply is there already (a second report is dropped).
    bool put(Json payload);
    // The reply, or none when none came within the time.
    std::optional<Json> wait_for(std::chrono::milliseconds limit);

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::optional<Json> m_reply;
};

struct PendingReply {
    std::shared_ptr<ReplySlot> slot;
    std::string nonce;
    std::string label; // the view that must answer
};

// Page loads of one view as its load handler reports them.
struct LoadCount {
    std::uint64_t finished = 0;
    bool loading = false;
};

struct AssistantState {
    Locked<std::optional<AgentSession>> session;
    Locked<std::vector<PendingReply>> pending;
    Locked<std::map<std::string, LoadCount, std::less<>>> loads;
    // The origin of the assistant page the view was made for (its navigations stay there).
    Locked<std::optional<std::string>> page_origin;
    // Where the page script is looked for, in order; read again for every operation so a
    // replaced script counts at once. Tests point it elsewhere.
    std::vector<std::filesystem::path> script_files;
    // How long a click waits before it looks whether the page started loading.
    std::chrono::milliseconds click_settle{700};
    // How often a wait for a page load looks again, and how long a click and a navigation
    // wait for the page they made load.
    std::chrono::milliseconds load_poll{120};
    std::chrono::milliseconds click_load_limit{15000};
    std::chrono::milliseconds navigate_load_limit{20000};
};

} // namespace qb

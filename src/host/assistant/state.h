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
#include <string_view>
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
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    bool loading = false;
};

// The page loads of every view, and waits for them: a wait wakes when the view's load starts or
// ends, never on a timer.
class LoadWatch {
  public:
    void update(std::string_view label, bool finished) {
        {
            std::lock_guard lock(m_mutex);
            LoadCount& entry = find_or_add(label);
            if (!finished && !entry.loading) ++entry.started;
            entry.loading = !finished;
            if (finished) ++entry.finished;
        }
        m_changed.notify_all();
    }
    LoadCount get(std::string_view label) const {
        std::lock_guard lock(m_mutex);
        auto it = m_loads.find(label);
        return it == m_loads.end() ? LoadCount{} : it->second;
    }
    // Waits until `done` holds for the view's loads or `deadline` has passed; the count then.
    template <class Done>
    LoadCount wait_until(std::string_view label, std::chrono::steady_clock::time_point deadline, Done done) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [&] { return done(find_or_add(label)); });
        return find_or_add(label);
    }

  private:
    LoadCount& find_or_add(std::string_view label) {
        auto it = m_loads.find(label);
        if (it == m_loads.end()) it = m_loads.emplace(std::string(label), LoadCount{}).first;
        return it->second;
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, LoadCount, std::less<>> m_loads;
};

struct AssistantState {
    Locked<std::optional<AgentSession>> session;
    Locked<std::vector<PendingReply>> pending;
    LoadWatch loads;
    // The origin of the assistant page the view was made for (its navigations stay there).
    Locked<std::optional<std::string>> page_origin;
    // How long a click waits for the page's word on what the click did (a page that navigated
    // away may never send it: the engine's load start ends the wait then), how long a load the
    // click began may take to be reported as started, and how long a click and a navigation
    // wait for the page they made load.
    std::chrono::milliseconds click_answer_limit{1000};
    std::chrono::milliseconds load_start_limit{2000};
    std::chrono::milliseconds click_load_limit{15000};
    std::chrono::milliseconds navigate_load_limit{20000};
};

} // namespace qb

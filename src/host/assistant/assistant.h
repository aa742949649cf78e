#pragma once

// The assistant (澄澄助手): the site's assistant page in a dock at the window's right edge,
// its session in one tab with the pause that starts when the user touches that page, and the
// page operations it reads and acts through: a page script evaluated in the tab, answering
// through `agent_report` with the nonce of its request.

#include "assistant/state.h"
#include "json.h"
#include "shell.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct App;

// ---- dock
// Opens (true), closes (false) or toggles (none) the dock; the open state after it.
// Throws CommandError. Runs on the UI thread (the key hook and the command both do).
bool set_dock(App& app, std::optional<bool> open);
// The assistant page for the connected site; throws CommandError.
std::string assistant_page_url(App& app);
// Sends "workbench-event" {"agent": event} to every page that may listen.
void emit_agent_event(App& app, const Json& event);
// Ends the session and puts the assistant page back to its start, in the background.
void reset_assistant(App& app);
// The site was disconnected: the session ends, the dock closes and its view goes.
void close_assistant_for_disconnect(App& app);

// ---- session
// Takes the session out and switches it off in its tab (waits for the page, 5 s at most).
void end_session(App& app);
// A page finished loading in `tab_id`: the session there is shown again, in the background.
void rearm_session(App& app, const std::string& tab_id);

// ---- page loads
void tracker_page_load(App& app, const std::string& label, bool finished);
LoadCount load_count(App& app, std::string_view label);
// Waits until the tab is not loading (and, with `need_new`, has finished a load after
// `before`), at most `limit`. Never fails.
void wait_for_load(App& app, const std::string& tab_id, std::uint64_t before, bool need_new,
                   std::chrono::milliseconds limit);

// ---- page operations
bool is_operable(App& app, std::string_view tab_id);
// A report a page will send later quoting `nonce` (a click's word on what it did), waited for
// in `slot`; forget_report takes it off the list of expected reports.
struct ExpectedReport {
    std::string nonce;
    std::shared_ptr<ReplySlot> slot;
};
ExpectedReport expect_report(App& app, const std::string& tab_id);
void forget_report(App& app, const std::string& nonce);
// Throws CommandError with the refusal when the assistant may not use the tab.
void resolve_agent_tab(App& app, std::string_view tab_id);
// Runs one operation of the page script in the tab and waits for its answer, at most
// `limit`; the answer's data, or throws CommandError with the message.
Json run_page_op(App& app, std::chrono::milliseconds limit, const std::string& tab_id, std::string_view op,
                 const Json& args);
// A page's report: the answer to a waiting operation or the user's interrupt. Throws
// CommandError("回报无效") for anything else.
void agent_report(App& app, const std::string& label, const std::string& nonce, const Json& payload);
// How many operations wait for their page now.
std::size_t pending_page_ops(App& app);

void register_assistant_commands(App& app);

} // namespace qb

#pragma once

// The sidecar: the local Node.js program that runs the site's queued jobs. This module
// starts and stops it, reads its standard output (its port and its events), pushes the
// site's credentials to it, and is the one way to send it a request.

#include "json.h"
#include "result.h"
#include "sidecar/state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct App;

inline constexpr std::string_view credential_service = "cn.fernvale.quillbeam.workbench";
inline constexpr std::string_view sidecar_not_started_error = "本机后台进程没有启动，请重新打开工作台。";

// The installed layout beside the program (sidecar/main.mjs, run by node/node when the
// program brings its own node, else by the node on the search path); without it, node on the
// search path and the script of the source tree the program was built from.
SidecarLocation locate_sidecar();
// The same for a program in `folder`.
SidecarLocation locate_sidecar_in(const std::optional<std::filesystem::path>& folder);

// Starts (or restarts) the sidecar. Fails only when the data folder cannot be made; a
// sidecar that cannot be spawned is logged and every later request says so. From then on the
// child is supervised: when it ends it is reaped, logged and started again after a back-off
// (app.sidecar.restart), until sidecar_stop or while the workbench quits. A child that was
// running is ended first.
Result<void> sidecar_start(App& app);
// The start-up's form of sidecar_start: the data folder is made now (its failure is the only
// error), the process once the tab bar has loaded (sidecar_launch_pending) or a request first
// needs the sidecar, whichever comes first. Starting node takes a few hundred milliseconds of
// processor that the window's first paint needs more.
Result<void> sidecar_start_later(App& app);
// Window thread: starts the sidecar when sidecar_start_later left it pending, else nothing.
void sidecar_launch_pending(App& app);
// Ends the child at once and lets its reader finish; nothing of the child outlives this, and
// nothing is started again.
void sidecar_stop(App& app);

// One request to the sidecar, sent with the token and the path exactly as given. `done` gets
// the reply's JSON value, or a failure in our words (the sidecar's own error text for a reply
// of 400 or above), exactly once: on the sidecar client's thread, or on the calling one when it
// fails at once. No thread is held while it waits. A request that comes while the sidecar
// starts or waits out a restart's back-off waits for it (the rest of the back-off, then
// app.sidecar.port_polls × 100 ms) and fails at once when no sidecar is coming (stopped, never
// started, or could not be spawned) with sidecar_not_started_error. The only bound is on the
// bytes the requests hold (app.sidecar.held_limit); beyond it a request is refused as busy.
void sidecar_send(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                  std::function<void(Result<Json>)> done);

// The same, waiting on the calling thread for the outcome: for steps that need the reply to go
// on. Never on the window thread nor in a `done` of sidecar_send. Throws CommandError.
Json sidecar_request(App& app, std::string_view method, std::string_view path,
                     const std::optional<Json>& body);

// Sends the current site and its key to the sidecar.
Result<void> push_site_config(App& app);

} // namespace qb

/*
 * Polls the clipboard from a background thread and passes the links found in copied text to the
 * main tab. Each round sleeps for the interval, checks the setting, posts the read to the window
 * thread and waits for its result, then posts an event if there are links. The memory of earlier
 * text belongs to the loop and needs no lock. The stop token reaches both waits, which is what
 * lets clipboard_watch_stop join the thread.
 */
#include "clipboard/clipboard.h"

#include "app.h"
#include "clipboard_links.h"
#include "config.h"
#include "view_roles.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qb {

namespace {

// The clipboard's text, read on the window thread; none when it holds no text or the watch
// is asked to stop first. The watch never blocks on the window thread: a window thread that
// is ending, or waiting for this thread to end, would never answer.
std::optional<std::string> read_on_window_thread(App& app, std::stop_token stop) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable_any done_changed;
        bool done = false;
        std::optional<std::string> text;
    };
    // Shared with the posted task: after a stop this function returns first, and the task may
    // still run and write here.
    auto pending = std::make_shared<Pending>();
    app.shell.post_to_ui([&shell = app.shell, pending] {
        std::optional<std::string> text = shell.clipboard_text();
        {
            std::lock_guard lock(pending->mutex);
            pending->text = std::move(text);
            pending->done = true;
        }
        pending->done_changed.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    // False only when a stop came while the text was still missing; if the text is there already,
    // it is returned despite the stop.
    if (!pending->done_changed.wait(lock, stop, [&] { return pending->done; })) return std::nullopt;
    return std::move(pending->text);
}

void look_once(App& app, ClipboardMemory& memory, std::stop_token stop) {
    // Read anew each round, so a change applies from the next look. Only an explicit false turns
    // the reading off; a value that is not a boolean leaves it on.
    const Json enabled = settings_effective()["clipboardWatch"];
    if (enabled.is_boolean() && !enabled.get<bool>()) return;
    const std::optional<std::string> text = read_on_window_thread(app, stop);
    if (!text || text->empty()) return;
    const std::vector<std::string> links =
        take_clipboard_text(memory, *text, app.site.origin.get().value_or(""));
    if (links.empty()) return;
    // Invalid UTF-8 in the copied text is replaced; the default handling would throw on this
    // thread.
    std::string payload = Json(links).dump(-1, ' ', false, Json::error_handler_t::replace);
    app.shell.post_to_ui([&app, payload = std::move(payload)] {
        emit_event_to(app, labels::main, "clipboard-links", payload);
    });
}

void watch(std::stop_token stop, App& app, std::chrono::milliseconds interval) {
    ClipboardMemory memory;
    std::mutex mutex;
    std::condition_variable_any wake;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // The condition is constantly false, so the sleep ends by the interval or by a stop.
            // At 1500 ms the first look comes 1.5 s after the start.
            wake.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested()) return;
        look_once(app, memory, stop);
        // Counts rounds that ended early too, such as those with the setting off.
        ++app.clipboard.cycles;
    }
}

} // namespace

void clipboard_watch_start(App& app, std::chrono::milliseconds interval) {
    clipboard_watch_stop(app);
    app.clipboard.watch =
        std::jthread([&app, interval](std::stop_token stop) { watch(stop, app, interval); });
}

void clipboard_watch_stop(App& app) {
    // Joining a thread that was never started or is already joined would throw.
    if (!app.clipboard.watch.joinable()) return;
    app.clipboard.watch.request_stop();
    app.clipboard.watch.join();
}

} // namespace qb

/*
 * Gives each offered download a file path, follows its progress and shows the list in a panel view
 * below the tab bar. The shell's offers and updates change the shared list in app.downloads, and
 * pages get it as one JSON payload, sent at once for a change of stage and throttled while bytes
 * arrive. Page commands look an entry up by id, act through the shell, then change the list and
 * publish it. The list is read and written only under its lock, while dialogs and shell calls run
 * outside it. downloads_start connects the shell's handlers and register_download_commands the
 * pages' commands.
 */
#include "downloads/downloads.h"

#include "app.h"
#include "config.h"
#include "download_names.h"
#include "log.h"
#include "view_roles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qb {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// While bytes arrive the list goes to the pages at most this often; a change of stage at once.
constexpr auto send_interval = std::chrono::milliseconds(200);
constexpr double panel_width = 400;
constexpr double panel_height = 460;
constexpr double panel_margin = 8;
// A toggle that comes this soon after the panel closed leaves it closed; see panel().
constexpr auto toggle_after_close = std::chrono::milliseconds(400);

// The engine writes a download under its final name plus this until it is complete.
constexpr std::string_view partial_suffix = ".download";

// These words are the "state" the pages receive. A stage without a case of its own would be
// reported as failed.
std::string stage_name(DownloadStage stage) {
    switch (stage) {
    case DownloadStage::Running:
        return "running";
    case DownloadStage::Done:
        return "done";
    case DownloadStage::Cancelled:
        return "cancelled";
    case DownloadStage::Failed:
        return "failed";
    }
    return "failed";
}

// Paths to and from the UTF-8 text the rest of the program uses, on every system.
fs::path path_of(std::string_view utf8) {
    // Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
    // read in the system's narrow encoding, which breaks Chinese names on Windows.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// symlink_status does not follow links, so a link whose target is gone still counts as taking the
// name.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A name in `folder` no file has, no partial file has, and no running download has claimed.
std::string free_name_in(const fs::path& folder, const std::string& name,
                         const std::vector<DownloadEntry>& list) {
    // An empty result means no free name was found, and the callers check for it. The caller must
    // hold the list's lock, as `list` is read here.
    return free_download_name(name, [&](const std::string& candidate) {
        const fs::path path = folder / path_of(candidate);
        if (present(path) || present(fs::path(path).concat(std::string(partial_suffix)))) return true;
        const std::string text = text_of(path);
        return std::any_of(list.begin(), list.end(), [&](const DownloadEntry& e) {
            // A failed download keeps its claim because its partial file may still be resumed to
            // this path. Done and cancelled entries claim nothing: for them only what is on disk
            // counts.
            return e.path == text && (e.stage == DownloadStage::Running || e.stage == DownloadStage::Failed);
        });
    });
}

void send_now(App& app) {
    // Names and addresses come from outside and may hold broken UTF-8; with `replace` such bytes
    // become a substitute character, where the default handler would throw.
    const std::string payload = downloads_payload(app).dump(-1, ' ', false, Json::error_handler_t::replace);
    for (std::string_view label : {labels::tabbar, labels::downloads})
        if (app.shell.view_exists(label)) emit_event_to(app, label, "downloads-changed", payload);
}

// At once for a change of stage; while bytes arrive, at most every 200 ms (the last change
// always goes out, late by that much at most).
void publish(App& app, bool at_once) {
    const auto now = Clock::now();
    Clock::duration wait{};
    const bool send = app.downloads.sending.with([&](DownloadsSending& s) {
        // For example, with the last send 50 ms ago the next is set for 150 ms from now, and
        // further changes until then find `scheduled` set and add no second timer.
        if (!at_once && now - s.last < send_interval) {
            if (s.scheduled) return false;
            s.scheduled = true;
            wait = send_interval - (now - s.last);
            return false;
        }
        s.last = now;
        return true;
    });
    if (send) {
        send_now(app);
        return;
    }
    // Still zero when a timer is already pending: that one will carry this change too, since the
    // payload is built when it fires.
    if (wait == Clock::duration{}) return;
    const int delay = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    app.shell.post_to_ui_after(delay, [&app] {
        // The flag is cleared before the payload is built, so a change that arrives during the
        // send can schedule a new one and is not lost.
        app.downloads.sending.with([](DownloadsSending& s) {
            s.scheduled = false;
            s.last = Clock::now();
        });
        send_now(app);
    });
}

// Returns the path to save to, or nothing when the download is not to start: no folder, a
// cancelled dialog or no free name. The entry is in the list before the path is returned, so the
// first update finds it.
std::optional<std::string> on_offered(App& app, const DownloadOffer& offer) {
    const std::string name = safe_download_name(offer.suggested_name);
    const fs::path folder = path_of(app.shell.download_folder());
    if (folder.empty()) {
        log_workbench("下载没有开始：找不到下载文件夹");
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);

    const Json ask = settings_effective()["downloadAsk"];
    std::string path;
    // The setting is read anew for each offer. Anything but a boolean true, a missing value
    // included, means saving without asking.
    if (ask.is_boolean() && ask.get<bool>()) {
        // The dialog asks before it replaces a file the user picked themselves.
        const std::string free =
            app.downloads.list.with([&](const auto& list) { return free_name_in(folder, name, list); });
        // Only a suggestion, claimed by nobody while the dialog is open. With no free name the
        // dialog starts from the plain one.
        const std::string suggested = text_of(folder / path_of(free.empty() ? name : free));
        auto chosen = app.shell.file_dialog({FileDialogKind::SaveFile, "保存文件", {}, suggested});
        if (!chosen) return std::nullopt;
        path = *chosen;
    }
    // The name is chosen and claimed under one hold of the lock: two downloads of one name
    // starting together get two names.
    const bool claimed = app.downloads.list.with([&](std::vector<DownloadEntry>& list) {
        // A path from the dialog is kept as chosen; only an unasked download gets its name here.
        if (path.empty()) {
            const std::string free = free_name_in(folder, name, list);
            if (free.empty()) return false;
            path = text_of(folder / path_of(free));
        }
        DownloadEntry entry;
        entry.id = offer.id;
        entry.url = offer.url;
        // Taken from the final path, so the list shows the name the file is saved under, not the
        // one the site suggested.
        entry.name = text_of(path_of(path).filename());
        entry.path = path;
        entry.label = offer.label;
        entry.total = offer.total_bytes;
        // Keeps ids unique in the list, which the lookups by id rely on: they stop at the first
        // match.
        std::erase_if(list, [&](const DownloadEntry& e) { return e.id == offer.id; });
        list.push_back(std::move(entry));
        return true;
    });
    if (!claimed) {
        log_workbench("下载没有开始：下载文件夹里同名的文件太多");
        return std::nullopt;
    }
    publish(app, true);
    return path;
}

// An update for an id no longer in the list changes no entry, so a late one cannot bring back a
// download that was cleared or replaced by a retry.
void on_updated(App& app, const DownloadUpdate& update) {
    bool stage_changed = false;
    std::string done_name;
    app.downloads.list.with([&](std::vector<DownloadEntry>& list) {
        for (DownloadEntry& e : list) {
            if (e.id != update.id) continue;
            // Compared before the new stage is stored. Running to Running is throttled progress;
            // Running to Done is sent at once and notifies, and a repeated Done does not notify
            // again.
            stage_changed = e.stage != update.stage;
            e.stage = update.stage;
            e.received = update.received_bytes;
            e.total = update.total_bytes;
            e.error = update.error;
            e.can_resume = update.can_resume;
            if (stage_changed && update.stage == DownloadStage::Done) done_name = e.name;
            return;
        }
    });
    if (!done_name.empty())
        // A slow notification service must not hold the window thread.
        app.shell.run_in_background([&app, done_name] {
            log_if_failed("下载完成的通知没有发出", app.shell.notify("下载完成", done_name));
        });
    publish(app, stage_changed);
}

// Finds the entry a command names in "id", or throws. The result is a copy, so the caller can work
// with the shell without holding the lock; its stage may be outdated by then.
DownloadEntry entry_of(App& app, const Args& args) {
    const double number = args.number("id");
    // NaN, infinities and negative numbers are turned away before the cast, which is undefined for
    // them. A fraction is cut off: 3.7 looks for 3.
    if (!std::isfinite(number) || number < 0) throw CommandError("没有这个下载");
    const auto id = static_cast<std::uint64_t>(number);
    auto found =
        app.downloads.list.with([&](const std::vector<DownloadEntry>& list) -> std::optional<DownloadEntry> {
            for (const DownloadEntry& e : list)
                if (e.id == id) return e;
            return std::nullopt;
        });
    if (!found) throw CommandError("没有这个下载");
    return *found;
}

void forget(App& app, std::uint64_t id) {
    app.downloads.list.with([&](std::vector<DownloadEntry>& list) {
        std::erase_if(list, [&](const DownloadEntry& e) { return e.id == id; });
    });
}

void set_stage(App& app, std::uint64_t id, DownloadStage stage) {
    app.downloads.list.with([&](std::vector<DownloadEntry>& list) {
        for (DownloadEntry& e : list)
            if (e.id == id) {
                e.stage = stage;
                // Whether it can be resumed is known again only from the shell's next update.
                e.can_resume = false;
            }
    });
}

Json cancel(App& app, const Args& args) {
    // A download that is done or already cancelled is left as it is and the current list returned,
    // so a late click is no error.
    const DownloadEntry entry = entry_of(app, args);
    if (entry.stage != DownloadStage::Running && entry.stage != DownloadStage::Failed)
        return downloads_payload(app);
    // A failed download's partial file is kept for resuming; cancelling removes it too.
    app.shell.cancel_download(entry.id);
    set_stage(app, entry.id, DownloadStage::Cancelled);
    publish(app, true);
    return downloads_payload(app);
}

Json retry(App& app, const Args& args) {
    const DownloadEntry entry = entry_of(app, args);
    // resume_download is called only for a failed entry marked resumable. If it declines, the code
    // below starts the download from the beginning.
    if (entry.stage == DownloadStage::Failed && entry.can_resume && app.shell.resume_download(entry.id)) {
        set_stage(app, entry.id, DownloadStage::Running);
        publish(app, true);
        return downloads_payload(app);
    }
    if (entry.stage != DownloadStage::Failed && entry.stage != DownloadStage::Cancelled)
        throw CommandError("这个下载不需要重试");
    if (entry.stage == DownloadStage::Failed) app.shell.cancel_download(entry.id);
    // Again from its address, as a new download with a name of its own.
    const std::string label = app.shell.view_exists(entry.label) ? entry.label : std::string(labels::main);
    // Throws when the start fails, before forget() runs, so the old entry stays in the list and
    // can be retried.
    throw_if_failed(app.shell.start_download(label, entry.url));
    forget(app, entry.id);
    publish(app, true);
    return downloads_payload(app);
}

Json open_file(App& app, const Args& args) {
    const DownloadEntry entry = entry_of(app, args);
    if (entry.stage != DownloadStage::Done) throw CommandError("文件还没下载完");
    // The list does not follow what happens to a finished file, which may have been moved or
    // deleted since.
    if (!present(path_of(entry.path))) throw CommandError("文件已经不在了");
    // The code and detail of the failure are kept; only its message is replaced by one for the
    // person.
    if (auto opened = app.shell.open_external(file_url_of_path(entry.path)); !opened.ok())
        throw CommandError(Failure{opened.failure().code, "打不开这个文件", opened.failure().detail});
    return nullptr;
}

Json show_in_folder(App& app, const Args& args) {
    const DownloadEntry entry = entry_of(app, args);
    // Opens the folder itself without selecting the file. The stage is not checked, so this works
    // while the download still runs.
    const std::string folder = text_of(path_of(entry.path).parent_path());
    if (auto opened = app.shell.open_external(file_url_of_path(folder)); !opened.ok())
        throw CommandError(Failure{opened.failure().code, "打不开文件夹", opened.failure().detail});
    return nullptr;
}

Json clear(App& app, const Args&) {
    // Ids are collected under the lock and cancelled after it is released, so an update the shell
    // sends in response can take the lock itself. Running downloads stay in the list.
    std::vector<std::uint64_t> partial;
    app.downloads.list.with([&](std::vector<DownloadEntry>& list) {
        for (const DownloadEntry& e : list)
            if (e.stage == DownloadStage::Failed) partial.push_back(e.id);
        std::erase_if(list, [](const DownloadEntry& e) { return e.stage != DownloadStage::Running; });
    });
    // A failed download kept its partial file for resuming; cleared, it goes.
    for (std::uint64_t id : partial)
        app.shell.cancel_download(id);
    publish(app, true);
    return downloads_payload(app);
}

Json panel(App& app, const Args& args) {
    const std::optional<bool> asked = args.optional_boolean("open");
    bool open = asked.value_or(!app.downloads.panel_open.load());
    // Without "open" the command is a toggle. If the panel closed 150 ms ago, the toggle would
    // open it again, so it is kept closed; an explicit "open" is followed regardless of the time.
    if (!asked && open && Clock::now() - app.downloads.panel_closed.get() < toggle_after_close) open = false;
    set_downloads_panel(app, open);
    return Json{{"open", open}};
}

} // namespace

// Builds the whole state the pages draw from, both as command answer and as event. It takes the
// list's lock, so it must not be called while that is held.
Json downloads_payload(App& app) {
    Json items = Json::array();
    std::int64_t received = 0, total = 0;
    int running = 0;
    bool sized = true;
    app.downloads.list.with([&](const std::vector<DownloadEntry>& list) {
        for (const DownloadEntry& e : list) {
            items.push_back({{"id", e.id},
                             {"name", e.name},
                             {"url", e.url},
                             {"path", e.path},
                             {"state", stage_name(e.stage)},
                             {"received", e.received},
                             {"total", e.total},
                             {"error", e.error},
                             {"canResume", e.can_resume}});
            // Finished, failed and cancelled entries are listed but do not count towards the
            // progress.
            if (e.stage != DownloadStage::Running) continue;
            ++running;
            received += e.received;
            if (e.total > 0)
                total += e.total;
            else
                sized = false;
        }
    });
    // The button's ring: the share of all running downloads' bytes, unknown when any size is.
    Json progress = nullptr;
    // Two running downloads at 30 of 100 and 50 of 300 bytes give 80 / 400 = 0.2. The cap holds
    // when more bytes arrive than were announced.
    if (running > 0 && sized && total > 0) progress = std::min(1.0, static_cast<double>(received) / total);
    return Json{{"items", std::move(items)},
                {"running", running},
                {"progress", progress},
                {"open", app.downloads.panel_open.load()}};
}

// Puts the panel where panel_open says it belongs, and does nothing before its view is first made.
void place_downloads_panel(App& app) {
    if (!app.shell.view_exists(labels::downloads)) return;
    const Size window = app.shell.window_size().value_or(default_window);
    if (!app.downloads.panel_open) {
        app.shell.set_view_bounds(labels::downloads,
                                  hidden_rect(window.w, app.shell.view_size(labels::downloads)));
        return;
    }
    // A window 1000 wide gives the full 400 with the left edge at 592; one 300 wide gives 284 with
    // the edge at 8. The lower limit of 1 keeps the size positive in a tiny window.
    const double w = std::min(panel_width, std::max(window.w - 2 * panel_margin, 1.0));
    const double h = std::min(panel_height, std::max(window.h - tab_bar_height - panel_margin, 1.0));
    app.shell.set_view_bounds(labels::downloads, Rect{window.w - w - panel_margin, tab_bar_height, w, h});
    app.shell.raise_view(labels::downloads);
}

void set_downloads_panel(App& app, bool open) {
    // Views are handled on the window thread. From another thread the call is passed on and
    // returns before the panel has changed.
    if (!app.shell.on_ui_thread()) {
        app.shell.post_to_ui([&app, open] { set_downloads_panel(app, open); });
        return;
    }
    if (open && !app.shell.view_exists(labels::downloads)) {
        // Made at first use, at its shown size; a closed panel is moved away and keeps its page.
        const Size window = app.shell.window_size().value_or(default_window);
        ViewSpec spec{std::string(labels::downloads), own_page_url("#/downloads"),
                      hidden_rect(window.w, Size{panel_width, panel_height}),
                      app.events.view_rules(std::string(labels::downloads))};
        if (auto made = app.shell.create_view(std::move(spec)); !made.ok()) {
            log_if_failed("下载列表打不开", made);
            return;
        }
    }
    // Closing a closed panel stops here and leaves panel_closed at the real closing time. Opening
    // an open one goes on, so it is placed, raised and focused again.
    if (app.downloads.panel_open.exchange(open) == open && !open) return;
    if (!open) app.downloads.panel_closed.set(Clock::now());
    place_downloads_panel(app);
    if (open) app.shell.focus_view(labels::downloads);
    // Sent without throttling, because the payload also carries "open", which the tab bar needs at
    // once.
    send_now(app);
}

// The handlers hold `app` by reference, so it must live as long as the shell may call them.
void downloads_start(App& app) {
    DownloadHandlers handlers;
    handlers.offered = [&app](const DownloadOffer& offer) { return on_offered(app, offer); };
    handlers.updated = [&app](const DownloadUpdate& update) { on_updated(app, update); };
    app.shell.set_download_handlers(std::move(handlers));
}

void register_download_commands(App& app) {
    app.commands["downloads_state"] = {CommandKind::Quick,
                                       [](App& a, const Args&) { return downloads_payload(a); }};
    app.commands["downloads_panel"] = {CommandKind::Quick, panel};
    app.commands["downloads_cancel"] = {CommandKind::Quick, cancel};
    app.commands["downloads_retry"] = {CommandKind::Quick, retry};
    app.commands["downloads_clear"] = {CommandKind::Quick, clear};
    // The system's opener may take seconds to answer.
    app.commands["downloads_open"] = {CommandKind::Waits, open_file};
    app.commands["downloads_show"] = {CommandKind::Waits, show_in_folder};
}

} // namespace qb

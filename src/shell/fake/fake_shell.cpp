/*
 * Plays the shell in memory: calls from the host are recorded or answered from preset fields,
 * while methods such as press_key and open_dialog act as the page by calling the handlers stored
 * with a view. Tasks posted to the UI wait in a queue until drain runs them on the calling thread;
 * the simulated events end with a drain, so follow-up work is done when they return. Delayed tasks
 * wait in a list of their own for run_delayed. m_mutex guards both queues and some of the records,
 * and is released before a task runs.
 */
#include "fake/fake_shell.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qb {

FakeShell::Reply FakeShell::invoke(std::string_view label, std::string_view command, const Json& args) {
    return invoke_text(label, command, args.dump());
}

// Sends the arguments as they are, so unlike invoke it can also carry text that is not valid JSON.
// Blocks until the answer comes and runs UI tasks meanwhile; throws when no handler is registered
// or answer_limit passes.
FakeShell::Reply FakeShell::invoke_text(std::string_view label, std::string_view command, std::string args) {
    if (!m_invoke) throw std::logic_error("no invoke handler registered");
    // A command that answers later (a sidecar request) answers from another thread.
    struct Answer {
        std::mutex mutex;
        std::condition_variable came;
        std::optional<Reply> reply;
    };
    // Shared with the callback, so an answer that arrives after the timeout still writes to live
    // memory.
    auto answer = std::make_shared<Answer>();
    m_invoke(Invocation{std::string(label), std::string(command), std::move(args),
                        [answer](Result<std::string> outcome) {
                            {
                                std::lock_guard lock(answer->mutex);
                                answer->reply = outcome ? Reply{true, std::move(*outcome), {}}
                                                        : Reply{false, outcome.failure().text, outcome.failure().code};
                            }
                            // Notified after the lock is released, so the woken thread does not
                            // run straight into it.
                            answer->came.notify_all();
                        }});
    const auto until = std::chrono::steady_clock::now() + answer_limit;
    for (;;) {
        // Runs before the answer's lock is taken: a UI task may itself answer the command, and
        // would deadlock on that mutex otherwise.
        drain();
        std::unique_lock lock(answer->mutex);
        // The wait is cut into 10 ms slices because a newly posted UI task does not wake it; each
        // slice ends in another drain.
        if (answer->came.wait_for(lock, std::chrono::milliseconds(10), [&] { return answer->reply.has_value(); }))
            break;
        // Looked at only after a drain and a wait, so even a limit of zero gives the command one
        // chance to answer.
        if (std::chrono::steady_clock::now() >= until)
            throw std::logic_error("command was never answered: " + std::string(command));
    }
    // Lets tasks queued around the time of the answer take effect before the caller looks at the
    // results.
    drain();
    std::lock_guard lock(answer->mutex);
    return *answer->reply;
}

// Takes one task at a time, so tasks posted by a running task also run before the return. A task
// that keeps posting itself would keep this from ending.
void FakeShell::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_ui_tasks.empty()) return;
            task = std::move(m_ui_tasks.front());
            m_ui_tasks.pop_front();
        }
        // Called without the lock, since the task may post again and post_to_ui takes the same
        // mutex.
        task();
    }
}

std::size_t FakeShell::queued_count() const {
    std::lock_guard lock(m_mutex);
    return m_ui_tasks.size();
}

void FakeShell::post_to_ui(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_ui_tasks.push_back(std::move(task));
}

// The delay is only recorded for delays(); no clock runs here.
void FakeShell::post_to_ui_after(int delay_ms, std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_delayed.push_back({delay_ms, std::move(task)});
}

std::vector<int> FakeShell::delays() const {
    std::lock_guard lock(m_mutex);
    std::vector<int> out;
    for (const auto& [delay, task] : m_delayed) out.push_back(delay);
    return out;
}

// Runs the waiting tasks in the order they were posted, not by delay: 500 ms posted before 10 ms
// runs first. The count covers delayed tasks only, not the UI tasks drained afterwards.
std::size_t FakeShell::run_delayed() {
    std::vector<std::pair<int, std::function<void()>>> due;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the list first, so a task that schedules another leaves it for the next
        // call: of two due tasks, one posting a third, the result is 2 and delayed_count() is then
        // 1.
        due.swap(m_delayed);
    }
    for (auto& [delay, task] : due) task();
    drain();
    return due.size();
}

std::size_t FakeShell::delayed_count() const {
    std::lock_guard lock(m_mutex);
    return m_delayed.size();
}

// Only notes the request; the view's handler hears of an end through renderer_gone.
bool FakeShell::end_renderer(std::string_view label) {
    if (!views.contains(label)) return false;
    ended_renderers.emplace_back(label);
    return true;
}

// Throws on an unknown label, but a view without this handler is accepted. The view itself stays
// registered.
void FakeShell::renderer_gone(std::string_view label, RendererEnd end) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    if (it->second.handlers.renderer_gone) it->second.handlers.renderer_gone(end);
    drain();
}

void FakeShell::set_responsive(std::string_view label, bool responsive) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    // Stricter than the neighbouring events: a missing handler throws here instead of being passed
    // over.
    if (!it->second.handlers.responsive) throw std::logic_error("nobody asks whether " + std::string(label) + " answers");
    it->second.handlers.responsive(responsive);
    drain();
}

// True only when a handler exists and takes the key. The result is fixed before the drain, so
// queued work cannot change it.
bool FakeShell::press_key(std::string_view label, KeyPress key) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    const bool taken = it->second.handlers.key && it->second.handlers.key(key);
    drain();
    return taken;
}

void FakeShell::set_history_state(std::string_view label, bool can_go_back, bool can_go_forward) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    if (it->second.handlers.history_state) it->second.handlers.history_state(can_go_back, can_go_forward);
    drain();
}

void FakeShell::request_permission(std::string_view label, std::string origin, PermissionFeature feature) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    // origin is moved only in the branch with a handler, so the refusal in the other branch still
    // has its text.
    if (it->second.handlers.permission)
        it->second.handlers.permission({std::move(origin), feature});
    else
        answer_permission(label, origin, feature, false); // as the Qt shell does without a handler
    drain();
}

// Returns whether the handler held the load for a decision; false when there is no handler.
bool FakeShell::certificate_error(std::string_view label, CertificateProblem problem) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    const bool held = it->second.handlers.certificate_error && it->second.handlers.certificate_error(problem);
    drain();
    return held;
}

// Without a handler the request is refused.
bool FakeShell::request_full_screen(std::string_view label, bool on) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    const bool allowed = it->second.handlers.full_screen && it->second.handlers.full_screen(on);
    drain();
    return allowed;
}

// Changes the address without adding to navigations, which keeps it apart from a navigate call by
// the host.
void FakeShell::set_page_url(std::string_view label, std::string url) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    it->second.url = std::move(url);
}

std::vector<SentEvent> FakeShell::events_named(std::string_view event) const {
    std::lock_guard lock(m_mutex);
    std::vector<SentEvent> out;
    for (const SentEvent& e : events)
        if (e.event == event) out.push_back(e);
    return out;
}

// Searches from the newest event back: after payloads 1 and 2 for the same label and event, it
// gives 2.
std::optional<Json> FakeShell::last_payload(std::string_view label, std::string_view event) const {
    std::lock_guard lock(m_mutex);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->label == label && it->event == event) return Json::parse(it->payload);
    return std::nullopt;
}

Result<void> FakeShell::create_main_window(MainWindowSpec spec) {
    // A second window is refused before anything is changed.
    if (main_window) return shell_failure::window_open();
    window_visible = spec.visible;
    theme = spec.theme;
    window_title = spec.title;
    // Copied from the spec, not moved, because the whole spec is kept in main_window below.
    FakeView view{spec.main_view.label,
                  spec.main_view.url,
                  spec.main_view.bounds,
                  spec.main_view.handlers,
                  {},
                  {},
                  false,
                  {}};
    // A main view without an address is not registered, so calls using its label will not find it
    // here.
    if (!view.url.empty()) views.emplace(view.label, std::move(view));
    main_window = std::move(spec);
    return {};
}

Result<void> FakeShell::create_view(ViewSpec spec) {
    // The exchange clears the preset failure, so it ends one call and the next goes through.
    if (auto failure = std::exchange(fail_next_create, std::nullopt)) return *std::move(failure);
    // The hook also sees a spec that is then refused as a duplicate, but not one ended by the
    // preset failure.
    if (on_create_view) on_create_view(spec);
    if (views.contains(spec.label)) return shell_failure::view_exists(spec.label);
    FakeView view{spec.label, spec.url, spec.bounds, std::move(spec.handlers), {}, {}, false, {}};
    views.emplace(view.label, std::move(view));
    return {};
}

std::vector<std::string> FakeShell::view_labels() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [label, view] : views)
        out.push_back(label);
    return out;
}

std::optional<Size> FakeShell::view_size(std::string_view label) {
    auto it = views.find(label);
    if (it == views.end()) return std::nullopt;
    return Size{it->second.bounds.w, it->second.bounds.h};
}

// An unknown label is ignored here, while navigate reports it as a failure.
void FakeShell::set_view_bounds(std::string_view label, Rect bounds) {
    if (auto it = views.find(label); it != views.end()) it->second.bounds = bounds;
}

std::optional<std::string> FakeShell::view_url(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto it = views.find(label);
    if (it == views.end()) return std::nullopt;
    return it->second.url;
}

// Nothing loads: the address counts as reached at once, and no handler is called.
Result<void> FakeShell::navigate(std::string_view label, std::string_view url) {
    auto it = views.find(label);
    if (it == views.end()) return shell_failure::no_view();
    it->second.navigations.emplace_back(url);
    it->second.url = std::string(url);
    return {};
}

// Records the action alone; the address stays, and set_history_state must be used to report a new
// state.
Result<void> FakeShell::history(std::string_view label, HistoryAction action) {
    auto it = views.find(label);
    if (it == views.end()) return shell_failure::no_view();
    it->second.history.push_back(action);
    return {};
}

void FakeShell::close_view(std::string_view label) {
    auto it = views.find(label);
    if (it == views.end()) return;
    // As the Qt shell does: the page's dialogs are cancelled before the view goes.
    for (auto open = open_dialogs.begin(); open != open_dialogs.end();) {
        if (open->second != label) {
            ++open;
            continue;
        }
        // The task holds its own copy of the handler, because the view is erased before the next
        // drain runs it.
        if (it->second.handlers.dialog_ended)
            post_to_ui([ended = it->second.handlers.dialog_ended, id = open->first] { ended(id); });
        // erase returns the following entry, which keeps the loop valid while it removes.
        open = open_dialogs.erase(open);
    }
    views.erase(it);
}

// Returns the handler's answer if it gives one at once; otherwise the id serves for a later
// answer_dialog or end_dialog.
FakeShell::AskedDialog FakeShell::open_dialog(std::string_view label, PageDialogRequest request) {
    // Shared by all instances, so ids start at 1 and do not repeat between two shells in one
    // process.
    static std::uint64_t next_id = 0;
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    AskedDialog asked{++next_id, std::nullopt};
    // Open while the handler runs: the host may answer from inside it (a remembered sign-in).
    open_dialogs[asked.id] = std::string(label);
    if (it->second.handlers.dialog) asked.answer = it->second.handlers.dialog(asked.id, request);
    // The dialog stays open only if a handler exists and left it unanswered. If the handler
    // already answered through answer_dialog, the entry is gone and this erase does nothing.
    if (asked.answer || !it->second.handlers.dialog) open_dialogs.erase(asked.id);
    drain();
    return asked;
}

// Ends the dialog from the page's side. The handler is called directly, not through the queue, and
// also when the id was no longer open.
void FakeShell::end_dialog(std::string_view label, std::uint64_t id) {
    open_dialogs.erase(id);
    auto it = views.find(label);
    if (it != views.end() && it->second.handlers.dialog_ended) it->second.handlers.dialog_ended(id);
    drain();
}

void FakeShell::agree_close(std::string_view label) {
    auto it = views.find(label);
    if (it == views.end()) throw std::logic_error("no view " + std::string(label));
    if (it->second.handlers.close_agreed) it->second.handlers.close_agreed();
    drain();
}

void FakeShell::answer_dialog(std::string_view label, std::uint64_t id, PageDialogAnswer answer) {
    auto open = open_dialogs.find(id);
    // An answer for a closed dialog, or one under another view's label, is dropped, so each dialog
    // records at most one answer.
    if (open == open_dialogs.end() || open->second != label) return;
    open_dialogs.erase(open);
    dialog_answers.push_back({std::string(label), id, std::move(answer)});
    // As the page's frame returns: the dialog is over once the answer has reached it.
    ViewHandlers handlers = views.count(label) ? views.find(label)->second.handlers : ViewHandlers{};
    // Queued, so the end is reported at a later drain and not from inside this call; the copied
    // handler outlives the view.
    if (handlers.dialog_ended) post_to_ui([ended = handlers.dialog_ended, id] { ended(id); });
}

// Does not remove the view. A page listed in pages_that_ask stays undecided until agree_close; for
// others the agreement is queued right away.
bool FakeShell::request_close(std::string_view label) {
    if (!views.contains(label)) return false;
    close_requests.emplace_back(label);
    if (!pages_that_ask.contains(label))
        if (auto agreed = views.find(label)->second.handlers.close_agreed) post_to_ui(agreed);
    return true;
}

void FakeShell::raise_view(std::string_view label) {
    if (auto it = views.find(label); it != views.end()) it->second.raised = true;
}

Result<void> FakeShell::run_script(std::string_view label, std::string_view script) {
    auto it = views.find(label);
    if (it == views.end()) return shell_failure::no_view();
    it->second.scripts.emplace_back(script);
    // Called after the script is recorded, and the view is not touched afterwards, so the hook may
    // act as the page and even close the view.
    if (on_script) on_script(std::string(label), std::string(script));
    return {};
}

Result<void> FakeShell::install_page_script(std::string_view name, std::string_view source,
                                                          std::vector<std::string> origins) {
    // Installing under a name already in use replaces both the source and the origins.
    page_scripts[std::string(name)] = {std::string(source), std::move(origins)};
    return {};
}

Result<void> FakeShell::popup_menu(std::vector<MenuItem> items) {
    if (!main_window) return shell_failure::no_window();
    menus.push_back(std::move(items));
    return {};
}

// The id goes to the handler as given, without a check that a recorded menu contains it.
void FakeShell::choose_menu_item(const std::string& id) {
    if (!menu_handler) throw std::logic_error("no menu handler registered");
    menu_handler(id);
    drain();
}

Result<std::optional<std::string>> FakeShell::read_credential(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (credential_error) return shell_failure::credential_store(*credential_error);
    auto it = credentials.find({std::string(service), std::string(account)});
    // A missing entry is a success without a value, which callers can tell apart from a failing
    // store.
    if (it == credentials.end()) return std::optional<std::string>();
    return std::optional(it->second);
}

Result<void> FakeShell::write_credential(std::string_view service, std::string_view account,
                                                       std::string_view secret) {
    std::lock_guard lock(m_mutex);
    if (credential_error) return shell_failure::credential_store(*credential_error);
    credentials[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

Result<void> FakeShell::delete_credential(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (credential_error) return shell_failure::credential_store(*credential_error);
    // Deleting an entry that does not exist also succeeds.
    credentials.erase({std::string(service), std::string(account)});
    return {};
}

void FakeShell::set_tray_item_text(std::string_view id, std::string_view text) {
    std::lock_guard lock(m_mutex);
    for (MenuItem& item : tray)
        if (item.id == id) item.text = std::string(text);
}

Result<void> FakeShell::notify(std::string_view title, std::string_view body) {
    std::lock_guard lock(m_mutex);
    // Recorded before the preset error is looked at, so failed attempts show up too; open_external
    // does the same.
    notifications.emplace_back(title, body);
    if (notify_error) return shell_failure::not_notified(*notify_error);
    return {};
}

std::optional<std::string> FakeShell::file_dialog(FileDialogSpec spec) {
    std::lock_guard lock(m_mutex);
    dialogs.push_back(std::move(spec));
    // The preset answer is not used up: later calls get the same one until it is changed.
    return dialog_answer;
}

Result<void> FakeShell::open_external(std::string_view url) {
    std::lock_guard lock(m_mutex);
    external.emplace_back(url);
    if (external_error) return shell_failure::not_opened(*external_error);
    return {};
}

// held_hotkeys stands for combinations that are already taken. Registering a free one twice
// replaces the callback and still succeeds.
bool FakeShell::register_hotkey(std::string_view combo, std::function<void()> pressed) {
    if (std::find(held_hotkeys.begin(), held_hotkeys.end(), combo) != held_hotkeys.end()) return false;
    hotkeys[std::string(combo)] = std::move(pressed);
    return true;
}

void FakeShell::bind_system_shortcut(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                                     std::function<void()> pressed) {
    // changed is copied, not moved, because the next line may still call it.
    system_shortcuts.push_back({std::move(shortcut), changed, std::move(pressed)});
    // Without a shortcut service the default status is reported at once, before the binding call
    // returns.
    if (!shortcut_service) changed(SystemShortcutStatus{});
}

Result<void> FakeShell::set_autostart(bool enabled, std::string_view argument) {
    if (enabled)
        autostart = std::string(argument);
    else
        autostart.reset();
    return {};
}

// Keeps the payload as text for events_named and last_payload; no page receives it.
void FakeShell::send_event(std::string_view label, std::string_view event, std::string_view payload) {
    std::lock_guard lock(m_mutex);
    events.push_back({std::string(label), std::string(event), std::string(payload)});
}

// ---- downloads

std::optional<std::string> FakeShell::offer_download(const DownloadOffer& offer) {
    std::optional<std::string> path;
    // The handler chooses the path; without a handler the result stays empty.
    if (download_handlers.offered) path = download_handlers.offered(offer);
    drain();
    return path;
}

void FakeShell::update_download(const DownloadUpdate& update) {
    if (download_handlers.updated) download_handlers.updated(update);
    drain();
}

// Accepts any id and calls no handler; the resulting state has to be played through
// update_download.
bool FakeShell::cancel_download(std::uint64_t id) {
    cancelled_downloads.push_back(id);
    return true;
}

bool FakeShell::resume_download(std::uint64_t id) {
    // The id stays in resumable_downloads, so the same download can be resumed again.
    if (!resumable_downloads.contains(id)) return false;
    resumed_downloads.push_back(id);
    return true;
}

Result<void> FakeShell::start_download(std::string_view label, std::string_view url) {
    if (!views.contains(label)) return shell_failure::no_view();
    // Only the request is kept; an offer follows when offer_download is called.
    started_downloads.emplace_back(label, url);
    return {};
}

} // namespace qb

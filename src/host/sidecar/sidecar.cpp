#include "sidecar/sidecar.h"

#include "app.h"
#include "commands.h"
#include "log.h"
#include "loopback_http.h"
#include "paths.h"
#include "random_token.h"
#include "sidecar_protocol.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace qb {

using namespace std::chrono_literals;

// ---- finding and starting -------------------------------------------------------------

SidecarLocation locate_sidecar_in(const std::optional<std::filesystem::path>& folder) {
    if (folder) {
#ifdef _WIN32
        const auto node = *folder / "node" / "node.exe";
#else
        const auto node = *folder / "node" / "node";
#endif
        const auto script = *folder / "sidecar" / "main.mjs";
        std::error_code ec;
        // An installed program without a node of its own (the Debian package depends on the
        // system's) runs its own script with the node on the search path.
        if (std::filesystem::exists(script, ec))
            return {std::filesystem::exists(node, ec) ? node : std::filesystem::path("node"), script};
    }
    return {"node", std::filesystem::path(QB_SOURCE_DIR) / "sidecar" / "dist" / "main.mjs"};
}

SidecarLocation locate_sidecar() {
    return locate_sidecar_in(program_folder());
}

namespace {

// A connection to a listening loopback port is made at once or refused at once; a job endpoint
// (an export, a prospecting batch) may take long before it answers.
constexpr auto request_connect_timeout = 30s;
constexpr auto request_timeout = 120s;
// Notes about dropped output per child; a child that floods its output does not flood the log.
constexpr int output_notes_per_child = 20;

constexpr std::string_view sidecar_busy_error = "本机后台进程正忙，请稍后再试。";
constexpr std::string_view sidecar_no_reply_error = "本机后台进程没有回复，请稍后再试。";
constexpr std::string_view sidecar_timeout_error = "本机后台进程 120 秒内没有回复。";
constexpr std::string_view sidecar_bad_reply_error = "本机后台进程的回复无法读取。";
constexpr std::string_view sidecar_failed_error = "本机操作失败";

// The request as it goes to the sidecar at `port` with `token`.
LoopbackRequest request_for(const SidecarCall& call, std::uint16_t port, const std::string& token) {
    LoopbackRequest request;
    request.port = port;
    request.method = call.method;
    request.path = call.path;
    request.headers = {{"Authorization", "Bearer " + token}};
    request.connect_timeout = request_connect_timeout;
    request.timeout = request_timeout;
    if (call.body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = call.body;
    }
    return request;
}

// What the path is, for the log: without its query, which may carry what a page searched for.
std::string_view logged_path(std::string_view path) {
    return path.substr(0, path.find('?'));
}

// The reply read: its JSON value, the sidecar's own error text, or a failure in our words with
// the HTTP client's or JSON reader's description in the log.
Result<Json> read_reply(const SidecarCall& call, const LoopbackReply& sent) {
    if (sent.error) {
        log_workbench("本机后台进程的请求 " + call.method + " " + std::string(logged_path(call.path)) +
                      " 没有回复：" + (sent.error->empty() ? std::string("无法发出") : *sent.error));
        if (sent.timed_out) return Failure{"sidecar-timeout", std::string(sidecar_timeout_error)};
        return Failure{"sidecar-unreachable", std::string(sidecar_no_reply_error)};
    }
    if (sent.status < 400) {
        Json value = Json::parse(sent.body, nullptr, false);
        if (!value.is_discarded()) return value;
        log_workbench("本机后台进程对 " + call.method + " " + std::string(logged_path(call.path)) +
                      " 的回复不是 JSON（" + std::to_string(sent.body.size()) + " 字节）");
        return Failure{"sidecar-bad-reply", std::string(sidecar_bad_reply_error)};
    }
    const Json error = Json::parse(sent.body, nullptr, false);
    if (error.is_object()) {
        if (auto text = error.find("error"); text != error.end() && text->is_string())
            return Failure{"sidecar-error", text->get<std::string>()};
    }
    return Failure{"sidecar-error", std::string(sidecar_failed_error)};
}

// Sends `call` to the sidecar at `port`; its `done` runs on the client's thread.
void send_now(App& app, SidecarCall call, std::uint16_t port, const std::string& token) {
    LoopbackRequest request = request_for(call, port, token);
    app.sidecar.client.send(std::move(request), [&app, call = std::move(call)](LoopbackReply sent) {
        // The reply is held until the caller has it.
        app.sidecar.held_bytes += sent.body.size();
        Result<Json> outcome = read_reply(call, sent);
        const std::size_t reply_bytes = sent.body.size();
        sent = {};
        call.done(std::move(outcome));
        app.sidecar.held_bytes -= call.held + reply_bytes;
    });
}

// Fails every request in `waiting` as not started.
void give_up(App& app, std::vector<SidecarWaiting> waiting) {
    for (SidecarWaiting& w : waiting) {
        w.call.done(Failure{"sidecar-down", std::string(sidecar_not_started_error)});
        app.sidecar.held_bytes -= w.call.held;
    }
}

// The sidecar of `generation` is ready: the requests that waited for it go now.
void send_waiting(App& app, std::uint64_t generation) {
    std::vector<SidecarWaiting> waiting;
    std::uint16_t port = 0;
    std::string token;
    app.sidecar.process.with([&](SidecarProcess& s) {
        if (s.generation != generation || !s.configured) return;
        waiting = std::exchange(s.waiting, {});
        port = s.port;
        token = s.token;
    });
    for (SidecarWaiting& w : waiting)
        send_now(app, std::move(w.call), port, token);
}

// The body of POST /config: the current site and its key from the credential store.
Json site_config(App& app) {
    const std::optional<std::string> site = app.site.origin.get();
    std::optional<std::string> key;
    if (site)
        if (auto read = app.shell.read_credential(credential_service, *site)) key = std::move(*read);
    return Json{{"site", site ? Json(*site) : Json()}, {"key", key ? Json(*key) : Json()}};
}

Result<void> push_site_config_to(App& app, std::uint16_t port, const std::string& token) {
    SidecarCall call{"POST", "/config", site_config(app).dump(), 0, {}};
    const Result<Json> outcome = read_reply(call, loopback_request(request_for(call, port, token)));
    if (outcome) return {};
    return outcome.failure();
}

void handle_event(App& app, const Json& value) {
    if (!value.is_object()) {
        emit_event(app, "workbench-event", value.dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    // "collector", "collectorReveal" and the prospector keys open and move those tabs.
    if (app.events.sidecar_event.publish(value)) return;
    if (auto notify = value.find("notify"); notify != value.end() && notify->is_object()) {
        auto text = [&](const char* key, std::string fallback) {
            auto it = notify->find(key);
            return it != notify->end() && it->is_string() ? it->get<std::string>() : fallback;
        };
        log_if_failed("后台通知没有显示", app.shell.notify(text("title", std::string(product_name)), text("body", "")));
    }
    emit_event(app, "workbench-event", value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void handle_ready(App& app, std::uint16_t port, std::uint64_t generation) {
    std::string token;
    const bool stored = app.sidecar.process.with([&](SidecarProcess& s) {
        if (!s.child || s.generation != generation) return false;
        s.port = port;
        s.configured = false;
        token = s.token;
        return true;
    });
    if (!stored) return;
    // Requests wait until the site's config is there: a request that overtook it (the
    // start-up's entry into the site, say) would find the sidecar unconnected.
    app.shell.run_in_background([&app, port, token, generation] {
        log_if_failed("本机后台进程没有收到网站设置", push_site_config_to(app, port, token));
        app.sidecar.process.with([&](SidecarProcess& s) {
            if (s.generation == generation) s.configured = true;
        });
        send_waiting(app, generation);
        emit_event(app, "sidecar-ready", "null");
    });
}

std::string describe_exit(const std::optional<ChildExit>& exit) {
    if (!exit) return "本机后台进程结束了";
    if (exit->signal != 0) return "本机后台进程被信号 " + std::to_string(exit->signal) + " 结束了";
    return "本机后台进程退出了（退出码 " + std::to_string(exit->code) + "）";
}

std::string describe_delay(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + " 秒";
    return std::to_string(delay.count()) + " 毫秒";
}

void restart_if_down(App& app, std::uint64_t generation);

// The child's output has ended: the child has ended, or is of no use without it. Ends and
// reaps it, logs how it ended, and starts the next one after the back-off unless the
// workbench stopped it, replaced it or is quitting.
void supervise_end(App& app, std::uint64_t generation) {
    SidecarWake& wake = app.sidecar.wake;
    const std::uint64_t epoch = [&] {
        std::lock_guard lock(wake.mutex);
        return wake.epoch;
    }();
    const SidecarRestartPolicy policy = app.sidecar.restart;
    std::optional<ChildProcess> child;
    std::chrono::milliseconds delay{};
    bool restart = false;
    app.sidecar.process.with([&](SidecarProcess& s) {
        // Stopped or replaced: whoever did that ended the child.
        if (!s.child || s.generation != generation) return;
        child = std::exchange(s.child, std::nullopt);
        s.configured = false;
        if (std::chrono::steady_clock::now() - s.started_at >= policy.steady) s.quick_exits = 0;
        delay = policy.first;
        for (int i = 0; i < s.quick_exits && delay < policy.longest; ++i)
            delay *= 2;
        delay = std::min(delay, policy.longest);
        ++s.quick_exits;
        restart = s.supervised;
        s.restart_at = std::chrono::steady_clock::now() + delay;
    });
    if (!child) return;
    child->kill();
    const std::optional<ChildExit> exit = child->wait();
    restart = restart && !app.quitting;
    if (!restart) {
        log_workbench(describe_exit(exit));
        return;
    }
    log_workbench(describe_exit(exit) + "，" + describe_delay(delay) + "后重新启动");
    {
        std::unique_lock lock(wake.mutex);
        if (wake.changed.wait_for(lock, delay, [&] { return wake.epoch != epoch; })) return;
    }
    // Children are started on the window thread (see ChildProcess::spawn).
    app.shell.post_to_ui([&app, generation] { restart_if_down(app, generation); });
}

void read_output(App& app, std::intptr_t pipe, std::uint64_t generation) {
    LineSplitter splitter;
    bool announced = false;
    int notes_left = output_notes_per_child;
    auto note = [&](const std::string& text) {
        if (notes_left <= 0) return;
        log_workbench(--notes_left > 0 ? text : text + "（此后的不再记录）");
    };
    char buffer[8192];
    for (;;) {
        const long n = read_pipe(pipe, buffer, sizeof buffer);
        if (n <= 0) break;
        for (const std::string& line : splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            const SidecarLine message = classify_sidecar_line(line);
            if (std::holds_alternative<SidecarBadText>(message)) {
                note("本机后台进程输出了一行不是 UTF-8 的文字，已丢弃");
            } else if (auto* ready = std::get_if<SidecarReady>(&message)) {
                // The first port is the child's; one announced later would take the token and the
                // site's key to whatever listens there.
                if (announced) {
                    note("本机后台进程又报告了端口 " + std::to_string(ready->port) + "，已忽略");
                    continue;
                }
                announced = true;
                handle_ready(app, ready->port, generation);
            } else if (auto* event = std::get_if<SidecarEvent>(&message)) {
                handle_event(app, event->value);
            }
        }
        if (splitter.take_dropped() > 0)
            note("本机后台进程输出的一行超过 " + std::to_string(sidecar_line_limit >> 20) + " MiB，已丢弃");
    }
    close_pipe(pipe);
    supervise_end(app, generation);
}

Result<void> make_data_folder(const std::optional<std::filesystem::path>& data) {
    if (!data) return Failure{"io", "找不到数据目录"};
    std::error_code ec;
    std::filesystem::create_directories(*data, ec);
    if (ec) return Failure{"io", "无法建立数据目录", ec.message()};
    return {};
}

void wake_supervisor(App& app) {
    {
        std::lock_guard lock(app.sidecar.wake.mutex);
        ++app.sidecar.wake.epoch;
    }
    app.sidecar.wake.changed.notify_all();
}

void restart_if_down(App& app, std::uint64_t generation) {
    const bool wanted = app.sidecar.process.with(
        [&](const SidecarProcess& s) { return s.supervised && !s.child && s.generation == generation; });
    if (!wanted || app.quitting) return;
    log_if_failed("本机后台进程启动失败", sidecar_start(app));
}

} // namespace

Result<void> sidecar_start_later(App& app) {
    if (auto made = make_data_folder(data_folder()); !made.ok()) return made;
    app.sidecar.process.with([](SidecarProcess& s) { s.launch_pending = true; });
    return {};
}

void sidecar_launch_pending(App& app) {
    // The flag stays until sidecar_start has stored the child (or failed): a request that looks
    // in between sees a sidecar starting, not one that is down.
    if (!app.sidecar.process.with([](const SidecarProcess& s) { return s.launch_pending; })) return;
    log_if_failed("本机后台进程启动失败", sidecar_start(app));
}

Result<void> sidecar_start(App& app) {
    const SidecarLocation location = app.sidecar.location.value_or(locate_sidecar());
    const auto data = data_folder();
    auto not_pending = [&app] {
        app.sidecar.process.with([](SidecarProcess& s) { s.launch_pending = false; });
    };
    if (auto made = make_data_folder(data); !made.ok()) {
        not_pending();
        return made;
    }

    const std::string token = random_token();
    SpawnSpec spec;
    spec.program = location.interpreter;
    spec.args = {location.script.string(), "--data", data->string()};
    spec.extra_env = {{"QUILLBEAM_SIDECAR_TOKEN", token},
                      {"QUILLBEAM_APP_VERSION", std::string(app_version)}};
    if (auto logs = log_folder()) spec.stderr_file = *logs / "sidecar.log";
    // The sidecar runs queued jobs in the background: starting node (a few hundred ms of
    // processor) must not hold up the window's first paint, nor a long job the pages.
    spec.background = true;

    auto spawned = ChildProcess::spawn(spec);
    if (!spawned) {
        not_pending();
        log_workbench("本机后台进程启动失败：" + failure_line(spawned.failure()));
        // Nothing will start on its own now: the requests waiting for it are told so.
        std::vector<SidecarWaiting> waiting;
        app.sidecar.process.with([&](SidecarProcess& s) {
            if (s.child) return;
            s.supervised = false; // no reader, so no restart either
            waiting = std::exchange(s.waiting, {});
        });
        give_up(app, std::move(waiting));
        return {};
    }
    ChildProcess child = std::move(*spawned);
    const std::intptr_t pipe = child.take_stdout();
    // Ends the back-off of an earlier child's reader. Before the new reader exists: a child that
    // ends at once must not have its own back-off cut short by its own start.
    wake_supervisor(app);
    std::optional<ChildProcess> earlier;
    app.sidecar.process.with([&](SidecarProcess& s) {
        earlier = std::exchange(s.child, std::move(child));
        s.launch_pending = false;
        s.token = token;
        s.port = 0;
        s.configured = false;
        s.supervised = true;
        s.started_at = std::chrono::steady_clock::now();
        const std::uint64_t generation = ++s.generation;
        if (s.reader.joinable()) s.reader.detach();
        s.reader = std::thread([&app, pipe, generation] { read_output(app, pipe, generation); });
    });
    // Two sidecars would share the data folder and the queue in it.
    if (earlier) earlier->terminate();
    return {};
}

void sidecar_stop(App& app) {
    std::thread reader;
    std::vector<SidecarWaiting> waiting;
    std::optional<ChildProcess> child = app.sidecar.process.with([&](SidecarProcess& s) {
        s.launch_pending = false;
        s.supervised = false;
        ++s.generation;
        reader = std::move(s.reader);
        waiting = std::exchange(s.waiting, {});
        return std::exchange(s.child, std::nullopt);
    });
    wake_supervisor(app);
    give_up(app, std::move(waiting));
    if (child) child->terminate();
    // The child is gone, so its output ends and the reader with it.
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
}

Result<void> push_site_config(App& app) {
    try {
        sidecar_request(app, "POST", "/config", site_config(app));
        return {};
    } catch (const CommandError& e) {
        return Failure{e.code(), e.what(), e.detail()};
    }
}

// ---- requests -------------------------------------------------------------------------

void sidecar_send(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                  std::function<void(Result<Json>)> done) {
    SidecarCall call{std::string(method), std::string(path), std::nullopt, 0, std::move(done)};
    if (body) call.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    call.held = call.path.size() + (call.body ? call.body->size() : 0);
    if (app.sidecar.held_bytes.fetch_add(call.held) + call.held > app.sidecar.held_limit) {
        app.sidecar.held_bytes -= call.held;
        call.done(Failure{"sidecar-busy", std::string(sidecar_busy_error)});
        return;
    }

    enum class State { Ready, Waits, Down } state = State::Down;
    std::uint16_t port = 0;
    std::string token;
    bool pending = false;
    std::uint64_t id = 0;
    std::chrono::milliseconds patience{};
    const std::chrono::milliseconds start_limit{100 * app.sidecar.port_polls};
    app.sidecar.process.with([&](SidecarProcess& s) {
        pending = s.launch_pending;
        if (s.child && s.port != 0 && s.configured) {
            state = State::Ready;
            port = s.port;
            token = s.token;
            return;
        }
        // Nothing is starting and nothing will: stopped, never started, or could not be spawned.
        if (!s.child && !s.launch_pending && !s.supervised) return;
        state = State::Waits;
        // Starting: its start limit. Down between restarts: the rest of its back-off as well.
        const auto now = std::chrono::steady_clock::now();
        patience = start_limit;
        if (!s.child && s.restart_at > now)
            patience += std::chrono::ceil<std::chrono::milliseconds>(s.restart_at - now);
        id = ++s.next_waiting_id;
        s.waiting.push_back(SidecarWaiting{id, std::move(call)});
    });
    if (state == State::Ready) {
        send_now(app, std::move(call), port, token);
        return;
    }
    if (state == State::Down) {
        give_up(app, {SidecarWaiting{0, std::move(call)}});
        return;
    }
    app.sidecar.client.after(patience, [&app, id] {
        std::vector<SidecarWaiting> late;
        app.sidecar.process.with([&](SidecarProcess& s) {
            auto it = std::find_if(s.waiting.begin(), s.waiting.end(), [&](const auto& w) { return w.id == id; });
            if (it == s.waiting.end()) return;
            late.push_back(std::move(*it));
            s.waiting.erase(it);
        });
        give_up(app, std::move(late));
    });
    // Needed before the tab bar has loaded: start it now (children start on the window thread).
    if (pending) {
        if (app.shell.on_ui_thread())
            sidecar_launch_pending(app);
        else
            app.shell.post_to_ui([&app] { sidecar_launch_pending(app); });
    }
}

Json sidecar_request(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body) {
    std::promise<Result<Json>> promise;
    std::future<Result<Json>> outcome = promise.get_future();
    sidecar_send(app, method, path, body, [&promise](Result<Json> r) { promise.set_value(std::move(r)); });
    Result<Json> r = outcome.get();
    if (!r) throw CommandError(r.failure().text);
    return std::move(r).value();
}

} // namespace qb

#include "sidecar/sidecar.h"

#include "app.h"
#include "commands.h"
#include "log.h"
#include "loopback_http.h"
#include "paths.h"
#include "random_token.h"
#include "sidecar_protocol.h"

#include <chrono>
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

// The sidecar answers from memory, or calls the site with a limit of its own (15 s): a reply
// that has not come in twice that time is not coming. A connection to a listening loopback
// port is made at once or refused at once.
constexpr auto request_connect_timeout = 5s;
constexpr auto request_timeout = 30s;
// How long a request waits for a slot at the sidecar while others are at it.
constexpr auto gate_patience = 10s;
// Notes about dropped output per child; a child that floods its output does not flood the log.
constexpr int output_notes_per_child = 20;

constexpr std::string_view sidecar_busy_error = "本机后台进程正忙，请稍后再试。";

// Waits (up to port_polls × 100 ms) for a started sidecar that has its site config: its port
// and token. Fails at once when no child is there (down, stopped or never started).
std::pair<std::uint16_t, std::string> wait_for_sidecar(App& app);
// One request to the sidecar at that port; the reply's JSON or CommandError.
Json send_to_sidecar(std::uint16_t port, const std::string& token, std::string_view method,
                     std::string_view path, const std::optional<Json>& body);

// A slot at the sidecar for one request (SidecarGate), or CommandError when none comes.
class GateSlot {
  public:
    explicit GateSlot(SidecarGate& gate) : m_gate(gate) {
        if (!m_gate.enter(gate_patience)) throw CommandError(std::string(sidecar_busy_error));
    }
    ~GateSlot() { m_gate.leave(); }
    GateSlot(const GateSlot&) = delete;
    GateSlot& operator=(const GateSlot&) = delete;

  private:
    SidecarGate& m_gate;
};

std::optional<std::string> push_site_config_to(App& app, std::uint16_t port, const std::string& token) {
    const std::optional<std::string> site = app.site.origin.get();
    std::optional<std::string> key;
    if (site) key = app.shell.read_credential(credential_service, *site).secret;
    try {
        send_to_sidecar(port, token, "POST", "/config",
                        Json{{"site", site ? Json(*site) : Json()}, {"key", key ? Json(*key) : Json()}});
        return std::nullopt;
    } catch (const CommandError& e) {
        return std::string(e.what());
    }
}

void handle_event(App& app, const Json& value) {
    if (!value.is_object()) {
        emit_event(app, "workbench-event", value.dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    // "collector", "collectorReveal" and the prospector keys open and move those tabs.
    if (app.page_window_event && app.page_window_event(value)) return;
    if (auto notify = value.find("notify"); notify != value.end() && notify->is_object()) {
        auto text = [&](const char* key, std::string fallback) {
            auto it = notify->find(key);
            return it != notify->end() && it->is_string() ? it->get<std::string>() : fallback;
        };
        app.shell.notify(text("title", std::string(product_name)), text("body", ""));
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
        if (auto error = push_site_config_to(app, port, token))
            log_workbench("本机后台进程没有收到网站设置：" + *error);
        app.sidecar.process.with([&](SidecarProcess& s) {
            if (s.generation == generation) s.configured = true;
        });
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

std::optional<std::string> make_data_folder(const std::optional<std::filesystem::path>& data) {
    if (!data) return std::string("找不到数据目录");
    std::error_code ec;
    std::filesystem::create_directories(*data, ec);
    if (ec) return ec.message();
    return std::nullopt;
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
    if (auto error = sidecar_start(app)) log_workbench("本机后台进程启动失败：" + *error);
}

} // namespace

std::optional<std::string> sidecar_start_later(App& app) {
    if (auto error = make_data_folder(data_folder())) return error;
    app.sidecar.process.with([](SidecarProcess& s) { s.launch_pending = true; });
    return std::nullopt;
}

void sidecar_launch_pending(App& app) {
    // The flag stays until sidecar_start has stored the child (or failed): a request that looks
    // in between sees a sidecar starting, not one that is down.
    if (!app.sidecar.process.with([](const SidecarProcess& s) { return s.launch_pending; })) return;
    if (auto error = sidecar_start(app)) log_workbench("本机后台进程启动失败：" + *error);
}

std::optional<std::string> sidecar_start(App& app) {
    const SidecarLocation location = app.sidecar.location.value_or(locate_sidecar());
    const auto data = data_folder();
    auto not_pending = [&app] {
        app.sidecar.process.with([](SidecarProcess& s) { s.launch_pending = false; });
    };
    if (auto error = make_data_folder(data)) {
        not_pending();
        return error;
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
    if (auto* error = std::get_if<std::string>(&spawned)) {
        not_pending();
        log_workbench("本机后台进程启动失败：" + *error);
        return std::nullopt;
    }
    ChildProcess child = std::move(std::get<ChildProcess>(spawned));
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
    return std::nullopt;
}

void sidecar_stop(App& app) {
    std::thread reader;
    std::optional<ChildProcess> child = app.sidecar.process.with([&](SidecarProcess& s) {
        s.launch_pending = false;
        s.supervised = false;
        ++s.generation;
        reader = std::move(s.reader);
        return std::exchange(s.child, std::nullopt);
    });
    wake_supervisor(app);
    if (child) child->terminate();
    // The child is gone, so its output ends and the reader with it.
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
}

std::optional<std::string> push_site_config(App& app) {
    try {
        GateSlot slot(app.sidecar.gate);
        const auto [port, token] = wait_for_sidecar(app);
        return push_site_config_to(app, port, token);
    } catch (const CommandError& e) {
        return std::string(e.what());
    }
}

// ---- requests -------------------------------------------------------------------------

namespace {

std::pair<std::uint16_t, std::string> wait_for_sidecar(App& app) {
    std::uint16_t port = 0;
    std::string token;
    for (int attempt = 0;; ++attempt) {
        bool pending = false;
        bool present = false;
        const bool ready = app.sidecar.process.with([&](const SidecarProcess& s) {
            pending = s.launch_pending;
            present = s.child.has_value();
            if (!s.child || s.port == 0 || !s.configured) return false;
            port = s.port;
            token = s.token;
            return true;
        });
        if (ready) return {port, token};
        // Nothing is starting: the sidecar is down (and waits out its back-off), stopped, or
        // could not be spawned. Waiting would only hold this thread.
        if (!present && !pending) throw CommandError(std::string(sidecar_not_started_error));
        // Needed before the tab bar has loaded: start it now (children start on the window thread).
        if (pending && attempt == 0) {
            if (app.shell.on_ui_thread())
                sidecar_launch_pending(app);
            else
                app.shell.post_to_ui([&app] { sidecar_launch_pending(app); });
        }
        if (attempt >= app.sidecar.port_polls) throw CommandError(std::string(sidecar_not_started_error));
        std::this_thread::sleep_for(100ms);
    }
}

Json send_to_sidecar(std::uint16_t port, const std::string& token, std::string_view method,
                     std::string_view path, const std::optional<Json>& body) {
    LoopbackRequest request;
    request.port = port;
    request.method = std::string(method);
    request.path = std::string(path);
    request.headers = {{"Authorization", "Bearer " + token}};
    request.connect_timeout = request_connect_timeout;
    request.timeout = request_timeout;
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    const LoopbackReply sent = loopback_request(request);
    if (sent.error) throw CommandError(sent.error->empty() ? "本机操作失败" : *sent.error);

    if (sent.status < 400) {
        try {
            return Json::parse(sent.body);
        } catch (const Json::parse_error& e) {
            throw CommandError(e.what());
        }
    }
    Json error = Json::parse(sent.body, nullptr, false);
    if (error.is_object()) {
        if (auto text = error.find("error"); text != error.end() && text->is_string())
            throw CommandError(text->get<std::string>());
    }
    throw CommandError("本机操作失败");
}

} // namespace

Json sidecar_request(App& app, std::string_view method, std::string_view path,
                     const std::optional<Json>& body) {
    GateSlot slot(app.sidecar.gate);
    const auto [port, token] = wait_for_sidecar(app);
    return send_to_sidecar(port, token, method, path, body);
}

} // namespace qb

// The sidecar for real: the reference sidecar process over real HTTP, the demo back office
// behind it, and sidecars that misbehave. The workbench itself runs on the in-memory shell.

#include "child_process.h"
#include "host_fixture.h"
#include "log.h"
#include "loopback_http.h"
#include "paths.h"
#include "sidecar/sidecar.h"
#include "sidecar_protocol.h"
#include "site/site.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::log_text;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

// Polls `done` every 20 ms (running queued UI tasks) until it holds or the time is up.
template <class F> bool eventually(Workbench& wb, F done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        wb.shell.drain();
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    wb.shell.drain();
    return done();
}

// Outcomes of sidecar_send calls, gathered from the client's thread.
struct Outcomes {
    std::mutex mutex;
    std::vector<Result<Json>> results;
    std::function<void(Result<Json>)> collect() {
        return [this](Result<Json> r) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(r));
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

// The demo back office on a free loopback port; or, given a script, a site of the test's own
// that announces its port the same way ("LISTENING <port>").
class DemoSite {
  public:
    explicit DemoSite(std::vector<std::string> args = {std::string(QB_SOURCE_DIR) + "/devsite/server.mjs",
                                                       "--port", "0", "--test-hooks"}) {
        SpawnSpec spec{"node", std::move(args), {}, {}};
        auto spawned = ChildProcess::spawn(spec);
        if (!spawned) throw std::runtime_error(spawned.failure().text + " " + spawned.failure().detail);
        m_child = std::move(*spawned);
        m_out = m_child.take_stdout();
        std::string text;
        char buffer[256];
        while (text.find('\n') == std::string::npos) {
            const long n = read_pipe(m_out, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("demo site did not start");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        port = static_cast<std::uint16_t>(
            std::stoi(text.substr(text.find(' ') + 1, text.find('\n') - text.find(' ') - 1)));
        origin = "http://127.0.0.1:" + std::to_string(port);
    }
    ~DemoSite() {
        m_child.terminate();
        close_pipe(m_out);
    }

    Json post(const std::string& path, const Json& body = Json::object()) const {
        LoopbackRequest request;
        request.port = port;
        request.method = "POST";
        request.path = path;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body.dump();
        return Json::parse(loopback_request(request).body, nullptr, false);
    }
    std::string fresh_code() const { return post("/__test/code")["code"].get<std::string>(); }

    std::uint16_t port = 0;
    std::string origin;

  private:
    ChildProcess m_child;
    std::intptr_t m_out = -1;
};

// A sidecar stand-in's beginning: `serve()` answers every request but "/hang" with
// {"ok": true, "url"} ("/slow" after 2 s) and resolves to its port; `out` writes to standard
// output.
constexpr const char* standin_prelude = R"(
import http from 'node:http';
const out = (s) => process.stdout.write(s);
const serve = (seen = () => {}) => new Promise((resolve) => {
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      seen(req, body);
      if (req.url === '/hang') return;
      res.setHeader('Content-Type', 'application/json');
      const answer = () => res.end(JSON.stringify({ ok: true, url: req.url }));
      if (req.url === '/slow') setTimeout(answer, 2000);
      else answer();
    });
  });
  server.listen(0, '127.0.0.1', () => resolve(server.address().port));
});
)";

// A site whose entry service hands back as the entry address whatever the "next" page it is
// asked for carries in its query ("/admin?entry=<address>"): what a broken or hostile site can
// have the sidecar pass on.
constexpr const char* entry_site_source = R"(
import http from 'node:http';
const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    const next = new URL(JSON.parse(body || '{}').next || '/', 'http://any.test');
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ url: next.searchParams.get('entry') }));
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`LISTENING ${server.address().port}\n`));
)";

// `text` as one value of a query, every byte but letters and digits percent-encoded.
std::string query_value(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class HostSidecarTest : public ::testing::Test {
  protected:
    TempHome home;

    // A sidecar program of the test's own, written to a file.
    SidecarLocation script(const std::string& name, const std::string& source) {
        const auto path = home.config_file().parent_path().parent_path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << source;
        return {"node", path};
    }
    SidecarLocation standin(const std::string& name, const std::string& body) {
        return script(name, standin_prelude + body);
    }

    static long child_pid(Workbench& wb) {
        return wb.app.sidecar.process.with([](SidecarProcess& s) { return s.child ? s.child->pid() : -1L; });
    }
    static std::uint16_t port(Workbench& wb) {
        return wb.app.sidecar.process.with([](SidecarProcess& s) { return s.port; });
    }
    static bool has_event(Workbench& wb, std::string_view text) {
        for (const auto& e : wb.shell.events_named("workbench-event"))
            if (e.payload.find(text) != std::string::npos) return true;
        return false;
    }
    // Whether `pid` is still a process of its own (a zombie counts: it was never reaped).
    static bool process_exists(long pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }
};

TEST_F(HostSidecarTest, ALockedCredentialStoreIsToldInOurWords) {
    DemoSite site;
    Workbench wb{StartOptions{false, {}, true}};
    wb.shell.credential_error = "Cannot create an item in a locked collection";
    EXPECT_EQ(wb.error("connect_site", {{"site", site.origin}, {"code", site.fresh_code()}}, "main"),
              "保存到系统钥匙串失败：钥匙串锁着，请先解锁再试");
    EXPECT_NE(qb::test::log_text().find("保存到系统钥匙串失败：Cannot create an item in a locked collection"),
              std::string::npos)
        << "the store's own words are in the log";
    EXPECT_FALSE(home.read_config().contains("site")) << "nothing is kept of a failed connect";
}

TEST_F(HostSidecarTest, ConnectEnterCallAndDisconnect) {
    DemoSite site;
    Workbench wb{StartOptions{false, {}, true}};

    const Json preview =
        wb.ok("connect_preview", {{"site", site.origin}, {"code", site.fresh_code()}}, "main");
    EXPECT_EQ(preview["account"]["username"], "admin");

    const std::string code = site.fresh_code();
    const Json connected =
        wb.ok("connect_site", {{"site", site.origin + "/admin/workbench"}, {"code", code}}, "main");
    EXPECT_FALSE(connected.contains("key")) << "the key never reaches a page";
    const auto key = wb.shell.credentials.find({std::string(credential_service), site.origin});
    ASSERT_NE(key, wb.shell.credentials.end()) << "the key is in the credential store";
    EXPECT_EQ(home.read_config()["site"], site.origin);
    EXPECT_EQ(home.read_config().dump().find(key->second), std::string::npos) << "and nowhere in config.json";
    EXPECT_EQ(wb.error("connect_site", {{"site", site.origin}, {"code", code}}, "main").empty(), false)
        << "codes are single-use";

    Json info = wb.ok("app_info", {}, "main");
    EXPECT_EQ(info["connected"], true);
    EXPECT_EQ(info["site"], site.origin);

    wb.ok("enter_site", {{"next", "/admin"}}, "main");
    const std::string entry = wb.view("main").navigations.back();
    EXPECT_TRUE(entry.starts_with(site.origin + "/admin/enter?ticket=")) << entry;
    EXPECT_TRUE(wb.app.grants.get().has("site-0"));

    // The back office, now in "main", lists and adds tasks through the bridge.
    wb.shell.set_page_url("main", site.origin + "/admin");
    const Json added =
        wb.ok("bridge_call",
              {{"method", "POST"}, {"path", "/tasks"}, {"body", {{"kind", "sync"}, {"title", "同步库存"}}}},
              "main");
    const Json listed = wb.ok("bridge_call", {{"method", "GET"}, {"path", "/tasks"}}, "main");
    EXPECT_NE(listed.dump().find(added["id"].get<std::string>()), std::string::npos) << listed.dump();
    EXPECT_TRUE(eventually(wb, [&] { return wb.shell.last_payload("main", "workbench-event").has_value(); }))
        << "task progress reaches the site's page as workbench-event";
    EXPECT_TRUE(wb.shell.events_named("sidecar-ready").size() > 0);

    // A store that will not delete the key: the disconnect says so instead of reporting success.
    wb.shell.credential_error = "the collection is locked";
    const auto kept = wb.shell.invoke("main", "bridge_disconnect");
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(kept.code, "key-kept");
    EXPECT_TRUE(kept.payload.starts_with("已断开连接，但系统钥匙串没能删除这台电脑的密钥")) << kept.payload;
    EXPECT_NE(log_text().find("the collection is locked"), std::string::npos);
    wb.shell.credential_error.reset();
    wb.shell.set_page_url("main", site.origin + "/admin"); // the back office asks again
    wb.ok("bridge_disconnect", {}, "main");
    EXPECT_EQ(wb.shell.credentials.count({std::string(credential_service), site.origin}), 0u);
    info = wb.ok("app_info");
    EXPECT_EQ(info["connected"], false);
    EXPECT_EQ(info["site"], site.origin) << "the site is kept";
    EXPECT_EQ(wb.view("main").navigations.back(), "quillbeam-app://workbench/index.html#/connect");
    EXPECT_EQ(wb.error("enter_site"), "还没连接网站") << "without the key the site cannot be entered";
}

// Entering loads an address of the connected site only: whatever entry address the site hands
// back and whatever page "next" names, the main view goes nowhere else and no page is given the
// bridge.
TEST_F(HostSidecarTest, EnteringGoesOnlyToTheConnectedSite) {
    DemoSite site({script("entry-site.mjs", entry_site_source).script.string()});
    home.write_config(Json{{"site", site.origin}}.dump());
    Workbench wb{StartOptions{false, {}, true}, true, [&](App& app) {
                     ASSERT_TRUE(app.shell.write_credential(credential_service, site.origin, "device-key").ok());
                 }};
    const std::string port = std::to_string(site.port);
    const std::string path = "/admin/enter?ticket=t";
    const auto entry = [](const std::string& address) { return "/admin?entry=" + query_value(address); };
    const std::string elsewhere = "入场地址不是当前连接的网站";
    const std::string bad_next = "要进入的页面不对";
    const std::pair<std::string, std::string> refused[] = {
        // The entry address the site hands back: the site's host followed by more labels,
        // another port, the scheme's own port, another scheme, the site as user info, another
        // name of this computer, a reference relative to the site that leads elsewhere, a script.
        {entry("http://127.0.0.1.evil.test:" + port + path), elsewhere},
        {entry("http://127.0.0.1:" + std::to_string(site.port - 1) + path), elsewhere},
        {entry("http://127.0.0.1" + path), elsewhere},
        {entry("https://127.0.0.1:" + port + path), elsewhere},
        {entry("http://127.0.0.1:" + port + "@evil.test" + path), elsewhere},
        {entry("http://localhost:" + port + path), elsewhere},
        {entry("//evil.test" + path), elsewhere},
        {entry("javascript:alert(document.cookie)"), elsewhere},
        // The page "next" names is a path on the site, read as a browser reads it ("/\" is "//",
        // a tab is dropped).
        {"https://evil.test/admin", bad_next},
        {"//evil.test/admin", bad_next},
        {"/\\evil.test/admin", bad_next},
        {"/\t/evil.test/admin", bad_next},
    };
    for (const auto& [next, error] : refused)
        EXPECT_EQ(wb.error("enter_site", {{"next", next}}), error) << next;
    EXPECT_EQ(wb.view("main").navigations, std::vector<std::string>{});
    EXPECT_FALSE(wb.app.grants.get().has("site-0")) << "no page was given the bridge";

    wb.ok("enter_site", {{"next", entry(site.origin + path)}});
    EXPECT_EQ(wb.view("main").navigations, std::vector<std::string>{site.origin + path});
    EXPECT_TRUE(wb.app.grants.get().has("site-0"));
}

// Entering rests on the key in the credential store, not on the copy the sidecar was given:
// with the key gone from the store (removed outside the workbench) or a store that does not
// answer, the site is not entered; with the key back it is.
TEST_F(HostSidecarTest, EnteringNeedsTheKeyInTheStore) {
    DemoSite site;
    Workbench wb{StartOptions{false, {}, true}};
    wb.ok("connect_site", {{"site", site.origin}, {"code", site.fresh_code()}}, "main");
    const std::pair<std::string, std::string> entry{std::string(credential_service), site.origin};
    const std::string key = wb.shell.credentials.at(entry);
    const auto entered = [&] { return wb.view("main").navigations.size(); };
    wb.ok("enter_site");
    ASSERT_EQ(entered(), 1u);

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"the key removed from the store", [&] { wb.shell.credentials.erase(entry); }},
        {"a locked store",
         [&] { wb.shell.credential_error = "Cannot create an item in a locked collection"; }},
    };
    for (const auto& [name, take_key_away] : cases) {
        SCOPED_TRACE(name);
        take_key_away();
        EXPECT_EQ(wb.error("enter_site"), "还没连接网站");
        EXPECT_EQ(entered(), 1u) << "the main view stays where it was";
        EXPECT_EQ(wb.ok("app_info")["connected"], false);
        wb.shell.credential_error.reset();
        wb.shell.credentials[entry] = key;
    }
    wb.ok("enter_site");
    EXPECT_EQ(entered(), 2u) << "with the key back in the store";
}

// The tray's "pause" and "resume" reach the running sidecar: its whole queue is held, then
// goes on.
TEST_F(HostSidecarTest, TrayPausesAndResumesTheSidecarsQueue) {
    Workbench wb{StartOptions{false, {}, true}};
    const auto held = [&] { return sidecar_request(wb.app, "GET", "/tasks", std::nullopt)["paused"]; };
    ASSERT_EQ(held(), false);
    wb.shell.choose_menu_item("pause");
    EXPECT_TRUE(eventually(wb, [&] { return held() == true; })) << "held after “暂停全部任务”";
    wb.shell.choose_menu_item("resume");
    EXPECT_TRUE(eventually(wb, [&] { return held() == false; })) << "going on after “继续全部任务”";
    EXPECT_TRUE(wb.shell.notifications.empty()) << "the tray shows nothing";
}

TEST_F(HostSidecarTest, ASidecarThatNeverAnnouncesItself) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.location = script("silent.mjs", "setInterval(() => {}, 1000);\n");
    wb.app.sidecar.port_polls = 3;
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    EXPECT_EQ(wb.ok("app_info")["connected"], false) << "app_info needs no sidecar";
    wb.app.site.origin.set("https://site.example");
    grant_site_access(wb.app, "https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wb.error("bridge_call", {{"method", "GET"}, {"path", "/tasks"}}, "main"),
              "本机后台进程没有启动，请重新打开工作台。");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms) << "a started child is given its polls to announce itself";
    EXPECT_LT(waited, 3s);
}

// Node's start waits until the window is up: the tab bar's first load, or the first request
// (whichever comes first) starts the process; the data folder is made at once.
TEST_F(HostSidecarTest, TheProcessStartsOnceTheTabBarHasLoaded) {
    Workbench wb{StartOptions{false, {}, true}, false};
    auto child = [&] {
        return wb.app.sidecar.process.with([](SidecarProcess& s) { return s.child.has_value(); });
    };
    EXPECT_FALSE(child()) << "not during the start-up";
    EXPECT_TRUE(std::filesystem::is_directory(*data_folder()));
    wb.shell.views.at("tabbar").handlers.load(true, "quillbeam-app://workbench/index.html#/tabs");
    EXPECT_FALSE(child()) << "not when the load starts";
    wb.shell.views.at("tabbar").handlers.load(false, "quillbeam-app://workbench/index.html#/tabs");
    ASSERT_TRUE(child());
    const long pid = wb.app.sidecar.process.with([](SidecarProcess& s) { return s.child->pid(); });
    wb.shell.views.at("tabbar").handlers.load(false, "quillbeam-app://workbench/index.html#/tabs");
    EXPECT_EQ(wb.app.sidecar.process.with([](SidecarProcess& s) { return s.child->pid(); }), pid)
        << "a later load starts nothing";
}

// The real sidecar killed under the workbench: reaped, logged, started again after the
// back-off; a request made while it is down waits for it and is answered by the new one.
TEST_F(HostSidecarTest, ASidecarKilledMidRunComesBack) {
    Workbench wb{StartOptions{false, {}, true}};
    wb.app.sidecar.restart.first = 2s; // long enough to be seen down
    wb.app.site.origin.set("https://site.example");
    grant_site_access(wb.app, "https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin");
    const Json added =
        wb.ok("bridge_call", {{"method", "POST"}, {"path", "/tasks"}, {"body", {{"kind", "sync"}}}}, "main");
    const long pid = child_pid(wb);
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 10) << "the sidecar yields to the window";
    const std::size_t ready_events = wb.shell.events_named("sidecar-ready").size();

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(eventually(wb, [&] { return child_pid(wb) == -1 && !process_exists(pid); }))
        << "the child is noticed and reaped (no zombie)";
    // Logged just after the reaping, by the thread that reaped it.
    EXPECT_TRUE(eventually(wb, [&] {
        return log_text().find("本机后台进程被信号 9 结束了，2 秒后重新启动") != std::string::npos;
    })) << log_text();

    // A call while it is down waits for the restart instead of failing; the workbench goes on.
    Outcomes waited;
    sidecar_send(wb.app, "GET", "/tasks", std::nullopt, waited.collect());
    wb.ok("tabs_new");
    EXPECT_EQ(wb.snapshot()["tabs"].size(), 2u) << "the workbench keeps working";
    EXPECT_EQ(waited.size(), 0u) << "not answered while the sidecar is down";

    ASSERT_TRUE(eventually(wb, [&] { return wb.shell.events_named("sidecar-ready").size() > ready_events; }))
        << "started again, announced and configured";
    EXPECT_NE(child_pid(wb), pid);
    ASSERT_TRUE(eventually(wb, [&] { return waited.size() == 1; }));
    std::lock_guard lock(waited.mutex);
    ASSERT_TRUE(waited.results[0].ok()) << waited.results[0].failure().text;
    EXPECT_NE(waited.results[0]->dump().find(added["id"].get<std::string>()), std::string::npos)
        << "the new sidecar goes on with the queue: " << waited.results[0]->dump();
}

// The back-off doubles for each child that ends soon after its start, stops growing at the
// longest delay, and starts over after a child that ran steadily.
TEST_F(HostSidecarTest, RestartsBackOff) {
    Workbench wb{StartOptions{false, {}, false}};
    // A steady run is 5 s: starting node on a busy machine can take over a second, and a child
    // that exits at once must still count as a quick exit.
    wb.app.sidecar.restart = {200ms, 800ms, 5000ms};
    // Starts 1-4 and 6 exit at once; start 5 runs steadily for a while; start 7 stays.
    const auto count = home.config_file().parent_path().parent_path() / "starts.txt";
    wb.app.sidecar.location = script("crashing.mjs", R"(
import fs from 'node:fs';
const file = )" + Json(count.string()).dump() + R"(;
fs.appendFileSync(file, `${process.pid}\n`);
const n = fs.readFileSync(file, 'utf8').trim().split('\n').length;
if (n === 5) setTimeout(() => process.exit(3), 6000);
else if (n < 7) process.exit(3);
else setInterval(() => {}, 1000);
)");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    auto starts = [&] {
        std::ifstream in(count);
        std::vector<long> pids;
        for (long pid; in >> pid;)
            pids.push_back(pid);
        return pids;
    };
    const bool all_started = eventually(
        wb, [&] { return starts().size() == 7; }, 40s);
    ASSERT_TRUE(all_started) << log_text();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 200ms + 400ms + 800ms + 800ms + 6000ms + 200ms + 400ms)
        << "no restart before its delay";

    std::vector<std::string> delays;
    const std::string log = log_text();
    const std::string mark = "本机后台进程退出了（退出码 3），";
    for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        delays.push_back(log.substr(at + mark.size(), log.find("后重新启动", at) - at - mark.size()));
    EXPECT_EQ(delays, (std::vector<std::string>{"200 毫秒", "400 毫秒", "800 毫秒", "800 毫秒", "200 毫秒",
                                                "400 毫秒"}));
    const auto pids = starts();
    for (std::size_t i = 0; i + 1 < pids.size(); ++i)
        EXPECT_FALSE(process_exists(pids[i])) << "start " << i + 1 << " was reaped";
}

// Nothing is started again after sidecar_stop (which does not wait out the back-off) or while
// the workbench quits.
TEST_F(HostSidecarTest, NoRestartAfterStopOrWhileQuitting) {
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quitting" : "stopped");
        TempHome home;
        Workbench wb{StartOptions{false, {}, false}};
        wb.app.sidecar.restart.first = 20s;
        wb.app.sidecar.location = standin("stays.mjs", "out(`READY ${await serve()}\n`);\n");
        ASSERT_TRUE(sidecar_start(wb.app).ok());
        ASSERT_TRUE(eventually(wb, [&] { return port(wb) != 0; }));
        const long pid = child_pid(wb);
        if (quitting) {
            wb.app.quitting = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ASSERT_TRUE(
                eventually(wb, [&] { return log_text().find("被信号 9 结束了") != std::string::npos; }));
            EXPECT_EQ(log_text().find("后重新启动"), std::string::npos) << log_text();
        } else {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ASSERT_TRUE(
                eventually(wb, [&] { return log_text().find("20 秒后重新启动") != std::string::npos; }));
            const auto start = std::chrono::steady_clock::now();
            sidecar_stop(wb.app);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s)
                << "the stop does not wait out the back-off";
        }
        // The reader has ended (the stop joins it; while quitting it schedules nothing): whatever it
        // would have asked of the window thread is queued by now.
        sidecar_stop(wb.app);
        wb.shell.drain();
        EXPECT_EQ(child_pid(wb), -1);
        EXPECT_FALSE(process_exists(pid));
    }
}

// A request made while the sidecar has just announced itself waits for the site's config to
// reach it: the start-up's entry into the site must not find it unconnected.
TEST_F(HostSidecarTest, RequestsWaitForTheSiteConfig) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.site.origin.set("https://site.example");
    wb.shell.credentials[{std::string(credential_service), "https://site.example"}] = "device-key";
    wb.app.sidecar.location = script("slow-config.mjs", R"(
import http from 'node:http';
let config = null;
const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    if (req.url === '/config') {
      setTimeout(() => { config = JSON.parse(body); res.end('{}'); }, 800);
    } else {
      res.end(JSON.stringify({ config }));
    }
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`READY ${server.address().port}
`));
)");
    wb.app.sidecar.port_polls = 150;
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    const Json reply = sidecar_request(wb.app, "GET", "/state", std::nullopt);
    EXPECT_EQ(reply["config"], (Json{{"site", "https://site.example"}, {"key", "device-key"}}));
}

TEST_F(HostSidecarTest, HostileOutputLines) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.location = script("hostile.mjs", R"(
const out = (s) => process.stdout.write(s);
out('EVENT {not json\n');
out('READY 65536\nREADY -1\nREADY 12a\nRE');
out('ADY +4321 \r\n');
out('EVENT ' + JSON.stringify({ notify: { body: 'x'.repeat(1 << 20) } }) + '\n');
out('hi\n');
out(Buffer.from([0x45, 0x56, 0x45, 0x4e, 0x54, 0x20, 0xff, 0xfe, 0x0a]));
out('READY 5555\nEVENT {"late": true}\n');
setInterval(() => {}, 1000);
)");
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    ASSERT_TRUE(eventually(wb, [&] { return has_event(wb, "late"); })) << "lines after a bad one are read";
    EXPECT_EQ(port(wb), 4321) << "the first valid READY holds";
    ASSERT_EQ(wb.shell.notifications.size(), 1u);
    EXPECT_EQ(wb.shell.notifications[0].first, "翠屿引擎工作台")
        << "a notification without a title gets the product name";
    EXPECT_EQ(wb.shell.notifications[0].second.size(), 1u << 20);
    const std::string log = log_text();
    EXPECT_NE(log.find("本机后台进程输出了一行不是 UTF-8 的文字，已丢弃"), std::string::npos) << log;
    EXPECT_NE(log.find("本机后台进程又报告了端口 5555，已忽略"), std::string::npos) << log;
}

// Output the reader drops — a line that is not UTF-8, one over the length limit — before the
// port or between events: the sidecar still comes up, takes requests, and its later events
// reach the pages.
TEST_F(HostSidecarTest, BadOutputLinesAreDroppedAndReadingGoesOn) {
    const std::string overlong =
        "out('EVENT \"' + 'y'.repeat(" + std::to_string(sidecar_line_limit) + ") + '\"\\n');\n";
    struct Case {
        const char* name;
        std::string before_ready;
        std::string after_ready;
        const char* logged;
    } cases[] = {
        {"bad text before READY", "out(Buffer.from('READY 1\\xff\\n', 'latin1'));\n", "", "不是 UTF-8"},
        {"bad text after READY", "", "out(Buffer.from('EVENT \"\\xc0\\x80\"\\n', 'latin1'));\n",
         "不是 UTF-8"},
        {"a bad event", "", "out(Buffer.from('EVENT {\"a\": \"\\xed\\xa0\\x80\"}\\n', 'latin1'));\n",
         "不是 UTF-8"},
        {"an over-long line before READY", overlong, "", "超过 16 MiB"},
        {"an over-long event", "", overlong, "超过 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        Workbench wb{StartOptions{false, {}, false}};
        wb.app.sidecar.port_polls = 100;
        wb.app.sidecar.location = standin("bad-lines.mjs", "const port = await serve();\n" + c.before_ready +
                                                               "out(`READY ${port}\\n`);\n" + c.after_ready +
                                                               "out('EVENT {\"after\": true}\\n');\n");
        ASSERT_TRUE(sidecar_start(wb.app).ok());
        EXPECT_EQ(sidecar_request(wb.app, "GET", "/ping", std::nullopt)["url"], "/ping");
        EXPECT_TRUE(eventually(wb, [&] { return has_event(wb, "after"); }));
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    }
}

// A line that never ends: the reader holds at most the length limit of it, however much comes.
TEST_F(HostSidecarTest, AnEndlessLineKeepsMemoryBounded) {
    auto rss_mib = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
        return 0L;
    };
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.location = standin("endless.mjs", R"(
out(`READY ${await serve()}\n`);
out('EVENT "');
const chunk = 'z'.repeat(1 << 20);
for (let i = 0; i < 300; i++) if (!out(chunk)) await new Promise((r) => process.stdout.once('drain', r));
out('"\nEVENT {"after": true}\n');
)");
    const long before = rss_mib();
    long most = before;
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    ASSERT_TRUE(eventually(
        wb,
        [&] {
            most = std::max(most, rss_mib());
            return has_event(wb, "after");
        },
        60s));
    EXPECT_LT(most - before, 100) << "MiB more while 300 MiB of one line came";
    EXPECT_NE(log_text().find("超过 16 MiB"), std::string::npos);
}

// A second READY would move the token and the site's key to whatever listens at that port.
TEST_F(HostSidecarTest, ASecondReadyIsIgnored) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.port_polls = 100;
    wb.app.site.origin.set("https://site.example");
    wb.shell.credentials[{std::string(credential_service), "https://site.example"}] = "device-key";
    const auto seen_file = home.config_file().parent_path().parent_path() / "other-port.txt";
    const std::string record = "fs.appendFileSync(" + Json(seen_file.string()).dump() +
                               ", `${req.url} ${req.headers.authorization} ${body}\\n`)";
    wb.app.sidecar.location = standin("two-ports.mjs", R"(
import fs from 'node:fs';
const first = await serve();
const other = await serve((req, body) => )" + record + R"();
out(`READY ${first}\n`);
setTimeout(() => out(`READY ${other}\nEVENT {"after": true}\n`), 300);
setInterval(() => {}, 1000);
)");
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    ASSERT_TRUE(eventually(wb, [&] { return !wb.shell.events_named("sidecar-ready").empty(); }));
    const std::uint16_t first = port(wb);
    ASSERT_TRUE(eventually(wb, [&] { return has_event(wb, "after"); }));
    EXPECT_EQ(port(wb), first);
    EXPECT_EQ(sidecar_request(wb.app, "GET", "/where", std::nullopt)["url"], "/where");
    // The first READY reaches the pages one by one while the test looks on; a second push would
    // reach some page twice.
    std::map<std::string, int> per_page;
    for (const SentEvent& sent : wb.shell.events_named("sidecar-ready")) ++per_page[sent.label];
    for (const auto& [label, count] : per_page) EXPECT_EQ(count, 1) << label << ": no second push, no second event";
    EXPECT_FALSE(std::filesystem::exists(seen_file)) << "the other port got a request";
    EXPECT_NE(log_text().find("本机后台进程又报告了端口"), std::string::npos);
}

// Threads of this process now.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Many slow requests at once, sent from the window thread as the pages' calls are: every one is
// answered, none is refused, sending returns at once and no thread is held while they wait.
TEST_F(HostSidecarTest, ManySlowRequestsHoldNoThread) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.port_polls = 150; // node may take a while to start on a busy machine
    wb.app.sidecar.location = standin("slow.mjs", "out(`READY ${await serve()}\n`);\n");
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    EXPECT_EQ(sidecar_request(wb.app, "GET", "/ping", std::nullopt)["ok"], true);

    Outcomes outcomes;
    const std::size_t threads_before = thread_count();
    std::chrono::steady_clock::duration longest_send{};
    constexpr std::size_t requests = 200;
    for (std::size_t i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sidecar_send(wb.app, "GET", "/slow", std::nullopt, outcomes.collect());
        longest_send = std::max(longest_send, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(longest_send, 50ms) << "sending never waits for the sidecar";
    std::this_thread::sleep_for(500ms); // all 200 are at the sidecar now, none answered yet
    EXPECT_EQ(outcomes.size(), 0u) << "none refused";
    EXPECT_LE(thread_count(), threads_before + 1) << "waiting replies hold no threads";
    EXPECT_EQ(wb.app.sidecar.client.open(), requests);

    ASSERT_TRUE(eventually(wb, [&] { return outcomes.size() == requests; }, 30s)) << outcomes.size();
    std::lock_guard lock(outcomes.mutex);
    for (const Result<Json>& r : outcomes.results) {
        ASSERT_TRUE(r.ok()) << r.failure().text;
        EXPECT_EQ((*r)["url"], "/slow");
    }
    EXPECT_EQ(wb.app.sidecar.held_bytes.load(), 0u) << "what the requests held is given back";
}

// The only bound is memory: a request whose body would take the held bytes over the limit is
// refused as busy, at once; the others go on.
TEST_F(HostSidecarTest, TheBoundIsOnHeldBytes) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.port_polls = 150; // node may take a while to start on a busy machine
    wb.app.sidecar.location = standin("bounded.mjs", "out(`READY ${await serve()}\n`);\n");
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    wb.app.sidecar.held_limit = 64 * 1024;
    Outcomes outcomes;
    sidecar_send(wb.app, "POST", "/slow", Json{{"text", std::string(40 * 1024, 'a')}}, outcomes.collect());
    sidecar_send(wb.app, "POST", "/ping", Json{{"text", std::string(40 * 1024, 'b')}}, outcomes.collect());
    ASSERT_EQ(outcomes.size(), 1u) << "the second is refused at once";
    {
        std::lock_guard lock(outcomes.mutex);
        ASSERT_FALSE(outcomes.results[0].ok());
        EXPECT_EQ(outcomes.results[0].failure().code, "sidecar-busy");
        EXPECT_EQ(outcomes.results[0].failure().text, "本机后台进程正忙，请稍后再试。");
    }
    ASSERT_TRUE(eventually(wb, [&] { return outcomes.size() == 2; }, 10s));
    std::lock_guard lock(outcomes.mutex);
    EXPECT_TRUE(outcomes.results[1].ok()) << "the first is answered";
}

// Requests waiting for a sidecar that is down between restarts end at once when it is stopped.
TEST_F(HostSidecarTest, WaitingRequestsEndWhenTheSidecarIsStopped) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.sidecar.restart.first = 20s;
    wb.app.sidecar.port_polls = 150; // node may take a while to start on a busy machine
    wb.app.sidecar.location = standin("ends.mjs", "out(`READY ${await serve()}\n`);\n");
    ASSERT_TRUE(sidecar_start(wb.app).ok());
    EXPECT_EQ(sidecar_request(wb.app, "GET", "/ping", std::nullopt)["ok"], true);
    const long pid = child_pid(wb);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(eventually(wb, [&] { return child_pid(wb) == -1; }));

    Outcomes outcomes;
    sidecar_send(wb.app, "GET", "/ping", std::nullopt, outcomes.collect());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(outcomes.size(), 0u) << "it waits for the restart";
    const auto start = std::chrono::steady_clock::now();
    sidecar_stop(wb.app);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    std::lock_guard lock(outcomes.mutex);
    ASSERT_FALSE(outcomes.results[0].ok());
    EXPECT_EQ(outcomes.results[0].failure().text, "本机后台进程没有启动，请重新打开工作台。");
}

// A command whose code throws something other than our own error tells the page in our words;
// the library's text goes to the log only.
TEST_F(HostSidecarTest, AnUnforeseenErrorReachesThePageInOurWords) {
    Workbench wb{StartOptions{false, {}, false}};
    wb.app.commands["test_throws"] = Command{CommandKind::Quick, [](App&, const Args&) -> Json {
                                                 return Json::parse("{not json"); // throws parse_error
                                             }};
    wb.app.grants.with([](GrantTable& g) {
        g.add(Grant{"tabbar-test", {"tabbar"}, {OriginRule::own_pages()}, {"test_throws"}, false});
    });
    EXPECT_EQ(wb.error("test_throws"), "工作台内部出错了，详情已记入日志。");
    EXPECT_NE(log_text().find("命令 test_throws 出错：[json.exception.parse_error"), std::string::npos) << log_text();
}

} // namespace

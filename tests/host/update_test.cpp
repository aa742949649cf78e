// The self-update on the in-memory shell: checks from the loop and from the tray, the tray
// item's texts, notifications and "updates.log", the download refused for every signature
// fault, and the installation into a real program folder (with the restart recorded).

#include "../platform/scoped_env.h"
#include "../platform/update_fixtures.h"
#include "host_fixture.h"
#include "desktop/desktop.h"
#include "minisign_format.h"
#include "update/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qb {
namespace {

using namespace qb::test;
using Pair = std::pair<std::string, std::string>;

// Asked first in a check. The manifest served here names the package's address, so the two
// constants are both the keys of `served` and the way the tests tell the requests apart.
constexpr const char* manifest_url = "https://updates.example/downloads/workbench/latest.json";
constexpr const char* package_url = "https://dl.example/quillbeam-workbench-2.3.0.tar.gz";

// The member order matters: the key pairs and the program folder are initialised from temp.path,
// so `temp` has to be declared before them. Both environment variables are cleared before SetUp
// builds the Workbench, so settings of the machine running the tests do not change the result.
struct UpdateTest : ::testing::Test {
    TempHome home;
    TempFolder temp;
    MinisignKeys current{temp.path, "current"};
    // A real key pair that never enters public_keys: its signatures are well formed, but not
    // trusted.
    MinisignKeys stranger{temp.path, "stranger"};
    fs::path folder = temp.path / "opt" / "quillbeam-workbench";
    ScopedEnv no_override{"QUILLBEAM_UPDATE_URL", std::nullopt};
    ScopedEnv no_test_install{"QUILLBEAM_UPDATE_TEST_INSTALL", std::nullopt};
    // Built in SetUp and not here, because the program folder has to be filled first.
    std::unique_ptr<Workbench> wb;

    // The update server: address -> body; every request is recorded with the tray's text then.
    std::map<std::string, std::string> served;
    std::vector<Pair> requests;
    std::vector<fs::path> restarted;
    std::function<void()> during_fetch;

    void SetUp() override {
        make_program_folder(folder, "old");
        wb = std::make_unique<Workbench>(StartOptions{.start_sidecar = false, .watch_clipboard = false, .check_updates = true},
                                         true, [this](App& app) { configure(app.update); });
    }

    void configure(UpdateState& u) {
        u.public_keys = {current.public_text};
        u.endpoint = manifest_url;
        u.folder = [this] { return std::optional(folder); };
        // Only records which program would be started, so no process runs and the tests can
        // compare the path.
        u.start_replacement = [this](const fs::path& program) -> Result<void> {
            restarted.push_back(program);
            return {};
        };
        u.fetch = [this](const HttpsFetch& request) -> Result<std::string> {
            // Recorded before anything can fail, so the tests count unsuccessful requests too.
            requests.emplace_back(request.url, tray_text());
            // The hook is emptied before it runs, so it works once: a fetch started from inside
            // the hook would not call it again.
            if (during_fetch) std::exchange(during_fetch, nullptr)();
            auto it = served.find(request.url);
            if (it == served.end()) return Failure{"http-status", "更新服务器回答 404"};
            // Handed over in pieces as a download arrives, when asked for.
            if (request.on_piece) {
                // A body of 2500 bytes arrives as 1000, 1000 and 500, since substr shortens the
                // last piece. The receiver can stop the download by returning false. Once all
                // pieces are delivered the returned string is empty, because the bytes have
                // already been handed over.
                for (std::size_t at = 0; at < it->second.size(); at += 1000)
                    if (!request.on_piece(std::string_view(it->second).substr(at, 1000)))
                        return Failure{"stopped", "stopped"};
                return std::string();
            }
            return it->second;
        };
    }

    std::string tray_text() {
        for (const MenuItem& item : wb->shell.tray)
            if (item.id == "update") return item.text;
        // Differs from an item with empty text, so a missing tray item shows plainly in a failed
        // comparison.
        return "(none)";
    }
    // Reads the whole file each time, so the text includes lines from earlier steps of the same
    // test.
    std::string updates_log() { return read_bytes(home.config_file().parent_path() / "updates.log"); }
    std::vector<std::pair<std::string, std::string>>& notifications() { return wb->shell.notifications; }

    // Serves `version` in the manifest and the package signed as `signer` wants.
    void publish(const std::string& version, const std::string& package, const MinisignKeys& signer,
                 const std::string& trusted_comment) {
        // The signer works on a file, so the package is written out first. The random name keeps
        // packages published in one test apart.
        const fs::path file = temp.path / ("pkg-" + random_token().substr(0, 6));
        write_bytes(file, package);
        // The version in the manifest and the one in the signed trusted comment come from separate
        // parameters, so a test can make them disagree. The signature travels in the manifest, so
        // it can be judged before the package is fetched.
        Json manifest = {{"version", version},
                         {"notes", "新功能"},
                         {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms",
                          {{update_target(),
                            {{"url", package_url}, {"signature", base64_encode(signer.sign(file, trusted_comment))}}}}}};
        served[manifest_url] = manifest.dump();
        // Served from memory and not from the signed file, so a test can change these bytes
        // afterwards and leave the signature as it was.
        served[package_url] = package;
    }
    void click_tray_update() { ASSERT_TRUE(handle_tray_menu(wb->app, "update")); }
};

// A build made without a trusted key (a build from source) cannot install anything: its tray
// item says so and cannot be chosen, and no check ever asks the server.
TEST(UpdateWithoutKey, TheTrayItemSaysSoAndNothingIsEverAsked) {
    TempHome home;
    ScopedEnv no_override{"QUILLBEAM_UPDATE_URL", std::nullopt};
    int fetched = 0;
    Workbench wb(StartOptions{.start_sidecar = false, .watch_clipboard = false, .check_updates = true}, true,
                 [&](App& app) {
                     // The Workbench is otherwise started with checks switched on, so the missing
                     // key alone accounts for what follows.
                     app.update.public_keys.clear();
                     app.update.fetch = [&](const HttpsFetch&) -> Result<std::string> {
                         ++fetched;
                         return Failure{"asked", "asked"};
                     };
                 });
    const auto item = std::ranges::find(wb.shell.tray, std::string("update"), &MenuItem::id);
    ASSERT_NE(item, wb.shell.tray.end());
    EXPECT_EQ(item->text, "此版本不自动更新");
    EXPECT_FALSE(item->enabled);
    // 20'000 ms is the delay of the first automatic check in a build that has a key.
    EXPECT_EQ(std::ranges::count(wb.shell.delays(), 20'000), 0) << "no check is scheduled";
    // The disabled item is invoked anyway, and whatever is delayed is then run, so neither way
    // into a check may reach the counting fetch.
    ASSERT_TRUE(handle_tray_menu(wb.app, "update"));
    wb.shell.drain();
    wb.shell.run_delayed();
    EXPECT_EQ(fetched, 0);
    EXPECT_TRUE(wb.shell.notifications.empty());
}

TEST_F(UpdateTest, ManualCheckWithNothingNewSaysSo) {
    EXPECT_EQ(tray_text(), "检查更新");
    // The same version as the running program, which the notification below names as 2.2.1.
    publish("2.2.1", "same", current, "version:2.2.1");
    click_tray_update();
    ASSERT_EQ(requests.size(), 1u); // the package of the same version is not fetched
    // The second half is the tray's text while the request was running; the next line shows that
    // it returns to the usual text afterwards.
    EXPECT_EQ(requests[0], Pair(manifest_url, "正在检查更新…"));
    EXPECT_EQ(tray_text(), "检查更新");
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications()[0], Pair("已经是最新版本", "翠屿引擎工作台 2.2.1"));
    // The pattern runs from the brace before the message to the line's end, so nothing may follow
    // the words "up to date".
    EXPECT_NE(updates_log().find("} up to date\n"), std::string::npos) << updates_log();
    EXPECT_FALSE(wb->app.update.checking);
}

TEST_F(UpdateTest, LoopDownloadsANewerReleaseAndTheTrayInstallsIt) {
    // The trusted comment holds two fields separated by a tab, and the version has to be found
    // although it is not the first.
    publish("2.3.0", make_package(temp.path, "new"), current, "timestamp:1\tversion:2.3.0");
    EXPECT_TRUE(std::ranges::count(wb->shell.delays(), 20'000) == 1) << "the first check after 20 s";
    // The shell keeps delayed work and its delays in a list, so the test runs the check at once
    // and does not wait 20 seconds.
    wb->shell.run_delayed();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].second, "检查更新"); // an automatic check does not say it is checking
    EXPECT_EQ(requests[1], Pair(package_url, "正在下载新版本 2.3.0…"));
    EXPECT_EQ(tray_text(), "重启并更新到 2.3.0");
    ASSERT_EQ(notifications().size(), 1u);
    EXPECT_EQ(notifications()[0].first, "翠屿引擎工作台 2.3.0 已下载好");
    EXPECT_EQ(notifications()[0].second, "在右下角托盘菜单点“重启并更新”，几秒钟就好；正在跑的任务重启后接着跑。");
    EXPECT_NE(updates_log().find("} downloaded 2.3.0\n"), std::string::npos);
    // 6 × 60 × 60 × 1000 = 21'600'000 ms.
    EXPECT_TRUE(std::ranges::count(wb->shell.delays(), 21'600'000) == 1) << "the next in six hours";
    // Nothing of the program's folder changed by the download.
    EXPECT_NE(read_bytes(folder / "quillbeam-workbench").find("# old"), std::string::npos);

    // A manual check now only repeats that it is ready.
    update_check(wb->app, true);
    // Still two requests: with an update pending, a check asks the server for nothing.
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(notifications().back(),
              Pair("新版本已经下载好", "在托盘菜单点“重启并更新到 2.3.0”"));

    // The same menu item that starts a check now installs, because a downloaded version is
    // pending.
    click_tray_update();
    EXPECT_TRUE(wb->app.quitting);
    EXPECT_NE(updates_log().find("} installing 2.3.0\n"), std::string::npos);
    EXPECT_NE(read_bytes(folder / "quillbeam-workbench").find("# new"), std::string::npos);
    // The new version takes over the old one's path, so the program to restart has the same path
    // but new contents.
    EXPECT_EQ(restarted, std::vector<fs::path>{folder / "quillbeam-workbench"});
    EXPECT_EQ(wb->shell.quit_code, 0);
    // The full list of names is compared, so any folder left beside the program by the
    // installation would fail the test as well.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(folder.parent_path())) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"quillbeam-workbench"}) << "the old version's folder removed";
}

TEST_F(UpdateTest, EveryRefusedDownloadFailsTheCheckAndTouchesNothing) {
    const std::string package = make_package(temp.path, "new");
    // Declared outside the rows so that the changed TMPDIR outlasts the lambda that sets it and
    // covers the check; the loop resets it afterwards.
    std::optional<ScopedEnv> temp_folder;
    struct Row {
        const char* what;
        std::function<void()> arrange;
        std::string error_start;
        // False where the check has to stop before the package is downloaded. An untrusted key or
        // a signed version of 2.1.0 against a manifest saying 2.3.0 is found from the manifest
        // alone; only altered package bytes need the whole download to be noticed.
        bool package_fetched = true;
    };
    const Row rows[] = {
        {"signed with an untrusted key", [&] { publish("2.3.0", package, stranger, "version:2.3.0"); },
         "更新包的签名密钥不受信任", false},
        {"tampered package",
         [&] {
             publish("2.3.0", package, current, "version:2.3.0");
             // Flips one bit in the middle byte. The length stays the same, so only the signature
             // can reveal the change.
             served[package_url][served[package_url].size() / 2] ^= 0x20;
         },
         "更新包的签名不对"},
        {"an older release offered as newer", [&] { publish("2.3.0", package, current, "version:2.1.0"); },
         "签名的版本（2.1.0）和更新说明的版本（2.3.0）不一致", false},
        {"no temporary folder to keep the download in",
         [&] {
             publish("2.3.0", package, current, "version:2.3.0");
             // Points at a folder that was never created, so the download has nowhere to go and
             // the package is not requested.
             temp_folder.emplace("TMPDIR", (temp.path / "missing").string());
         },
         // the system's own words go to the log only
         "无法保存下载的更新包。", false},
        {"server error", [&] { served.clear(); }, "更新服务器回答 404", false},
        {"bad override", [&] { ::setenv("QUILLBEAM_UPDATE_URL", "https://", 1); }, "测试更新地址不对", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notifications().clear();
        requests.clear();
        row.arrange();
        update_check(wb->app, true);
        EXPECT_EQ(std::ranges::count(requests, package_url, &Pair::first), row.package_fetched ? 1 : 0);
        ::unsetenv("QUILLBEAM_UPDATE_URL");
        temp_folder.reset();
        ASSERT_EQ(notifications().size(), 1u);
        EXPECT_EQ(notifications()[0].first, "检查更新没成功");
        // The notification is the reason followed by fixed advice, so its start and its end are
        // checked separately.
        EXPECT_TRUE(notifications()[0].second.starts_with(row.error_start)) << notifications()[0].second;
        EXPECT_TRUE(notifications()[0].second.ends_with("。稍后再试，或到官网下载新版本。"));
        // Compares up to the first "。" only. For "无法保存下载的更新包。" the log continues with a dash and
        // the system's words where the notification has the full stop. A reason without one is
        // searched for whole, since find then gives npos.
        EXPECT_NE(updates_log().find("): " + row.error_start.substr(0, row.error_start.find("。"))), std::string::npos)
            << updates_log();
        EXPECT_EQ(tray_text(), "检查更新");
        EXPECT_FALSE(wb->app.update.checking);
        // Nothing is running or pending after a refusal, so the next row's check starts from the
        // same state.
        EXPECT_FALSE(wb->app.update.pending.get());
    }
    EXPECT_NE(updates_log().find("无法保存下载的更新包 — "), std::string::npos) << "what the system said is logged";
    // An automatic check that fails only logs.
    notifications().clear();
    ::setenv("QUILLBEAM_UPDATE_URL", "https://", 1);
    update_check(wb->app, false);
    ::unsetenv("QUILLBEAM_UPDATE_URL");
    EXPECT_TRUE(notifications().empty());
    EXPECT_NE(read_bytes(folder / "quillbeam-workbench").find("# old"), std::string::npos);
    EXPECT_TRUE(restarted.empty());
}

TEST_F(UpdateTest, AnHttpOverrideIsIgnoredAndTheConfiguredEndpointAsked) {
    ScopedEnv override_value{"QUILLBEAM_UPDATE_URL", "http://127.0.0.1:1/latest.json"};
    publish("2.2.1", "same", current, "version:2.2.1");
    update_check(wb->app, false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, manifest_url);
}

TEST_F(UpdateTest, ACheckWhileOneRunsIsDropped) {
    publish("2.2.1", "same", current, "version:2.2.1");
    // The hook runs inside the first check's request, while that check is still under way, so the
    // second click has to return without a request or a notification of its own.
    during_fetch = [this] { click_tray_update(); }; // clicked again while the server is asked
    click_tray_update();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(notifications().size(), 1u); // the first check's "已经是最新版本" only
}

TEST_F(UpdateTest, AFailedInstallationKeepsTheOldProgramRunning) {
    struct Row {
        const char* what;
        // Signed correctly in both rows, so the download succeeds and the fault appears only on
        // installing.
        std::string package;
        // Empty means that starting the new program would succeed. Otherwise the failure's third
        // part, "Permission denied", goes to the log and is left out of the notification.
        std::optional<Failure> restart_failure;
        std::string shown;  // in the notification
        std::string logged; // in the update log
    };
    const Row rows[] = {
        {"broken package", "signed but not a package", std::nullopt, "更新包已损坏", "更新包已损坏"},
        {"the new program does not start", make_package(temp.path, "new"),
         Failure{"cannot-start", "无法启动新版本", "Permission denied"}, "无法启动新版本",
         "无法启动新版本 — Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notifications().clear();
        publish("2.3.0", row.package, current, "version:2.3.0");
        // Replaces the fixture's recorder in each pass. It refers to the current row, so it has to
        // be set again before that row's installation.
        wb->app.update.start_replacement = [&](const fs::path&) -> Result<void> {
            if (row.restart_failure) return *row.restart_failure;
            return {};
        };
        update_check(wb->app, false);
        // Has to hold before the click, since the same item would otherwise start a check and not
        // an installation.
        ASSERT_EQ(tray_text(), "重启并更新到 2.3.0");
        click_tray_update();
        EXPECT_FALSE(wb->app.quitting);
        EXPECT_EQ(wb->shell.quit_code, std::nullopt);
        EXPECT_EQ(notifications().back(),
                  Pair("更新没装上", row.shown + "。可以到官网下载新版本手动安装。"));
        EXPECT_NE(updates_log().find("} install failed: " + row.logged + "\n"), std::string::npos);
        EXPECT_EQ(tray_text(), "检查更新");
        // The second row relies on this: its check downloads 2.3.0 anew only because the first
        // row's update is no longer pending.
        EXPECT_FALSE(wb->app.update.pending.get()) << "dropped: the next check downloads it again";
        EXPECT_NE(read_bytes(folder / "quillbeam-workbench").find("# old"), std::string::npos);
    }
}

TEST_F(UpdateTest, TestInstallInstallsRightAfterTheDownload) {
    // Set after the fixture has cleared the variable and undone before the fixture's members are
    // destroyed.
    ScopedEnv test_install{"QUILLBEAM_UPDATE_TEST_INSTALL", "1"};
    publish("2.3.0", make_package(temp.path, "new"), current, "version:2.3.0");
    update_check(wb->app, false);
    const std::string log = updates_log();
    // A missing "downloaded" line would give npos, the largest value, and fail here. That the
    // installation ran is confirmed by the recorded restart and the quit code below.
    EXPECT_LT(log.find("downloaded 2.3.0"), log.find("installing 2.3.0")) << log;
    EXPECT_TRUE(notifications().empty()) << "no 已下载好 notification";
    EXPECT_EQ(restarted.size(), 1u);
    EXPECT_EQ(wb->shell.quit_code, 0);
}

} // namespace
} // namespace qb

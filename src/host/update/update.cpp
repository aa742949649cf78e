/*
 * Finds a newer release, downloads and verifies it, and replaces the running program with it. A
 * timer on the window thread hands checks to a background thread; a verified package is parked in
 * `app.update.pending`, where a later `update_apply` picks it up. `app.update.checking` keeps two
 * downloads from running side by side. Installing stops the sidecar first and ends either in
 * quitting the program or in `install_failed`, which brings the sidecar back. The tray text
 * follows these stages.
 */
#include "update/update.h"

#include "app.h"
#include "build_config.h"
#include "child_process.h"
#include "log.h"
#include "minisign_format.h"
#include "semver.h"
#include "sidecar/sidecar.h"
#include "signature_check.h"

#include <cstdlib>

namespace qb {

namespace {

// 20 seconds, counted from the call of `update_loop`.
constexpr int first_check_ms = 20'000;
// 21,600,000 ms is 6 hours.
constexpr int check_interval_ms = 21'600'000;
constexpr std::size_t max_manifest_bytes = 256 * 1024;
constexpr std::size_t max_package_bytes = std::size_t{1} << 30;

constexpr std::string_view idle_text = "检查更新";

// A variable that is set but empty gives an empty string, not nullopt, so callers that test only
// for presence count it as set.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// One malformed key fails the whole check instead of being skipped, and the parser's failure code
// is kept. On success the list has at least one key.
Result<std::vector<MinisignPublicKey>> trusted_keys(const App& app) {
    std::vector<MinisignPublicKey> keys;
    for (const std::string& text : app.update.public_keys) {
        auto key = parse_minisign_public_key(text);
        if (!key) return Failure{key.failure().code, "更新公钥配置不对：" + key.failure().text};
        keys.push_back(*key);
    }
    if (keys.empty()) return Failure{"no-key", "这个版本没有配置更新公钥"};
    return keys;
}

// The newer release, downloaded and checked (none when this one is the newest). Sets the tray's
// download text once it knows the version.
Result<std::optional<PendingUpdate>> find_and_download(App& app) {
    auto endpoint = choose_update_endpoint(app.update.endpoint, environment("QUILLBEAM_UPDATE_URL"));
    if (!endpoint) return endpoint.failure();
    auto keys = trusted_keys(app);
    if (!keys) return keys.failure();

    HttpsFetch manifest_request;
    manifest_request.url = *endpoint;
    manifest_request.max_bytes = max_manifest_bytes;
    manifest_request.timeout = std::chrono::seconds(60);
    auto manifest_text = app.update.fetch(manifest_request);
    if (!manifest_text) return manifest_text.failure();
    auto manifest = read_update_manifest(*manifest_text, update_target());
    if (!manifest) return manifest.failure();
    UpdateManifest& m = *manifest;
    // An empty optional is a success meaning "nothing newer"; `update_check` tells it apart from a
    // Failure.
    if (!is_newer_version(m.version, app_version)) return std::optional<PendingUpdate>();

    set_update_menu_text(app, "正在下载新版本 " + m.version + "…");
    auto sig = parse_minisign_signature(m.signature);
    if (!sig) return sig.failure();
    // The manifest is not signed; the version the release was signed as is.
    if (auto same = check_signed_version(sig->trusted_comment, m.version); !same.ok()) return same.failure();

    // A key that is not trusted is refused before the download. The package goes to a spool
    // file as it arrives, each piece hashed on the way.
    auto package_check = MinisignCheck::start(*sig, *keys);
    if (!package_check) return package_check.failure();
    auto created = Spool::create();
    if (!created) return Failure{"io", "无法保存下载的更新包", created.failure().detail};
    auto spool = std::make_shared<Spool>(std::move(*created));
    Result<void> spooled;
    HttpsFetch package_request;
    package_request.url = m.url;
    // No timeout is set for the package, so the default of `HttpsFetch` applies, unlike the
    // manifest's 60 seconds. The size limit is 1 GiB (2^30 bytes).
    package_request.max_bytes = max_package_bytes;
    package_request.on_piece = [&](std::string_view piece) {
        package_check->add(piece); // first, while the piece is fresh in the cache
        spooled = spool->append(piece);
        return spooled.ok();
    };
    auto fetched = app.update.fetch(package_request);
    // Tested before the fetch result, so a failed write is reported as the disk error even when
    // the fetch failed too.
    if (!spooled.ok()) return Failure{"io", "无法保存下载的更新包", spooled.failure().detail};
    if (!fetched) return fetched.failure();
    auto bytes = spool->bytes();
    if (!bytes) return Failure{"io", "无法读取下载的更新包", bytes.failure().detail};
    // Nothing becomes a PendingUpdate before this check has passed.
    if (auto checked = package_check->finish(*bytes); !checked.ok()) return checked.failure();
    PendingUpdate pending;
    // `m` refers into `manifest`, so the version is copied before the move two lines down empties
    // it.
    pending.version = m.version;
    pending.package = std::move(spool);
    pending.manifest = std::move(m);
    return std::optional<PendingUpdate>(std::move(pending));
}

// The idle text is put back for automatic checks too, because `find_and_download` may already have
// shown its download text. Only a manual check notifies the user.
void check_failed(App& app, bool manual, const Failure& failure) {
    app.update.checking = false;
    log_update("check failed (" + failure.code + "): " + failure_line(failure));
    if (manual) log_if_failed("更新通知没有显示", app.shell.notify("检查更新没成功", failure.text + "。稍后再试，或到官网下载新版本。"));
    set_update_menu_text(app, idle_text);
}

// Takes back what `install` did before failing: the quitting flag and the stopped sidecar.
// Failures in `install` therefore have to return through here.
void install_failed(App& app, const Failure& failure) {
    log_update("install failed: " + failure_line(failure));
    app.quitting = false;
    // The child process must belong to the window thread, which outlives it.
    app.shell.post_to_ui([&app] { log_if_failed("本机后台进程启动失败", sidecar_start(app)); });
    log_if_failed("更新通知没有显示", app.shell.notify("更新没装上", failure.text + "。可以到官网下载新版本手动安装。"));
    set_update_menu_text(app, idle_text);
}

void install(App& app, PendingUpdate pending) {
    app.quitting = true;
    sidecar_stop(app);
    log_update("installing " + pending.version);
    const auto folder = app.update.folder ? app.update.folder() : program_folder();
    if (!folder) return install_failed(app, Failure{"not-installed", "找不到工作台的程序文件夹"});
    // Mapped when the download was checked: bytes() gives that same view again.
    auto bytes = pending.package->bytes();
    if (!bytes) return install_failed(app, bytes.failure());
    auto installed = install_update(*folder, *bytes, pending.version);
    if (!installed) return install_failed(app, installed.failure());
    const InstalledUpdate& done = *installed;
    // If the installed update restarts by itself, both the start and `finish_update` are skipped.
    // Otherwise `finish_update` waits until the new program has started, since `undo_update` may
    // be needed up to then.
    if (!done.restarts_itself) {
        if (auto started = app.update.start_replacement(done.program); !started.ok()) {
            // The old version goes back, so the program on disk is the one that runs.
            if (auto undone = undo_update(done); !undone.ok())
                log_update("install failed: " + failure_line(undone.failure()));
            return install_failed(app, started.failure());
        }
        finish_update(done);
    }
    app.shell.quit(0);
}

} // namespace

// A build without keys leaves the list empty, which `updates_configured` reads as updates being
// off.
UpdateState::UpdateState() : endpoint(update_endpoint) {
    for (std::string_view key : update_public_keys())
        public_keys.emplace_back(key);
}

bool updates_configured(const App& app) {
    return !app.update.public_keys.empty();
}

MenuItem update_menu_item(const App& app) {
    if (!updates_configured(app)) return {.id = "update", .text = "此版本不自动更新", .enabled = false};
    return {.id = "update", .text = std::string(idle_text)};
}

// A text set before the tray item exists is dropped, not kept for later.
void set_update_menu_text(App& app, std::string_view text) {
    if (!app.update.tray_ready.get()) return;
    app.shell.set_tray_item_text("update", text);
}

// Downloads on the calling thread, so callers run it in the background. An update already waiting
// ends the check before any network use.
void update_check(App& app, bool manual) {
    if (auto version = app.update.pending.with([](auto& p) { return p ? std::optional(p->version) : std::nullopt; })) {
        if (manual)
            log_if_failed("更新通知没有显示",
                          app.shell.notify("新版本已经下载好", "在托盘菜单点“重启并更新到 " + *version + "”"));
        return;
    }
    // Test and set in one step, so of two simultaneous calls just one goes on. The other returns
    // silently, even a manual one.
    if (app.update.checking.exchange(true)) return;
    if (manual) set_update_menu_text(app, "正在检查更新…");

    auto found = find_and_download(app);
    if (!found) return check_failed(app, manual, found.failure());
    std::optional<PendingUpdate>& pending = *found;
    if (!pending) {
        set_update_menu_text(app, idle_text);
        log_update("up to date");
        if (manual)
            log_if_failed("更新通知没有显示", app.shell.notify("已经是最新版本", std::string(product_name) + " " +
                                                                                std::string(app_version)));
        app.update.checking = false;
        return;
    }
    // Copied first, because the next line moves the update away and the texts below still need its
    // version.
    const std::string version = pending->version;
    // Stored before `checking` is cleared: a check starting right after finds the waiting update
    // instead of downloading it again.
    app.update.pending.set(std::move(pending));
    set_update_menu_text(app, "重启并更新到 " + version);
    log_update("downloaded " + version);
    app.update.checking = false;
    // Only the variable's presence counts, not its value; the update is then installed at once,
    // without the notification.
    if (environment("QUILLBEAM_UPDATE_TEST_INSTALL")) {
        update_apply(app);
        return;
    }
    log_if_failed("更新通知没有显示",
                  app.shell.notify(std::string(product_name) + " " + version + " 已下载好",
                                   "在右下角托盘菜单点“重启并更新”，几秒钟就好；正在跑的任务重启后接着跑。"));
}

void update_apply(App& app) {
    if (!updates_configured(app)) return;
    std::optional<PendingUpdate> pending = app.update.pending.take();
    // With nothing downloaded yet, the request becomes a manual check, which reports its result to
    // the user.
    if (!pending) {
        app.shell.run_in_background([&app] { update_check(app, true); });
        return;
    }
    // Unpacking takes a moment and stopping the sidecar waits for it: not on the window thread.
    if (app.shell.on_ui_thread()) {
        app.shell.run_in_background([&app, p = std::move(*pending)]() mutable { install(app, std::move(p)); });
        return;
    }
    // Already off the window thread, as when `update_check` calls this itself, so the install runs
    // right here.
    install(app, std::move(*pending));
}

// Returns as soon as the first timer is set.
void update_loop(App& app) {
    if (!updates_configured(app)) {
        log_update("this build has no update key: no checks");
        return;
    }
    struct Loop {
        static void schedule(App& app, int delay_ms) {
            app.shell.post_to_ui_after(delay_ms, [&app] {
                app.shell.run_in_background([&app] { update_check(app, false); });
                // Set again when the timer fires, not when the check ends: checks start about 20
                // s, then 6 h 20 s after launch. One that overlaps a running check stops at the
                // `checking` flag.
                schedule(app, check_interval_ms);
            });
        }
    };
    Loop::schedule(app, first_check_ms);
}

} // namespace qb

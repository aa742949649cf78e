// Linux desktop integration: the global hot key as an X11 key grab (or, where the program
// cannot grab one, bound by the desktop portal's global shortcuts), the link scheme and start
// at login as freedesktop entries, addresses handed to xdg-open.

#include "desktop_entries.h"
#include "qt_shell.h"
#include "shortcut_portal_x11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qb {

namespace {

// Lock keys change the state bits of a key press; the grab must not depend on them.
constexpr std::uint16_t lock_masks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                        XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

class HotkeyFilter : public QAbstractNativeEventFilter {
  public:
    HotkeyFilter(xcb_keycode_t code, std::uint16_t mods, std::function<void()> pressed)
        : m_code(code), m_mods(mods), m_pressed(std::move(pressed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const std::uint16_t relevant =
            XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        if (key->detail != m_code || (key->state & relevant) != m_mods) return false;
        m_pressed();
        return true;
    }

  private:
    xcb_keycode_t m_code;
    std::uint16_t m_mods;
    std::function<void()> m_pressed;
};

std::filesystem::path xdg_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / fallback;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

std::string program_path() {
    return QCoreApplication::applicationFilePath().toStdString();
}

// How long xdg-open gets to answer. Without a desktop of its own it runs the handler itself
// and waits for it; a handler still running by then has taken the address.
constexpr auto open_answer_time = std::chrono::seconds(3);

// xdg-open's complaint, its last line, without the address (which may carry a token).
std::string opener_error(int output, std::string_view url) {
    char buffer[2048];
    const ssize_t size = ::pread(output, buffer, sizeof buffer, 0);
    std::string text(buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (auto newline = text.rfind('\n'); newline != std::string::npos) text.erase(0, newline + 1);
    if (!url.empty())
        for (std::size_t at; (at = text.find(url)) != std::string::npos;)
            text.replace(at, url.size(), "…");
    return text;
}

} // namespace

Result<void> QtShell::open_external(std::string_view url) {
    std::string address(url);
    // Its error output goes to an unnamed file, not a pipe: the handler it starts inherits
    // it and may write to it long after we stopped reading.
    const int output = ::memfd_create("xdg-open-errors", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 2);
    char program[] = "xdg-open";
    char* argv[] = {program, address.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (output >= 0) ::close(output);
        return shell_failure::not_opened(std::string("xdg-open: ") + std::strerror(spawned));
    }

    const auto deadline = std::chrono::steady_clock::now() + open_answer_time;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            if (output >= 0) ::close(output);
            return shell_failure::not_opened(std::string("xdg-open: ") + std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
            if (output >= 0) ::close(output);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Result<void> opened;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text = output >= 0 ? opener_error(output, url) : std::string();
        if (text.empty())
            text = WIFEXITED(status) ? "xdg-open 失败，退出码 " + std::to_string(WEXITSTATUS(status))
                                     : std::string("xdg-open 异常结束");
        opened = shell_failure::not_opened(std::move(text));
    }
    if (output >= 0) ::close(output);
    return opened;
}

bool QtShell::register_hotkey(std::string_view combo, std::function<void()> pressed) {
    return on_ui([&] {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return false; // not an X11 session: no system-wide key
        // Under XWayland a grab on the root window sees keys only while one of the program's
        // own X windows has the focus: no system-wide key either.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland") return false;
        Display* display = x11->display();
        xcb_connection_t* connection = x11->connection();
        std::uint16_t mods = 0;
        std::string_view rest = combo;
        for (auto [name, mask] : {std::pair<std::string_view, std::uint16_t>{"ctrl+", XCB_MOD_MASK_CONTROL},
                                  {"shift+", XCB_MOD_MASK_SHIFT},
                                  {"alt+", XCB_MOD_MASK_1}}) {
            if (rest.starts_with(name)) {
                mods |= mask;
                rest.remove_prefix(name.size());
            }
        }
        if (rest != "space") return false;
        const xcb_keycode_t code = XKeysymToKeycode(display, XK_space);
        const xcb_window_t root = DefaultRootWindow(display);
        for (std::uint16_t lock : lock_masks) {
            auto cookie = xcb_grab_key_checked(connection, 1, root, mods | lock, code, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                free(error);
                for (std::uint16_t undo : lock_masks)
                    xcb_ungrab_key(connection, code, root, mods | undo);
                xcb_flush(connection);
                return false; // another program holds it
            }
        }
        qApp->installNativeEventFilter(new HotkeyFilter(code, mods, std::move(pressed)));
        return true;
    });
}

void QtShell::bind_system_shortcut(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                                   std::function<void()> pressed) {
    on_ui([&] { (new ShortcutPortal(std::move(shortcut), std::move(changed), std::move(pressed), this))->start(); });
}

void QtShell::register_url_scheme(std::string_view scheme) {
    const auto applications = xdg_folder("XDG_DATA_HOME", ".local/share") / "applications";
    if (!write_file(applications / desktop_file_name,
                    desktop_entry_text(program_path(), "%u", scheme, false)))
        return;
    const auto mimeapps = xdg_folder("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
    std::ostringstream current;
    if (std::ifstream in(mimeapps); in) current << in.rdbuf();
    write_file(mimeapps, mimeapps_with_default(current.str(), "x-scheme-handler/" + std::string(scheme),
                                               desktop_file_name));
}

Result<void> QtShell::set_autostart(bool enabled, std::string_view argument) {
    const auto entry = xdg_folder("XDG_CONFIG_HOME", ".config") / "autostart" / desktop_file_name;
    if (!enabled) {
        std::error_code ec;
        std::filesystem::remove(entry, ec);
        if (ec) return shell_failure::autostart_not_written(ec.message());
        return {};
    }
    if (!write_file(entry, desktop_entry_text(program_path(), argument, "", true)))
        return shell_failure::autostart_not_written();
    return {};
}

} // namespace qb

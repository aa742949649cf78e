// Windows desktop integration: the global hot key with RegisterHotKey, the link scheme and
// start at login in the user's registry, addresses handed to the shell's default handlers.

#include "qt_shell.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace qb {

namespace {

// Connects the program to Windows through Win32 calls and per-user registry keys. For a hot key,
// register_hotkey reserves the combination under a fresh id and installs a filter that runs the
// callback when a WM_HOTKEY message carries that id. The link scheme and the login entry both
// store a command line built from program_path, so they point at the executable's location at the
// time of writing.
class HotkeyFilter : public QAbstractNativeEventFilter {
  public:
    HotkeyFilter(int id, std::function<void()> pressed) : m_id(id), m_pressed(std::move(pressed)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        auto* msg = static_cast<MSG*>(message);
        if (msg->message != WM_HOTKEY || static_cast<int>(msg->wParam) != m_id) return false;
        m_pressed();
        return true;
    }

  private:
    int m_id;
    std::function<void()> m_pressed;
};

QString program_path() {
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

// The system's text for an error code, in the user's language.
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed
    // for placeholders in the message.
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = size ? QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed()
                           : QStringLiteral("错误 %1").arg(code);
    if (text) LocalFree(text);
    return message.toStdString();
}

} // namespace

Result<void> QtShell::open_external(std::string_view url) {
    const std::wstring address =
        QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())).toStdWString();
    // The shell's handlers may be COM objects; this runs on a worker thread of our own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NO_UI keeps Windows from showing its own error box, as the failure is returned instead.
    // NOASYNC makes the call finish its work before returning, since COM may be shut down on this
    // thread right after.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&info);
    // Read the error before CoUninitialize, which could overwrite it.
    const DWORD code = opened ? 0 : GetLastError();
    // Every successful CoInitializeEx, including S_FALSE for a thread already initialised, needs
    // one matching CoUninitialize; a failed one must have none.
    if (SUCCEEDED(com)) CoUninitialize();
    if (opened) return {};
    return shell_failure::not_opened(system_message(code));
}

bool QtShell::register_hotkey(std::string_view combo, std::function<void()> pressed) {
    return on_ui([&] {
        UINT mods = MOD_NOREPEAT;
        std::string_view rest = combo;
        // Prefixes are tried once each in this order: "ctrl+alt+space" leaves "space" and is
        // accepted, but "alt+ctrl+space" leaves "ctrl+space" and is refused.
        for (auto [name, mask] : {std::pair<std::string_view, UINT>{"ctrl+", MOD_CONTROL},
                                  {"shift+", MOD_SHIFT},
                                  {"alt+", MOD_ALT}}) {
            if (rest.starts_with(name)) {
                mods |= mask;
                rest.remove_prefix(name.size());
            }
        }
        if (rest != "space") return false;
        static int next_id = 1;
        const int id = next_id++;
        // With no window given, WM_HOTKEY is posted to the queue of the thread that registers, so
        // this has to run inside on_ui.
        if (!RegisterHotKey(nullptr, id, mods, VK_SPACE)) return false;
        qApp->installNativeEventFilter(new HotkeyFilter(id, std::move(pressed)));
        return true;
    });
}

// Windows has no shortcut service of the desktop: RegisterHotKey is the only way.
void QtShell::bind_system_shortcut(SystemShortcut, std::function<void(SystemShortcutStatus)> changed,
                                   std::function<void()>) {
    changed(SystemShortcutStatus{});
}

void QtShell::register_url_scheme(std::string_view scheme) {
    const QString name = QString::fromUtf8(scheme.data(), static_cast<qsizetype>(scheme.size()));
    QSettings classes("HKEY_CURRENT_USER\\Software\\Classes\\" + name, QSettings::NativeFormat);
    // QSettings uses "." for a registry key's default value.
    classes.setValue(".", "URL:" + name);
    classes.setValue("URL Protocol", "");
    // The quotes keep a program path with spaces in one piece, and Windows puts the opened address
    // in place of %1.
    classes.setValue("shell/open/command/.", "\"" + program_path() + "\" \"%1\"");
}

Result<void> QtShell::set_autostart(bool enabled, std::string_view argument) {
    QSettings run("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                  QSettings::NativeFormat);
    if (enabled)
        run.setValue("cn.fernvale.quillbeam.workbench",
                     "\"" + program_path() + "\" " +
                         QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));
    else
        run.remove("cn.fernvale.quillbeam.workbench");
    // QSettings may delay its writes, so sync() comes first for status() to reflect this change.
    run.sync();
    if (run.status() != QSettings::NoError) return shell_failure::autostart_not_written();
    return {};
}

} // namespace qb

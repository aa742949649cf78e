#pragma once

// The freedesktop desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts on
// the session bus): where a desktop offers them (KDE Plasma and recent GNOME, in a Wayland
// session in particular), the system binds the program's shortcut and tells it of each press.
//
//   Registry.Register  → the program's desktop entry name (ignored where there is no registry)
//   version property   → none: Unavailable (the portal or its interface is missing)
//   CreateSession      → Request.Response with the session's handle
//   BindShortcuts      → Request.Response with the shortcuts as bound (the person may be
//                        asked first: Refused when they say no)
//   Activated          → pressed; ShortcutsChanged → Bound with the new key; the session's
//                        Closed → Ended
//
// Lives on the window thread; every report comes there.

#include "shell.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace qb {

class ShortcutPortal : public QObject {
    Q_OBJECT
  public:
    ShortcutPortal(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                   std::function<void()> pressed, QObject* parent = nullptr);

    // Asks the portal; the answers come to `changed`.
    void start();

    // "alt+space" as the portal's shortcut format writes it: "ALT+space".
    static QString portal_trigger(std::string_view combo);

  private slots:
    void on_response(uint code, const QVariantMap& results);
    void on_activated(const QDBusMessage& message);
    void on_shortcuts_changed(const QDBusMessage& message);
    void on_session_closed(const QDBusMessage& message);

  private:
    enum class Step { None, CreatingSession, Binding };
    void report(SystemShortcutStatus::Stage stage, std::string trigger = {}, std::string detail = {});
    // Calls `method` of the portal with a fresh request handle; its Response comes to
    // on_response for `step`.
    void request(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options);
    void listen_to_request(const QString& path);
    void session_created(const QVariantMap& results);
    void shortcuts_bound(const QVariantMap& results);
    // Our shortcut's key in a list of bound shortcuts (a(sa{sv})); none when it is not there.
    std::optional<std::string> trigger_in(const QVariant& shortcuts) const;

    SystemShortcut m_shortcut;
    std::function<void(SystemShortcutStatus)> m_changed;
    std::function<void()> m_pressed;
    QDBusConnection m_bus;
    Step m_step = Step::None;
    QString m_request_path; // the Request whose Response is awaited
    QString m_session;      // the session's object path, once created
    bool m_ended = false;
};

} // namespace qb

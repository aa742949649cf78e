/*
 * Binds one global shortcut over D-Bus as a chain of asynchronous steps, each started from the
 * answer to the one before. start() checks the interface, request() sends a portal method, and
 * on_response() uses m_step to hand the results to session_created(), which sends the next
 * request, or to shortcuts_bound(), which ends the chain. m_step and m_request_path hold one value
 * each, so requests must follow one another and never overlap. Outcomes go through report(), which
 * falls silent after a final stage; presses and key changes are ignored from then on too.
 */
#include "shortcut_portal_x11.h"

#include "desktop_entries.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <utility>

namespace qb::portal {

// One shortcut as the portal takes and gives them: (sa{sv}).
struct Shortcut {
    QString id;
    // Carries description and preferred_trigger on the way out, and trigger_description on the way
    // back.
    QVariantMap properties;
};

// The structure calls make the two fields one (sa{sv}) value instead of two loose ones. The field
// order must stay the same as in operator>>.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace qb::portal

// Has to stand at global scope and before the first use of the type in a QVariant or qdbus_cast
// below.
Q_DECLARE_METATYPE(qb::portal::Shortcut)

namespace qb {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktop_object = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcuts_interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString request_interface = QStringLiteral("org.freedesktop.portal.Request");
const QString session_interface = QStringLiteral("org.freedesktop.portal.Session");

using Shortcuts = QList<portal::Shortcut>;

// A value of a message's arguments or of a{sv}, which may still be marshalled.
template <class T> T unmarshalled(const QVariant& value) {
    // qdbus_cast reads the marshalled form through operator>> above. An invalid value falls to the
    // line below and gives an empty T, so a missing "shortcuts" entry reads as an empty list.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

// Brings a session handle to plain text whether it comes as a string or as an object path, so the
// handle from the results and the one in a signal can be compared.
QString path_or_text(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The counter keeps tokens apart within the process, the random number between processes. The
// token becomes an element of an object path, where D-Bus allows only letters, digits and
// underscores: "quillbeam2_77".
QString next_token() {
    static int counter = 0;
    return QStringLiteral("quillbeam%1_%2").arg(++counter).arg(QRandomGenerator::global()->generate());
}

// Why a request ended without success, as the portal's response codes mean.
std::string response_text(uint code) {
    return (code == 1 ? "被取消了，响应码 " : "被拒绝了，响应码 ") + std::to_string(code);
}

} // namespace

ShortcutPortal::ShortcutPortal(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                               std::function<void()> pressed, QObject* parent)
    : QObject(parent), m_shortcut(std::move(shortcut)), m_changed(std::move(changed)),
      m_pressed(std::move(pressed)), m_bus(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<portal::Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
}

QString ShortcutPortal::portal_trigger(std::string_view combo) {
    // Modifiers in capitals, then the key's keysym name.
    QStringList parts = QString::fromUtf8(combo.data(), static_cast<qsizetype>(combo.size())).split('+');
    // Stops before the last part, which is the key: "ctrl+shift+space" becomes "CTRL+SHIFT+space",
    // and a lone "space" stays as it is.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        parts[i] = parts[i].toUpper();
    return parts.join('+');
}

void ShortcutPortal::report(SystemShortcutStatus::Stage stage, std::string trigger, std::string detail) {
    if (m_ended) return;
    // Set before the callback runs, so a report made from inside it is already dropped. Asking and
    // Bound leave it false, which lets Bound be reported again when the key changes.
    m_ended = stage == SystemShortcutStatus::Stage::Unavailable ||
              stage == SystemShortcutStatus::Stage::Refused || stage == SystemShortcutStatus::Stage::Ended;
    m_changed(SystemShortcutStatus{stage, std::move(trigger), std::move(detail)});
}

void ShortcutPortal::start() {
    if (!m_bus.isConnected()) {
        report(SystemShortcutStatus::Stage::Unavailable, {}, "没有会话总线");
        return;
    }
    // A program outside a sandbox is named to the portal by its desktop entry's name, before
    // any other call of its connection; a portal without this registry finds it by itself.
    QString app_id =
        QString::fromUtf8(desktop_file_name.data(), static_cast<qsizetype>(desktop_file_name.size()));
    // Cuts eight characters without looking at them, so desktop_file_name must end in ".desktop".
    app_id.chop(static_cast<int>(std::string_view(".desktop").size()));
    QDBusMessage named = QDBusMessage::createMethodCall(
        service, desktop_object, QStringLiteral("org.freedesktop.host.portal.Registry"),
        QStringLiteral("Register"));
    named << app_id << QVariantMap();
    // The reply is not awaited: an error here changes nothing. Messages of one connection keep
    // their order, so this one still goes out ahead of the Get below.
    m_bus.asyncCall(named);
    // The interface's version says whether the portal offers global shortcuts at all (a
    // portal without them has no such property). Asking starts a portal that is not running.
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, desktop_object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcuts_interface << QStringLiteral("version");
    // Owned by this object, so destroying the portal also drops the pending answer and its
    // handler.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError() || !reply.value().variant().isValid()) {
            report(SystemShortcutStatus::Stage::Unavailable, {},
                   reply.isError() ? reply.error().message().toStdString() : "门户没有全局快捷键");
            return;
        }
        report(SystemShortcutStatus::Stage::Asking);
        // This token names the session; request() adds a second, different one that names the
        // request.
        request(Step::CreatingSession, QStringLiteral("CreateSession"), {},
                {{QStringLiteral("session_handle_token"), next_token()}});
    });
}

void ShortcutPortal::listen_to_request(const QString& path) {
    // The old subscription goes first, with the same arguments it was made with, so one path at
    // most is listened to. An empty path only stops listening.
    if (!m_request_path.isEmpty())
        m_bus.disconnect(service, m_request_path, request_interface, QStringLiteral("Response"), this,
                         SLOT(on_response(uint, QVariantMap)));
    m_request_path = path;
    if (!path.isEmpty())
        m_bus.connect(service, path, request_interface, QStringLiteral("Response"), this,
                      SLOT(on_response(uint, QVariantMap)));
}

void ShortcutPortal::request(Step step, const QString& method, QList<QVariant> arguments,
                             QVariantMap options) {
    m_step = step;
    // The Request's path follows from the caller's name and the token: listened to before the
    // call, so a Response sent before the call's reply is not missed.
    const QString token = next_token();
    options.insert(QStringLiteral("handle_token"), token);
    // Unique name ":1.42" becomes "1_42", giving ".../request/1_42/quillbeam2_77".
    QString sender = m_bus.baseService().mid(1);
    sender.replace('.', '_');
    listen_to_request(desktop_object + QStringLiteral("/request/") + sender + '/' + token);

    QDBusMessage call = QDBusMessage::createMethodCall(service, desktop_object, shortcuts_interface, method);
    // The options are the last argument of both portal methods used here, after the method's own.
    arguments.append(QVariant(options));
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            listen_to_request({});
            report(SystemShortcutStatus::Stage::Refused, {},
                   method.toStdString() + ": " + reply.error().message().toStdString());
            return;
        }
        // An older portal names a Request of its own choosing.
        if (reply.value().path() != m_request_path) listen_to_request(reply.value().path());
    });
}

void ShortcutPortal::on_response(uint code, const QVariantMap& results) {
    // Must come before the dispatch below: session_created() starts the next request, and clearing
    // the path afterwards would silence that one.
    listen_to_request({});
    // The local copy matters: session_created() sets m_step to Binding, and a test of the member
    // after it would pass CreateSession's results to shortcuts_bound().
    const Step step = std::exchange(m_step, Step::None);
    if (code != 0) {
        // Only a failed binding leaves a session behind to close; when CreateSession fails,
        // m_session is still empty.
        if (step == Step::Binding)
            m_bus.asyncCall(QDBusMessage::createMethodCall(service, m_session, session_interface,
                                                           QStringLiteral("Close")));
        report(SystemShortcutStatus::Stage::Refused, {}, response_text(code));
        return;
    }
    if (step == Step::CreatingSession) session_created(results);
    if (step == Step::Binding) shortcuts_bound(results);
}

void ShortcutPortal::session_created(const QVariantMap& results) {
    m_session = path_or_text(results.value(QStringLiteral("session_handle")));
    if (m_session.isEmpty()) {
        report(SystemShortcutStatus::Stage::Refused, {}, "门户没有给出会话");
        return;
    }
    // Subscribed before BindShortcuts is sent, so signals that closely follow the binding are not
    // missed. Closed comes from the session's own object; the other two come from the shared
    // desktop object, so their handlers compare the session.
    m_bus.connect(service, m_session, session_interface, QStringLiteral("Closed"), this,
                  SLOT(on_session_closed(QDBusMessage)));
    m_bus.connect(service, desktop_object, shortcuts_interface, QStringLiteral("Activated"), this,
                  SLOT(on_activated(QDBusMessage)));
    m_bus.connect(service, desktop_object, shortcuts_interface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(on_shortcuts_changed(QDBusMessage)));
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QString::fromStdString(m_shortcut.description));
    // Only a wish: the key actually bound is read back by trigger_in().
    properties.insert(QStringLiteral("preferred_trigger"), portal_trigger(m_shortcut.preferred));
    const Shortcuts shortcuts{portal::Shortcut{QString::fromStdString(m_shortcut.id), properties}};
    request(Step::Binding, QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {});
}

// Tells two cases apart: our id listed without a trigger_description gives an empty string, which
// still counts as bound, while an absent id gives nullopt.
std::optional<std::string> ShortcutPortal::trigger_in(const QVariant& shortcuts) const {
    for (const portal::Shortcut& shortcut : unmarshalled<Shortcuts>(shortcuts))
        if (shortcut.id.toStdString() == m_shortcut.id)
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
    return std::nullopt;
}

void ShortcutPortal::shortcuts_bound(const QVariantMap& results) {
    // A response code of 0 is not enough; the returned list must also contain our id.
    if (auto trigger = trigger_in(results.value(QStringLiteral("shortcuts"))))
        report(SystemShortcutStatus::Stage::Bound, std::move(*trigger));
    else
        report(SystemShortcutStatus::Stage::Refused, {}, "门户没有登记这个快捷键");
}

void ShortcutPortal::on_activated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The size is tested before the arguments are indexed. Activations of other sessions or ids,
    // and those after a final stage, end here.
    if (m_ended || arguments.size() < 2 || path_or_text(arguments[0]) != m_session ||
        arguments[1].toString().toStdString() != m_shortcut.id)
        return;
    // A Wayland compositor raises a window only with a token from the event that asked for it.
    if (arguments.size() >= 4) {
        const QString token =
            unmarshalled<QVariantMap>(arguments[3]).value(QStringLiteral("activation_token")).toString();
        if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    // Called after the token is in the environment, so code run from here finds it there.
    m_pressed();
}

void ShortcutPortal::on_shortcuts_changed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (m_ended || arguments.size() < 2 || path_or_text(arguments[0]) != m_session) return;
    // A list without our id reports nothing, and the last reported state stands.
    if (auto trigger = trigger_in(arguments[1]))
        report(SystemShortcutStatus::Stage::Bound, std::move(*trigger));
}

// Needs no session check, because the subscription is to m_session's own path.
void ShortcutPortal::on_session_closed(const QDBusMessage&) {
    report(SystemShortcutStatus::Stage::Ended, {}, "门户关闭了会话");
}

} // namespace qb

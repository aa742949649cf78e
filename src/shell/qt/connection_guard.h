#pragma once

// The web views' connections go through this small SOCKS5 server on 127.0.0.1 (the engine is
// told so at start). The engine hands it host names unresolved; it resolves each itself, refuses
// one that leads only to this computer (unless it is the connected site), and connects to exactly
// the address it checked, so a name that answers differently a moment later gains nothing. It
// runs on a thread of its own, so the window's thread never waits on a lookup or a socket.

#include <QNetworkProxy>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;
class QWebEngineLoadingInfo;

namespace qb {

class GuardServer;

struct ConnectionGuardOptions {
    // QTWEBENGINE_CHROMIUM_FLAGS: the engine's own "--host-resolver-rules" MAP rules count.
    std::string engine_flags;
    // The user's proxy for outgoing connections (NoProxy for none), and the hosts it skips.
    QNetworkProxy upstream = QNetworkProxy(QNetworkProxy::NoProxy);
    std::string no_proxy;
};

class ConnectionGuard {
  public:
    explicit ConnectionGuard(ConnectionGuardOptions options);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // The port it listens on; 0 when it could not listen.
    quint16 port() const { return m_port; }
    // The connected site's origin ("http://127.0.0.1:8080"), whose host and port are let
    // through even on this computer; any thread.
    void set_site_origin(std::optional<std::string> origin);
    // The user's proxy wants a sign-in the guard cannot give: `handler` hears it (on the guard's
    // thread) once until set_proxy_login, with the proxy's "host:port" and whether the name
    // and password given last were refused.
    void set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler);
    // The name and password for the user's proxy, for the connections from now on; any thread.
    void set_proxy_login(QString user, QString password);
    // Whether a connection to `host` was refused lately as leading to this computer; any thread.
    bool refused_lately(const std::string& host) const;

    // The guard the program runs, if any (for the web views' failed loads).
    static ConnectionGuard* running();

  private:
    QThread* m_thread = nullptr;
    GuardServer* m_server = nullptr;
    quint16 m_port = 0;
};

// The user's proxy for https pages as the system states it (desktop settings or the
// *_proxy variables), NoProxy when none; and the no_proxy list.
QNetworkProxy system_upstream_proxy();

// Whether a page's load failed because the guard refused its host as this computer.
bool refused_by_connection_guard(const QWebEngineLoadingInfo& info);

} // namespace qb

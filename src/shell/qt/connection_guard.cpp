#include "connection_guard.h"

#include "connection_rules.h"
#include "log.h"
#include "qt_shell.h"
#include "resolve.h"

#include <QAuthenticator>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

namespace qb {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held per direction before the guard stops reading from the sender: the kernel's
// buffers then push back on the sender as a direct connection would.
constexpr qint64 buffered_per_direction = 1 << 20;
constexpr qint64 chunk = 256 * 1024;
// A refusal explains a failed page load for this long.
constexpr auto refusal_kept = std::chrono::seconds(30);
// This computer's addresses are listed again after this long (a VPN comes up, say).
constexpr auto own_addresses_kept = std::chrono::seconds(5);

// SOCKS5 (RFC 1928) replies.
constexpr char reply_succeeded = 0x00;
constexpr char reply_host_unreachable = 0x04; // the engine reports it without taking the proxy as broken
constexpr char reply_command_not_supported = 0x07;

std::atomic<ConnectionGuard*> running_guard{nullptr};

} // namespace

// Shared between the guard's thread and the others.
struct GuardState {
    ConnectionGuardOptions options;
    mutable QMutex mutex;
    std::optional<std::string> site_origin;
    std::map<std::string, Clock::time_point> refused;
    std::vector<std::string> own_addresses;
    Clock::time_point own_listed{};
    // The user's proxy asked for a sign-in: the name and password the person gave (none yet),
    // who is told when the proxy wants one, and whether that has been said since the last answer.
    std::optional<std::pair<QString, QString>> proxy_login;
    std::function<void(std::string proxy, bool refused)> on_proxy_sign_in;
    bool proxy_sign_in_told = false;

    std::optional<std::pair<QString, QString>> login() const {
        QMutexLocker lock(&mutex);
        return proxy_login;
    }
    // Once per answer: every connection of a page fails alike.
    void tell_proxy_sign_in() {
        std::function<void(std::string, bool)> tell;
        bool refused = false;
        {
            QMutexLocker lock(&mutex);
            if (proxy_sign_in_told || !on_proxy_sign_in) return;
            proxy_sign_in_told = true;
            tell = on_proxy_sign_in;
            refused = proxy_login.has_value();
        }
        tell(options.upstream.hostName().toStdString() + ":" + std::to_string(options.upstream.port()), refused);
    }

    std::optional<std::string> site() const {
        QMutexLocker lock(&mutex);
        return site_origin;
    }
    std::vector<std::string> own() {
        QMutexLocker lock(&mutex);
        if (own_addresses.empty() || Clock::now() - own_listed > own_addresses_kept) {
            own_addresses.clear();
            for (const QHostAddress& address : QNetworkInterface::allAddresses())
                own_addresses.push_back(address.toString().toStdString());
            own_listed = Clock::now();
        }
        return own_addresses;
    }
    void note_refused(const std::string& host) {
        QMutexLocker lock(&mutex);
        const auto now = Clock::now();
        std::erase_if(refused, [&](const auto& entry) { return now - entry.second > refusal_kept; });
        if (refused.size() < 256) refused[host] = now;
    }
};

class GuardServer : public QTcpServer {
  public:
    explicit GuardServer(std::shared_ptr<GuardState> state) : m_state(std::move(state)) {}
    std::shared_ptr<GuardState> state() const { return m_state; }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    std::shared_ptr<GuardState> m_state;
};

namespace {

// One connection of the engine: the SOCKS5 greeting and request, the check, then bytes both ways.
class GuardConnection : public QObject {
  public:
    GuardConnection(std::shared_ptr<GuardState> state, qintptr descriptor, QObject* parent)
        : QObject(parent), m_state(std::move(state)) {
        m_client.setParent(this);
        m_remote.setParent(this);
        m_client.setSocketDescriptor(descriptor);
        m_client.setReadBufferSize(buffered_per_direction);
        m_remote.setReadBufferSize(buffered_per_direction);
        m_client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&m_client, &QTcpSocket::readyRead, this, &GuardConnection::client_readable);
        connect(&m_client, &QTcpSocket::disconnected, this, &GuardConnection::client_gone);
        connect(&m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_remote, m_client); });
        connect(&m_remote, &QTcpSocket::readyRead, this, [this] { pump(m_remote, m_client); });
        connect(&m_remote, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_remote); });
        connect(&m_remote, &QTcpSocket::connected, this, &GuardConnection::remote_connected);
        connect(&m_remote, &QTcpSocket::errorOccurred, this, &GuardConnection::remote_failed);
        connect(&m_remote, &QTcpSocket::disconnected, this, [this] { pump(m_remote, m_client); });
        connect(&m_remote, &QTcpSocket::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy&, QAuthenticator* auth) {
                    // Credentials written in the proxy's address are given to the socket with the
                    // proxy; else the ones the person gave, tried once per connection. Without
                    // them the connection fails and the person is asked (tell_proxy_sign_in).
                    const auto login = m_state->login();
                    if (login && !std::exchange(m_login_tried, true)) {
                        auth->setUser(login->first);
                        auth->setPassword(login->second);
                        return;
                    }
                    m_proxy_sign_in = true;
                });
    }

  private:
    enum class Stage { Greeting, Request, Checking, Connecting, Relaying, Closing };

    void client_readable() {
        if (m_stage == Stage::Relaying) return pump(m_client, m_remote);
        if (m_stage != Stage::Greeting && m_stage != Stage::Request) return;
        m_in += m_client.readAll();
        if (m_stage == Stage::Greeting) {
            if (m_in.size() < 2) return;
            const int methods = static_cast<unsigned char>(m_in[1]);
            if (m_in.size() < 2 + methods) return;
            const bool no_auth = m_in[0] == 5 && m_in.mid(2, methods).contains('\0');
            m_in.remove(0, 2 + methods);
            m_client.write(no_auth ? QByteArray("\x05\x00", 2) : QByteArray("\x05\xff", 2));
            if (!no_auth) return close_client();
            m_stage = Stage::Request;
        }
        if (m_in.size() < 5) return;
        const auto type = static_cast<unsigned char>(m_in[3]);
        const int address_size = type == 1   ? 4
                                 : type == 4 ? 16
                                 : type == 3 ? 1 + static_cast<unsigned char>(m_in[4])
                                             : -1;
        if (m_in[0] != 5 || address_size < 0) return refuse(reply_command_not_supported);
        if (m_in.size() < 4 + address_size + 2) return;
        if (m_in[1] != 1) return refuse(reply_command_not_supported); // CONNECT only
        const auto* bytes = reinterpret_cast<const quint8*>(m_in.constData());
        if (type == 1) {
            m_host = QHostAddress(qFromBigEndian<quint32>(bytes + 4)).toString().toStdString();
        } else if (type == 4) {
            m_host = QHostAddress(bytes + 4).toString().toStdString();
        } else {
            m_host = std::string(m_in.constData() + 5, address_size - 1);
            if (m_host.find('\0') != std::string::npos) return refuse(reply_host_unreachable);
        }
        m_port = qFromBigEndian<quint16>(bytes + 4 + address_size);
        m_in.remove(0, 4 + address_size + 2); // bytes sent ahead of the reply go out once connected
        m_stage = Stage::Checking;
        check();
    }

    void check() {
        ConnectionFacts facts;
        facts.host = m_host;
        facts.port = m_port;
        facts.site_origin = m_state->site();
        // A developer's own rule for the engine's resolver (the tests' *.test names) is where
        // the name lives: whoever can set engine switches can set any proxy as well.
        if (auto mapped = resolver_rule_address(m_state->options.engine_flags, m_host)) {
            facts.addresses.push_back(*mapped);
            facts.mapped_by_rule = true;
            return decide(std::move(facts), false);
        }
        if (!QHostAddress(QString::fromStdString(m_host)).isNull()) {
            facts.addresses.push_back(m_host);
            return decide(std::move(facts), false);
        }
        // The system's resolver (the hosts file included) can wait on the network: elsewhere.
        QPointer<GuardConnection> self(this);
        QThreadPool::globalInstance()->start([self, facts = std::move(facts)]() mutable {
            std::vector<std::string> names{facts.host};
            if (facts.host.size() > 1 && facts.host.ends_with('.'))
                names.push_back(facts.host.substr(0, facts.host.size() - 1));
            for (const std::string& name : names)
                if (auto found = resolve_host(name))
                    for (std::string& address : *found)
                        if (std::find(facts.addresses.begin(), facts.addresses.end(), address) ==
                            facts.addresses.end())
                            facts.addresses.push_back(std::move(address));
            QMetaObject::invokeMethod(
                self.data(),
                [self, facts = std::move(facts)]() mutable {
                    if (self) self->decide(std::move(facts), true);
                },
                Qt::QueuedConnection);
        });
    }

    void decide(ConnectionFacts facts, bool resolved) {
        if (m_stage != Stage::Checking) return;
        facts.own_addresses = m_state->own();
        const ConnectionDecision decision = decide_connection(facts);
        const ConnectionGuardOptions& options = m_state->options;
        const bool upstream = options.upstream.type() != QNetworkProxy::NoProxy && !decision.local &&
                              !bypasses_proxy(options.no_proxy, m_host);
        if (decision.verdict == ConnectionVerdict::RefuseLocal) {
            m_state->note_refused(m_host);
            return refuse(reply_host_unreachable);
        }
        // A name this computer cannot resolve may still be known to the user's proxy.
        if (decision.verdict == ConnectionVerdict::RefuseUnknown && !(upstream && resolved))
            return refuse(reply_host_unreachable);
        m_stage = Stage::Connecting;
        if (upstream) {
            // By name, so the proxy's own rules for domains still apply.
            m_remote.setProxy(options.upstream);
            m_remote.connectToHost(QString::fromStdString(m_host), m_port);
            return;
        }
        m_remote.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        m_candidates = decision.connect_to;
        connect_next();
    }

    void connect_next() {
        if (m_candidates.empty()) return refuse(reply_host_unreachable);
        const QHostAddress address(QString::fromStdString(m_candidates.front()));
        m_candidates.erase(m_candidates.begin());
        m_remote.connectToHost(address, m_port);
    }

    void remote_connected() {
        m_remote.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_stage = Stage::Relaying;
        // The bound address is of no use to the engine; zeros, as many proxies send.
        m_client.write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        if (!m_in.isEmpty()) m_remote.write(std::exchange(m_in, {}));
        pump(m_client, m_remote);
        pump(m_remote, m_client);
    }

    void remote_failed(QAbstractSocket::SocketError error) {
        if (m_stage == Stage::Connecting) {
            if (error == QAbstractSocket::ProxyAuthenticationRequiredError || m_proxy_sign_in) {
                log_workbench("上游代理要求登录，这次连接没有建立：" + m_host);
                m_state->tell_proxy_sign_in();
                return refuse(reply_host_unreachable);
            }
            if (m_remote.proxy().type() == QNetworkProxy::NoProxy && !m_candidates.empty()) {
                m_remote.abort();
                return connect_next();
            }
            return refuse(reply_host_unreachable);
        }
        if (error != QAbstractSocket::RemoteHostClosedError) pump(m_remote, m_client);
    }

    // Moves what `from` has to `to` while `to` holds less than its share; whatever stays waits
    // for `to` to write (bytesWritten) or for `from` to bring more (readyRead).
    void pump(QTcpSocket& from, QTcpSocket& to) {
        if (m_stage != Stage::Relaying && m_stage != Stage::Closing) return;
        if (to.state() != QAbstractSocket::ConnectedState) {
            // Nobody left to read it; `from` is closed by the other direction's pump.
            from.readAll();
        }
        while (from.bytesAvailable() > 0 && to.bytesToWrite() < buffered_per_direction &&
               to.state() == QAbstractSocket::ConnectedState) {
            const QByteArray data = from.read(std::min(chunk, buffered_per_direction - to.bytesToWrite()));
            if (data.isEmpty()) break;
            to.write(data);
        }
        // One side has closed and all it sent is passed on: the other closes after its writes.
        if (from.state() != QAbstractSocket::ConnectedState && from.bytesAvailable() == 0) {
            m_stage = Stage::Closing;
            if (to.state() == QAbstractSocket::ConnectedState) to.disconnectFromHost();
        }
        finish_if_done();
    }

    void client_gone() {
        if (m_stage == Stage::Relaying || m_stage == Stage::Closing) return pump(m_client, m_remote);
        m_stage = Stage::Closing;
        m_remote.abort();
        finish_if_done();
    }

    void refuse(char reply) {
        if (m_stage == Stage::Closing) return;
        m_stage = Stage::Closing;
        m_remote.abort();
        char message[10] = {5, reply, 0, 1, 0, 0, 0, 0, 0, 0};
        m_client.write(message, sizeof message);
        close_client();
    }

    void close_client() {
        m_stage = Stage::Closing;
        m_client.disconnectFromHost();
        finish_if_done();
    }

    void finish_if_done() {
        if (m_stage == Stage::Closing && m_client.state() == QAbstractSocket::UnconnectedState &&
            m_remote.state() == QAbstractSocket::UnconnectedState && !m_done) {
            m_done = true;
            deleteLater();
        }
    }

    std::shared_ptr<GuardState> m_state;
    QTcpSocket m_client;
    QTcpSocket m_remote;
    Stage m_stage = Stage::Greeting;
    QByteArray m_in;
    std::string m_host;
    quint16 m_port = 0;
    std::vector<std::string> m_candidates;
    bool m_proxy_sign_in = false;
    bool m_login_tried = false;
    bool m_done = false;
};

} // namespace

void GuardServer::incomingConnection(qintptr descriptor) {
    auto* connection = new GuardConnection(m_state, descriptor, this);
    Q_UNUSED(connection);
}

ConnectionGuard::ConnectionGuard(ConnectionGuardOptions options) {
    auto state = std::make_shared<GuardState>();
    state->options = std::move(options);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("connection guard"));
    m_server = new GuardServer(state);
    m_server->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            // Connections come from the engine's network process only; the guard does not
            // answer other machines.
            if (m_server->listen(QHostAddress::LocalHost, 0)) m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (m_port) running_guard = this;
}

ConnectionGuard::~ConnectionGuard() {
    ConnectionGuard* self = this;
    running_guard.compare_exchange_strong(self, nullptr);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

ConnectionGuard* ConnectionGuard::running() {
    return running_guard.load();
}

void ConnectionGuard::set_site_origin(std::optional<std::string> origin) {
    const auto state = m_server->state();
    QMutexLocker lock(&state->mutex);
    state->site_origin = std::move(origin);
}

void ConnectionGuard::set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler) {
    const auto state = m_server->state();
    QMutexLocker lock(&state->mutex);
    state->on_proxy_sign_in = std::move(handler);
}

void ConnectionGuard::set_proxy_login(QString user, QString password) {
    const auto state = m_server->state();
    QMutexLocker lock(&state->mutex);
    state->proxy_login = std::pair{std::move(user), std::move(password)};
    state->proxy_sign_in_told = false;
}

bool ConnectionGuard::refused_lately(const std::string& host) const {
    const auto state = m_server->state();
    QMutexLocker lock(&state->mutex);
    auto it = state->refused.find(host);
    return it != state->refused.end() && Clock::now() - it->second <= refusal_kept;
}

QNetworkProxy system_upstream_proxy() {
    // Qt asks the desktop's settings and the *_proxy variables (libproxy where Qt uses it).
    const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(QStringLiteral("https://example.com/"))));
    for (const QNetworkProxy& proxy : found)
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// ---- the shell's side -----------------------------------------------------------------------

void QtShell::set_connection_site(std::optional<std::string> origin) {
    if (ConnectionGuard* guard = ConnectionGuard::running()) guard->set_site_origin(std::move(origin));
}

void QtShell::set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler) {
    if (ConnectionGuard* guard = ConnectionGuard::running()) guard->set_proxy_sign_in_handler(std::move(handler));
}

void QtShell::set_proxy_login(std::string user, std::string password) {
    if (ConnectionGuard* guard = ConnectionGuard::running())
        guard->set_proxy_login(QString::fromStdString(user), QString::fromStdString(password));
}

bool refused_by_connection_guard(const QWebEngineLoadingInfo& info) {
    // The engine's ERR_SOCKS_CONNECTION_HOST_UNREACHABLE, which the guard answers for a refusal
    // (and for a name that leads nowhere, which the remembered refusals tell apart).
    constexpr int host_unreachable = 120;
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
        std::abs(info.errorCode()) != host_unreachable)
        return false;
    ConnectionGuard* guard = ConnectionGuard::running();
    return guard && guard->refused_lately(info.url().host(QUrl::FullyEncoded).toStdString());
}

} // namespace qb

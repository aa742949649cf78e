#include "single_instance.h"

#include "log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace qb {

namespace {

constexpr int connect_ms = 500;
// The running workbench answers from its window thread, which may still be busy starting.
constexpr int answer_ms = 8000;
// A connection that sends no whole line in this time is dropped.
constexpr int line_ms = 10000;
// Launches held while the running workbench is still starting.
constexpr std::size_t max_waiting = 32;

const QByteArray accepted = "OK\n";
const QByteArray refused = "ERR\n";

} // namespace

QString SingleInstance::default_socket_name() {
#ifdef _WIN32
    return QStringLiteral("cn.fernvale.quillbeam.workbench-") + qEnvironmentVariable("USERNAME");
#else
    // $XDG_RUNTIME_DIR when it is this user's and private; otherwise Qt makes and checks a
    // folder of this user's alone (mode 0700) in the temporary folder. Empty when neither is
    // safe to use.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QStringLiteral("cn.fernvale.quillbeam.workbench.sock"));
#endif
}

SingleInstance::SingleInstance(QString socket_name) : m_name(std::move(socket_name)), m_shown_name(m_name) {
#ifndef _WIN32
    // A local socket's path has room for 107 bytes, and a runtime folder can be deeper than
    // that. Then the socket is reached through this process's own handle on its folder: the
    // system follows "/proc/self/fd/N" to the folder itself.
    constexpr auto room = sizeof(sockaddr_un::sun_path) - 1;
    if (static_cast<std::size_t>(QFile::encodeName(m_name).size()) > room) {
        const QFileInfo socket(m_name);
        m_folder = ::open(QFile::encodeName(socket.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder >= 0)
            m_name = QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder).arg(socket.fileName());
    }
#endif
}

SingleInstance::~SingleInstance() {
    m_server.close(); // removes the socket, through the folder's handle when there is one
#ifndef _WIN32
    if (m_folder >= 0) ::close(m_folder);
#endif
}

SingleInstance::Outcome SingleInstance::forward_to_running(const QStringList& arguments) {
    if (m_name.isEmpty()) {
        m_error = QStringLiteral("没有可用的运行目录");
        return Outcome::Listening; // nothing to forward to or to listen on: run alone
    }
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connect_ms)) {
        const auto error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
            // Someone holds the name but does not answer: a second workbench must not take it over.
            m_error = socket.errorString();
            return Outcome::Failed;
        }
        // Nobody listens: a socket left by a crashed workbench is removed before listening.
        listen();
        return Outcome::Listening;
    }

    QJsonArray list;
    for (const QString& arg : arguments)
        list.append(arg);
    const QByteArray line = QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
    if (static_cast<std::size_t>(line.size()) > max_line) {
        m_error = QStringLiteral("启动参数太长");
        return Outcome::Failed;
    }
    socket.write(line);
    const QDeadlineTimer deadline(answer_ms);
    const auto failed = [&] {
        m_error = socket.state() == QLocalSocket::ConnectedState ? QStringLiteral("运行中的工作台没有回应")
                                                                 : QStringLiteral("运行中的工作台断开了连接");
        return Outcome::Failed;
    };
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return failed();
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return failed();
    if (socket.readLine() != accepted) {
        m_error = QStringLiteral("运行中的工作台拒收了启动参数");
        return Outcome::Failed;
    }
    return Outcome::Forwarded;
}

void SingleInstance::listen() {
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_name)) {
        m_error = m_server.errorString() + QStringLiteral("（") + m_shown_name + QStringLiteral("）");
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            on_connection(socket);
    });
}

void SingleInstance::on_connection(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(line_ms, socket, [socket] { socket->abort(); });
    // Read in small steps into a buffer of our own, so a line without an end holds at most
    // `max_line` bytes before the connection goes.
    socket->setReadBufferSize(64 * 1024);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0) {
            if (static_cast<std::size_t>(buffer->size()) > max_line) {
                log_workbench("第二次启动送来的参数超过 1 MiB，连接已断开");
                buffer->clear();
                socket->abort();
            }
            return;
        }
        const QByteArray line = buffer->left(end);
        buffer->clear();
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr); // one launch per connection
        const QJsonDocument document = QJsonDocument::fromJson(line);
        socket->write(document.isArray() ? accepted : refused);
        socket->disconnectFromServer(); // after the answer is written
        if (document.isArray()) deliver(document.array());
    });
}

void SingleInstance::deliver(const QJsonArray& list) {
    std::vector<std::string> args;
    for (const auto& value : list)
        args.push_back(value.toString().toStdString());
    if (m_handler) {
        m_handler(args);
        return;
    }
    if (m_waiting.size() == max_waiting) m_waiting.erase(m_waiting.begin());
    m_waiting.push_back(std::move(args));
}

void SingleInstance::on_second_launch(std::function<void(const std::vector<std::string>&)> handler) {
    m_handler = std::move(handler);
    for (const auto& args : std::exchange(m_waiting, {}))
        m_handler(args);
}

} // namespace qb

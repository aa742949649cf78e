#include "single_instance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qb {

SingleInstance::SingleInstance() {
#ifdef _WIN32
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const QString user = QString::number(::getuid());
#endif
    m_name = QStringLiteral("cn.fernvale.quillbeam.workbench-") + user;
}

bool SingleInstance::forward_to_running(const QStringList& arguments) {
    {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(500)) {
            QJsonArray list;
            for (const QString& arg : arguments)
                list.append(arg);
            socket.write(QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n');
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            return true;
        }
    }
    // Nobody answers: a socket left by a crashed workbench is removed before listening.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_name);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                const QJsonArray list = QJsonDocument::fromJson(socket->readLine()).array();
                std::vector<std::string> args;
                for (const auto& value : list)
                    args.push_back(value.toString().toStdString());
                if (m_handler) m_handler(args);
            });
        }
    });
    return false;
}

void SingleInstance::on_second_launch(std::function<void(const std::vector<std::string>&)> handler) {
    m_handler = std::move(handler);
}

} // namespace qb

#pragma once

// One running workbench per user. The first process listens on a local socket in the user's
// runtime folder; a later launch sends it its arguments as one line of JSON, waits for the
// running one to confirm, and ends.
//
// The running side holds what arrives until a handler is attached (the start-up runs in
// between), reads at most `max_line` bytes from one connection and drops a connection
// whose line is longer.

#include <QJsonArray>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

namespace qb {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t max_line = 1 << 20;

    // `socket_name`: where the running workbench listens; by default the user's runtime
    // folder (see default_socket_name).
    explicit SingleInstance(QString socket_name = default_socket_name());
    ~SingleInstance() override;

    enum class Outcome {
        Forwarded, // a running workbench took the arguments: this process should end now
        Listening, // no workbench was running: this process is now the one that listens
        Failed,    // a workbench runs but did not take them; `error()` says why
    };
    Outcome forward_to_running(const QStringList& arguments);
    // Why the last forward failed, or the listening could not start (a short text).
    QString error() const { return m_error; }

    // Every second launch, in order of arrival; those that came before are handed over now.
    void on_second_launch(std::function<void(const std::vector<std::string>&)> handler);

    // "<runtime folder>/cn.fernvale.quillbeam.workbench.sock" on Linux: $XDG_RUNTIME_DIR, or
    // when that is unset or unusable a folder of this user's alone (mode 0700) in the
    // temporary folder. A per-user name of the system's own pipes on Windows.
    static QString default_socket_name();

  private:
    void listen();
    void on_connection(QLocalSocket* socket);
    void deliver(const QJsonArray& list);

    QString m_name;       // as the socket calls are given it
    QString m_shown_name; // as written, for messages
    int m_folder = -1;    // a handle on the socket's folder when its path is too long to use
    QString m_error;
    QLocalServer m_server;
    std::function<void(const std::vector<std::string>&)> m_handler;
    std::vector<std::vector<std::string>> m_waiting; // arrived before a handler was attached
};

} // namespace qb

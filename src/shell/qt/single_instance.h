#pragma once

// One running workbench per user. The first process listens on a local socket named after
// the application and the user; a later launch sends it its arguments and ends.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace qb {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    SingleInstance();

    // True when another workbench took the arguments: this process should end now.
    // Otherwise this process becomes the one that listens.
    bool forward_to_running(const QStringList& arguments);
    void on_second_launch(std::function<void(const std::vector<std::string>&)> handler);

  private:
    QString m_name;
    QLocalServer m_server;
    std::function<void(const std::vector<std::string>&)> m_handler;
};

} // namespace qb

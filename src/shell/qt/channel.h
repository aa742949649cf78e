#pragma once

// The host object each page sees through the web channel as "quillbeam_host". One per
// view, so every call carries the view's label without the page saying which it is.

#include <QObject>
#include <QString>

#include <functional>

namespace qb {

class ChannelObject : public QObject {
    Q_OBJECT
  public:
    using InvokeFn = std::function<void(int id, const QString& command, const QString& args)>;
    using ListenFn = std::function<bool()>;

    ChannelObject(InvokeFn invoke, ListenFn listen, QObject* parent);

    Q_INVOKABLE void invoke(int id, const QString& command, const QString& args);
    Q_INVOKABLE bool mayListen();

    // On the UI thread only.
    // `code` is the failure's code (empty when ok).
    void reply(int id, bool ok, const QString& payload, const QString& code);

  signals:
    void replied(int id, bool ok, const QString& payload, const QString& code);
    void event(const QString& name, const QString& payload);

  private:
    InvokeFn m_invoke;
    ListenFn m_listen;
};

} // namespace qb

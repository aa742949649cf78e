/*
 * Hands a page's calls to host callbacks and sends answers back as a signal.
 */
#include "channel.h"

namespace qb {

ChannelObject::ChannelObject(InvokeFn invoke, ListenFn listen, QObject* parent)
    : QObject(parent), m_invoke(std::move(invoke)), m_listen(std::move(listen)) {}

void ChannelObject::invoke(int id, const QString& command, const QString& args) {
    // Returns nothing; the answer leaves through reply() under this id.
    m_invoke(id, command, args);
}

bool ChannelObject::mayListen() {
    // Asked afresh each time, never cached.
    return m_listen();
}

void ChannelObject::reply(int id, bool ok, const QString& payload, const QString& code) {
    emit replied(id, ok, payload, code);
}

} // namespace qb

#include "web_page.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>

namespace qb {

WebPage::WebPage(QWebEngineProfile* profile, std::shared_ptr<ViewHandlers> handlers, QObject* parent)
    : QWebEnginePage(profile, parent), m_handlers(std::move(handlers)) {
    // The page never gets a window of its own: a request that is not opened is dropped.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (!m_handlers->new_window) return;
        NavigationRequest asked;
        asked.url = request.requestedUrl().toString(QUrl::FullyEncoded).toStdString();
        asked.user_initiated = request.isUserInitiated();
        m_handlers->new_window(asked);
    });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        // Only loads the host let through belong to the page. The engine may announce a
        // load before asking about it (for "mailto:" links, say), so a start is trusted
        // only for the address last accepted, and its matching stop is dropped with it.
        if (started && info.url() != m_accepted) {
            m_ignored = info.url();
            return;
        }
        if (!started && info.url() == m_ignored) {
            m_ignored.clear();
            return;
        }
        if (!m_handlers->load) return;
        m_handlers->load(started, info.url().toString(QUrl::FullyEncoded).toStdString());
    });
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (m_handlers->title) m_handlers->title(title.toStdString());
    });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    // Frames inside a page follow the page's own web security; the host decides where the
    // page itself goes.
    if (!is_main_frame) return true;
    if (!m_handlers->navigation) {
        m_accepted = url;
        return true;
    }
    NavigationRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.main_frame = true;
    request.user_initiated = type == NavigationTypeLinkClicked || type == NavigationTypeTyped;
    const bool allowed = m_handlers->navigation(request);
    if (allowed)
        m_accepted = url;
    else if (url == m_accepted)
        m_accepted.clear();
    return allowed;
}

} // namespace qb

#include "web_page.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>

namespace qb {

WebPage::WebPage(QWebEngineProfile* profile, std::shared_ptr<ViewHandlers> handlers, QObject* parent)
    : QWebEnginePage(profile, parent), m_handlers(std::move(handlers)) {
    // The page never gets a window of its own: a request that is not opened is dropped.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (m_handlers->new_window) m_handlers->new_window(request.requestedUrl().toString().toStdString());
    });
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (!m_handlers->load) return;
        const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        m_handlers->load(started, info.url().toString(QUrl::FullyEncoded).toStdString());
    });
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (m_handlers->title) m_handlers->title(title.toStdString());
    });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    // Frames inside a page follow the page's own web security; the host decides where the
    // page itself goes.
    if (!is_main_frame || !m_handlers->navigation) return true;
    NavigationRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.main_frame = true;
    request.user_initiated = type == NavigationTypeLinkClicked || type == NavigationTypeTyped;
    return m_handlers->navigation(request);
}

} // namespace qb

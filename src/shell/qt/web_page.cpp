#include "web_page.h"

#include "connection_guard.h"

#include <QAuthenticator>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

namespace qb {

namespace {

// A page is asked every second; one that has not answered for three is taken as stuck. A
// page's own heavy work (parsing a big document) rarely holds its thread that long.
constexpr int question_interval_ms = 1000;
constexpr qint64 stuck_after_ms = 3000;

std::string termination_reason(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
        return "normal";
    case QWebEnginePage::AbnormalTerminationStatus:
        return "abnormal";
    case QWebEnginePage::CrashedTerminationStatus:
        return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
        return "killed";
    }
    return "abnormal";
}

} // namespace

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
        if (m_handlers->local_address_refused && refused_by_connection_guard(info)) {
            m_handlers->local_address_refused(info.url().toString(QUrl::FullyEncoded).toStdString());
            return;
        }
        if (!m_handlers->load) return;
        // A load that ends reports where the page is, not where the request went: a request
        // that became a download (or failed, or was stopped) leaves the page as it was.
        QUrl at = info.url();
        if (!started && !url().isEmpty()) at = url();
        // A page's source loads the page's own address, and shows "view-source:" and it.
        const QString shown = url().toString(QUrl::FullyEncoded);
        if (started && shown == QStringLiteral("view-source:") + info.url().toString(QUrl::FullyEncoded)) at = url();
        m_handlers->load(started, at.toString(QUrl::FullyEncoded).toStdString());
    });
    // The history changes with every load and every address a page sets itself.
    if (m_handlers->history_state) {
        connect(this, &QWebEnginePage::urlChanged, this, &WebPage::report_history);
        connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::report_history);
    }
    connect(this, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (m_handlers->title) m_handlers->title(title.toStdString());
    });
    // The engine forgets the process before it reports its end (and does not always announce
    // a new one): it is noted at each load.
    connect(this, &QWebEnginePage::loadingChanged, this, [this] {
        if (const qint64 pid = renderProcessPid(); pid > 0) m_renderer_pid = static_cast<long>(pid);
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int exit_code) {
                // The next renderer starts afresh; what the old one left unanswered is moot.
                m_question_open = false;
                m_answering = true;
                m_renderer_ended = true;
                // Nothing waits on a dialog any more.
                end_dialogs();
                // The host may replace this very page in answer: not inside the engine's signal.
                if (!m_handlers->renderer_gone) return;
                QMetaObject::invokeMethod(
                    this,
                    [this, end = RendererEnd{termination_reason(status), exit_code, m_renderer_pid}] {
                        m_handlers->renderer_gone(end);
                    },
                    Qt::QueuedConnection);
            });
    connect_prompts();
    connect_dialogs();
    if (m_handlers->responsive) {
        // A page that moved to another renderer (another site) answers from there.
        connect(this, &QWebEnginePage::renderProcessPidChanged, this, [this] {
            m_question_open = false;
            set_answering(true);
        });
        m_question_timer = new QTimer(this);
        m_question_timer->setInterval(question_interval_ms);
        connect(m_question_timer, &QTimer::timeout, this, &WebPage::ask_whether_answering);
        m_question_timer->start();
    }
}

WebPage::~WebPage() {
    *m_alive = false;
    forget_dialogs();
}

void WebPage::ask_whether_answering() {
    // A page waiting on its own dialog cannot answer (its renderer waits with it): that is
    // not a stuck page. The question starts afresh after the dialog.
    if (renderer_in_dialog(renderProcessPid())) {
        m_question_open = false;
        return;
    }
    if (m_question_open) {
        if (m_asked.elapsed() >= stuck_after_ms) set_answering(false);
        return;
    }
    const qint64 asked_of = renderProcessPid();
    if (asked_of <= 0) return; // no renderer (yet, or any more): nothing to ask
    m_question_open = true;
    m_asked.start();
    runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                  [this, alive = m_alive, asked_of](const QVariant&) {
                      if (!*alive || asked_of != renderProcessPid())
                          return; // gone, or asked of a renderer since replaced
                      m_question_open = false;
                      set_answering(true);
                  });
}

void WebPage::set_answering(bool answering) {
    if (m_answering == answering) return;
    m_answering = answering;
    m_handlers->responsive(answering);
}

void WebPage::report_history() {
    const int now = (history()->canGoBack() ? 1 : 0) | (history()->canGoForward() ? 2 : 0);
    if (now == std::exchange(m_history_reported, now)) return;
    m_handlers->history_state((now & 1) != 0, (now & 2) != 0);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    // Frames inside a page follow the page's own web security; the host decides where the
    // page itself goes.
    if (!is_main_frame) return true;
    // Past any leave-page question: the host's navigation is the engine's now.
    m_host_navigation = nullptr;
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

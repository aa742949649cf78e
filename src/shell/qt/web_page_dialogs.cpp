// Page dialogs drawn by the workbench in the tab's pane, while every other view keeps working.
//
// The engine asks its dialog hooks (javaScriptAlert/Confirm/Prompt, the sign-in signal) on the
// window thread and waits for their return, and it runs none of its own tasks in a nested
// event loop there: a hook that waited for the person would freeze every view. So a page's
// alert, confirm and prompt never reach those hooks. A script put into every document first
// (page_dialog_script) replaces them with a synchronous request to the "quillbeam-dialog"
// scheme: the page's renderer waits for the reply as it would for its dialog, the window
// thread stays free, and the reply is sent when the person has answered in the pane.
//
// Which page asked is told by the page's own request interceptor, which sees the request
// (with its one-time number) before the scheme handler does. The origin named is the engine's
// (the job's initiator), never what the page says.
//
// What still reaches the hooks is answered at once: the leave-page question of a beforeunload
// handler (answered "stay", then asked in the pane; "leave" closes the tab or starts the
// navigation again), a sign-in (cancelled, then asked in the pane; the answer is given to the
// engine when the page loads again), and a dialog from a document the script did not reach.

#include "web_page.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>

#include <set>

namespace qb {

namespace {

constexpr char dialog_scheme[] = "quillbeam-dialog";

std::string origin_text(const QUrl& origin) {
    return origin
        .toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                  QUrl::FullyEncoded)
        .toStdString();
}

std::uint64_t next_dialog_id() {
    static std::uint64_t last = 0; // window thread only
    return ++last;
}

// One-time numbers of dialog requests, with the page whose interceptor saw them.
std::map<QString, QPointer<WebPage>>& tagged_requests() {
    static std::map<QString, QPointer<WebPage>> requests; // window thread only
    return requests;
}

std::set<const WebPage*>& pages_in_dialog() {
    static std::set<const WebPage*> pages; // window thread only
    return pages;
}

class DialogRequestTagger : public QWebEngineUrlRequestInterceptor {
  public:
    DialogRequestTagger(WebPage* page)
        : QWebEngineUrlRequestInterceptor(page), m_page(page) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl& url = info.requestUrl();
        if (url.scheme() != QLatin1String(dialog_scheme)) return;
        const QString number = QUrlQuery(url).queryItemValue(QStringLiteral("n"));
        if (number.isEmpty()) return;
        auto& requests = tagged_requests();
        // Only the first page to use a number owns it.
        requests.try_emplace(number, m_page);
    }

  private:
    WebPage* m_page;
};

void reply(QWebEngineUrlRequestJob* job, const QJsonObject& answer) {
    auto* body = new QBuffer(job);
    body->setData(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    body->open(QIODevice::ReadOnly);
    job->reply("application/json", body);
}

QJsonObject answer_json(const PageDialogAnswer& answer) {
    return QJsonObject{{QStringLiteral("ok"), answer.ok}, {QStringLiteral("text"), QString::fromStdString(answer.text)}};
}

// The engine asks its leave-page question (a beforeunload handler's) as a confirm with this
// text of its own.
bool is_leave_question(const QString& message) {
    return message ==
           QCoreApplication::translate(
               "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

} // namespace

// Put into every document of every view, frames included, before the page's own scripts.
// The person's last click on a link or submit is kept: "leave" at a leave-page question that
// stopped it does it again.
const char* page_dialog_script() {
    return R"JS((() => {
  'use strict';
  const ask = (kind, message, text) => {
    let number;
    try { number = crypto.randomUUID(); } catch (e) { number = String(Math.random()).slice(2) + Date.now(); }
    const query = new URLSearchParams({ n: number, m: message, t: text });
    const request = new XMLHttpRequest();
    try {
      request.open('GET', 'quillbeam-dialog:' + kind + '?' + query, false);
      request.send();
      return request.status === 200 ? JSON.parse(request.responseText) : null;
    } catch (e) {
      return null; // while the page unloads, or a frame that may not ask
    }
  };
  const text = (value, fallback) => (value === undefined ? fallback : String(value));
  const define = (name, fn) =>
    Object.defineProperty(window, name, { value: fn, writable: true, configurable: true, enumerable: true });
  define('alert', function alert(message) { ask('alert', text(message, ''), ''); });
  define('confirm', function confirm(message) { const a = ask('confirm', text(message, ''), ''); return !!(a && a.ok); });
  define('prompt', function prompt(message, value) {
    const a = ask('prompt', text(message, ''), text(value, ''));
    return a && a.ok ? String(a.text) : null;
  });
  if (window !== window.top) return;
  let last = null;
  addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (e.isTrusted && link) last = () => link.click();
  }, true);
  addEventListener('submit', (e) => {
    const form = e.target, by = e.submitter;
    if (e.isTrusted && form instanceof HTMLFormElement) last = () => form.requestSubmit(by || undefined);
  }, true);
  Object.defineProperty(window, Symbol.for('quillbeam.redo'), { value: () => { const again = last; last = null; if (again) again(); } });
})();)JS";
}

void register_dialog_scheme() {
    QWebEngineUrlScheme scheme(dialog_scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Asked from any page, https included (secure: no mixed content), across origins (the
    // reply allows the asking origin), whatever the page's Content-Security-Policy says.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray dialog_scheme_name() {
    return dialog_scheme;
}

void DialogSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QUrlQuery query(url);
    const QPointer<WebPage> page = [&]() -> QPointer<WebPage> {
        auto& requests = tagged_requests();
        auto it = requests.find(query.queryItemValue(QStringLiteral("n")));
        if (it == requests.end()) return nullptr;
        QPointer<WebPage> found = it->second;
        requests.erase(it);
        return found;
    }();
    const QString kind = url.path();
    const QUrl origin = job->initiator();
    // A sandboxed frame (an opaque origin) may not ask, as in the engine itself.
    if (!page || !origin.isValid() || origin.toString() == QLatin1String("null") ||
        (kind != QLatin1String("alert") && kind != QLatin1String("confirm") && kind != QLatin1String("prompt"))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    PageDialogRequest request;
    request.kind = kind == QLatin1String("alert")     ? PageDialogKind::Alert
                   : kind == QLatin1String("confirm") ? PageDialogKind::Confirm
                                                      : PageDialogKind::Prompt;
    request.origin = origin_text(origin);
    request.message = query.queryItemValue(QStringLiteral("m"), QUrl::FullyDecoded).toStdString();
    request.default_text = query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded).toStdString();
    page->open_dialog(job, std::move(request));
}

// ---- the page's side ------------------------------------------------------------------

void WebPage::connect_dialogs() {
    setUrlRequestInterceptor(new DialogRequestTagger(this));
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        m_close_requested = false;
        if (m_handlers->close_agreed) m_handlers->close_agreed();
    });
    connect(this, &QWebEnginePage::authenticationRequired, this, &WebPage::on_sign_in);
}

bool WebPage::renderer_in_dialog(qint64 pid) {
    for (const WebPage* page : pages_in_dialog())
        if (page->renderProcessPid() == pid) return true;
    return false;
}

void WebPage::report_dialog(PageDialogRequest request) {
    if (!m_handlers->dialog) return;
    const std::uint64_t id = next_dialog_id();
    m_notices.insert(id);
    if (m_handlers->dialog(id, request)) answer_dialog(id, {});
}

void WebPage::open_dialog(QWebEngineUrlRequestJob* job, PageDialogRequest request) {
    if (!m_handlers->dialog) {
        reply(job, answer_json({}));
        return;
    }
    const std::uint64_t id = next_dialog_id();
    m_held[id] = job;
    pages_in_dialog().insert(this);
    // The page went (a navigation, its view closed) before the answer: the dialog is over.
    connect(job, &QObject::destroyed, this, [this, id] {
        if (m_held.erase(id)) dialog_over(id);
    });
    if (std::optional<PageDialogAnswer> now = m_handlers->dialog(id, request)) answer_dialog(id, std::move(*now));
}

void WebPage::end_dialogs() {
    std::vector<std::uint64_t> ids;
    for (auto& [id, job] : std::exchange(m_held, {})) {
        if (job) job->fail(QWebEngineUrlRequestJob::RequestAborted);
        ids.push_back(id);
    }
    for (std::uint64_t id : std::exchange(m_notices, {})) ids.push_back(id);
    if (m_leave) ids.push_back(std::exchange(m_leave, std::nullopt)->id);
    for (const auto& [id, key] : std::exchange(m_sign_in_questions, {})) ids.push_back(id);
    pages_in_dialog().erase(this);
    for (std::uint64_t id : ids)
        tell_ended(id);
}

void WebPage::forget_dialogs() {
    // Its connections to the held requests go with the page itself.
    pages_in_dialog().erase(this);
}

void WebPage::tell_ended(std::uint64_t id) {
    if (m_handlers->dialog_ended) m_handlers->dialog_ended(id);
}

void WebPage::dialog_over(std::uint64_t id) {
    if (m_held.empty()) pages_in_dialog().erase(this);
    // The page answers its stuck check again from now on: it waited on the person.
    m_question_open = false;
    tell_ended(id);
}

void WebPage::answer_dialog(std::uint64_t id, PageDialogAnswer answer) {
    if (auto it = m_held.find(id); it != m_held.end()) {
        QPointer<QWebEngineUrlRequestJob> job = it->second;
        m_held.erase(it);
        if (job) reply(job, answer_json(answer));
        dialog_over(id);
        return;
    }
    if (m_notices.erase(id)) {
        tell_ended(id);
        return;
    }
    if (m_leave && m_leave->id == id) {
        LeaveQuestion question = std::move(*m_leave);
        m_leave.reset();
        tell_ended(id);
        if (!answer.ok) return;
        if (question.closing) {
            if (m_handlers->close_agreed) m_handlers->close_agreed();
            return;
        }
        // The navigation it stopped goes ahead, without asking again.
        m_leave_agreed = true;
        if (question.redo)
            question.redo();
        else
            runJavaScript(QStringLiteral("window[Symbol.for('quillbeam.redo')]?.()"), QWebEngineScript::MainWorld);
        return;
    }
    if (auto it = m_sign_in_questions.find(id); it != m_sign_in_questions.end()) {
        const QString key = it->second;
        m_sign_in_questions.erase(it);
        tell_ended(id);
        if (!answer.ok) return;
        // Tried once, when the page loads again (after the server's refusal has loaded).
        m_sign_in_answers[key] = {QString::fromStdString(answer.user), QString::fromStdString(answer.password)};
        if (isLoading()) {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(this, &QWebEnginePage::loadFinished, this, [this, once] {
                disconnect(*once);
                triggerAction(Reload);
            });
        } else {
            triggerAction(Reload);
        }
    }
}

void WebPage::request_close() {
    m_close_requested = true;
    triggerAction(RequestClose);
}

void WebPage::host_navigates(std::function<void()> redo) {
    m_host_navigation = std::move(redo);
}

void WebPage::javaScriptAlert(const QUrl& origin, const QString& message) {
    // A document the dialog script did not reach: shown, but the page does not wait.
    report_dialog({PageDialogKind::Alert, origin_text(origin), message.toStdString(), {}});
}

bool WebPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
    if (!is_leave_question(message)) {
        report_dialog({PageDialogKind::Confirm, origin_text(origin), message.toStdString(), {}});
        return false;
    }
    if (std::exchange(m_leave_agreed, false)) return true;
    // Asked once at a time; the page stays meanwhile.
    if (m_leave || !m_handlers->dialog) return false;
    const std::uint64_t id = next_dialog_id();
    m_leave = LeaveQuestion{id, std::exchange(m_close_requested, false), std::exchange(m_host_navigation, nullptr)};
    if (std::optional<PageDialogAnswer> now = m_handlers->dialog(id, {PageDialogKind::Leave, origin_text(origin), {}, {}})) {
        // Answered at once ("leave" only makes sense later, from the event loop).
        QMetaObject::invokeMethod(this, [this, id, now] { answer_dialog(id, *now); }, Qt::QueuedConnection);
    }
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                               QString*) {
    report_dialog({PageDialogKind::Prompt, origin_text(origin), message.toStdString(), default_value.toStdString()});
    return false;
}

void WebPage::on_sign_in(const QUrl& url, QAuthenticator* auth) {
    const std::string origin = origin_text(url);
    const QString key = QString::fromStdString(origin) + QLatin1Char(' ') + auth->realm();
    if (auto it = m_sign_in_answers.find(key); it != m_sign_in_answers.end()) {
        // The person's answer, tried once.
        auth->setUser(it->second.first);
        auth->setPassword(it->second.second);
        m_sign_in_answers.erase(it);
        return;
    }
    const QString realm = auth->realm();
    // A null authenticator cancels: the engine shows the server's own page meanwhile.
    *auth = QAuthenticator();
    if (!m_handlers->dialog) return;
    for (const auto& [open_id, open_key] : m_sign_in_questions)
        if (open_key == key) return; // already asked
    const std::uint64_t id = next_dialog_id();
    m_sign_in_questions[id] = key;
    if (std::optional<PageDialogAnswer> now =
            m_handlers->dialog(id, {PageDialogKind::SignIn, origin, realm.toStdString(), {}}))
        QMetaObject::invokeMethod(this, [this, id, now] { answer_dialog(id, *now); }, Qt::QueuedConnection);
}

} // namespace qb

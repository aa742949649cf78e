#include "own_pages.h"

#include "popup_rules.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace qb {

void register_own_page_scheme() {
    QWebEngineUrlScheme scheme(QByteArray(own_page_scheme.data(), static_cast<int>(own_page_scheme.size())));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local so no web page can link to or frame them; CORS-enabled because the page's
    // script is an ES module. Not marked secure: the tab bar shows the favicons of plain
    // http sites, which a secure page would block as mixed content.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

QByteArray mime_type(const QString& path) {
    if (path.endsWith(".html")) return "text/html";
    if (path.endsWith(".js") || path.endsWith(".mjs")) return "text/javascript";
    if (path.endsWith(".css")) return "text/css";
    if (path.endsWith(".svg")) return "image/svg+xml";
    if (path.endsWith(".png")) return "image/png";
    if (path.endsWith(".ico")) return "image/x-icon";
    if (path.endsWith(".woff2")) return "font/woff2";
    if (path.endsWith(".json")) return "application/json";
    return "application/octet-stream";
}

} // namespace

void OwnPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QString::fromUtf8(own_page_host.data(), static_cast<int>(own_page_host.size()))) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == "/") path = "/index.html";
    // Resource paths have no "..": QUrl has already removed dot segments, and the resource
    // system knows no parent of ":/ui".
    QFile file(":/ui" + path);
    if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime_type(path), buffer);
}

} // namespace qb

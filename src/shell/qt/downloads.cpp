// Downloads of every view: the profile's download requests turned into the host's plain
// values. The host picks the path; the engine writes "<path>.download" and renames it to the
// path once every byte is there, and removes it when the download is cancelled.

#include "qt_shell.h"

#include "web_page.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace qb {

namespace {

using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;

// The user's words for why a download stopped.
std::string interrupt_text(Reason reason) {
    // Has no default: UserCanceled, NoReason and a value not named here all reach the general text
    // after the switch, so the result is never empty.
    switch (reason) {
    case QWebEngineDownloadRequest::FileAccessDenied:
        return "没有权限写入下载文件夹";
    case QWebEngineDownloadRequest::FileNoSpace:
        return "磁盘空间不足";
    case QWebEngineDownloadRequest::FileNameTooLong:
        return "文件名太长";
    case QWebEngineDownloadRequest::FileTooLarge:
        return "文件太大";
    case QWebEngineDownloadRequest::FileVirusInfected:
    case QWebEngineDownloadRequest::FileBlocked:
    case QWebEngineDownloadRequest::FileSecurityCheckFailed:
        return "文件被系统拦截";
    case QWebEngineDownloadRequest::FileTransientError:
    case QWebEngineDownloadRequest::FileFailed:
    case QWebEngineDownloadRequest::FileTooShort:
    case QWebEngineDownloadRequest::FileHashMismatch:
        return "写入文件出错";
    case QWebEngineDownloadRequest::NetworkTimeout:
        return "网络超时";
    case QWebEngineDownloadRequest::NetworkDisconnected:
        return "网络断开";
    case QWebEngineDownloadRequest::NetworkFailed:
    case QWebEngineDownloadRequest::NetworkServerDown:
    case QWebEngineDownloadRequest::NetworkInvalidRequest:
        return "网络出错";
    case QWebEngineDownloadRequest::ServerUnauthorized:
    case QWebEngineDownloadRequest::ServerForbidden:
    case QWebEngineDownloadRequest::ServerCertProblem:
        return "网站拒绝了下载";
    case QWebEngineDownloadRequest::ServerBadContent:
        return "网站上没有这个文件";
    case QWebEngineDownloadRequest::ServerFailed:
    case QWebEngineDownloadRequest::ServerUnreachable:
        return "网站出错";
    case QWebEngineDownloadRequest::UserCanceled:
    case QWebEngineDownloadRequest::NoReason:
        break;
    }
    return "下载中断";
}

// Takes a snapshot of the request as it stands now. Only the interrupted state fills in error and
// can_resume; in the other states both keep the values a fresh DownloadUpdate has.
DownloadUpdate update_of(const QWebEngineDownloadRequest& request) {
    DownloadUpdate update;
    update.id = request.id();
    update.received_bytes = request.receivedBytes();
    // The engine gives -1 here while the size is unknown, so a share worked out from the two
    // counts has to test for that first.
    update.total_bytes = request.totalBytes();
    switch (request.state()) {
    case QWebEngineDownloadRequest::DownloadRequested:
    case QWebEngineDownloadRequest::DownloadInProgress:
        update.stage = DownloadStage::Running;
        break;
    case QWebEngineDownloadRequest::DownloadCompleted:
        update.stage = DownloadStage::Done;
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        update.stage = DownloadStage::Cancelled;
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        update.stage = DownloadStage::Failed;
        update.error = interrupt_text(request.interruptReason());
        // A download that failed on the network or the server can go on where it stopped.
        update.can_resume = request.interruptReason() != QWebEngineDownloadRequest::UserCanceled;
        break;
    }
    return update;
}

} // namespace

// The block captures `handlers` by reference and moves from it, so it has to finish before this
// call returns.
void QtShell::set_download_handlers(DownloadHandlers handlers) {
    on_ui([&] {
        // Must be read before the assignment below overwrites it. Once an `offered` handler is
        // set, replacing the handlers adds no second connection, which would offer every download
        // twice.
        const bool first = !m_download_handlers.offered;
        m_download_handlers = std::move(handlers);
        if (first)
            connect(profile(), &QWebEngineProfile::downloadRequested, this,
                    [this](QWebEngineDownloadRequest* request) { on_download_requested(request); });
    });
}

// Empty when the system has no such location to give.
std::string QtShell::download_folder() {
    // XDG's user folders (~/.config/user-dirs.dirs) on Linux, the known folder on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
}

// Runs once per new download: describes it, asks the host for a path, then either cancels or sets
// the target, connects the reports and accepts, in that order.
void QtShell::on_download_requested(QWebEngineDownloadRequest* request) {
    DownloadOffer offer;
    offer.id = request->id();
    offer.url = request->url().toString(QUrl::FullyEncoded).toStdString();
    offer.suggested_name = request->suggestedFileName().toStdString();
    offer.mime_type = request->mimeType().toStdString();
    offer.total_bytes = request->totalBytes();
    // A request may come without a page; the label then keeps its initial value, as it does when
    // no view in m_views shows that page.
    if (QWebEnginePage* page = request->page())
        for (const auto& [label, view] : m_views)
            if (view.widget && view.widget->page() == page) offer.label = label;

    // Asked while the engine waits: a request not accepted when this returns is cancelled.
    const std::optional<std::string> path =
        m_download_handlers.offered ? m_download_handlers.offered(offer) : std::nullopt;
    if (!path) {
        request->cancel();
        return;
    }
    // Splits the host's path into the two parts the engine wants: "/home/a/dl/b.pdf" becomes the
    // folder "/home/a/dl" and the name "b.pdf". Both must be set before accept(), as the engine
    // ignores them afterwards.
    const QFileInfo target(QString::fromStdString(*path));
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    // Kept by id for cancel_download and resume_download. A request refused above is never entered
    // here, so its id is unknown to both.
    m_downloads[offer.id] = request;
    // Reads m_download_handlers at each signal, so handlers replaced in mid-download get the later
    // updates. The plain pointer holds because the signals come from the request itself.
    auto report = [this, request] {
        if (m_download_handlers.updated) m_download_handlers.updated(update_of(*request));
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, report);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, this, report);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, report);
    // Comes last, so that the target is set and the reports are connected before the state first
    // changes.
    request->accept();
}

// False means no live request has this id. True only says that the cancel was passed on; the
// change itself is reported through stateChanged.
bool QtShell::cancel_download(std::uint64_t id) {
    return on_ui([&] {
        auto it = m_downloads.find(id);
        if (it == m_downloads.end() || !it->second) return false;
        it->second->cancel();
        return true;
    });
}

bool QtShell::resume_download(std::uint64_t id) {
    return on_ui([&] {
        auto it = m_downloads.find(id);
        if (it == m_downloads.end() || !it->second) return false;
        // Only an interrupted download can go on; a running, finished or cancelled one is left
        // alone and answers false.
        if (it->second->state() != QWebEngineDownloadRequest::DownloadInterrupted) return false;
        it->second->resume();
        return true;
    });
}

// Success means that the page was asked to download, not that a file will follow: the host can
// still refuse the offer, and later failures arrive as updates.
Result<void> QtShell::start_download(std::string_view label, std::string_view url) {
    return on_ui([&]() -> Result<void> {
        View* view = find(label);
        if (!view) return shell_failure::no_view();
        // The view need not end in a null character, so its length is passed along. Strict parsing
        // refuses a malformed address instead of repairing it, and an empty one is invalid too.
        const QUrl target(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                          QUrl::StrictMode);
        if (!target.isValid()) return shell_failure::bad_url();
        // Offered again like any download, so the same naming rules apply.
        view->widget->page()->download(target);
        return {};
    });
}

} // namespace qb

// The Qt shell's desktop services: the system credential store (QtKeychain: Secret
// Service on Linux, Credential Manager on Windows), desktop notifications (the session
// bus on Linux) and the native file dialogs.

#include "main_window.h"
#include "file_folders.h"
#include "qt_shell.h"

#include <QClipboard>
#include <QEventLoop>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <mutex>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#else
#include <QSystemTrayIcon>
#endif

namespace qb {

namespace {

// Wraps desktop services behind calls that take UTF-8 text and return plain results. Credential
// calls share run_job, which blocks the caller while the job runs in the thread of
// m_keychain_context and uses m_keychain_serial to hold back other callers. Clipboard reads, file
// dialogs and non-Linux notifications are handed to on_ui, while the Linux notification calls the
// session bus straight from the calling thread. A missing credential, a clipboard without text and
// a cancelled dialog come back as an empty optional, not as a failure.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs one keychain job on the keychain thread and returns what `finish` reads from it. The
// job is made, run and destroyed there (a job moved between threads could not be moved back
// and was destroyed on the wrong thread), and one job runs at a time: a second caller's job
// would otherwise start inside the first one's event loop, which then could not end first.
template <class Job, class Setup, class Finish>
auto run_job(QObject* context, std::mutex& serial, std::string_view service, Setup setup, Finish finish) {
    std::lock_guard lock(serial);
    std::optional<decltype(finish(std::declval<Job&>()))> result;
    // The lambda uses the caller's locals by reference, which works because the blocking
    // connection keeps this frame alive until it has run. For the same reason, a call from the
    // context's own thread would deadlock.
    QMetaObject::invokeMethod(
        context,
        [&] {
            Job job(qtext(service));
            // The job lives on this stack frame, so QtKeychain must not also delete it once it has
            // finished.
            job.setAutoDelete(false);
            setup(job);
            QEventLoop loop;
            // If the job finishes inside start(), quit() comes before exec() and has no effect on
            // it; without this flag the loop would wait for a signal already sent.
            bool finished = false;
            QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
                finished = true;
                loop.quit();
            });
            job.start();
            if (!finished) loop.exec(); // a job may end inside start()
            result.emplace(finish(job));
        },
        Qt::BlockingQueuedConnection);
    return std::move(*result);
}

} // namespace

Result<std::optional<std::string>> QtShell::read_credential(std::string_view service, std::string_view account) {
    return run_job<QKeychain::ReadPasswordJob>(
        m_keychain_context, m_keychain_serial, service,
        [&](QKeychain::ReadPasswordJob& job) { job.setKey(qtext(account)); },
        [](QKeychain::ReadPasswordJob& job) -> Result<std::optional<std::string>> {
            if (job.error() == QKeychain::NoError) return std::optional(job.textData().toStdString());
            // An absent entry is a successful answer holding an empty optional, so callers can
            // tell it from a store that failed.
            if (job.error() == QKeychain::EntryNotFound) return std::optional<std::string>();
            return shell_failure::credential_store(job.errorString().toStdString());
        });
}

Result<void> QtShell::write_credential(std::string_view service, std::string_view account,
                                                     std::string_view secret) {
    return run_job<QKeychain::WritePasswordJob>(
        m_keychain_context, m_keychain_serial, service,
        [&](QKeychain::WritePasswordJob& job) {
            job.setKey(qtext(account));
            job.setTextData(qtext(secret));
        },
        [](QKeychain::WritePasswordJob& job) -> Result<void> {
            if (job.error() == QKeychain::NoError) return {};
            return shell_failure::credential_store(job.errorString().toStdString());
        });
}

Result<void> QtShell::delete_credential(std::string_view service, std::string_view account) {
    return run_job<QKeychain::DeletePasswordJob>(
        m_keychain_context, m_keychain_serial, service,
        [&](QKeychain::DeletePasswordJob& job) { job.setKey(qtext(account)); },
        [](QKeychain::DeletePasswordJob& job) -> Result<void> {
            // Deleting an entry that does not exist counts as success, so the call can be
            // repeated.
            if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) return {};
            return shell_failure::credential_store(job.errorString().toStdString());
        });
}

Result<void> QtShell::notify(std::string_view title, std::string_view body) {
#ifdef Q_OS_LINUX
    QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", QDBusConnection::sessionBus());
    if (!notifications.isValid()) return shell_failure::not_notified(notifications.lastError().message().toStdString());
    // The 0u asks for a new notification instead of replacing one, and must stay unsigned to match
    // the D-Bus signature; -1 leaves the display time to the notification server.
    QDBusReply<uint> reply = notifications.call("Notify", QStringLiteral("翠屿引擎工作台"), 0u, QString(),
                                                qtext(title), qtext(body), QStringList(), QVariantMap(), -1);
    if (!reply.isValid()) return shell_failure::not_notified(reply.error().message().toStdString());
    return {};
#else
    return on_ui([&]() -> Result<void> {
        // The icon is made on first use and kept for later calls, because a message needs a
        // visible tray icon to come from.
        static QSystemTrayIcon* icon = nullptr;
        if (!icon) {
            icon = new QSystemTrayIcon(qApp->windowIcon(), qApp);
            icon->show();
        }
        icon->showMessage(qtext(title), qtext(body));
        return {};
    });
#endif
}

std::optional<std::string> QtShell::clipboard_text() {
    return on_ui([]() -> std::optional<std::string> {
        // The clipboard owns this object, so the text is copied out before the lambda returns.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText()) return std::nullopt;
        return data->text().toStdString();
    });
}

std::optional<std::string> QtShell::file_dialog(FileDialogSpec spec) {
    return on_ui([&]() -> std::optional<std::string> {
        QWidget* parent = m_window.get();
        const QString title = qtext(spec.title);
        QString chosen;
        switch (spec.kind) {
        case FileDialogKind::OpenFile: {
            QString filter;
            // Extensions come without a dot: "png" and "jpg" give the pattern list "*.png *.jpg".
            // With none, the filter stays empty and the dialog does not restrict the files.
            if (!spec.extensions.empty()) {
                QStringList patterns;
                for (const auto& e : spec.extensions)
                    patterns << "*." + qtext(e);
                filter = QStringLiteral("文件 (%1)").arg(patterns.join(' '));
            }
            chosen = QFileDialog::getOpenFileName(parent, title, dialog_start_folder(), filter);
            break;
        }
        case FileDialogKind::ChooseFolder:
            chosen = QFileDialog::getExistingDirectory(parent, title, dialog_start_folder());
            break;
        case FileDialogKind::SaveFile:
            chosen = QFileDialog::getSaveFileName(parent, title, QDir(dialog_start_folder()).filePath(qtext(spec.default_name)));
            break;
        }
        // Cancelling gives an empty path; returning here leaves the remembered folder as it was.
        if (chosen.isEmpty()) return std::nullopt;
        remember_dialog_folder(chosen, spec.kind == FileDialogKind::ChooseFolder);
        return chosen.toStdString();
    });
}

} // namespace qb

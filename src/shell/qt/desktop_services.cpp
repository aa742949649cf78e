// The Qt shell's desktop services: the system credential store (QtKeychain: Secret
// Service on Linux, Credential Manager on Windows), desktop notifications (the session
// bus on Linux) and the native file dialogs.

#include "main_window.h"
#include "qt_shell.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QThread>

#include <qt6keychain/keychain.h>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#else
#include <QSystemTrayIcon>
#endif

namespace qb {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs one keychain job to its end on the keychain thread and returns what `finish` reads from it.
template <class Job, class Finish> auto run_job(QObject* context, Job* job, Finish finish) {
    decltype(finish(job)) result{};
    QMetaObject::invokeMethod(
        context,
        [&] {
            QEventLoop loop;
            QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
            job->start();
            loop.exec();
            result = finish(job);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

CredentialRead QtShell::read_credential(std::string_view service, std::string_view account) {
    QKeychain::ReadPasswordJob job(qtext(service));
    job.setAutoDelete(false);
    job.setKey(qtext(account));
    job.moveToThread(m_keychain_thread);
    CredentialRead read = run_job(m_keychain_context, &job, [](QKeychain::ReadPasswordJob* j) {
        CredentialRead out;
        if (j->error() == QKeychain::NoError)
            out.secret = j->textData().toStdString();
        else if (j->error() != QKeychain::EntryNotFound)
            out.error = j->errorString().toStdString();
        return out;
    });
    job.moveToThread(QThread::currentThread());
    return read;
}

std::optional<std::string> QtShell::write_credential(std::string_view service, std::string_view account,
                                                     std::string_view secret) {
    QKeychain::WritePasswordJob job(qtext(service));
    job.setAutoDelete(false);
    job.setKey(qtext(account));
    job.setTextData(qtext(secret));
    job.moveToThread(m_keychain_thread);
    auto error =
        run_job(m_keychain_context, &job, [](QKeychain::WritePasswordJob* j) -> std::optional<std::string> {
            if (j->error() == QKeychain::NoError) return std::nullopt;
            return j->errorString().toStdString();
        });
    job.moveToThread(QThread::currentThread());
    return error;
}

std::optional<std::string> QtShell::delete_credential(std::string_view service, std::string_view account) {
    QKeychain::DeletePasswordJob job(qtext(service));
    job.setAutoDelete(false);
    job.setKey(qtext(account));
    job.moveToThread(m_keychain_thread);
    auto error =
        run_job(m_keychain_context, &job, [](QKeychain::DeletePasswordJob* j) -> std::optional<std::string> {
            if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound)
                return std::nullopt;
            return j->errorString().toStdString();
        });
    job.moveToThread(QThread::currentThread());
    return error;
}

std::optional<std::string> QtShell::notify(std::string_view title, std::string_view body) {
#ifdef Q_OS_LINUX
    QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", QDBusConnection::sessionBus());
    if (!notifications.isValid()) return notifications.lastError().message().toStdString();
    QDBusReply<uint> reply = notifications.call("Notify", QStringLiteral("翠屿引擎工作台"), 0u, QString(),
                                                qtext(title), qtext(body), QStringList(), QVariantMap(), -1);
    if (!reply.isValid()) return reply.error().message().toStdString();
    return std::nullopt;
#else
    return on_ui([&]() -> std::optional<std::string> {
        static QSystemTrayIcon* icon = nullptr;
        if (!icon) {
            icon = new QSystemTrayIcon(qApp->windowIcon(), qApp);
            icon->show();
        }
        icon->showMessage(qtext(title), qtext(body));
        return std::nullopt;
    });
#endif
}

std::optional<std::string> QtShell::file_dialog(FileDialogSpec spec) {
    return on_ui([&]() -> std::optional<std::string> {
        QWidget* parent = m_window.get();
        const QString title = qtext(spec.title);
        QString chosen;
        switch (spec.kind) {
        case FileDialogKind::OpenFile: {
            QString filter;
            if (!spec.extensions.empty()) {
                QStringList patterns;
                for (const auto& e : spec.extensions)
                    patterns << "*." + qtext(e);
                filter = QStringLiteral("文件 (%1)").arg(patterns.join(' '));
            }
            chosen = QFileDialog::getOpenFileName(parent, title, QString(), filter);
            break;
        }
        case FileDialogKind::ChooseFolder:
            chosen = QFileDialog::getExistingDirectory(parent, title);
            break;
        case FileDialogKind::SaveFile:
            chosen = QFileDialog::getSaveFileName(parent, title, qtext(spec.default_name));
            break;
        }
        if (chosen.isEmpty()) return std::nullopt;
        return chosen.toStdString();
    });
}

} // namespace qb

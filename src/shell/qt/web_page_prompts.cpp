// What a page asks the user through the host: permissions, going on past a certificate the
// engine did not trust, full screen.

#include "web_page.h"

#include <QWebEngineFullScreenRequest>

namespace qb {

namespace {

std::optional<PermissionFeature> feature_of(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
        return PermissionFeature::Notifications;
    case QWebEnginePage::Geolocation:
        return PermissionFeature::Geolocation;
    case QWebEnginePage::MediaAudioCapture:
        return PermissionFeature::Microphone;
    case QWebEnginePage::MediaVideoCapture:
        return PermissionFeature::Camera;
    case QWebEnginePage::MediaAudioVideoCapture:
        return PermissionFeature::MicrophoneCamera;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return PermissionFeature::ScreenShare;
    case QWebEnginePage::MouseLock:
        break;
    }
    return std::nullopt;
}

// The origin as the host writes it: scheme, host and a port other than the scheme's own.
QString origin_text(const QUrl& origin) {
    QString text = origin.scheme() + QStringLiteral("://") + origin.host(QUrl::FullyEncoded);
    const int port = origin.port();
    const bool default_port = (origin.scheme() == QLatin1String("https") && port == 443) ||
                              (origin.scheme() == QLatin1String("http") && port == 80);
    if (port != -1 && !default_port) text += QLatin1Char(':') + QString::number(port);
    return text;
}

} // namespace

void WebPage::connect_prompts() {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                const std::optional<PermissionFeature> ours = feature_of(feature);
                if (!ours) {
                    // Pointer lock, like the browser's, needs no question (the page gives it up on Esc).
                    setFeaturePermission(origin, feature, PermissionGrantedByUser);
                    return;
                }
                const QString text = origin_text(origin);
                m_waiting_permissions.push_back({text, origin, feature});
                if (!m_handlers->permission) {
                    answer_permission(text, *ours, false);
                    return;
                }
                m_handlers->permission(PermissionRequest{text.toStdString(), *ours});
            });
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        CertificateProblem problem;
        problem.url = error.url().toString(QUrl::FullyEncoded).toStdString();
        problem.code = static_cast<int>(error.type());
        problem.description = error.description().toStdString();
        problem.overridable = error.isOverridable();
        if (m_held_certificate) {
            // A load held earlier is moot now that another one met a certificate.
            m_held_certificate->rejectCertificate();
            m_held_certificate.reset();
        }
        if (m_handlers->certificate_error && m_handlers->certificate_error(problem) &&
            error.isOverridable()) {
            QWebEngineCertificateError held(error);
            held.defer();
            m_held_certificate = held;
            return;
        }
        QWebEngineCertificateError refused(error);
        refused.rejectCertificate();
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        const bool on = request.toggleOn();
        // Leaving full screen is always let; going there only when the host allows it.
        if (on && !(m_handlers->full_screen && m_handlers->full_screen(true))) {
            request.reject();
            return;
        }
        request.accept();
        emit full_screen_changed(on);
    });
}

void WebPage::answer_permission(const QString& origin, PermissionFeature feature, bool allowed) {
    const PermissionPolicy policy = allowed ? PermissionGrantedByUser : PermissionDeniedByUser;
    bool answered = false;
    for (auto it = m_waiting_permissions.begin(); it != m_waiting_permissions.end();) {
        if (it->origin == origin && feature_of(it->feature) == feature) {
            const WaitingPermission waiting = *it;
            it = m_waiting_permissions.erase(it);
            setFeaturePermission(waiting.engine_origin, waiting.feature, policy);
            answered = true;
        } else {
            ++it;
        }
    }
    if (answered) return;
    // Nothing waits: the engine keeps its answers on these two for the rest of the run.
    if (feature == PermissionFeature::Notifications)
        setFeaturePermission(QUrl(origin), Notifications, policy);
    else if (feature == PermissionFeature::Geolocation)
        setFeaturePermission(QUrl(origin), Geolocation, policy);
}

void WebPage::answer_certificate(bool accept) {
    if (!m_held_certificate) return;
    QWebEngineCertificateError held = *std::exchange(m_held_certificate, std::nullopt);
    if (accept)
        held.acceptCertificate();
    else
        held.rejectCertificate();
}

} // namespace qb

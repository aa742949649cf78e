#include "run.h"

#include "connection_guard.h"
#include "connection_rules.h"
#include "sidecar/sidecar.h"
#include "startup.h"
#include "own_pages.h"
#include "web_page.h"
#include "package_install.h"
#include "product_icon.h"
#include "popup_rules.h"
#include "qt_shell.h"
#include "single_instance.h"
#include "start_picture.h"
#include "site/deep_links.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QWebEngineProfile>

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qb {

namespace {

// Each site in renderers of its own: a page from the open web never runs in the process of
// the workbench's own pages or the back office, so its busy script cannot freeze them and its
// crash or exploit cannot take them along. The workbench's own pages share one origin, and one
// renderer per site keeps them (and several tabs of one outside site) in a single process.
// The engine's own switch "--disable-site-isolation-trials" turns isolation off (for measuring).
void add_engine_flags() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--site-per-process") && !flags.contains("--disable-site-isolation-trials"))
        flags += " --site-per-process";
    // The engine keeps a renderer started ahead for the next site: memory held for a moment
    // saved once in a while (the workbench opens outside sites now and then, not one a second).
    if (!flags.contains("SpareRendererForSitePerProcess"))
        flags += " --disable-features=SpareRendererForSitePerProcess";
    if (!flags.contains("--process-per-site")) flags += " --process-per-site";
    // The engine forks a second zygote at its start, for helper processes that apply their own
    // sandbox after the fork. None is started here: the network service runs in the main
    // process, and audio (once a page plays sound) runs without a sandbox of its own, so it is
    // started directly either way. That zygote's start (loading the engine's library again)
    // took about 0.1 s of processor while the pages' renderers started, and it held 8 MiB.
    if (!flags.contains("unsandboxed-zygote")) flags += " --no-unsandboxed-zygote";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// The web views reach the network only through the connection guard (connection_guard.h):
// every connection, the page's own requests, redirects and loopback addresses included
// ("<-loopback>" takes away the engine's own exception for them). The user's proxy is the
// guard's next hop. QUILLBEAM_NO_CONNECTION_GUARD=1 leaves the engine as it is, for
// measuring the guard only.
std::unique_ptr<ConnectionGuard> start_connection_guard() {
    if (qgetenv("QUILLBEAM_NO_CONNECTION_GUARD") == "1") return nullptr;
    ConnectionGuardOptions options;
    options.engine_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    options.upstream = system_upstream_proxy();
    options.no_proxy = qEnvironmentVariable("no_proxy", qEnvironmentVariable("NO_PROXY")).toStdString();
    auto guard = std::make_unique<ConnectionGuard>(std::move(options));
    if (!guard->port()) {
        std::fprintf(stderr, "工作台无法启动连接检查\n");
        return nullptr;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --proxy-server=socks5://127.0.0.1:" + QByteArray::number(guard->port()) +
             " --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return guard;
}

// With the engine's GPU off, pages are composited in software; drawing those frames once more
// through OpenGL (Mesa's llvmpipe on a machine without a GPU) costs over 200 MiB and start-up
// time for nothing. So then the views are drawn in software too, and on X no OpenGL is loaded.
// Settings made in the environment win.
void choose_rendering() {
    const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    if (!flags.contains("--disable-gpu") && !flags.contains("--disable-gpu-compositing")) return;
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#if defined(__linux__)
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
}

// glibc serves blocks from 128 KiB up with mappings of their own, given back when freed, but
// raises that limit to the size of each such block freed (up to 32 MiB): after the window's
// picture or a page's image went, blocks of that size came from the heap and stayed with the
// process (2.5 to 4 MiB more at 5 s after the start). A fixed limit keeps the first rule.
void keep_large_blocks_returnable() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

std::optional<QString> load_bootstrap() {
    QFile channel_js(":/qtwebchannel/qwebchannel.js");
    QFile bootstrap_js(":/shell/bootstrap.js");
    if (!channel_js.open(QIODevice::ReadOnly) || !bootstrap_js.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(bootstrap_js.readAll());
    text.replace("/*QWEBCHANNEL_JS*/", QString::fromUtf8(channel_js.readAll()));
    return text;
}

int fail(const std::string& error) {
    const std::string message = std::string("工作台启动失败：") + error;
    std::fprintf(stderr, "%s\n", message.c_str());
#ifdef _WIN32
    QMessageBox::critical(nullptr,
                          QString::fromUtf8(product_name.data(), static_cast<int>(product_name.size())),
                          QString::fromStdString(message));
#endif
    return 1;
}

// Qt's and the engine's own texts (their dialogs, the print and file dialogs, the engine's
// questions) in the system's language, from Qt's catalogues; English where there is none.
void install_translations(QApplication& application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& catalogue : {QStringLiteral("qt"), QStringLiteral("qtwebengine")}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QLocale::system(), catalogue, QStringLiteral("_"), folder))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace

int run(int argc, char** argv) {
    keep_large_blocks_returnable();
    // Started by an update in place of the previous version: that one's single-instance socket
    // and profile are free only once it has ended.
    wait_for_replaced_process();
    add_engine_flags();
    choose_rendering();
    register_own_page_scheme();
    register_dialog_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The window's last picture is read meanwhile, to be drawn when the window is shown.
    std::future<QImage> start_picture = StartPicture::read_in_background();
    install_translations(application);
    QApplication::setApplicationName("quillbeam-workbench");
    QApplication::setApplicationDisplayName(
        QString::fromUtf8(product_name.data(), static_cast<int>(product_name.size())));
    QApplication::setApplicationVersion(
        QString::fromUtf8(app_version.data(), static_cast<int>(app_version.size())));
    // The window's and the tray's icon.
    QApplication::setWindowIcon(product_icon());

    // One workbench per user: a second launch hands its arguments (a deep link, say) over
    // to the running one and ends, with an error when they did not arrive. The running one
    // listens from here on and holds what arrives until the start-up is done.
    SingleInstance instance;
    switch (instance.forward_to_running(QApplication::arguments())) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Failed:
        std::fprintf(stderr, "工作台已经在运行，但没有收到这次启动的参数：%s\n",
                     instance.error().toUtf8().constData());
        return 1;
    case SingleInstance::Outcome::Listening:
        if (!instance.error().isEmpty())
            std::fprintf(stderr, "工作台无法接收以后的启动：%s\n", instance.error().toUtf8().constData());
        break;
    }

    auto bootstrap = load_bootstrap();
    if (!bootstrap) return fail("页面通道脚本缺失");

    // Before the engine starts, which reads its switches once.
    const std::unique_ptr<ConnectionGuard> guard = start_connection_guard();
    if (!guard && qgetenv("QUILLBEAM_NO_CONNECTION_GUARD") != "1") return fail("连接检查没有启动");

    // The engine starts with the profile: the shell makes it once the window is on screen.
    auto make_profile = [&application] {
        auto* profile = new QWebEngineProfile(QStringLiteral("workbench"), &application);
        // Sites answer in the system's languages first.
        std::vector<std::string> languages;
        for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
        profile->setHttpAcceptLanguage(QString::fromStdString(accept_language(languages)));
        profile->installUrlSchemeHandler(
            QByteArray(own_page_scheme.data(), static_cast<int>(own_page_scheme.size())),
            new OwnPageSchemeHandler(&application));
        profile->installUrlSchemeHandler(dialog_scheme_name(), new DialogSchemeHandler(&application));
        return profile;
    };
    QtShell shell(make_profile, *bootstrap);
    shell.set_start_picture(std::move(start_picture));
    App app(shell);
    register_commands(app);
    connect_channel(app);

    StartOptions options;
    // "--show" (a key the desktop's keyboard settings can bind where no global hot key can be
    // had): a running workbench comes up through the single-instance channel above; a first
    // launch starts shown, whatever the window state file or "--hidden" say.
    options.show = QApplication::arguments().contains(QStringLiteral("--show"));
    options.hidden = !options.show && QApplication::arguments().contains(QStringLiteral("--hidden"));
    options.check_updates = true;
    for (const QString& arg : QApplication::arguments())
        options.launch_args.push_back(arg.toStdString());
    if (auto started = start_up(app, options); !started.ok()) {
        sidecar_stop(app);
        return fail(failure_line(started.failure()));
    }
    // Launches that arrived during the start-up are handed over now, in order.
    instance.on_second_launch(
        [&app](const std::vector<std::string>& args) { handle_second_launch(app, args); });

    QObject::connect(&application, &QCoreApplication::aboutToQuit, &shell, [&shell, &app] {
        shell.save_window_state();
        sidecar_stop(app);
    });
    return application.exec();
}

} // namespace qb

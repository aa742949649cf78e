#include "start_picture.h"

#include "paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace qb {

namespace {

// Whatever still loads then, the picture goes: a page that takes this long is better seen
// loading than as it was.
constexpr int longest_ms = 5000;
// A view's part goes at the next paint of its drawing surface after its page has loaded, or
// after this: a page drawn before its load event ended has nothing more to draw.
constexpr int paint_wait_ms = 60;
// How long the start waits for the window to come on screen before it goes on without it.
constexpr int expose_wait_ms = 500;

std::optional<QString> picture_file() {
    auto folder = data_folder();
    if (!folder) return std::nullopt;
    return QString::fromStdString((*folder / ".window-picture").string());
}

// The picture's file: this mark, its width, height and line length in bytes (each four bytes,
// little-endian), then its lines of 32-bit pixels (0xffRRGGBB, in the machine's byte order). Not
// compressed: decoding a PNG of the window took 25-30 ms of the start, reading this about 2.
constexpr char picture_mark[4] = {'Q', 'B', 'W', 'P'};
constexpr qsizetype picture_header = 16;
// Larger than any screen's content (8K at a scale of 1).
constexpr int largest_side = 8192;

void put_u32(char* at, quint32 value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

quint32 get_u32(const char* at) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value |= quint32(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

QImage read_picture(QFile& in) {
    char header[picture_header];
    if (in.read(header, picture_header) != picture_header || std::memcmp(header, picture_mark, 4) != 0) return {};
    const quint32 width = get_u32(header + 4), height = get_u32(header + 8), line = get_u32(header + 12);
    if (width == 0 || height == 0 || width > largest_side || height > largest_side || line != width * 4 ||
        in.size() != picture_header + qint64(line) * height)
        return {};
    QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (picture.isNull() || picture.bytesPerLine() != qsizetype(line)) return {};
    if (in.read(reinterpret_cast<char*>(picture.bits()), picture.sizeInBytes()) != picture.sizeInBytes()) return {};
    return picture;
}

} // namespace

void StartPicture::save(QWidget* content) {
    const auto file = picture_file();
    if (!file) return;
    // Not on screen: nothing to save (the start already took the last run's picture away).
    if (!content->isVisible() || content->window()->isMinimized()) return;
    const QImage picture = content->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSaveFile out(*file);
    if (!out.open(QIODevice::WriteOnly)) return;
    // The picture shows the pages' content: only its user may read it, as the profile.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    char header[picture_header];
    std::memcpy(header, picture_mark, 4);
    put_u32(header + 4, static_cast<quint32>(picture.width()));
    put_u32(header + 8, static_cast<quint32>(picture.height()));
    put_u32(header + 12, static_cast<quint32>(picture.bytesPerLine()));
    const qint64 bytes = picture.sizeInBytes();
    if (out.write(header, picture_header) != picture_header ||
        out.write(reinterpret_cast<const char*>(picture.constBits()), bytes) != bytes) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

std::future<QImage> StartPicture::read_in_background() {
    return std::async(std::launch::async, []() -> QImage {
        const auto file = picture_file();
        if (!file) return {};
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly)) return {};
        QImage picture = read_picture(in);
        // Shown once: a run that does not end by itself (killed, or at a crash) leaves no
        // picture, rather than the one before, of a window that may have changed since.
        in.remove();
        return picture;
    });
}

StartPicture* StartPicture::open_over(QWidget* content, QImage image) {
    if (image.isNull()) return nullptr;
    auto picture = QPixmap::fromImage(std::move(image));
    picture.setDevicePixelRatio(content->devicePixelRatioF());
    return new StartPicture(content, std::move(picture));
}

StartPicture::StartPicture(QWidget* content, QPixmap picture) : QWidget(content), m_picture(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_covered = QRegion(QRect(QPoint(0, 0), m_picture.deviceIndependentSize().toSize()));
    setMask(m_covered);
    content->installEventFilter(this);
    fit();
    QTimer::singleShot(longest_ms, this, &StartPicture::reveal_all);
}

void StartPicture::fit() {
    const QWidget* content = parentWidget();
    setGeometry(content->rect());
    // Taken at another size, the picture would not line up with the views: the window's
    // background shows until the pages draw, as without a picture.
    setVisible(content->size() == m_picture.deviceIndependentSize().toSize());
    raise();
}

void StartPicture::draw_now() {
    QWindow* window = this->window()->windowHandle();
    if (!window) return;
    QElapsedTimer waited;
    waited.start();
    // Something must wake the wait below should the window never be shown.
    QTimer wake;
    wake.start(expose_wait_ms);
    while (!window->isExposed() && waited.elapsed() < expose_wait_ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (!window->isExposed()) return;
    fit();
    if (!isVisible()) return;
    this->window()->repaint();
    if (qEnvironmentVariableIsSet("QUILLBEAM_START_MARKS"))
        std::fprintf(stderr, "start mark: window-picture-drawn %lld\n",
                     static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
}

void StartPicture::cover(QWidget* view) {
    raise();
    // Views placed off the screen (a tab not shown) are nothing to wait for.
    if (!m_covered.intersects(view->geometry())) return;
    m_waiting.insert(view, nullptr);
    connect(view, &QObject::destroyed, this, [this, view] {
        m_waiting.remove(view);
        if (m_waiting.isEmpty()) reveal_all();
    });
}

void StartPicture::page_loaded(QWidget* view) {
    const auto waiting = m_waiting.find(view);
    if (waiting == m_waiting.end()) return;
    // The page's pictures reach the screen through the view's drawing surface: its next paint
    // holds the loaded page.
    if (QWidget* surface = view->focusProxy(); surface && !waiting.value()) {
        waiting.value() = surface;
        surface->installEventFilter(this);
    }
    QTimer::singleShot(paint_wait_ms, this, [this, view = QPointer<QWidget>(view)] {
        if (view) reveal(view);
    });
}

void StartPicture::reveal(QWidget* view) {
    const auto waiting = m_waiting.find(view);
    if (waiting == m_waiting.end()) return;
    if (waiting.value()) waiting.value()->removeEventFilter(this);
    m_waiting.erase(waiting);
    m_covered -= view->geometry();
    if (m_waiting.isEmpty() || m_covered.isEmpty()) {
        reveal_all();
        return;
    }
    setMask(m_covered);
}

void StartPicture::reveal_all() {
    for (const QPointer<QWidget>& surface : std::as_const(m_waiting))
        if (surface) surface->removeEventFilter(this);
    m_waiting.clear();
    parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
}

bool StartPicture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) fit();
    } else if (event->type() == QEvent::Paint) {
        for (auto waiting = m_waiting.begin(); waiting != m_waiting.end(); ++waiting)
            if (waiting.value() == watched) {
                reveal(waiting.key());
                break;
            }
    }
    return QWidget::eventFilter(watched, event);
}

void StartPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

} // namespace qb

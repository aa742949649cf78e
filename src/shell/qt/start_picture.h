#pragma once

// The window's picture from the last run. When the program ends with its window on screen,
// the window's content is saved as a picture; at the next start the picture is drawn as soon
// as the window is shown, before the engine has started, and each view's part of it goes
// once that view's page has loaded and drawn (the tab bar, a restored tab's page). It is drawn
// only while the window has the size it was taken at, never takes input (clicks go to the
// views below it), and goes entirely once every view made so far has drawn, or after a few
// seconds whatever is still loading.

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <future>

namespace qb {

class StartPicture : public QWidget {
    Q_OBJECT
  public:
    // Saves what `content` shows now, readable by its user alone; nothing when it is not on screen.
    static void save(QWidget* content);
    // Reads the last run's picture on a thread of its own (from the program's start on, while
    // the rest starts) and removes its file; a null image when there is none.
    static std::future<QImage> read_in_background();
    // The picture over `content`; none when `image` is null.
    static StartPicture* open_over(QWidget* content, QImage image);

    // Draws the picture now: waits (a moment at most) until the window is on screen and
    // paints it, rather than at the first turn of the event loop, after the engine's start.
    void draw_now();
    // A view made over the content: stays under the picture until its page has loaded.
    void cover(QWidget* view);
    // `view`'s page has loaded: its part of the picture goes once the view has drawn.
    void page_loaded(QWidget* view);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    StartPicture(QWidget* content, QPixmap picture);
    void reveal(QWidget* view);
    void reveal_all();
    void fit();

    QPixmap m_picture;
    QRegion m_covered;                 // what the picture still covers, in the content's pixels
    // The views under the picture whose pages have not drawn, with the drawing surface watched
    // for its next paint once the page has loaded.
    QHash<QWidget*, QPointer<QWidget>> m_waiting;
};

} // namespace qb

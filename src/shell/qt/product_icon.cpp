#include "product_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qb {

namespace {

// Drawn on a 32-unit square: a rounded tile, an inclined orbit and an accent disc.
QPixmap draw_mark(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1d, 0x26, 0x21));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 8, 8);

    painter.save();
    painter.translate(16, 16);
    painter.rotate(-30);
    painter.setPen(QPen(QColor(0xf7, 0xf8, 0xf6), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), 11, 5.5);
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0f, 0x8a, 0x6a));
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    return pixmap;
}

} // namespace

QIcon product_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(draw_mark(size));
    return icon;
}

} // namespace qb

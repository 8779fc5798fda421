// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandpictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

namespace {

// The side of the grid that all the coordinates below refer to, and also the size in pixels of the
// smaller pixmap.
constexpr int baseSize = 24;

// The width is in grid units and grows with the painter's scale: 1.2 becomes 2.4 pixels in the 48
// pixel pixmap.
QPen outline(const QColor &color, qreal width = 1.2)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Each picture is drawn on a 24 x 24 grid; the painter is scaled for larger pixmaps.
void drawExit(QPainter &p)
{
    p.setPen(outline(QColor(90, 50, 20)));
    p.setBrush(QColor(160, 100, 50));
    p.drawRect(QRectF(3, 3, 11, 18));
    p.setBrush(QColor(230, 200, 60));
    p.drawEllipse(QPointF(11.5, 12.5), 1.2, 1.2);
    // The arrow comes last, over the door: it starts at x = 12, inside the door's right edge at
    // 14, and runs out to 21.
    p.setPen(outline(QColor(0, 110, 0), 2.4));
    p.drawLine(QPointF(12, 12), QPointF(21, 12));
    p.drawLine(QPointF(17.5, 8.5), QPointF(21, 12));
    p.drawLine(QPointF(17.5, 15.5), QPointF(21, 12));
}

void drawInsert(QPainter &p)
{
    p.setPen(outline(QColor(0, 90, 0)));
    p.setBrush(QColor(40, 170, 40));
    QPainterPath plus;
    plus.addRect(QRectF(9, 3, 6, 18));
    plus.addRect(QRectF(3, 9, 18, 6));
    // The two bars overlap in the square from 9 to 15. simplified() merges them into one contour;
    // without it the inner edges would be stroked and the path's odd-even fill would leave that
    // square empty.
    p.drawPath(plus.simplified());
}

void drawDelete(QPainter &p)
{
    // The cross is stroked twice, 5 units wide in dark red and then 3 wide in a lighter red, which
    // leaves a dark rim of one unit on each side.
    p.setPen(outline(QColor(120, 0, 0), 5.0));
    p.drawLine(QPointF(5, 5), QPointF(19, 19));
    p.drawLine(QPointF(19, 5), QPointF(5, 19));
    p.setPen(outline(QColor(220, 30, 30), 3.0));
    p.drawLine(QPointF(5, 5), QPointF(19, 19));
    p.drawLine(QPointF(19, 5), QPointF(5, 19));
}

void drawModify(QPainter &p)
{
    QPainterPath pencil;
    pencil.moveTo(4, 20);
    pencil.lineTo(6, 14);
    pencil.lineTo(17, 3);
    pencil.lineTo(21, 7);
    pencil.lineTo(10, 18);
    pencil.closeSubpath();
    p.setPen(outline(QColor(90, 70, 0)));
    p.setBrush(QColor(240, 200, 40));
    p.drawPath(pencil);
    // The tip shares the pencil's point at (4, 20), and its other two corners lie on the pencil's
    // edges, so it has to be painted over the body.
    p.setBrush(QColor(60, 60, 60));
    QPainterPath tip;
    tip.moveTo(4, 20);
    tip.lineTo(5, 17);
    tip.lineTo(7, 19);
    tip.closeSubpath();
    p.drawPath(tip);
}

void drawCancel(QPainter &p)
{
    p.setPen(outline(QColor(0, 60, 160), 2.6));
    // The turn is an open path, and drawPath() would fill it as if it were closed. The brush is
    // set only afterwards, for the arrow head.
    p.setBrush(Qt::NoBrush);
    QPainterPath turn;
    turn.moveTo(7, 9);
    turn.lineTo(15, 9);
    // The curve bulges to x = 20.25, three quarters of the way from 15 to its control points at
    // 22.
    turn.cubicTo(22, 9, 22, 20, 15, 20);
    turn.lineTo(9, 20);
    p.drawPath(turn);
    p.setBrush(QColor(0, 60, 160));
    QPainterPath head;
    head.moveTo(3, 9);
    head.lineTo(9, 4);
    head.lineTo(9, 14);
    head.closeSubpath();
    p.drawPath(head);
}

void drawSearch(QPainter &p)
{
    // The handle goes first, so that the filled lens covers the round cap where the two meet.
    p.setPen(outline(QColor(60, 40, 20), 3.2));
    p.drawLine(QPointF(14, 14), QPointF(21, 21));
    p.setPen(outline(QColor(40, 40, 40), 1.6));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QPointF(9.5, 9.5), 6.0, 6.0);
}

void drawImport(QPainter &p)
{
    p.setPen(outline(QColor(60, 60, 60)));
    p.setBrush(QColor(170, 170, 190));
    QPainterPath tray;
    tray.moveTo(3, 14);
    tray.lineTo(3, 21);
    tray.lineTo(21, 21);
    tray.lineTo(21, 14);
    tray.lineTo(17, 14);
    tray.lineTo(17, 17);
    tray.lineTo(7, 17);
    tray.lineTo(7, 14);
    tray.closeSubpath();
    p.drawPath(tray);
    // The arrow head spans 7 to 17, the width of the tray's opening, and its point at y = 15 stops
    // two units above the tray's inner floor at 17.
    p.setPen(outline(QColor(0, 70, 150)));
    p.setBrush(QColor(40, 120, 220));
    QPainterPath arrow;
    arrow.moveTo(10, 2);
    arrow.lineTo(14, 2);
    arrow.lineTo(14, 9);
    arrow.lineTo(17, 9);
    arrow.lineTo(12, 15);
    arrow.lineTo(7, 9);
    arrow.lineTo(10, 9);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

void drawPrint(QPainter &p)
{
    // Painted from back to front: the body hides the lower edge of the sheet behind it, and the
    // printed sheet with its two lines lies over the body.
    p.setPen(outline(QColor(60, 60, 60)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 2, 10, 8));
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(QRectF(3, 9, 18, 9), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 15, 10, 7));
    p.setPen(outline(QColor(120, 120, 120), 0.8));
    p.drawLine(QPointF(9, 18), QPointF(15, 18));
    p.drawLine(QPointF(9, 20), QPointF(15, 20));
    // Without a pen the small lamp stays plain green; an outline would cover much of its two
    // units.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 40));
    p.drawEllipse(QPointF(18, 12), 1.0, 1.0);
}

void drawStart(QPainter &p)
{
    p.setPen(outline(QColor(0, 90, 0), 5.0));
    QPainterPath check;
    check.moveTo(4, 13);
    check.lineTo(9, 19);
    check.lineTo(20, 5);
    p.drawPath(check);
    // The same path is stroked again, narrower and lighter, for a rim like that of the delete
    // cross. No brush has been set, so the open path is not filled.
    p.setPen(outline(QColor(40, 180, 40), 3.0));
    p.drawPath(check);
}

QPixmap drawnPicture(CommandPicture picture, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The conversion to qreal keeps a size that is no multiple of 24 from being cut to a whole
    // factor: 36 gives 1.5.
    painter.scale(qreal(size) / baseSize, qreal(size) / baseSize);
    // The drawing functions leave their pen and brush set, which does no harm because each picture
    // has its own painter. A value without a case here gives an empty, transparent picture.
    switch (picture) {
    case CommandPicture::Exit:
        drawExit(painter);
        break;
    case CommandPicture::Insert:
        drawInsert(painter);
        break;
    case CommandPicture::Delete:
        drawDelete(painter);
        break;
    case CommandPicture::Modify:
        drawModify(painter);
        break;
    case CommandPicture::Cancel:
        drawCancel(painter);
        break;
    case CommandPicture::Search:
        drawSearch(painter);
        break;
    case CommandPicture::Import:
        drawImport(painter);
        break;
    case CommandPicture::Print:
        drawPrint(painter);
        break;
    case CommandPicture::Start:
        drawStart(painter);
        break;
    }
    return pixmap;
}

} // namespace

// Both pixmaps are drawn anew on each call, so a caller that needs the icon often should keep it.
// As pixmaps are involved, the application object must already exist.
QIcon commandPicture(CommandPicture picture)
{
    QIcon icon;
    icon.addPixmap(drawnPicture(picture, baseSize));
    icon.addPixmap(drawnPicture(picture, 2 * baseSize));
    return icon;
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "colorbutton.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace velmora {

namespace {

constexpr int bevelWidth = 2;
constexpr int contentMargin = 4;
constexpr int pictureSpacing = 6;

} // namespace

ColorButton::ColorButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Neither a click nor Tab gives the button the focus. The hover attribute makes Qt repaint
    // when the mouse enters or leaves, which the underMouse() line in paintEvent() depends on.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(24, 24));
}

ColorButton::ColorButton(const QString &caption, QWidget *parent)
    : ColorButton(parent)
{
    setText(caption);
}

void ColorButton::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ColorButton::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    update();
}

QColor ColorButton::captionColor() const
{
    // qGray() weighs the channels as (11 r + 16 g + 5 b) / 32, so green counts most. A grey of 192
    // gives 192 and a black caption; pure red gives 2805 / 32 = 87 and a white one.
    return qGray(m_color.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

QSize ColorButton::sizeHint() const
{
    // These measures must stay in step with paintContents(), which lays out the same picture,
    // spacing and caption. A caption 40 pixels wide with a 24 pixel picture asks for 40 + 24 + 6 +
    // 12 = 82 pixels of width, the 12 being the bevel and margin on both sides.
    const QFontMetrics metrics = fontMetrics();
    QString caption = text();
    caption.remove(u'&');
    int width = metrics.horizontalAdvance(caption);
    int height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + pictureSpacing;
        height = std::max(height, iconSize().height());
    }
    const int frame = 2 * (bevelWidth + contentMargin);
    return QSize(width + frame, height + frame);
}

QSize ColorButton::minimumSizeHint() const
{
    // The minimum is the full hint, so a layout that respects it does not squeeze the caption.
    return sizeHint();
}

bool ColorButton::event(QEvent *event)
{
    // The mnemonic clicks at once and never brings the focus here (the base class would start a
    // timed "animated" click and, for an ambiguous letter, take the focus).
    if (event->type() == QEvent::Shortcut) {
        // A disabled or hidden button does not click, but the event still counts as handled and
        // does not reach the base class.
        if (isEnabled() && isVisible())
            click();
        return true;
    }
    return QAbstractButton::event(event);
}

void ColorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool sunken = isDown() || isChecked();
    // The face fills the whole rectangle, so it has to come before the bevel and the contents.
    paintFace(painter, rect());
    paintBevel(painter, rect(), sunken);
    QRect area = rect().adjusted(bevelWidth + contentMargin, bevelWidth + contentMargin,
                                 -(bevelWidth + contentMargin), -(bevelWidth + contentMargin));
    // The contents move one pixel down and right with the pressed look.
    if (sunken)
        area.translate(1, 1);
    paintContents(painter, area);
    if (underMouse() && isEnabled() && !sunken) {
        // The mouse over the button shows as a dark line inside the bevel.
        painter.setPen(m_color.darker(200));
        painter.drawRect(rect().adjusted(bevelWidth, bevelWidth, -bevelWidth - 1, -bevelWidth - 1));
    }
}

void ColorButton::paintFace(QPainter &painter, const QRect &face) const
{
    if (m_look == Look::Gradient) {
        QLinearGradient gradient(face.topLeft(), face.bottomLeft());
        gradient.setColorAt(0.0, m_color.lighter(135));
        gradient.setColorAt(1.0, m_color.darker(115));
        painter.fillRect(face, gradient);
    } else {
        painter.fillRect(face, m_color);
    }
}

void ColorButton::paintBevel(QPainter &painter, const QRect &bounds, bool sunken) const
{
    // Outer and inner edges, light at the top left and dark at the bottom right when raised.
    const QColor outerLight = sunken ? QColor(Qt::black) : QColor(Qt::white);
    const QColor outerDark = sunken ? QColor(Qt::white) : QColor(Qt::black);
    const QColor innerLight = sunken ? m_color.darker(150) : m_color.lighter(125);
    const QColor innerDark = sunken ? m_color.lighter(125) : m_color.darker(150);
    QRect edge = bounds.adjusted(0, 0, -1, -1);
    // The first turn draws the outer edge, the second the inner one, a pixel further in. The dark
    // lines come after the light ones, so the two corners they share end up dark.
    for (const auto &[light, dark] : {std::pair{outerLight, outerDark}, {innerLight, innerDark}}) {
        painter.setPen(light);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
        edge.adjust(1, 1, -1, -1);
    }
}

void ColorButton::paintContents(QPainter &painter, const QRect &area) const
{
    const QFontMetrics metrics = fontMetrics();
    QString plainCaption = text();
    plainCaption.remove(u'&');
    const int captionWidth = metrics.horizontalAdvance(plainCaption);
    const bool hasPicture = !icon().isNull();
    const QSize picture = hasPicture ? iconSize() : QSize();
    const int contentWidth = captionWidth + (hasPicture ? picture.width() + pictureSpacing : 0);
    // The picture and caption are centred as one block. With an area 100 wide and a content of 70,
    // the block starts 15 pixels in. When the area is too narrow the offset stays 0, so the start
    // remains visible and the excess runs out on the right.
    int left = area.left() + std::max(0, (area.width() - contentWidth) / 2);

    if (hasPicture) {
        const QRect pictureRect(left, area.top() + (area.height() - picture.height()) / 2,
                                picture.width(), picture.height());
        icon().paint(&painter, pictureRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        left += picture.width() + pictureSpacing;
    }

    // The rectangle is never narrower than the caption, even when the area is. The + 1 is there
    // because QRect::right() is the last column inside the rectangle.
    const QRect captionRect(left, area.top(), std::max(captionWidth, area.right() - left + 1),
                            area.height());
    // The text is drawn with its '&', which this flag turns into the underline; the widths above
    // were measured without it.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (!isEnabled()) {
        // Disabled: etched, as the command bars of the suite have always shown it.
        painter.setPen(m_color.lighter(150));
        // The light copy goes first, one pixel down and right, so that the dark text covers it and
        // leaves only a rim showing.
        painter.drawText(captionRect.translated(1, 1), flags, text());
        painter.setPen(m_color.darker(160));
        painter.drawText(captionRect, flags, text());
        return;
    }
    painter.setPen(captionColor());
    painter.drawText(captionRect, flags, text());
}

} // namespace velmora

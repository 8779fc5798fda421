// SPDX-License-Identifier: GPL-3.0-or-later
#include "statusbar.h"

#include "accessiblefactory.h"
#include "looks.h"
#include "paintedparts.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// The panels as the bar's parts: their texts (agency, desk, clock, help) to assistive technology.
class StatusBarAccessible : public PaintedPartsAccessible
{
public:
    // The bar itself gets the StatusBar role and each panel the StaticText role. Texts and
    // rectangles are read from the bar on request, so no copy has to be kept in step.
    explicit StatusBarAccessible(QWidget *widget)
        : PaintedPartsAccessible(widget, QAccessible::StatusBar, QAccessible::StaticText)
    {}

    int partCount() const override { return bar()->panelCount(); }
    QString partText(int index) const override { return bar()->panelText(index); }
    QRect partRect(int index) const override { return bar()->panelRect(index); }

private:
    // The cast holds only for a StatusBar, the type the factory below is registered for.
    const StatusBar *bar() const { return static_cast<const StatusBar *>(widget()); }
};

void installStatusBarAccessible()
{
    QAccessible::installFactory(accessibleFor<StatusBar, StatusBarAccessible>);
}
// Runs during static initialisation, so the factory is in place before any bar exists.
Q_CONSTRUCTOR_FUNCTION(installStatusBarAccessible)

constexpr int textInset = 3; // between a panel's bevel and its text

} // namespace

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent)
{
    // textWidth() and paintEvent() both use this widget font, so measured and drawn widths agree.
    setFont(arialFont(12, true));
    setMouseTracking(true);
    // paintEvent() draws only bevels and texts; the gaps between panels rely on this background
    // fill.
    setAutoFillBackground(true);
}

void StatusBar::setPanels(const QList<Panel> &panels)
{
    m_panels = panels;
    update();
}

const StatusBar::Panel &StatusBar::panel(int index) const
{
    Q_ASSERT(index >= 0 && index < m_panels.size());
    return m_panels.at(index);
}

StatusBar::Panel &StatusBar::panel(int index)
{
    Q_ASSERT(index >= 0 && index < m_panels.size());
    return m_panels[index];
}

QString StatusBar::panelText(int index) const
{
    return panel(index).text;
}

void StatusBar::setPanelText(int index, const QString &text)
{
    // An unchanged text costs no repaint. A changed one repaints its own panel only, since no
    // other panel moves.
    if (panel(index).text == text)
        return;
    panel(index).text = text;
    update(panelRect(index));
}

int StatusBar::panelWidth(int index) const
{
    return panel(index).width;
}

void StatusBar::setPanelWidth(int index, int width)
{
    // A negative width becomes 0. The whole bar is repainted because every panel to the right
    // shifts.
    panel(index).width = qMax(0, width);
    update();
}

Qt::Alignment StatusBar::panelAlignment(int index) const
{
    return panel(index).alignment;
}

void StatusBar::setPanelAlignment(int index, Qt::Alignment alignment)
{
    panel(index).alignment = alignment;
    update(panelRect(index));
}

StatusBar::Bevel StatusBar::panelBevel(int index) const
{
    return panel(index).bevel;
}

QRect StatusBar::panelRect(int index) const
{
    // The left edge is the sum of the widths before it: with the widths 30, 30, 700 and 50, panel
    // 3 starts at 760.
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panel(i).width;
    return QRect(left, 0, panel(index).width, height());
}

int StatusBar::textWidth(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text);
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int index = 0; index < panelCount(); ++index) {
        const Panel &current = m_panels.at(index);
        // Two pixels apart, as the system bar draws its parts.
        const QRect bevel = panelRect(index).adjusted(0, 2, -2, 0);
        // Two pixels go to the gap, so a panel of width 2 or less draws nothing.
        if (bevel.width() <= 0)
            continue;
        qDrawShadePanel(&painter, bevel, palette(), current.bevel == Bevel::Lowered, 1);
        const QRect textArea = bevel.adjusted(textInset, 1, -textInset, -1);
        // The clip keeps a long text out of the next panel. It must be undone before the next
        // bevel is drawn, or that bevel would be clipped to this text area.
        painter.save();
        painter.setClipRect(textArea);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, int(current.alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                         current.text);
        painter.restore();
    }
}

void StatusBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    emit mouseMoved(position.x(), position.y());
    // The base class ignores the event, so Qt goes on to offer it to the parent widget.
    QWidget::mouseMoveEvent(event);
}

void StatusBar::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    emit mouseReleased(event->button(), position.x(), position.y());
    QWidget::mouseReleaseEvent(event);
}

QList<StatusBar::Panel> framePanels()
{
    // These widths add up to 810; AdattaBarraDiStato() later replaces the 700 with what the bar's
    // real width leaves.
    return {{QString(), 30, Qt::AlignLeft, StatusBar::Bevel::Lowered},
            {QString(), 30, Qt::AlignLeft, StatusBar::Bevel::Lowered},
            {QString(), 700, Qt::AlignLeft, StatusBar::Bevel::Lowered},
            {u"Aiuto"_s, 50, Qt::AlignHCenter, StatusBar::Bevel::Raised}};
}

void AggiornaOrologio(StatusBar &bar)
{
    bar.setPanelText(FramePanel::clock, u' ' + clockText(QDateTime::currentDateTime()));
}

QString clockText(const QDateTime &moment)
{
    const QString text = QLocale().toString(moment.date(), QLocale::LongFormat) + u" ... "_s +
                         moment.time().toString(u"HH.mm.ss"_s);
    return capitalAfterSpaces(text);
}

QString capitalAfterSpaces(const QString &text)
{
    const auto upper = [](QChar c) {
        // Works on the code unit alone, whatever the locale: "d" becomes "D", while "è" stays.
        return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - u'a' + u'A') : c;
    };
    QString result = text;
    if (!result.isEmpty())
        result[0] = upper(result.at(0));
    // The bound leaves out a space in last place, which has no character after it to change.
    for (qsizetype p = 1; p + 1 < result.size(); ++p) {
        if (result.at(p) == u' ')
            result[p + 1] = upper(result.at(p + 1));
    }
    return result;
}

void AdattaBarraDiStato(StatusBar &bar)
{
    for (int index : {FramePanel::agency, FramePanel::cashDesk}) {
        const int width = bar.textWidth(bar.panelText(index));
        // A text 60 pixels wide in a panel of 30 makes it 95. On the next call 60 fits into 95, so
        // the panel does not grow again.
        if (width > bar.panelWidth(index))
            bar.setPanelWidth(index, width + 35);
        bar.setPanelAlignment(index, Qt::AlignHCenter);
    }
    // Must come after the loop, because it uses the widths just set. With a bar of 800 and panels
    // of 95, 30 and 50 the clock gets 625. On a bar too narrow for the other three the result is
    // negative and setPanelWidth() makes it 0.
    bar.setPanelWidth(FramePanel::clock, bar.width() - bar.panelWidth(FramePanel::agency) -
                                             bar.panelWidth(FramePanel::cashDesk) -
                                             bar.panelWidth(FramePanel::help));
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status bar BarraDiStato of the windows, and the routines that fill it: AggiornaOrologio
// (clock) and AdattaBarraDiStato (panel widths).

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace velmora {

// A bar of side-by-side panels, each with its text, width, alignment and bevel, drawn from the
// left edge. No size grip. Mouse moves (without a button too) and releases are reported with
// the position in the bar, for the help panel.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    enum class Bevel { Lowered, Raised };

    struct Panel
    {
        QString text;
        int width = 50;
        Qt::Alignment alignment = Qt::AlignLeft;
        Bevel bevel = Bevel::Lowered;
    };

    explicit StatusBar(QWidget *parent = nullptr);

    void setPanels(const QList<Panel> &panels);
    int panelCount() const { return int(m_panels.size()); }

    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    int panelWidth(int index) const;
    void setPanelWidth(int index, int width);
    Qt::Alignment panelAlignment(int index) const;
    void setPanelAlignment(int index, Qt::Alignment alignment);
    Bevel panelBevel(int index) const;

    // Where the panel lies in the bar.
    QRect panelRect(int index) const;
    // Width in pixels of a text in the bar's font.
    int textWidth(const QString &text) const;

signals:
    void mouseMoved(int x, int y);
    void mouseReleased(Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const Panel &panel(int index) const;
    Panel &panel(int index);

    QList<Panel> m_panels;
};

// The frame's four panels: agency (30), cash desk (30), clock (700), the raised, centred "Aiuto"
// (50).
QList<StatusBar::Panel> framePanels();

// Panel numbers of the frame's status bar.
namespace FramePanel {
inline constexpr int agency = 0;
inline constexpr int cashDesk = 1;
inline constexpr int clock = 2;
inline constexpr int help = 3;
} // namespace FramePanel

// Writes the clock of this moment into panel 2: one space, then clockText().
void AggiornaOrologio(StatusBar &bar);
// The clock of a moment: the long date of the default locale, " ... ", then HH.mm.ss (literal
// periods), with capitalAfterSpaces() applied ("Lunedì 14 Dicembre 2020 ... 09.18.03").
QString clockText(const QDateTime &moment);
// The first character and each character that follows a space in upper case; only the letters
// a to z change, accented letters stay as they are.
QString capitalAfterSpaces(const QString &text);

// Panels 0 and 1 grow to their text width + 35 when the text is wider than the panel (they never
// shrink) and are centred; panel 2 takes what panels 0, 1 and 3 leave of the bar's width.
void AdattaBarraDiStato(StatusBar &bar);

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ColorButton: the colour command button of the windows' command bars.
//
// Its caption carries an underlined letter ("&Uscita"); Alt with that letter clicks it from
// anywhere in its window, also while an edit holds the focus. It never takes the keyboard focus:
// neither a click nor its letter moves the focus away from the control that has it, so the
// window's edit keeps its state (and its focus colours) while the command runs. The letter
// clicks at once, so the command has run when the key press returns.
//
// Look: a raised bevel on a flat colour (silver unless set) or, in the gradient style, a colour
// that lightens towards the top; a picture (the button's icon) left of the caption; the caption in
// the button's font, black or white, whichever reads better on the colour.

#include "namedcolors.h"

#include <QAbstractButton>
#include <QColor>

namespace velmora {

class ColorButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(Look look READ look WRITE setLook)

public:
    enum class Look { Flat, Gradient };
    Q_ENUM(Look)

    explicit ColorButton(QWidget *parent = nullptr);
    explicit ColorButton(const QString &caption, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    Look look() const { return m_look; }
    void setLook(Look look);

    // The caption's colour on the button's colour: black on light colours, white on dark ones.
    QColor captionColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFace(QPainter &painter, const QRect &face) const;
    void paintBevel(QPainter &painter, const QRect &bounds, bool sunken) const;
    void paintContents(QPainter &painter, const QRect &area) const;

    QColor m_color = colors::silver();
    Look m_look = Look::Flat;
};

} // namespace velmora

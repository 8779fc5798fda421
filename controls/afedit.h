// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TAFEdit and TAFDBEdit: edits that show their own pair of colours while they hold the focus.
//
// Focus received: the current background and text colours are saved, then FocusedColor and
// FocusedFontColor are shown, then the window's enter handler runs (entered()). Focus lost: the
// saved colours come back first, then TAFDBEdit writes its text into the field, then the window's
// exit handler runs (exited()). A colour set on a focused control is thus replaced by the saved
// one when the focus leaves. Both start silver.
//
// FocusedColor and FocusedFontColor ignore black (the colour value 0) and an unchanged value; a
// new value shows from the next focus on.
//
// Key filter of TAFEdit (TipoEdit; Stringa filters nothing), on the typed character K and the
// whole current text T (caret and selection play no part); a refused character becomes 15, which
// still reaches the OnKeyPress handler and then inserts nothing:
//   Intero  when T holds "-" or K is "-" and the edit has no length limit, the limit becomes 11
//           (and stays); K must be Backspace, Enter, "-" or a digit
//   Reale   K must be Backspace, Enter, ",", "-", "." or a digit; a "," or "." is refused when T
//           holds "," or ".", else it becomes the locale's decimal separator
//   both    a "-" is refused when T holds one already
// Refused in numeric edits therefore: letters, blanks, Escape, Ctrl+C/V/X (3, 22, 24), and also
// "#", "$", "%" and "'" (numeric edits take digits and signs only).
//
// TAFDBEdit looks its field up on every key (a missing field is the data layer's Error, and the
// key is lost); for a floating-point field it applies the Reale separator rule to "," and ".",
// every other character goes on to the data-aware edit unchanged.

#include "dataawareedit.h"
#include "lineedit.h"
#include "namedcolors.h"

namespace velmora {

// The focused colours of both controls, and the colours saved while the focus is inside.
class FocusedColors
{
public:
    QColor focusedColor() const { return m_focusedColor; }
    QColor focusedFontColor() const { return m_focusedFontColor; }
    // True when stored: not black (0) and not the current value.
    bool setFocusedColor(const QColor &color);
    bool setFocusedFontColor(const QColor &color);

    void enter(LineEdit &edit);
    void leave(LineEdit &edit);
    QColor savedColor() const { return m_savedColor; }
    QColor savedFontColor() const { return m_savedFontColor; }

private:
    QColor m_focusedColor = colors::aqua();
    QColor m_focusedFontColor = colors::black();
    QColor m_savedColor;
    QColor m_savedFontColor;
};

class TAFEdit : public LineEdit
{
    Q_OBJECT
    Q_PROPERTY(QColor FocusedColor READ focusedColor WRITE setFocusedColor)
    Q_PROPERTY(QColor FocusedFontColor READ focusedFontColor WRITE setFocusedFontColor)
    Q_PROPERTY(TTipiEdit TipoEdit READ tipoEdit WRITE setTipoEdit)

public:
    enum class TTipiEdit { Stringa, Intero, Reale };
    Q_ENUM(TTipiEdit)

    // The longest text an Intero edit takes once a "-" is involved.
    static constexpr int integerLengthWithSign = 11;

    explicit TAFEdit(QWidget *parent = nullptr);

    QColor focusedColor() const { return m_colors.focusedColor(); }
    void setFocusedColor(const QColor &color) { m_colors.setFocusedColor(color); }
    QColor focusedFontColor() const { return m_colors.focusedFontColor(); }
    void setFocusedFontColor(const QColor &color) { m_colors.setFocusedFontColor(color); }

    TTipiEdit tipoEdit() const { return m_tipoEdit; }
    void setTipoEdit(TTipiEdit tipoEdit) { m_tipoEdit = tipoEdit; }

    // The Reale rule for "," and ".": refused (15) when `text` holds "," or ".", else the
    // locale's decimal separator. Other characters are left alone.
    static void applyDecimalSeparatorRule(QChar &key, const QString &text);

protected:
    void enterFocusLook() override { m_colors.enter(*this); }
    void leaveFocusLook() override { m_colors.leave(*this); }
    void filterKey(QChar &key) override;
    QColor idleBackgroundColor() const override;
    QColor idleTextColor() const override;

private:
    FocusedColors m_colors;
    TTipiEdit m_tipoEdit = TTipiEdit::Stringa;
};

using TTipiEdit = TAFEdit::TTipiEdit;

class TAFDBEdit : public DataAwareEdit
{
    Q_OBJECT
    Q_PROPERTY(QColor FocusedColor READ focusedColor WRITE setFocusedColor)
    Q_PROPERTY(QColor FocusedFontColor READ focusedFontColor WRITE setFocusedFontColor)

public:
    explicit TAFDBEdit(QWidget *parent = nullptr);

    QColor focusedColor() const { return m_colors.focusedColor(); }
    void setFocusedColor(const QColor &color) { m_colors.setFocusedColor(color); }
    QColor focusedFontColor() const { return m_colors.focusedFontColor(); }
    void setFocusedFontColor(const QColor &color) { m_colors.setFocusedFontColor(color); }

protected:
    void enterFocusLook() override { m_colors.enter(*this); }
    void leaveFocusLook() override { m_colors.leave(*this); }
    void filterKey(QChar &key) override;
    QColor idleBackgroundColor() const override;
    QColor idleTextColor() const override;

private:
    FocusedColors m_colors;
};

} // namespace velmora

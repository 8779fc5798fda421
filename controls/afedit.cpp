// SPDX-License-Identifier: GPL-3.0-or-later
#include "afedit.h"

#include <QLocale>

namespace velmora {

namespace {

// The alpha byte is masked off before the comparison, so a fully transparent black counts as black
// too.
bool isBlack(const QColor &color)
{
    return (color.rgb() & RGB_MASK) == 0;
}

// Takes the ASCII digits alone; QChar::isDigit() would let the digits of other scripts through.
bool isDigit(QChar key)
{
    return key >= u'0' && key <= u'9';
}

// The data layer's field types that hold floating-point numbers (not currency, not integers).
// None of them does today; a new floating-point type belongs here.
bool holdsFloatingPoint(data::FieldType type)
{
    // With no default branch, a compiler that checks switches can warn here when a field type is
    // added.
    switch (type) {
    case data::FieldType::Text:
    case data::FieldType::Integer:
    case data::FieldType::Date:
        return false;
    }
    return false;
}

const QChar refused(LineEdit::refusedKey);

} // namespace

// ---- FocusedColors ----

bool FocusedColors::setFocusedColor(const QColor &color)
{
    if (!color.isValid() || isBlack(color) || color == m_focusedColor)
        return false;
    m_focusedColor = color;
    return true;
}

// Since black is refused here, the initial black font colour cannot be set again once another has
// replaced it.
bool FocusedColors::setFocusedFontColor(const QColor &color)
{
    if (!color.isValid() || isBlack(color) || color == m_focusedFontColor)
        return false;
    m_focusedFontColor = color;
    return true;
}

void FocusedColors::enter(LineEdit &edit)
{
    // Saving comes before setting: a second enter() without a leave() between would save the
    // focused colours as the idle ones.
    m_savedColor = edit.backgroundColor();
    m_savedFontColor = edit.textColor();
    edit.setBackgroundColor(m_focusedColor);
    edit.setTextColor(m_focusedFontColor);
}

void FocusedColors::leave(LineEdit &edit)
{
    edit.setBackgroundColor(m_savedColor);
    edit.setTextColor(m_savedFontColor);
}

// ---- TAFEdit ----

TAFEdit::TAFEdit(QWidget *parent)
    : LineEdit(parent)
{
    setBackgroundColor(colors::silver());
}

void TAFEdit::applyDecimalSeparatorRule(QChar &key, const QString &text)
{
    if (key != u',' && key != u'.')
        return;
    // With "12,5" in the edit a "." is refused; with "125" it becomes "," under an Italian locale.
    if (text.contains(u',') || text.contains(u'.'))
        key = refused;
    else
        key = QLocale().decimalPoint().at(0);
}

void TAFEdit::filterKey(QChar &key)
{
    if (m_tipoEdit == TTipiEdit::Stringa)
        return;
    const QString current = text();
    const bool control = key == QChar(backspaceKey) || key == QChar(enterKey);
    if (m_tipoEdit == TTipiEdit::Intero) {
        // A limit already set is kept, and 0 means none. Eleven characters hold a sign and ten
        // digits, as in "-2147483648". This runs before the key is checked, so even a refused key
        // can set the limit.
        if ((current.contains(u'-') || key == u'-') && lengthLimit() == 0)
            setLengthLimit(integerLengthWithSign);
        if (!(control || key == u'-' || isDigit(key)))
            key = refused;
    } else {
        if (!(control || key == u',' || key == u'-' || key == u'.' || isDigit(key)))
            key = refused;
        else
            applyDecimalSeparatorRule(key, current);
    }
    if (key == u'-' && current.contains(u'-'))
        key = refused;
}

QColor TAFEdit::idleBackgroundColor() const
{
    // While the edit is entered, backgroundColor() returns the focused colour, so the idle one has
    // to come from the saved pair.
    return isEntered() ? m_colors.savedColor() : backgroundColor();
}

QColor TAFEdit::idleTextColor() const
{
    return isEntered() ? m_colors.savedFontColor() : textColor();
}

// ---- TAFDBEdit ----

TAFDBEdit::TAFDBEdit(QWidget *parent)
    : DataAwareEdit(parent)
{
    setBackgroundColor(colors::silver());
}

void TAFDBEdit::filterKey(QChar &key)
{
    // Without a table there is no field whose type could ask for the rule.
    const data::Table *bound = table();
    if (!bound)
        return;
    // Called only for its check: a missing field stops the key here, before its type is asked for.
    bound->requireFieldIndex(dataField());
    if (holdsFloatingPoint(bound->fieldType(dataField())))
        TAFEdit::applyDecimalSeparatorRule(key, text());
}

QColor TAFDBEdit::idleBackgroundColor() const
{
    return isEntered() ? m_colors.savedColor() : backgroundColor();
}

QColor TAFDBEdit::idleTextColor() const
{
    return isEntered() ? m_colors.savedFontColor() : textColor();
}

} // namespace velmora

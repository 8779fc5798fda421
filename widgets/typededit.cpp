// SPDX-License-Identifier: GPL-3.0-or-later
#include "typededit.h"

namespace velmora {

namespace {

// Switches line edits between a focused and an unfocused pair of colours and takes certain typed
// keys before they become text. The plain and the data-aware edit share the helpers here; their
// takeTypedKey returns true for a character it has used up. The plain edit handles Escape from the
// text saved at entry, while the data-aware one passes other keys to its base class.
void showColors(LineEdit &edit, const QColor &background, const QColor &text)
{
    edit.setBackgroundColor(background);
    edit.setTextColor(text);
}

void showColors(LineEdit &edit, const TypedEditColors &colors, bool focused)
{
    if (focused)
        showColors(edit, colors.colorOnFocus, colors.fontColorOnFocus);
    else
        showColors(edit, colors.colorOnNotFocus, colors.fontColorOnNotFocus);
}

// The typed character that moves the focus on, as Tab does.
bool isEditKeyByTab(QChar key, QChar editKeyByTab)
{
    // A null character as the key switches this off.
    return !editKeyByTab.isNull() && key == editKeyByTab;
}

} // namespace

TypedEdit::TypedEdit(QWidget *parent)
    : LineEdit(parent)
{
    showColors(*this, m_colors, false);
}

void TypedEdit::setFocusColors(const TypedEditColors &colors)
{
    m_colors = colors;
    // Applied at once, in the pair that fits whether the edit is entered now.
    showColors(*this, m_colors, isEntered());
}

void TypedEdit::enterFocusLook()
{
    // Saved at each entry, so Escape goes back no further than the latest one.
    m_textAtEntry = text();
    showColors(*this, m_colors, true);
}

void TypedEdit::leaveFocusLook()
{
    showColors(*this, m_colors, false);
}

bool TypedEdit::takeTypedKey(QChar key)
{
    if (isEditKeyByTab(key, m_editKeyByTab)) {
        focusNextChild();
        return true;
    }
    if (key == QChar(escapeKey)) {
        setText(m_textAtEntry);
        return true;
    }
    return false;
}

DbTypedEdit::DbTypedEdit(QWidget *parent)
    : DataAwareEdit(parent)
{
    showColors(*this, m_colors, false);
}

void DbTypedEdit::setFocusColors(const TypedEditColors &colors)
{
    m_colors = colors;
    showColors(*this, m_colors, isEntered());
}

void DbTypedEdit::enterFocusLook()
{
    showColors(*this, m_colors, true);
}

void DbTypedEdit::leaveFocusLook()
{
    showColors(*this, m_colors, false);
}

bool DbTypedEdit::takeTypedKey(QChar key)
{
    if (isEditKeyByTab(key, m_editKeyByTab)) {
        focusNextChild();
        return true;
    }
    return DataAwareEdit::takeTypedKey(key);
}

} // namespace velmora

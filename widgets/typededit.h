// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The typed edits: plain (TypedEdit) and data-aware (DbTypedEdit), used as string edits.
//
// Both show one pair of colours while they hold the focus and another while they do not (by
// default white with red text, and silver with black text); the colours change before the
// window's enter handler and are back before its exit handler (LineEdit's order). A typed
// character equal to editKeyByTab() (the Tab character unless set) moves the focus to the next
// control and is swallowed. TypedEdit also puts back, when Escape is typed, the text it held when
// it received the focus; DbTypedEdit puts back the field's text instead (DataAwareEdit).

#include "dataawareedit.h"
#include "lineedit.h"
#include "namedcolors.h"

namespace velmora {

struct TypedEditColors
{
    QColor colorOnFocus = colors::white();
    QColor colorOnNotFocus = colors::silver();
    QColor fontColorOnFocus = colors::red();
    QColor fontColorOnNotFocus = colors::black();
};

class TypedEdit : public LineEdit
{
    Q_OBJECT

public:
    explicit TypedEdit(QWidget *parent = nullptr);

    const TypedEditColors &focusColors() const { return m_colors; }
    void setFocusColors(const TypedEditColors &colors);

    QChar editKeyByTab() const { return m_editKeyByTab; }
    void setEditKeyByTab(QChar key) { m_editKeyByTab = key; }

    // The text held when the edit last received the focus.
    QString textAtEntry() const { return m_textAtEntry; }

protected:
    void enterFocusLook() override;
    void leaveFocusLook() override;
    bool takeTypedKey(QChar key) override;
    QColor idleBackgroundColor() const override { return m_colors.colorOnNotFocus; }
    QColor idleTextColor() const override { return m_colors.fontColorOnNotFocus; }

private:
    TypedEditColors m_colors;
    QChar m_editKeyByTab = QChar(tabKey);
    QString m_textAtEntry;
};

class DbTypedEdit : public DataAwareEdit
{
    Q_OBJECT

public:
    explicit DbTypedEdit(QWidget *parent = nullptr);

    const TypedEditColors &focusColors() const { return m_colors; }
    void setFocusColors(const TypedEditColors &colors);

    QChar editKeyByTab() const { return m_editKeyByTab; }
    void setEditKeyByTab(QChar key) { m_editKeyByTab = key; }

protected:
    void enterFocusLook() override;
    void leaveFocusLook() override;
    bool takeTypedKey(QChar key) override;
    QColor idleBackgroundColor() const override { return m_colors.colorOnNotFocus; }
    QColor idleTextColor() const override { return m_colors.fontColorOnNotFocus; }

private:
    TypedEditColors m_colors;
    QChar m_editKeyByTab = QChar(tabKey);
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// LineEdit: the single-line edit that the windows' edits are made of. It adds to QLineEdit the
// desktop toolkit's events, in the toolkit's order:
//
//   focus received  enterFocusLook() (the subclass's focus colours), QLineEdit's own entry
//                   (select-all when reached by Tab), then entered()
//   focus lost      leaveFocusLook() (idle colours back), writeBackOnExit() (a data-aware edit
//                   writes its text into the record), QLineEdit's own exit, then exited();
//                   so a window's exit handler sees the idle colours and the record written.
//                   When the write is refused (its box shown), the focus comes back to the edit
//                   with the text as typed, and there is no exited()
//   key typed       filterKey() (the control's own filter, may replace the character), the
//                   OnKeyPress handler (may replace it; 0 swallows it), takeTypedKey() (the
//                   control's own use of a key, e.g. Escape), then the edit inserts it: the key
//                   as typed when unchanged, the replacement when printable, nothing when it was
//                   replaced by a control character (a refused key arrives as 15)
//   key released    keyUp()
//
// The tables hold Windows-1252 text, so no edit takes a character outside it:
//   typed           refused like a key the control's filter refuses: the OnKeyPress handler gets
//                   15 and nothing goes in (so are keys whose text lies outside, e.g. emoji)
//   pasted          (Ctrl+V, Shift+Insert, the context menu, the X11 selection, a drop) a text
//                   holding such a character is refused whole, with a message in the standard
//                   error box that names it; nothing is pasted. Keeping only the part that fits
//                   would put words in with letters silently missing ("ŁÓDŹ" as "ÓD").
//   input method    its text goes in without the characters that do not fit, as typed
// A case setting never turns a letter into one outside it: "µ" stays "µ" in upper case.
//
// Focus that leaves only because another window became active (a message box, another
// program) is not an exit: the toolkit's enter and exit mean moves between controls. When the
// window comes back with the focus moved elsewhere meanwhile, the exit runs then.
//
// Every handler and slot of these events runs inside guardEvent().

#include <QColor>
#include <QLineEdit>
#include <functional>

namespace velmora {

class LineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(CharCase charCase READ charCase WRITE setCharCase)
    Q_PROPERTY(int lengthLimit READ lengthLimit WRITE setLengthLimit)

public:
    // Upper: every letter typed or set shows, and is kept, as a capital (lower likewise).
    enum class CharCase { Normal, Upper, Lower };
    Q_ENUM(CharCase)

    // Character codes of the keys that type control characters.
    static constexpr char16_t backspaceKey = 8;
    static constexpr char16_t tabKey = 9;
    static constexpr char16_t enterKey = 13;
    static constexpr char16_t refusedKey = 15; // what a filter turns a refused character into
    static constexpr char16_t escapeKey = 27;

    // The OnKeyPress handler: gets the character (possibly replaced by the control's filter) and
    // may replace it; QChar() (code 0) swallows it.
    using KeyPressHandler = std::function<void(LineEdit &edit, QChar &key)>;

    // The character a key press types, as the toolkit's key-press event carries it: printable
    // characters, Backspace 8, Tab 9, Enter 13, Escape 27, Ctrl+A..Ctrl+Z 1..26 (Ctrl+C 3,
    // Ctrl+V 22, Ctrl+X 24). QChar() for keys that type nothing (arrows, Delete, Alt+letter,
    // Ctrl+Tab).
    static QChar typedCharacter(const QKeyEvent &event);

    explicit LineEdit(QWidget *parent = nullptr);
    ~LineEdit() override;

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor textColor() const;
    void setTextColor(const QColor &color);

    CharCase charCase() const { return m_charCase; }
    void setCharCase(CharCase charCase);

    // Most characters the edit takes; 0 means no limit of its own (a data-aware edit then takes
    // the size of its field). Set it here rather than with QLineEdit::setMaxLength, which these
    // rules do not see.
    int lengthLimit() const { return m_lengthLimit; }
    void setLengthLimit(int limit);

    void setOnKeyPress(KeyPressHandler handler) { m_onKeyPress = std::move(handler); }

    // Between entered() and exited().
    bool isEntered() const { return m_entered; }

    // The text as the character case shows it: setting it so spares the edit a second setText.
    QString withCharCase(const QString &text) const;

signals:
    void entered();
    void exited();
    // The text was refused as the focus left: the edit kept it and took the focus back.
    void exitRefused();
    void keyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    virtual void enterFocusLook() {}
    virtual void leaveFocusLook() {}
    // Error when the text cannot be written: the edit keeps it and takes the focus back.
    virtual void writeBackOnExit() {}
    // The control's own key filter; runs before the OnKeyPress handler.
    virtual void filterKey(QChar &key) { Q_UNUSED(key) }
    // The control's own use of a typed key, after the OnKeyPress handler; true when it took the
    // key and nothing is to be inserted.
    virtual bool takeTypedKey(QChar key)
    {
        Q_UNUSED(key)
        return false;
    }
    // The limit used when the edit has none of its own (0: none).
    virtual int defaultLengthLimit() const { return 0; }
    void applyLengthLimit();

    // The field a refused paste is named by in its message; empty when the edit has none.
    virtual QString inputFieldName() const { return QString(); }

    // The colours the edit shows when it does not hold the focus.
    virtual QColor idleBackgroundColor() const { return backgroundColor(); }
    virtual QColor idleTextColor() const { return textColor(); }

    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    void enter();
    void leave();
    void lineEditKeyPress(QKeyEvent *event);
    void insertTyped(QKeyEvent *original, QChar key);
    void enforceCharCase();
    void pasteFitting();
    // True, after showing why, when a paste of `text` is refused.
    bool refusesPaste(const QString &text);

    KeyPressHandler m_onKeyPress;
    CharCase m_charCase = CharCase::Normal;
    int m_lengthLimit = 0;
    bool m_entered = false;
};

} // namespace velmora

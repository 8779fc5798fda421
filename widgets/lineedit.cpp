// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineedit.h"

#include "cp1252.h"
#include "eventguard.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// QLineEdit's own "no limit".
constexpr int unlimitedLength = 32767;

bool leavesOnlyTheWindow(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// The other case of a letter, unless that would leave the code page that the letter is in
// ("µ" has its capital in Greek, "ƒ" in Latin Extended-B).
QChar keptInCodePage(QChar letter, QChar otherCase)
{
    return isCp1252(otherCase) || !isCp1252(letter) ? otherCase : letter;
}

// The Paste of QLineEdit's own context menu, found by its caption as QLineEdit translates it
// (Qt 6.4 names none of its actions).
QAction *pasteActionOf(const QMenu &menu)
{
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction *action : menu.actions()) {
        if (action->text() == caption || action->text().startsWith(caption + u'\t'))
            return action;
    }
    return nullptr;
}

QString withoutNonCp1252(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar character : text) {
        if (isCp1252(character))
            kept.append(character);
    }
    return kept;
}

} // namespace

QChar LineEdit::typedCharacter(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return QChar(); // Alt+letter presses a button, it types nothing
    const bool control = modifiers & Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Backspace:
        return control ? QChar() : QChar(backspaceKey);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Ctrl+Tab types no character: it is left to the controls around (a page control turns
        // its pages; a control grid and a window move nowhere).
        return control ? QChar() : QChar(tabKey);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(enterKey);
    case Qt::Key_Escape:
        return QChar(escapeKey);
    default:
        break;
    }
    if (control) {
        const int key = event.key();
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar(char16_t(key - Qt::Key_A + 1));
        return QChar();
    }
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).isPrint())
        return text.at(0);
    return QChar();
}

LineEdit::LineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &LineEdit::enforceCharCase);
}

LineEdit::~LineEdit() = default;

QColor LineEdit::backgroundColor() const
{
    return palette().color(QPalette::Active, QPalette::Base);
}

void LineEdit::setBackgroundColor(const QColor &color)
{
    QPalette look = palette();
    look.setColor(QPalette::Base, color);
    setPalette(look);
}

QColor LineEdit::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

void LineEdit::setTextColor(const QColor &color)
{
    // The disabled text keeps the style's grey.
    QPalette look = palette();
    look.setColor(QPalette::Active, QPalette::Text, color);
    look.setColor(QPalette::Inactive, QPalette::Text, color);
    setPalette(look);
}

void LineEdit::setCharCase(CharCase charCase)
{
    m_charCase = charCase;
    enforceCharCase();
}

QString LineEdit::withCharCase(const QString &text) const
{
    // Letter by letter, so that the length never changes (no "ß" -> "SS").
    QString shown = text;
    switch (m_charCase) {
    case CharCase::Normal:
        break;
    case CharCase::Upper:
        for (QChar &character : shown)
            character = keptInCodePage(character, character.toUpper());
        break;
    case CharCase::Lower:
        for (QChar &character : shown)
            character = keptInCodePage(character, character.toLower());
        break;
    }
    return shown;
}

void LineEdit::enforceCharCase()
{
    const QString shown = withCharCase(text());
    if (shown == text())
        return;
    const int cursor = cursorPosition();
    const bool modified = isModified();
    setText(shown);
    setCursorPosition(cursor);
    setModified(modified);
}

void LineEdit::setLengthLimit(int limit)
{
    m_lengthLimit = std::max(0, limit);
    applyLengthLimit();
}

void LineEdit::applyLengthLimit()
{
    const int limit = m_lengthLimit > 0 ? m_lengthLimit : defaultLengthLimit();
    setMaxLength(limit > 0 ? limit : unlimitedLength);
}

void LineEdit::focusInEvent(QFocusEvent *event)
{
    if (m_entered) {
        // Back from another window: the control never left.
        QLineEdit::focusInEvent(event);
        return;
    }
    m_entered = true;
    enterFocusLook();
    QLineEdit::focusInEvent(event);
    guardEvent([this] { emit entered(); });
}

void LineEdit::focusOutEvent(QFocusEvent *event)
{
    if (!m_entered || leavesOnlyTheWindow(event->reason())) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    QPointer<LineEdit> alive(this);
    m_entered = false;
    leaveFocusLook();
    const bool written = guardEvent([this] { writeBackOnExit(); });
    if (!alive)
        return;
    QLineEdit::focusOutEvent(event);
    if (!written) {
        // The text the record refused stays here for the user to mend.
        if (isVisible() && isEnabled())
            setFocus(Qt::OtherFocusReason);
        emit exitRefused();
        return;
    }
    guardEvent([this] { emit exited(); });
}

bool LineEdit::event(QEvent *event)
{
    // The window is back, but the focus was moved to another control meanwhile: that was an exit.
    if (event->type() == QEvent::WindowActivate && m_entered && window()->focusWidget() != this) {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
        focusOutEvent(&focusOut);
    }
    return QLineEdit::event(event);
}

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    const QChar typed = typedCharacter(*event);
    if (typed.isNull()) {
        lineEditKeyPress(event);
        return;
    }
    event->accept();
    QPointer<LineEdit> alive(this);
    QChar key = isCp1252(typed) ? typed : QChar(refusedKey);
    // A filter that fails (a data-aware edit bound to a missing field) loses the key.
    if (!guardEvent([&] { filterKey(key); }) || !alive)
        return;
    if (m_onKeyPress) {
        const KeyPressHandler handler = m_onKeyPress;
        guardEvent([&] { handler(*this, key); });
        if (!alive)
            return;
    }
    if (key.isNull() || takeTypedKey(key))
        return;
    if (key == typed && withCharCase(QString(key)) == QString(key)) {
        lineEditKeyPress(event);
        return;
    }
    if (key.unicode() < 32 || !isCp1252(key))
        return; // replaced by a control character (a refused key): nothing goes in
    insertTyped(event, key);
}

void LineEdit::lineEditKeyPress(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        guardEvent([this] { pasteFitting(); });
        return;
    }
    // A key whose text QLineEdit would insert though it is no character of ours (an emoji's
    // surrogate pair, a joiner): refused as a typed character is.
    if (!fitsCp1252(event->text())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineEdit::pasteFitting()
{
    if (isReadOnly())
        return;
    if (!refusesPaste(QGuiApplication::clipboard()->text(QClipboard::Clipboard)))
        paste();
}

bool LineEdit::refusesPaste(const QString &text)
{
    if (fitsCp1252(text))
        return false;
    reportError(
        Error(nonCp1252Message(text, inputFieldName()) + u"\nIl testo non è stato incollato."_s));
    return true;
}

void LineEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (fitsCp1252(event->commitString())) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent fitting(event->preeditString(), event->attributes());
    fitting.setCommitString(withoutNonCp1252(event->commitString()), event->replacementStart(),
                            event->replacementLength());
    QLineEdit::inputMethodEvent(&fitting);
    event->setAccepted(fitting.isAccepted());
}

void LineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // QLineEdit's own menu, with its Paste checked as the keys' paste is.
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    if (QAction *pasteAction = pasteActionOf(*menu)) {
        disconnect(pasteAction, &QAction::triggered, this, nullptr);
        connect(pasteAction, &QAction::triggered, this,
                [this] { guardEvent([this] { pasteFitting(); }); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the X11 selection.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly() &&
        refusesPaste(clipboard->text(QClipboard::Selection))) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LineEdit::dropEvent(QDropEvent *event)
{
    if (!isReadOnly() && refusesPaste(event->mimeData()->text())) {
        // The drop caret goes, as when the drag leaves.
        QDragLeaveEvent leave;
        QLineEdit::dragLeaveEvent(&leave);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QLineEdit::dropEvent(event);
}

void LineEdit::insertTyped(QKeyEvent *original, QChar key)
{
    // The edit's own typing, with the replaced (or case-converted) character.
    const Qt::KeyboardModifiers plain =
        original->modifiers() & ~(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QKeyEvent replaced(QEvent::KeyPress, Qt::Key_unknown, plain, withCharCase(QString(key)),
                       original->isAutoRepeat());
    QLineEdit::keyPressEvent(&replaced);
}

void LineEdit::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    guardEvent([&] { emit keyUp(key, modifiers); });
}

} // namespace velmora

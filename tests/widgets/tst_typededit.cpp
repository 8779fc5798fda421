// SPDX-License-Identifier: GPL-3.0-or-later
// The typed edit (search fields): focus colours in the toolkit's order, Escape puts back the text
// held at entry, the Tab character moves on; and the edit base's key-press handler, upper case
// and window switches.

#include "eventguard.h"
#include "namedcolors.h"
#include "typededit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using velmora::LineEdit;
using velmora::TypedEdit;
namespace colors = velmora::colors;

namespace {

// The search panel's two fields, after a field that takes the focus when the window shows.
struct SearchPanel
{
    QWidget window;
    // Being first in the focus chain, it takes the focus on showing, so ed1 and ed2 both start
    // idle and a test decides when they are entered.
    QLineEdit *first = nullptr;
    TypedEdit *ed1 = nullptr;
    TypedEdit *ed2 = nullptr;

    SearchPanel()
    {
        auto *layout = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        layout->addWidget(first);
        ed1 = new TypedEdit(&window);
        ed1->setObjectName(u"ed1"_s);
        // Only ed1 is limited; lengthLimitStopsTyping counts on the 8, and the other tests type
        // less than that.
        ed1->setLengthLimit(8);
        ed2 = new TypedEdit(&window);
        ed2->setObjectName(u"ed2"_s);
        layout->addWidget(ed1);
        layout->addWidget(ed2);
    }

    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Both colours compared as one value, so a change of only one of them fails the comparison.
struct Look
{
    QColor background;
    QColor text;
    friend bool operator==(const Look &, const Look &) = default;
};

Look lookOf(const LineEdit &edit)
{
    return {edit.backgroundColor(), edit.textColor()};
}

const Look idle{colors::silver(), colors::black()};
const Look focused{colors::white(), colors::red()};

} // namespace

namespace QTest {
// Without this QCOMPARE could only say that two looks differ; with it a failure prints both, the
// background first.
template <>
char *toString(const Look &look)
{
    // Qt Test frees the returned text with delete[], so it must be a copy made by qstrdup() and
    // not a pointer into the temporary string.
    return qstrdup(qPrintable(look.background.name() + u" on "_s + look.text.name()));
}
} // namespace QTest

// Most tests build a SearchPanel, give one field the focus and send real key events to it, then
// read text, colours and focus. Signals are watched from the moment that matters, so events of the
// preparation do not count. The window must be active first, because focus events depend on it.
class tst_TypedEdit : public QObject
{
    Q_OBJECT

private slots:
    void coloursChangeBeforeEnterAndAfterExit();
    void escapePutsBackTextAtEntry();
    void tabMovesOnAndKeepsText();
    void editKeyByTabMovesOnAndIsSwallowed();
    void keyPressHandlerSeesAndReplacesKeys_data();
    void keyPressHandlerSeesAndReplacesKeys();
    void keyUpReportsReleasedKey();
    void upperCaseShowsCapitals();
    void switchingWindowsIsNoExit();
    void focusMovedWhileAwayExitsOnReturn();
    void lengthLimitStopsTyping();
};

void tst_TypedEdit::coloursChangeBeforeEnterAndAfterExit()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    auto *ed1 = panel.window.findChild<TypedEdit *>(u"ed1"_s);
    auto *ed2 = panel.window.findChild<TypedEdit *>(u"ed2"_s);
    QCOMPARE(lookOf(*ed1), idle);

    QList<Look> seenAtEnter;
    QList<Look> seenAtExit;
    // The colours are read while the signal is being sent, not afterwards. That is what proves the
    // order: already focused colours when entered arrives, already idle ones when exited arrives.
    connect(ed1, &LineEdit::entered, this, [&] { seenAtEnter.append(lookOf(*ed1)); });
    connect(ed1, &LineEdit::exited, this, [&] { seenAtExit.append(lookOf(*ed1)); });

    ed1->setFocus(Qt::TabFocusReason);
    QCOMPARE(lookOf(*ed1), focused);
    QCOMPARE(lookOf(*ed2), idle);

    QTest::keyClick(ed1, Qt::Key_Tab);
    QVERIFY(ed2->hasFocus());
    QCOMPARE(lookOf(*ed1), idle);
    QCOMPARE(lookOf(*ed2), focused);
    // One entry in each list also proves that the signal came once.
    QCOMPARE(seenAtEnter, QList<Look>{focused});
    QCOMPARE(seenAtExit, QList<Look>{idle});
}

void tst_TypedEdit::escapePutsBackTextAtEntry()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed1->setText(u"AB"_s);
    panel.ed1->setFocus(Qt::MouseFocusReason);
    // Puts the cursor after the text and drops a selection, so that the typing adds to "AB" and
    // does not replace it.
    panel.ed1->end(false);
    QTest::keyClicks(panel.ed1, u"CD"_s);
    QCOMPARE(panel.ed1->text(), u"ABCD"_s);

    // Created after the typing, so it counts only what Escape does. Putting the text back is not
    // to look like typing by the user, hence 0.
    QSignalSpy edited(panel.ed1, &QLineEdit::textEdited);
    QTest::keyClick(panel.ed1, Qt::Key_Escape);
    QCOMPARE(panel.ed1->text(), u"AB"_s);
    QCOMPARE(edited.count(), 0);

    // Leaving and coming back: Escape now restores the text held at the new entry.
    QTest::keyClicks(panel.ed1, u"X"_s);
    panel.ed2->setFocus(Qt::TabFocusReason);
    panel.ed1->setFocus(Qt::MouseFocusReason);
    panel.ed1->end(false);
    QTest::keyClicks(panel.ed1, u"YZ"_s);
    QTest::keyClick(panel.ed1, Qt::Key_Escape);
    QCOMPARE(panel.ed1->text(), panel.ed1->textAtEntry());
    // The entry text is now "ABX", taken at the second entry; "AB" would mean that the first one
    // was still held.
    QCOMPARE(panel.ed1->text(), u"ABX"_s);
}

void tst_TypedEdit::tabMovesOnAndKeepsText()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed1->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(panel.ed1, u"A1"_s);
    QTest::keyClick(panel.ed1, Qt::Key_Tab);
    QVERIFY(panel.ed2->hasFocus());
    QCOMPARE(panel.ed1->text(), u"A1"_s);
}

void tst_TypedEdit::editKeyByTabMovesOnAndIsSwallowed()
{
    SearchPanel panel;
    panel.ed1->setEditKeyByTab(u'+');
    QVERIFY(panel.show());
    panel.ed1->setFocus(Qt::MouseFocusReason);
    // The plus sign moves the focus on and must end up in neither field: not in the one it was
    // typed in, nor in the one that has the focus afterwards.
    QTest::keyClicks(panel.ed1, u"A+"_s);
    QVERIFY(panel.ed2->hasFocus());
    QCOMPARE(panel.ed1->text(), u"A"_s);
    QCOMPARE(panel.ed2->text(), QString());
}

void tst_TypedEdit::keyPressHandlerSeesAndReplacesKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("replacement"); // -1: leave the key as it is
    QTest::addColumn<int>("seenCode");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<bool>("focusMovedOn");

    const int none = int(Qt::NoModifier);
    QTest::newRow("letter passes") << int(Qt::Key_A) << none << -1 << int('a') << u"Xa"_s << false;
    QTest::newRow("letter replaced")
        << int(Qt::Key_A) << none << int('b') << int('a') << u"Xb"_s << false;
    QTest::newRow("letter swallowed") << int(Qt::Key_A) << none << 0 << int('a') << u"X"_s << false;
    // Backspace reaches the handler as character 8; left alone, it deletes the "X" and the field
    // ends up empty.
    QTest::newRow("backspace passes")
        << int(Qt::Key_Backspace) << none << -1 << 8 << QString() << false;
    // With Ctrl a letter arrives as its place in the alphabet, so C is 3. The key adds no
    // character, and the "X" stays.
    QTest::newRow("Ctrl+C is code 3")
        << int(Qt::Key_C) << int(Qt::ControlModifier) << -1 << 3 << u"X"_s << false;
    QTest::newRow("Enter swallowed and moved on, as the windows do")
        << int(Qt::Key_Return) << none << 0 << 13 << u"X"_s << true;
}

void tst_TypedEdit::keyPressHandlerSeesAndReplacesKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, replacement);
    QFETCH(int, seenCode);
    QFETCH(QString, textAfter);
    QFETCH(bool, focusMovedOn);

    SearchPanel panel;
    QVERIFY(panel.show());
    QList<int> seen;
    // The character comes by reference: what the handler leaves in it is what the edit goes on
    // with, and 0 means that nothing is left to handle.
    panel.ed1->setOnKeyPress([&](LineEdit &edit, QChar &typed) {
        seen.append(typed.unicode());
        // The handler moves the focus itself and the data row then sets the key to 0, so Enter has
        // no further effect in the field.
        if (typed == QChar(LineEdit::enterKey))
            edit.nextInFocusChain()->setFocus(Qt::TabFocusReason);
        if (replacement >= 0)
            typed = QChar(char16_t(replacement));
    });
    panel.ed1->setText(u"X"_s);
    panel.ed1->setFocus(Qt::MouseFocusReason);
    panel.ed1->end(false);
    QSignalSpy returnPressed(panel.ed1, &QLineEdit::returnPressed);

    QTest::keyClick(panel.ed1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // One code in the list: the handler sees each key press once, with the original character and
    // not its replacement.
    QCOMPARE(seen, QList<int>{seenCode});
    QCOMPARE(panel.ed1->text(), textAfter);
    QCOMPARE(panel.ed2->hasFocus(), focusMovedOn);
    // A swallowed Enter must not reach the line edit beneath, which would send returnPressed.
    if (focusMovedOn)
        QCOMPARE(returnPressed.count(), 0);
}

void tst_TypedEdit::keyUpReportsReleasedKey()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed2->setFocus(Qt::MouseFocusReason);
    QSignalSpy keyUp(panel.ed2, &LineEdit::keyUp);
    QTest::keyClick(panel.ed2, Qt::Key_M);
    QCOMPARE(keyUp.count(), 1);
    QCOMPARE(keyUp.first().at(0).toInt(), int(Qt::Key_M));
    QCOMPARE(panel.ed2->text(), u"m"_s);
}

void tst_TypedEdit::upperCaseShowsCapitals()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed2->setCharCase(LineEdit::CharCase::Upper);
    panel.ed2->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(panel.ed2, u"ab1"_s);
    QCOMPARE(panel.ed2->text(), u"AB1"_s);
    // Text set by the program is turned to capitals as well. The ß stays one character, where a
    // full conversion with QString::toUpper() would make it "SS" and lengthen the text.
    panel.ed2->setText(u"libero .. ß"_s);
    QCOMPARE(panel.ed2->text(), u"LIBERO .. ß"_s);
}

void tst_TypedEdit::switchingWindowsIsNoExit()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed1->setFocus(Qt::MouseFocusReason);
    QSignalSpy exited(panel.ed1, &LineEdit::exited);
    QSignalSpy entered(panel.ed1, &LineEdit::entered);

    // A second top-level window: activating it takes the keyboard focus from ed1 although the
    // panel's own focus widget does not change.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(exited.count(), 0);
    QCOMPARE(lookOf(*panel.ed1), focused);

    panel.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QVERIFY(panel.ed1->hasFocus());
    QCOMPARE(exited.count(), 0);
    // Coming back is no new entry either, so no entered signal arrives.
    QCOMPARE(entered.count(), 0);
    QCOMPARE(lookOf(*panel.ed1), focused);
}

void tst_TypedEdit::focusMovedWhileAwayExitsOnReturn()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed1->setFocus(Qt::MouseFocusReason);
    QSignalSpy exited(panel.ed1, &LineEdit::exited);

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // In an inactive window this only notes which widget is to have the focus; the field gets it
    // when the window becomes active again.
    panel.ed2->setFocus(); // while the window is not active, as after a message box

    panel.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QTRY_VERIFY(panel.ed2->hasFocus());
    // The exit left out when the window was switched is made up for on return, exactly once, and
    // ed1 gets its idle colours back.
    QCOMPARE(exited.count(), 1);
    QCOMPARE(lookOf(*panel.ed1), idle);
    QCOMPARE(lookOf(*panel.ed2), focused);
}

void tst_TypedEdit::lengthLimitStopsTyping()
{
    SearchPanel panel;
    QVERIFY(panel.show());
    panel.ed1->setFocus(Qt::MouseFocusReason);
    // Ten characters are typed into a field limited to 8: the first eight stay and the last two,
    // "78", are refused.
    QTest::keyClicks(panel.ed1, u"0112345678"_s);
    QCOMPARE(panel.ed1->text(), u"01123456"_s);
    QCOMPARE(panel.ed1->lengthLimit(), 8);
}

QTEST_MAIN(tst_TypedEdit)
#include "tst_typededit.moc"

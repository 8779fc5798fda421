// SPDX-License-Identifier: GPL-3.0-or-later
// The shared Enter key handler FormKeyPress.
#include "formkeypress.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;
using velmora::FormKeyPress;

namespace {

// A window of four edits in tab order: first (bound), second (not bound), third (bound),
// fourth (bound, disabled).
struct EnterWindow
{
    // Has to stay the first member: the initialisers below pass its address as parent, and members
    // are built in declaration order. As parent it also deletes the edits and the handler.
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    QLineEdit *second = new QLineEdit(&window);
    QLineEdit *third = new QLineEdit(&window);
    QLineEdit *fourth = new QLineEdit(&window);
    FormKeyPress *handler = new FormKeyPress(&window);

    // Tab order follows the order in which the edits were created, first to fourth; the layout
    // only places them.
    EnterWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QLineEdit *edit : {first, second, third, fourth})
            layout->addWidget(edit);
        first->setObjectName(u"first"_s);
        second->setObjectName(u"second"_s);
        third->setObjectName(u"third"_s);
        fourth->setObjectName(u"fourth"_s);
        // Bound but disabled, so that moving on from third has to pass over it.
        fourth->setEnabled(false);
        handler->bind({first, third, fourth});
    }
};

// Focus and key tests need the window to be active, not just shown. Gives false if that does not
// happen before the wait times out.
bool showAndActivate(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

class tst_FrameKeys : public QObject
{
    Q_OBJECT

private slots:
    void enterInABoundControlMovesOn_data();
    void enterInABoundControlMovesOn();
    void enterWrapsAroundPastDisabledControls();
    void enterInAnUnboundControlIsLeftToIt();
    void otherKeysPass();
    void enterSentToTheWindowItself();
    void ctrlEnterIsNotEnter();
};

// Qt has separate key codes for the main Return key and the keypad's Enter, and both must move the
// focus.
void tst_FrameKeys::enterInABoundControlMovesOn_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
}

void tst_FrameKeys::enterInABoundControlMovesOn()
{
    QFETCH(Qt::Key, key);
    EnterWindow w;
    QVERIFY(showAndActivate(w.window));
    w.first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.first);

    // Swallowed: the edit never sees it.
    QSignalSpy returnPressed(w.first, &QLineEdit::returnPressed);
    QTest::keyClick(w.first, key);
    // The focus lands on second although it is not bound: binding decides where Enter is caught,
    // not where it leads.
    QCOMPARE(QApplication::focusWidget(), w.second);
    QCOMPARE(returnPressed.size(), 0);
}

void tst_FrameKeys::enterWrapsAroundPastDisabledControls()
{
    EnterWindow w;
    QVERIFY(showAndActivate(w.window));
    w.third->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.third);
    // After third comes fourth, which is disabled and cannot take the focus, so the chain wraps
    // round to first.
    QTest::keyClick(w.third, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

void tst_FrameKeys::enterInAnUnboundControlIsLeftToIt()
{
    EnterWindow w;
    QVERIFY(showAndActivate(w.window));
    w.second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.second);

    // The edit lets Enter travel up to the window, which is bound: the window must not act.
    QSignalSpy returnPressed(w.second, &QLineEdit::returnPressed);
    QTest::keyClick(w.second, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.second);
    // One signal shows that the edit handled Enter itself, the opposite of the bound case, where
    // the count is 0.
    QCOMPARE(returnPressed.size(), 1);
}

void tst_FrameKeys::otherKeysPass()
{
    EnterWindow w;
    QVERIFY(showAndActivate(w.window));
    w.first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    // A bound edit loses only Enter: letters still reach it and leave the focus where it is.
    QTest::keyClicks(w.first, u"ab"_s);
    QCOMPARE(w.first->text(), u"ab"_s);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

void tst_FrameKeys::enterSentToTheWindowItself()
{
    EnterWindow w;
    // A plain QWidget has the NoFocus policy by default; this makes the window a focus stop like
    // its edits.
    w.window.setFocusPolicy(Qt::StrongFocus);
    QVERIFY(showAndActivate(w.window));
    w.window.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &w.window);
    // Here the window has the focus itself, so Enter moves on to first. The same key travelling up
    // from second must do nothing, so the handler has to tell the two cases apart.
    QTest::keyClick(&w.window, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

void tst_FrameKeys::ctrlEnterIsNotEnter()
{
    EnterWindow w;
    QVERIFY(showAndActivate(w.window));
    w.first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.first);
    // The same key that moves the focus when pressed alone must leave it on first when Ctrl is
    // held.
    QTest::keyClick(w.first, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

QTEST_MAIN(tst_FrameKeys)
#include "tst_frame_keys.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The colour command button: its letter clicks it from anywhere in the window, and neither the
// letter nor the mouse ever takes the focus from the control that holds it.

#include "colorbutton.h"
#include "namedcolors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using velmora::ColorButton;

namespace {

// A window with an edit holding the focus and a command bar of two buttons.
struct CommandWindow
{
    QWidget window;
    QLineEdit *edit = nullptr;
    // The window owns the three widgets as children, so these raw pointers stay valid as long as
    // the struct lives and nothing here deletes them.
    ColorButton *exitButton = nullptr;
    ColorButton *cancelButton = nullptr;

    CommandWindow()
    {
        auto *layout = new QHBoxLayout(&window);
        edit = new QLineEdit(&window);
        edit->setObjectName(u"dbDescrizione"_s);
        exitButton = new ColorButton(u"&Uscita"_s, &window);
        // The tests find the buttons by these object names. Color95Button1 answers to Alt+U and
        // Color95Button6 to Alt+N, the letters after the ampersands in their captions.
        exitButton->setObjectName(u"Color95Button1"_s);
        cancelButton = new ColorButton(u"A&nnulla"_s, &window);
        cancelButton->setObjectName(u"Color95Button6"_s);
        layout->addWidget(edit);
        layout->addWidget(cancelButton);
        layout->addWidget(exitButton);
    }

    // Returns false when the window does not become active in time. The wait has to come before
    // setFocus, because a widget in an inactive window does not report hasFocus, and then the
    // later focus checks would prove nothing.
    bool showWithFocusInEdit()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus();
        return edit->hasFocus();
    }
};

} // namespace

class tst_ColorButton : public QObject
{
    Q_OBJECT

private slots:
    void startsSilverFlatWithoutFocus();
    void mouseClickLeavesFocusInEdit();
    void altLetterClicksAtOnce_data();
    void altLetterClicksAtOnce();
    void otherLetterOrDisabledButtonDoesNothing_data();
    void otherLetterOrDisabledButtonDoesNothing();
    void captionReadsOnItsColour_data();
    void captionReadsOnItsColour();
};

void tst_ColorButton::startsSilverFlatWithoutFocus()
{
    const ColorButton button(u"&Inserisci"_s);
    QCOMPARE(button.color(), velmora::colors::silver());
    QCOMPARE(button.look(), ColorButton::Look::Flat);
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
}

void tst_ColorButton::mouseClickLeavesFocusInEdit()
{
    CommandWindow form;
    QVERIFY(form.showWithFocusInEdit());
    auto *button = form.window.findChild<ColorButton *>(u"Color95Button1"_s);
    QVERIFY(button);
    // The spy counts only what is emitted after it is attached, so it has to exist before the
    // click.
    QSignalSpy clicked(button, &QAbstractButton::clicked);

    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(clicked.count(), 1);
    QVERIFY(form.edit->hasFocus());
}

void tst_ColorButton::altLetterClicksAtOnce_data()
{
    // The order of the columns is the order of the values streamed into each row below. The letter
    // travels as an int and is cast back to Qt::Key in the test.
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("letter");
    QTest::addColumn<bool>("focusInEdit");

    QTest::newRow("first letter, focus in an edit")
        << u"Color95Button1"_s << int(Qt::Key_U) << true;
    QTest::newRow("inner letter, focus in an edit")
        << u"Color95Button6"_s << int(Qt::Key_N) << true;
    // Here the key event goes to the window itself and not to the edit, although the edit still
    // holds the focus; the button must react all the same.
    QTest::newRow("first letter, key to the window")
        << u"Color95Button1"_s << int(Qt::Key_U) << false;
}

void tst_ColorButton::altLetterClicksAtOnce()
{
    QFETCH(QString, buttonName);
    QFETCH(int, letter);
    QFETCH(bool, focusInEdit);

    CommandWindow form;
    QVERIFY(form.showWithFocusInEdit());
    auto *button = form.window.findChild<ColorButton *>(buttonName);
    QVERIFY(button);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Both branches need one common pointer type, hence the cast of the edit to QWidget.
    QWidget *receiver = focusInEdit ? static_cast<QWidget *>(form.edit) : &form.window;

    QTest::keyClick(receiver, Qt::Key(letter), Qt::AltModifier);

    // Clicked by the time the key press returns, and the focus stayed where it was.
    QCOMPARE(clicked.count(), 1);
    QVERIFY(form.edit->hasFocus());
    // An empty edit shows that the letter was used up by the button and not typed as text as well.
    QVERIFY(form.edit->text().isEmpty());
}

void tst_ColorButton::otherLetterOrDisabledButtonDoesNothing_data()
{
    QTest::addColumn<int>("letter");
    QTest::addColumn<bool>("enabled");

    // X is marked in neither caption, the marked letters being U and N. The second row uses U,
    // which does belong to a button, but to one that is disabled.
    QTest::newRow("letter of no button") << int(Qt::Key_X) << true;
    QTest::newRow("letter of a disabled button") << int(Qt::Key_U) << false;
}

void tst_ColorButton::otherLetterOrDisabledButtonDoesNothing()
{
    QFETCH(int, letter);
    QFETCH(bool, enabled);

    CommandWindow form;
    QVERIFY(form.showWithFocusInEdit());
    // Only the exit button follows the row's flag. The cancel button stays enabled in both rows,
    // so its count also shows that a key meant for another button does not end up there.
    form.exitButton->setEnabled(enabled);
    QSignalSpy exitClicked(form.exitButton, &QAbstractButton::clicked);
    QSignalSpy cancelClicked(form.cancelButton, &QAbstractButton::clicked);

    QTest::keyClick(form.edit, Qt::Key(letter), Qt::AltModifier);

    QCOMPARE(exitClicked.count(), 0);
    QCOMPARE(cancelClicked.count(), 0);
    QVERIFY(form.edit->hasFocus());
}

void tst_ColorButton::captionReadsOnItsColour_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("caption");

    // Light backgrounds, silver and the pink (255, 128, 128), ask for a black caption, and the
    // dark navy for a white one.
    QTest::newRow("silver") << velmora::colors::silver() << QColor(Qt::black);
    QTest::newRow("Avvia pink") << QColor(255, 128, 128) << QColor(Qt::black);
    QTest::newRow("navy") << velmora::colors::navy() << QColor(Qt::white);
}

void tst_ColorButton::captionReadsOnItsColour()
{
    QFETCH(QColor, color);
    QFETCH(QColor, caption);

    ColorButton button(u"&Avvia"_s);
    button.setColor(color);
    // The caption colour is asked of a button that was never shown, so it must follow from
    // setColor alone, without a paint.
    QCOMPARE(button.captionColor(), caption);
}

QTEST_MAIN(tst_ColorButton)
#include "tst_colorbutton.moc"

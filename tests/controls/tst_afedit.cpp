// SPDX-License-Identifier: GPL-3.0-or-later
// The focus-colour edits: the key filter of TAFEdit (what goes in, what the OnKeyPress handler
// sees, the length limit after), the colours around the window's enter and exit handlers, the
// colour setters, and TAFDBEdit on a real table.

#include "afedit.h"
#include "databasefixture.h"
#include "datasource.h"
#include "eventguard.h"
#include "namedcolors.h"
#include "table.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using velmora::LineEdit;
using velmora::TAFDBEdit;
using velmora::TAFEdit;
using velmora::TTipiEdit;
using velmora::data::DataSource;
using velmora::data::Table;
namespace colors = velmora::colors;
using namespace velmora::test;

// Lets a QVariant hold the type, which is how addColumn and QFETCH carry the `tipo` column to
// keyFilter.
Q_DECLARE_METATYPE(TTipiEdit)

namespace {

// Both colours compared as one value, so a change to only one of them still fails the test.
// QCOMPARE needs the operator== below.
struct Look
{
    QColor background;
    QColor text;
    friend bool operator==(const Look &, const Look &) = default;
};

// Takes the common base, so the plain and the data-bound edits are read in the same way.
Look lookOf(const LineEdit &edit)
{
    return {edit.backgroundColor(), edit.textColor()};
}

// The page's settings: silver with navy text, aqua with black text while focused.
const Look idle{colors::silver(), colors::navy()};
// The edit's default focused colours, which focusedColourSetters checks by themselves. A test that
// compares with this must leave those two settings alone.
const Look focused{colors::aqua(), colors::black()};

// A window with a field that takes the focus first, then the edits under test.
struct Page
{
    // Owns the layout and the edits through Qt's parent links: pointers from add() are valid only
    // as long as the Page is.
    QWidget window;
    QLineEdit *elsewhere = nullptr;

    // The neighbour is created before any edit, so it comes first in the tab order and a later
    // setFocus on an edit is a real entry.
    Page()
    {
        auto *layout = new QVBoxLayout(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
    }

    template <typename Edit>
    Edit *add(const QString &name)
    {
        auto *edit = new Edit(&window);
        edit->setObjectName(name);
        // Navy differs from the black shown while focused, so a test can tell whether the text
        // colour came back on exit. The background is left as the edit sets it.
        edit->setTextColor(colors::navy());
        window.layout()->addWidget(edit);
        return edit;
    }

    // Focus events reach a widget only in an active window, so tests wait here before they move
    // the focus. False means that the window did not become active in time.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

namespace QTest {
// Used by QCOMPARE to print a mismatch. QtTest frees the result with delete[], hence qstrdup.
template <>
char *toString(const Look &look)
{
    return qstrdup(qPrintable(look.background.name() + u" on "_s + look.text.name()));
}
} // namespace QTest

// The tests share one list of reported errors. An error that a test does not expect fails it in
// cleanup(), even where the test itself checks only text or colours; a test that provokes an error
// must check it and empty the list.
class tst_AFEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void keyFilter_data();
    void keyFilter();
    void minusMayFollowDigits();
    void coloursAroundEnterAndExitHandlers();
    void colourSetWhileFocusedIsReplacedOnExit();
    void focusedColourSetters_data();
    void focusedColourSetters();
    void newFocusedColourShowsFromNextEntry();
    void readOnlyEditStillChangesColour();
    void upperCaseDisplay();

    void dbEditExitSeesFieldWritten_data() { addDatabaseRows(); }
    void dbEditExitSeesFieldWritten();
    void dbEditLetsSeparatorsIntoTextField_data() { addDatabaseRows(); }
    void dbEditLetsSeparatorsIntoTextField();
    void dbEditWithMissingFieldLosesKey_data() { addDatabaseRows(); }
    void dbEditWithMissingFieldLosesKey();

private:
    // Texts of the errors reported since the list was last emptied, in order of arrival.
    QStringList m_errors;
};

// The reporter is set for the whole program and captures `this`, so cleanupTestCase() has to take
// it away before the object goes.
void tst_AFEdit::initTestCase()
{
    velmora::setErrorReporter(
        [this](const velmora::Error &error) { m_errors.append(error.text()); });
}

void tst_AFEdit::cleanup()
{
    // The default locale belongs to the whole program, and some tests change it. It is reset
    // before the check below, because a failing QVERIFY2 returns at once and would leave the
    // locale to the next test.
    QLocale::setDefault(QLocale::c());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

void tst_AFEdit::cleanupTestCase()
{
    // An empty reporter replaces the lambda that points to this object.
    velmora::setErrorReporter({});
}

void tst_AFEdit::keyFilter_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TTipiEdit>("tipo");
    QTest::addColumn<QString>("initialText");
    QTest::addColumn<int>("lengthLimit");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("textAfter");
    // The UTF-16 code that the OnKeyPress handler receives, after any change by the filter. Keys
    // without a printable character arrive as control codes: 8 for Backspace, 13 for Return, 27
    // for Escape.
    QTest::addColumn<int>("reportedCode");
    QTest::addColumn<int>("lengthLimitAfter");

    const QString it = u"it_IT"_s;
    const QString en = u"en_US"_s;
    const int none = int(Qt::NoModifier);
    const int ctrl = int(Qt::ControlModifier);
    // A refused key still reaches the handler, once, with this code in place of the character.
    const int refused = LineEdit::refusedKey;
    const auto S = TTipiEdit::Stringa;
    const auto I = TTipiEdit::Intero;
    const auto R = TTipiEdit::Reale;

    // clang-format off
    QTest::newRow("Stringa: letter") << it << S << u"ab"_s << 0 << int(Qt::Key_C) << none << u"abc"_s << int('c') << 0;
    QTest::newRow("Stringa: Escape passes") << it << S << u"ab"_s << 0 << int(Qt::Key_Escape) << none << u"ab"_s << 27 << 0;
    // Ctrl with a letter arrives as the letter's place in the alphabet, so C gives 3.
    QTest::newRow("Stringa: Ctrl+C passes") << it << S << u"ab"_s << 0 << int(Qt::Key_C) << ctrl << u"ab"_s << 3 << 0;
    // Same key and same empty edit as the Intero row that ends at 11: only Intero touches the
    // limit.
    QTest::newRow("Stringa: minus leaves the limit") << it << S << u""_s << 0 << int(Qt::Key_Minus) << none << u"-"_s << int('-') << 0;

    QTest::newRow("Intero: digit") << it << I << u"12"_s << 0 << int(Qt::Key_3) << none << u"123"_s << int('3') << 0;
    QTest::newRow("Intero: letter refused") << it << I << u"12"_s << 0 << int(Qt::Key_A) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: blank refused") << it << I << u"12"_s << 0 << int(Qt::Key_Space) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: comma refused") << it << I << u"12"_s << 0 << int(Qt::Key_Comma) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: minus into empty edit sets 11") << it << I << u""_s << 0 << int(Qt::Key_Minus) << none << u"-"_s << int('-') << 11;
    // The minus already in the text sets the limit, although the new one is turned away.
    QTest::newRow("Intero: second minus refused") << it << I << u"-5"_s << 0 << int(Qt::Key_Minus) << none << u"-5"_s << refused << 11;
    // What counts is a minus in the text, not the key typed: 2 after "-1" moves the limit from 0
    // to 11.
    QTest::newRow("Intero: text with minus sets 11 on any key") << it << I << u"-1"_s << 0 << int(Qt::Key_2) << none << u"-12"_s << int('2') << 11;
    QTest::newRow("Intero: refused key still sets 11") << it << I << u"-1"_s << 0 << int(Qt::Key_X) << none << u"-1"_s << refused << 11;
    // Only a limit of 0 is replaced; one already set, here 5, stays even when a minus goes in.
    QTest::newRow("Intero: designed limit stays") << it << I << u""_s << 5 << int(Qt::Key_Minus) << none << u"-"_s << int('-') << 5;
    QTest::newRow("Intero: digits leave the limit") << it << I << u"1"_s << 0 << int(Qt::Key_2) << none << u"12"_s << int('2') << 0;
    QTest::newRow("Intero: backspace passes") << it << I << u"12"_s << 0 << int(Qt::Key_Backspace) << none << u"1"_s << 8 << 0;
    QTest::newRow("Intero: Enter passes") << it << I << u"12"_s << 0 << int(Qt::Key_Return) << none << u"12"_s << 13 << 0;
    // Unlike Backspace and Return, Escape is not let through here, though Stringa passes it.
    QTest::newRow("Intero: Escape refused") << it << I << u"12"_s << 0 << int(Qt::Key_Escape) << none << u"12"_s << refused << 0;
    // The clipboard shortcuts arrive as control codes (3, 22 and 24) and are refused like letters.
    QTest::newRow("Intero: Ctrl+C refused") << it << I << u"12"_s << 0 << int(Qt::Key_C) << ctrl << u"12"_s << refused << 0;
    QTest::newRow("Intero: Ctrl+V refused") << it << I << u"12"_s << 0 << int(Qt::Key_V) << ctrl << u"12"_s << refused << 0;
    QTest::newRow("Intero: Ctrl+X refused") << it << I << u"12"_s << 0 << int(Qt::Key_X) << ctrl << u"12"_s << refused << 0;
    QTest::newRow("Intero: # refused") << it << I << u"12"_s << 0 << int(Qt::Key_NumberSign) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: $ refused") << it << I << u"12"_s << 0 << int(Qt::Key_Dollar) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: % refused") << it << I << u"12"_s << 0 << int(Qt::Key_Percent) << none << u"12"_s << refused << 0;
    QTest::newRow("Intero: apostrophe refused") << it << I << u"12"_s << 0 << int(Qt::Key_Apostrophe) << none << u"12"_s << refused << 0;

    // The key is turned into the locale's decimal separator before the handler sees it, so the
    // handler gets a comma for a typed point.
    QTest::newRow("Reale: point becomes the Italian comma") << it << R << u"1"_s << 0 << int(Qt::Key_Period) << none << u"1,"_s << int(',') << 0;
    QTest::newRow("Reale: comma stays") << it << R << u"1"_s << 0 << int(Qt::Key_Comma) << none << u"1,"_s << int(',') << 0;
    QTest::newRow("Reale: point after comma refused") << it << R << u"1,5"_s << 0 << int(Qt::Key_Period) << none << u"1,5"_s << refused << 0;
    QTest::newRow("Reale: comma after comma refused") << it << R << u"1,5"_s << 0 << int(Qt::Key_Comma) << none << u"1,5"_s << refused << 0;
    // A point already in the text counts as a separator even where the locale uses the comma, so
    // neither key can add a second one.
    QTest::newRow("Reale: pasted point refuses comma") << it << R << u"1.5"_s << 0 << int(Qt::Key_Comma) << none << u"1.5"_s << refused << 0;
    QTest::newRow("Reale: pasted point refuses point") << it << R << u"1.5"_s << 0 << int(Qt::Key_Period) << none << u"1.5"_s << refused << 0;
    QTest::newRow("Reale: comma becomes the English point") << en << R << u"1"_s << 0 << int(Qt::Key_Comma) << none << u"1."_s << int('.') << 0;
    QTest::newRow("Reale: English point after point refused") << en << R << u"1.5"_s << 0 << int(Qt::Key_Comma) << none << u"1.5"_s << refused << 0;
    // A minus leaves the limit at 0 in a Reale edit, unlike in an Intero one.
    QTest::newRow("Reale: minus") << it << R << u""_s << 0 << int(Qt::Key_Minus) << none << u"-"_s << int('-') << 0;
    QTest::newRow("Reale: second minus refused") << it << R << u"-1"_s << 0 << int(Qt::Key_Minus) << none << u"-1"_s << refused << 0;
    QTest::newRow("Reale: letter refused") << it << R << u"1"_s << 0 << int(Qt::Key_E) << none << u"1"_s << refused << 0;
    QTest::newRow("Reale: Ctrl+V refused") << it << R << u"1"_s << 0 << int(Qt::Key_V) << ctrl << u"1"_s << refused << 0;
    QTest::newRow("Reale: backspace passes") << it << R << u"1,"_s << 0 << int(Qt::Key_Backspace) << none << u"1"_s << 8 << 0;
    // clang-format on
}

void tst_AFEdit::keyFilter()
{
    QFETCH(QString, locale);
    QFETCH(TTipiEdit, tipo);
    QFETCH(QString, initialText);
    QFETCH(int, lengthLimit);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, textAfter);
    QFETCH(int, reportedCode);
    QFETCH(int, lengthLimitAfter);

    // Set before the key is typed, since the default locale decides which separator a Reale edit
    // takes.
    QLocale::setDefault(QLocale(locale));
    Page page;
    auto *edit = page.add<TAFEdit>(u"dbPartita"_s);
    edit->setTipoEdit(tipo);
    edit->setLengthLimit(lengthLimit);
    edit->setText(initialText);
    QList<int> reported;
    // Only records the code and leaves `typed` as it is, so the text that results is the filter's
    // work alone.
    edit->setOnKeyPress([&](LineEdit &, QChar &typed) { reported.append(typed.unicode()); });
    QVERIFY(page.show());
    edit->setFocus(Qt::MouseFocusReason);
    // Puts the cursor after the text with nothing selected, so the key is added and does not
    // replace it: "ab" and C give "abc".
    edit->end(false);

    QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(edit->text(), textAfter);
    // Compares the whole list, so a handler called twice, or not at all for a refused key, fails
    // as well.
    QCOMPARE(reported, QList<int>{reportedCode});
    QCOMPARE(edit->lengthLimit(), lengthLimitAfter);
}

void tst_AFEdit::minusMayFollowDigits()
{
    Page page;
    auto *edit = page.add<TAFEdit>(u"dbConto"_s);
    edit->setTipoEdit(TTipiEdit::Intero);
    QVERIFY(page.show());
    edit->setFocus(Qt::MouseFocusReason);
    // The first minus goes in after the digits and the second is refused, which leaves "12-34".
    QTest::keyClicks(edit, u"12-3-4"_s);
    QCOMPARE(edit->text(), u"12-34"_s);
    QCOMPARE(edit->lengthLimit(), TAFEdit::integerLengthWithSign);
    // The five characters present leave room for six under the limit of 11: 567890 goes in and 123
    // is dropped.
    QTest::keyClicks(edit, u"567890123"_s);
    QCOMPARE(edit->text(), u"12-34567890"_s);
}

// Both handlers run after the colours have changed: the enter handler already sees the focused
// look and the exit handler the idle one. Code in a handler can therefore read the colours as they
// will stay.
void tst_AFEdit::coloursAroundEnterAndExitHandlers()
{
    Page page;
    auto *edit = page.add<TAFEdit>(u"departita"_s);
    QCOMPARE(lookOf(*edit), idle);
    QList<Look> atEnter;
    QList<Look> atExit;
    connect(edit, &LineEdit::entered, this, [&] { atEnter.append(lookOf(*edit)); });
    connect(edit, &LineEdit::exited, this, [&] { atExit.append(lookOf(*edit)); });
    QVERIFY(page.show());

    edit->setFocus(Qt::TabFocusReason);
    QCOMPARE(lookOf(*edit), focused);
    page.elsewhere->setFocus(Qt::TabFocusReason);

    QCOMPARE(atEnter, QList<Look>{focused});
    QCOMPARE(atExit, QList<Look>{idle});
    QCOMPARE(lookOf(*edit), idle);
}

// Yellow set during the focus does not survive it: leaving puts the idle background back over
// whatever was set meanwhile.
void tst_AFEdit::colourSetWhileFocusedIsReplacedOnExit()
{
    Page page;
    auto *edit = page.add<TAFEdit>(u"dbCau"_s);
    QVERIFY(page.show());
    edit->setFocus(Qt::TabFocusReason);
    edit->setBackgroundColor(colors::yellow());
    page.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(lookOf(*edit), idle);
}

void tst_AFEdit::focusedColourSetters_data()
{
    QTest::addColumn<bool>("fontColour");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    // What the getter must return after both calls: `second` if it was taken, `first` if it was
    // ignored.
    QTest::addColumn<QColor>("kept");

    QTest::newRow("background: black ignored")
        << false << colors::yellow() << colors::black() << colors::yellow();
    QTest::newRow("background: new colour taken")
        << false << colors::yellow() << colors::teal() << colors::teal();
    // Black is the default here, yet the setter ignores it: once the text colour is red, setting
    // black does not bring the default back.
    QTest::newRow("text: black ignored")
        << true << colors::red() << colors::black() << colors::red();
    QTest::newRow("text: new colour taken")
        << true << colors::red() << colors::navy() << colors::navy();
}

void tst_AFEdit::focusedColourSetters()
{
    QFETCH(bool, fontColour);
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(QColor, kept);

    TAFEdit edit;
    QCOMPARE(edit.focusedColor(), colors::aqua());
    QCOMPARE(edit.focusedFontColor(), colors::black());
    if (fontColour) {
        edit.setFocusedFontColor(first);
        edit.setFocusedFontColor(second);
        QCOMPARE(edit.focusedFontColor(), kept);
        // Read by name too, since the property must give the same value as the getter.
        QCOMPARE(edit.property("FocusedFontColor").value<QColor>(), kept);
    } else {
        edit.setFocusedColor(first);
        edit.setFocusedColor(second);
        QCOMPARE(edit.focusedColor(), kept);
        QCOMPARE(edit.property("FocusedColor").value<QColor>(), kept);
    }
}

// The setter does not recolour an edit that already has the focus: aqua stays until the focus
// leaves and comes back, and only then does yellow show.
void tst_AFEdit::newFocusedColourShowsFromNextEntry()
{
    Page page;
    auto *edit = page.add<TAFEdit>(u"dbDescrizione"_s);
    QVERIFY(page.show());
    edit->setFocus(Qt::TabFocusReason);
    edit->setFocusedColor(colors::yellow());
    QCOMPARE(edit->backgroundColor(), colors::aqua());
    page.elsewhere->setFocus(Qt::TabFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    QCOMPARE(edit->backgroundColor(), colors::yellow());
}

void tst_AFEdit::readOnlyEditStillChangesColour()
{
    Page page;
    auto *edit = page.add<TAFEdit>(u"deContropartita"_s);
    edit->setReadOnly(true);
    // Tab cannot reach the edit with this policy, so the test enters it by a click.
    edit->setFocusPolicy(Qt::ClickFocus); // no tab stop
    edit->setText(u"Libero .."_s);
    QVERIFY(page.show());

    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(edit->hasFocus());
    QCOMPARE(lookOf(*edit), focused);
    QTest::keyClick(edit, Qt::Key_X);
    QCOMPARE(edit->text(), u"Libero .."_s);

    QTest::mouseClick(page.elsewhere, Qt::LeftButton);
    QCOMPARE(lookOf(*edit), idle);
}

// The text itself is changed, not just its drawing: text() returns capitals, also for text set by
// the program.
void tst_AFEdit::upperCaseDisplay()
{
    TAFEdit edit;
    edit.setCharCase(LineEdit::CharCase::Upper);
    edit.setText(u"Cassa contanti"_s);
    QCOMPARE(edit.text(), u"CASSA CONTANTI"_s);
}

namespace {

// The "Causali" page's fields on CausaliCoge.DB.
struct CausaliPage : Page
{
    // Declared before `source`, which takes its address: built first and destroyed after it.
    Table table{u"CausaliCoge.DB"_s};
    DataSource source{&table};

    // Binds by name while the table is still closed; the tests open it afterwards. A field name
    // the table lacks is accepted here and reported later, as dbEditWithMissingFieldLosesKey
    // shows.
    TAFDBEdit *bound(const QString &name, const QString &field)
    {
        auto *edit = add<TAFDBEdit>(name);
        edit->setDataSource(&source);
        edit->setDataField(field);
        return edit;
    }
};

// Called before the table is opened, so that the edit has a row to show and change.
void insertReason(const TestDatabase &db, const QString &code, const QString &description)
{
    db.exec(u"INSERT INTO causalicoge (codice, classe, descrizione) VALUES (?, ?, ?)"_s,
            {code, u"01"_s, description});
}

} // namespace

// The edit writes its text to the field and puts its colours back before exited is emitted, so an
// exit handler can rely on the field's new value.
void tst_AFEdit::dbEditExitSeesFieldWritten()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertReason(db, u"001"_s, u"INCASSO"_s);
    CausaliPage page;
    auto *edit = page.bound(u"dbDescrizione"_s, u"Descrizione"_s);
    QCOMPARE(lookOf(*edit), idle);
    page.table.open();
    QVERIFY(page.show());

    QStringList fieldAtExit;
    QList<Look> lookAtExit;
    connect(edit, &LineEdit::exited, this, [&] {
        fieldAtExit.append(page.table.fieldText(u"Descrizione"_s));
        lookAtExit.append(lookOf(*edit));
    });
    edit->setFocus(Qt::MouseFocusReason);
    QCOMPARE(lookOf(*edit), focused);
    // Typing must continue the stored text: "INCASSO" and " CASSA" make "INCASSO CASSA".
    edit->end(false);
    QTest::keyClicks(edit, u" CASSA"_s);
    // Typing alone puts the table into Edit, before the focus leaves.
    QCOMPARE(page.table.state(), Table::State::Edit);
    page.elsewhere->setFocus(Qt::TabFocusReason);

    QCOMPARE(fieldAtExit, QStringList{u"INCASSO CASSA"_s});
    QCOMPARE(lookAtExit, QList<Look>{idle});
}

// On a text field the separators are ordinary characters: none is refused as a second one, and the
// point stays a point even under the Italian locale, where a Reale edit would turn it into a
// comma.
void tst_AFEdit::dbEditLetsSeparatorsIntoTextField()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertReason(db, u"001"_s, QString());
    QLocale::setDefault(QLocale(u"it_IT"_s));
    CausaliPage page;
    auto *edit = page.bound(u"dbDescrizione"_s, u"Descrizione"_s);
    QList<int> reported;
    edit->setOnKeyPress([&](LineEdit &, QChar &typed) { reported.append(typed.unicode()); });
    page.table.open();
    QVERIFY(page.show());
    edit->setFocus(Qt::MouseFocusReason);

    QTest::keyClicks(edit, u"1.5,2."_s);

    QCOMPARE(edit->text(), u"1.5,2."_s);
    QCOMPARE(reported, (QList<int>{'1', '.', '5', ',', '2', '.'}));
}

// With no field behind the edit, the key is dropped before the handler is called and the table
// stays in Browse. The only sign is one reported error that names the field.
void tst_AFEdit::dbEditWithMissingFieldLosesKey()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertReason(db, u"001"_s, u"INCASSO"_s);
    CausaliPage page;
    auto *edit = page.bound(u"dbNessuno"_s, u"Nessuno"_s);
    int handlerCalls = 0;
    edit->setOnKeyPress([&](LineEdit &, QChar &) { ++handlerCalls; });
    page.table.open();
    QVERIFY(page.show());
    edit->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(edit, Qt::Key_A);

    QCOMPARE(edit->text(), QString());
    QCOMPARE(handlerCalls, 0);
    QCOMPARE(page.table.state(), Table::State::Browse);
    // Counts everything reported since the test began, so opening the table and showing the window
    // must not add errors of their own.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"Nessuno"_s), qPrintable(m_errors.first()));
    // The error was expected; left in the list, it would fail the test in cleanup().
    m_errors.clear();
}

// Creates a QApplication, which widgets need.
QTEST_MAIN(tst_AFEdit)
#include "tst_afedit.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel of the Causali Coge / Piano dei Conti window, driven with real keys and clicks
// over a real SQLite database: opening it (button and Alt+R) on either page, the code search
// (partial and case-insensitive on "Causali", exact key on "Piano dei Conti"), the description
// search on every key release, literal search texts, closing and staying open, page switches
// while it is open, the pending row completed by a search move, the account descriptions after a
// move, the length of ed1, and where the focus goes when the panel closes.
#include "colorbutton.h"
#include "database.h"
#include "frmcaupccoge.h"
#include "recordingservices.h"
#include "table.h"
#include "typededit.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// The values double as tab indexes of Pagina, so they are compared with currentIndex() and passed
// to tabRect(). The enum is unscoped for that reason, and data rows still cast with int(...)
// because a column added as int accepts only a value of exactly that type.
enum Page { CausaliPage = 0, PianoContiPage = 1 };

// Expected texts of Label15. The caption is set by the page that is current when Ricerca is
// triggered, and a later page switch leaves it alone.
const QString causaleCaption = u"Cod.Causale"_s;
const QString pianoContiCaption = u"Mastro+Conto"_s;

// The first row of each table in its order: where a freshly opened window stands.
const QString firstCausale = u"001"_s;
// Written the way currentKey() joins it: Mastro "00" followed by Conto "000001".
const QString firstConto = u"00000001"_s;

// Both accounts are passed as one joined key, Mastro followed by Conto, and need not exist in the
// chart. Some tests depend on a dangling reference such as "99999999".
void storeCausale(const QString &codice, const QString &descrizione, const QString &conto1,
                  const QString &conto2)
{
    data::Database::execute(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1,"
                            u" daav2, conto2) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                            {codice, u"01"_s, descrizione, u"D"_s, conto1, u"A"_s, conto2});
}

// Mastro and Conto go in as two columns, while the rest of the file names the row by the joined
// text: "01" and "000200" become "01000200".
void storeConto(const QString &mastro, const QString &conto, const QString &descrizione)
{
    data::Database::execute(
        u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, ?)"_s,
        {mastro, conto, descrizione, u"P"_s});
}

// The chart, in key order. Decoys come before the rows that only a literal search finds.
void storeChart()
{
    storeConto(u"00"_s, u"000001"_s, u"APERTURA"_s);
    storeConto(u"01"_s, u"000100"_s, u"CASSA CONTANTI"_s);
    // Stands before "IVA 22%" on purpose. If the percent sign in "iva 22%" acted as a wildcard,
    // this row would match first and the search would end on 01000200 instead of 02000100.
    storeConto(u"01"_s, u"000200"_s, u"IVA 220"_s);
    storeConto(u"02"_s, u"000100"_s, u"IVA 22%"_s);
    // The only Conto shorter than six characters. It gives the four-character key "0312", which a
    // code search must find without waiting for eight characters.
    storeConto(u"03"_s, u"12"_s, u"CLIENTI \"ITALIA\""_s);
    storeConto(u"AB"_s, u"CDEF00"_s, u"BANCA D'ITALIA"_s);
}

// The posting reasons, in code point order of Codice. Every reference names a chart row except
// the Contropartita of b20.
void storeCausali()
{
    const QString apertura = u"00000001"_s;
    storeCausale(firstCausale, u"CASSA"_s, apertura, apertura);
    // Typing "1" lands here, as "$" sorts before "%", "'", "0", "\" and "_". A second character
    // read as a wildcard would still match this code and leave the row here, so only a literal
    // match moves on. Its description "SCONTO 100" is likewise the decoy for "SCONTO 10%" in the
    // next row.
    storeCausale(u"1$1"_s, u"SCONTO 100"_s, apertura, apertura);
    storeCausale(u"1%1"_s, u"SCONTO 10%"_s, apertura, apertura);
    // Decoy for "SCONTO_A" one row further down: an underscore that stood for any character would
    // match the X here first.
    storeCausale(u"1'1"_s, u"SCONTOXA"_s, apertura, apertura);
    storeCausale(u"100"_s, u"SCONTO_A"_s, apertura, apertura);
    // Decoy for the next row: a search that swallowed the backslash in "c:\d" would look for "c:d"
    // and stop here.
    storeCausale(u"1\\1"_s, u"C:DATI"_s, apertura, apertura);
    storeCausale(u"1_1"_s, u"C:\\DATI"_s, apertura, apertura);
    // Capitals sort before small letters, so the order runs AB1, B01, a10, b20. A search for "a"
    // that ignores case therefore stops at AB1, and only "a1" reaches a10.
    storeCausale(u"AB1"_s, u"VENDITE"_s, u"01000100"_s, u"02000100"_s);
    storeCausale(u"B01"_s, u"L'ANNO \"NUOVO\""_s, apertura, apertura);
    storeCausale(u"a10"_s, u"ACQUISTI"_s, u"0312"_s, u"ABCDEF00"_s);
    storeCausale(u"b20"_s, u"RESI"_s, u"01000200"_s, u"99999999"_s);
}

// The stored description of a row of the page's table, "<missing>" when there is no such row.
QString storedDescrizione(int page, const QString &key)
{
    // Reads the database rather than the window's tables, so a change still pending in the window
    // does not show up here. The joined key is cut after two characters, the width of Mastro:
    // "0312" is looked up as "03" and "12".
    QSqlQuery query =
        page == CausaliPage
            ? data::Database::execute(u"SELECT descrizione FROM causalicoge WHERE codice = ?"_s,
                                      {key})
            : data::Database::execute(
                  u"SELECT descrizione FROM pianoconti WHERE mastro = ? AND conto = ?"_s,
                  {key.left(2), key.mid(2)});
    // The marker keeps a row that is absent apart from one stored without a description, which
    // gives an empty string. The new row ZZZ is checked that way.
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

// Returns a name instead of a pointer, so that a failed comparison prints which control had the
// focus, and having no focus is a comparable value too.
QString focusedName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : u"<none>"_s;
}

// Types into the control that has the focus, key by key.
void typeText(const QString &text)
{
    // The focus is looked up once, so the whole text goes to the control that had it at the start.
    // An empty text sends no key, which lets data rows leave a field blank without a special case.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "no control has the focus");
    QTest::keyClicks(focus, text);
}

// A key as the user presses it: the press goes to the control that has the focus, the release
// to the one that has it then (the press may have moved the focus on).
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    // A failed check inside a helper marks the test as failed but returns only from the helper;
    // the calling test function carries on with its next line.
    QVERIFY2(focus, "no control has the focus");
    QTest::keyPress(focus, key, modifiers);
    // Looked up again because the description search reacts to key releases. Enter in an empty ed1
    // moves to ed2 on the press, so the release arrives in ed2, as it does with a real keyboard.
    // If nothing has the focus any more, the release goes to the first control.
    QWidget *focusAtRelease = QApplication::focusWidget();
    QTest::keyRelease(focusAtRelease ? focusAtRelease : focus, key, modifiers);
}

enum class Trigger { Click, AltR };
// Each value names both the gesture and the field it starts from. The test must already have put
// the focus in that field, because Enter and Tab are simply sent to whatever has it.
enum class PanelClosing { EnterInEd1, TabFromEd1, EnterInEd2, TabFromEd2, ClickAwayFromEd2, Ok };
enum class PendingChange { TypeIntoField, Inserisci, Modifica };

} // namespace

// These stand at global scope because the macro specialises a Qt template and cannot be used
// inside the unnamed namespace. They let the enums be data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(PanelClosing)
Q_DECLARE_METATYPE(PendingChange)

class tst_Ricerca : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row, not just around each function, so a
    // row starts with a freshly filled database and cannot see the edits of the row before it.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name and runs once before
    // its rows. The two must agree on column names and types, since QFETCH finds a column by its
    // name.
    void ricercaShowsPanel_data();
    void ricercaShowsPanel();
    void codeSearchOnCausali_data();
    void codeSearchOnCausali();
    void codeSearchOnPianoContiNeedsWholeKey_data();
    void codeSearchOnPianoContiNeedsWholeKey();
    void descriptionSearchMatchesLiterally_data();
    void descriptionSearchMatchesLiterally();
    void emptiedDescriptionStaysOnRow_data();
    void emptiedDescriptionStaysOnRow();
    void closingPanelEmptiesFieldsAndLeavesIt_data();
    void closingPanelEmptiesFieldsAndLeavesIt();
    void closedPanelLeavesFocusOnGrid_data();
    void closedPanelLeavesFocusOnGrid();
    void leavingEmptyFieldKeepsPanelOpen_data();
    void leavingEmptyFieldKeepsPanelOpen();
    void okWithEmptyFieldsJustHides();
    void panelDoesNotFollowPageSwitch_data();
    void panelDoesNotFollowPageSwitch();
    void searchMoveCompletesPendingRow_data();
    void searchMoveCompletesPendingRow();
    void accountDescriptionsFollowSearchMove_data();
    void accountDescriptionsFollowSearchMove();
    void codeFieldTakesAtMostEightCharacters();

private:
    void openWindow();
    // Looks through the whole widget tree of the window by object name. The result is null when no
    // child has both that name and that type, so a renamed control shows up here first.
    template <typename T>
    T *child(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }
    QFrame *panel() const { return child<QFrame>(u"PRicerca"_s); }
    TypedEdit *ed1() const { return child<TypedEdit>(u"ed1"_s); }
    TypedEdit *ed2() const { return child<TypedEdit>(u"ed2"_s); }
    QLabel *label15() const { return child<QLabel>(u"Label15"_s); }
    ColorButton *ricercaButton() const { return child<ColorButton>(u"Color95Button3"_s); }
    // The key of the current row of the page's table: Codice, or Mastro followed by Conto.
    QString currentKey(int page) const;
    void showPage(int page);
    void triggerRicerca(Trigger trigger);
    // Ricerca clicked, the panel checked open.
    void openPanel();
    // A click into ed2 (the way there by keys is a test of its own).
    void moveToEd2();

    // Declared before the window so that, members being destroyed in reverse order, the window
    // goes first even without cleanup().
    std::unique_ptr<test::WindowTestSuite> m_suite;
    std::unique_ptr<TFrmCAUPCCoge> m_window;
};

// Fills the tables but opens no window. Each test calls openWindow() itself, which leaves room to
// store extra rows before the window reads them.
void tst_Ricerca::init()
{
    m_suite = std::make_unique<test::WindowTestSuite>();
    QVERIFY(m_suite->isValid());
    storeChart();
    storeCausali();
}

// Also runs after a failed test. The order matters: the window goes before the suite it was built
// on.
void tst_Ricerca::cleanup()
{
    m_window.reset();
    m_suite.reset();
}

// Besides opening the window it fixes the starting point the other tests build on: the panel
// exists but is hidden, and both tables stand on their first row. A later "the row did not move"
// check means nothing without this.
void tst_Ricerca::openWindow()
{
    m_window = std::make_unique<TFrmCAUPCCoge>();
    QVERIFY(test::showActive(m_window.get()));
    QVERIFY(panel());
    QVERIFY(!panel()->isVisible());
    QCOMPARE(currentKey(CausaliPage), firstCausale);
    QCOMPARE(currentKey(PianoContiPage), firstConto);
}

QString tst_Ricerca::currentKey(int page) const
{
    // Reads the field from the table's current row, so the result follows a search move at once
    // and includes text not yet posted.
    if (page == CausaliPage)
        return m_window->tbCau()->fieldText(u"Codice"_s);
    data::Table *table = m_window->tbPCN();
    return table->fieldText(u"Mastro"_s) + table->fieldText(u"Conto"_s);
}

void tst_Ricerca::showPage(int page)
{
    auto *pagina = child<QTabWidget>(u"Pagina"_s);
    QVERIFY(pagina);
    // On the page already shown nothing is clicked, so callers can name the wanted page without
    // caring which one is current.
    if (pagina->currentIndex() == page)
        return;
    QTabBar *tabs = pagina->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
    QTRY_COMPARE(pagina->currentIndex(), page);
}

// Only sends the gesture and checks nothing, so that ricercaShowsPanel() can do its own checks for
// both ways in. Other tests go through openPanel().
void tst_Ricerca::triggerRicerca(Trigger trigger)
{
    if (trigger == Trigger::Click) {
        QTest::mouseClick(ricercaButton(), Qt::LeftButton);
    } else {
        QWidget *focus = QApplication::focusWidget();
        // The key goes to the focused control, as with a real keyboard, so Alt+R is also tried
        // while the focus is inside ed2. The window takes the key when no control has the focus.
        QTest::keyClick(focus ? focus : m_window.get(), Qt::Key_R, Qt::AltModifier);
    }
}

void tst_Ricerca::openPanel()
{
    triggerRicerca(Trigger::Click);
    // Waits for the focus and not just for the panel, because callers type straight afterwards and
    // typeText() writes into whatever has the focus.
    QTRY_VERIFY(ed1()->hasFocus());
    QVERIFY(panel()->isVisible());
}

// Callers come here with ed1 still empty. That matters because leaving a search field that holds
// text can close the panel, as Enter and Tab do in the closing tests.
void tst_Ricerca::moveToEd2()
{
    QTest::mouseClick(ed2(), Qt::LeftButton);
    QTRY_VERIFY(ed2()->hasFocus());
}

// ---- Opening ----

void tst_Ricerca::ricercaShowsPanel_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<int>("openedBeforeOnPage"); // -1: the panel is hidden
    QTest::addColumn<QString>("ed2Text");        // typed into ed2 before, with the focus left there
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("caption");

    QTest::newRow("button on Causali")
        << Trigger::Click << -1 << QString() << int(CausaliPage) << causaleCaption;
    QTest::newRow("Alt+R on Causali")
        << Trigger::AltR << -1 << QString() << int(CausaliPage) << causaleCaption;
    QTest::newRow("button on Piano dei Conti")
        << Trigger::Click << -1 << QString() << int(PianoContiPage) << pianoContiCaption;
    QTest::newRow("Alt+R on Piano dei Conti")
        << Trigger::AltR << -1 << QString() << int(PianoContiPage) << pianoContiCaption;
    // From here on the panel has been opened once before the tested trigger. Ricerca must then
    // work as "show", not as a toggle that hides an open panel.
    QTest::newRow("button again, focus in empty ed2")
        << Trigger::Click << int(CausaliPage) << QString() << int(CausaliPage) << causaleCaption;
    QTest::newRow("Alt+R again, focus in empty ed2")
        << Trigger::AltR << int(PianoContiPage) << QString() << int(PianoContiPage)
        << pianoContiCaption;
    // The panel opened on the first page still carries that page's caption after the switch.
    // Triggering Ricerca again is what brings the caption of the page now shown.
    QTest::newRow("button again after switching to Piano dei Conti")
        << Trigger::Click << int(CausaliPage) << QString() << int(PianoContiPage)
        << pianoContiCaption;
    QTest::newRow("Alt+R again after switching to Causali")
        << Trigger::AltR << int(PianoContiPage) << QString() << int(CausaliPage) << causaleCaption;
    // Leaving ed2 with text closes the panel; Ricerca then shows it again.
    QTest::newRow("button again, focus in ed2 with text")
        << Trigger::Click << int(CausaliPage) << u"ven"_s << int(CausaliPage) << causaleCaption;
    QTest::newRow("Alt+R again, focus in ed2 with text")
        << Trigger::AltR << int(PianoContiPage) << u"iva"_s << int(PianoContiPage)
        << pianoContiCaption;
}

void tst_Ricerca::ricercaShowsPanel()
{
    QFETCH(Trigger, trigger);
    QFETCH(int, openedBeforeOnPage);
    QFETCH(QString, ed2Text);
    QFETCH(int, page);
    QFETCH(QString, caption);
    openWindow();
    // Rows with -1 skip this and start from a hidden panel. The others open it on the given page
    // and leave the focus in ed2, with or without text, before the page may change.
    if (openedBeforeOnPage >= 0) {
        showPage(openedBeforeOnPage);
        openPanel();
        moveToEd2();
        typeText(ed2Text);
    }
    showPage(page);

    triggerRicerca(trigger);

    QFrame *searchPanel = panel();
    // Waits, because in the rows with text in ed2 the panel may first close as the focus leaves
    // and then be shown again.
    QTRY_VERIFY(searchPanel->isVisible());
    QTRY_COMPARE(focusedName(), u"ed1"_s);
    QCOMPARE(searchPanel->parentWidget(), m_window->workArea());
    // Position and size in the coordinates of the work area, which is why the parent is checked
    // first: the same rectangle under another parent would be a different place in the window.
    QCOMPARE(searchPanel->geometry(), QRect(148, 338, 501, 81));
    // Shown over the page, not under it.
    const QWidget *atCentre = m_window->workArea()->childAt(searchPanel->geometry().center());
    // childAt() returns the innermost visible child at that point, here (398, 378), so a label or
    // field inside the panel is as good an answer as the panel itself.
    QVERIFY(atCentre == searchPanel || searchPanel->isAncestorOf(atCentre));
    QCOMPARE(label15()->text(), caption);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// ---- Searching ----

void tst_Ricerca::codeSearchOnCausali_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codesAfterEachKey");

    QTest::newRow("a: first code beginning with a or A") << u"a"_s << QStringList{u"AB1"_s};
    QTest::newRow("A: the same row") << u"A"_s << QStringList{u"AB1"_s};
    // Two keys give two expected codes. After "a" the first match is AB1, since capitals sort
    // first; after "a1" AB1 no longer fits and the search goes on to a10.
    QTest::newRow("a1: narrows to a10") << u"a1"_s << QStringList{u"AB1"_s, u"a10"_s};
    QTest::newRow("B2: narrows to b20") << u"B2"_s << QStringList{u"B01"_s, u"b20"_s};
    // The third key finds nothing, and the row found by "a1" must stay current instead of falling
    // back to the first row.
    QTest::newRow("a1x: no match leaves the row")
        << u"a1x"_s << QStringList{u"AB1"_s, u"a10"_s, u"a10"_s};
    QTest::newRow("z: no match from the start") << u"z"_s << QStringList{firstCausale};
    // "1" stops at 1$1. With "%" as a wildcard the second key would still match 1$1 and the row
    // would stay; taken literally it moves to 1%1.
    QTest::newRow("1%: percent sign taken literally") << u"1%"_s << QStringList{u"1$1"_s, u"1%1"_s};
    QTest::newRow("1_: underscore taken literally") << u"1_"_s << QStringList{u"1$1"_s, u"1_1"_s};
    QTest::newRow("1': quote taken literally") << u"1'"_s << QStringList{u"1$1"_s, u"1'1"_s};
    QTest::newRow("1\\: backslash taken literally") << u"1\\"_s << QStringList{u"1$1"_s, u"1\\1"_s};
}

void tst_Ricerca::codeSearchOnCausali()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, codesAfterEachKey);
    openWindow();
    openPanel();

    QStringList codes;
    // The row is read right after each key without waiting, so the test also requires the search
    // to be finished when the key has been handled.
    for (const QChar character : typed) {
        typeText(QString(character));
        codes.append(currentKey(CausaliPage));
    }

    QCOMPARE(codes, codesAfterEachKey);
    QCOMPARE(ed1()->text(), typed);
    QVERIFY(panel()->isVisible());
    // The search must move only the table of the page shown; the other one still stands where
    // openWindow() found it.
    QCOMPARE(currentKey(PianoContiPage), firstConto);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::codeSearchOnPianoContiNeedsWholeKey_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("movesAtKey"); // 0: never
    QTest::addColumn<QString>("keyAfterMove");

    QTest::newRow("eight characters") << u"01000200"_s << 8 << u"01000200"_s;
    QTest::newRow("shorter stored key, when complete") << u"0312"_s << 4 << u"0312"_s;
    // "0312" is complete at the fourth key. The fifth makes "03129", which names no row, and the
    // row already found stays.
    QTest::newRow("more typed after a key: the row stays") << u"03129"_s << 4 << u"0312"_s;
    // The first six characters of 01000200. On the Causali page a beginning is enough, here it
    // must not move the row.
    QTest::newRow("prefix of a key") << u"010002"_s << 0 << firstConto;
    // The stored key is ABCDEF00. Unlike the search on Causali, this one must tell capitals from
    // small letters.
    QTest::newRow("letters compared exactly") << u"abcdef00"_s << 0 << firstConto;
    QTest::newRow("key with letters") << u"ABCDEF00"_s << 8 << u"ABCDEF00"_s;
}

void tst_Ricerca::codeSearchOnPianoContiNeedsWholeKey()
{
    QFETCH(QString, typed);
    QFETCH(int, movesAtKey);
    QFETCH(QString, keyAfterMove);
    openWindow();
    showPage(PianoContiPage);
    openPanel();

    for (int typedKeys = 1; typedKeys <= typed.size(); ++typedKeys) {
        typeText(typed.mid(typedKeys - 1, 1));
        // typedKeys is the number of characters now in ed1. For "0312" with movesAtKey 4, keys 1
        // to 3 must leave the first row current and key 4 must move. A movesAtKey of 0 makes this
        // false for the whole text.
        const bool moved = movesAtKey > 0 && typedKeys >= movesAtKey;
        QCOMPARE(currentKey(PianoContiPage), moved ? keyAfterMove : firstConto);
    }

    QCOMPARE(currentKey(CausaliPage), firstCausale);
    QVERIFY(panel()->isVisible());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::descriptionSearchMatchesLiterally_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");

    QTest::newRow("Causali: any case") << int(CausaliPage) << u"acq"_s << u"a10"_s;
    QTest::newRow("Causali: percent sign") << int(CausaliPage) << u"sconto 10%"_s << u"1%1"_s;
    QTest::newRow("Causali: underscore") << int(CausaliPage) << u"sconto_a"_s << u"100"_s;
    QTest::newRow("Causali: backslash") << int(CausaliPage) << u"c:\\d"_s << u"1_1"_s;
    QTest::newRow("Causali: quotes") << int(CausaliPage) << u"l'anno \"n"_s << u"B01"_s;
    // No stored reason has a Z in its description, so none of the four keys may move the row.
    QTest::newRow("Causali: no match leaves the row")
        << int(CausaliPage) << u"zeta"_s << firstCausale;
    QTest::newRow("Piano dei Conti: any case")
        << int(PianoContiPage) << u"Cassa"_s << u"01000100"_s;
    QTest::newRow("Piano dei Conti: percent sign")
        << int(PianoContiPage) << u"iva 22%"_s << u"02000100"_s;
    QTest::newRow("Piano dei Conti: double quote")
        << int(PianoContiPage) << u"clienti \"i"_s << u"0312"_s;
    QTest::newRow("Piano dei Conti: apostrophe")
        << int(PianoContiPage) << u"banca d'"_s << u"ABCDEF00"_s;
}

void tst_Ricerca::descriptionSearchMatchesLiterally()
{
    QFETCH(int, page);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    openWindow();
    showPage(page);
    openPanel();
    moveToEd2();

    // The search runs on each key, so the row may move several times on the way: "sconto 10" still
    // fits SCONTO 100 and only the final "%" leads on to 1%1. Just the end position is checked.
    typeText(typed);

    QCOMPARE(ed2()->text(), typed);
    QCOMPARE(currentKey(page), key);
    QVERIFY(panel()->isVisible());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::emptiedDescriptionStaysOnRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keyFound");

    QTest::newRow("Causali") << int(CausaliPage) << u"re"_s << u"b20"_s;
    // After one Backspace the text is "i" and the row must still be IVA 220. CASSA CONTANTI stands
    // earlier and contains an I, so a search from the top that matched anywhere in the text would
    // go there instead.
    QTest::newRow("Piano dei Conti") << int(PianoContiPage) << u"iv"_s << u"01000200"_s;
}

void tst_Ricerca::emptiedDescriptionStaysOnRow()
{
    QFETCH(int, page);
    QFETCH(QString, typed);
    QFETCH(QString, keyFound);
    openWindow();
    showPage(page);
    openPanel();
    moveToEd2();
    typeText(typed);
    QCOMPARE(currentKey(page), keyFound);

    press(Qt::Key_Backspace);
    QCOMPARE(currentKey(page), keyFound); // the shorter text still finds that row
    // The field is now empty. An empty text is the beginning of each description, so a search run
    // on it from the top would throw the user back to the first row.
    press(Qt::Key_Backspace);

    // Emptied, the field moves nowhere: keys released in it leave the row found.
    QVERIFY(ed2()->text().isEmpty());
    QCOMPARE(currentKey(page), keyFound);
    // Backspace changes nothing in an empty field, but its release still reaches the search, which
    // is the case wanted here.
    press(Qt::Key_Backspace);
    QCOMPARE(currentKey(page), keyFound);
    QVERIFY(panel()->isVisible());

    // Nor does arriving in the empty field with Enter from an empty ed1.
    QTest::mouseClick(ed1(), Qt::LeftButton);
    QVERIFY(ed1()->hasFocus());
    // press() delivers the release to ed2, where the focus has gone by then. That release must not
    // start a search with the empty text.
    press(Qt::Key_Return);
    QVERIFY(ed2()->hasFocus());
    QCOMPARE(currentKey(page), keyFound);
}

// ---- Closing ----

void tst_Ricerca::closingPanelEmptiesFieldsAndLeavesIt_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<PanelClosing>("closing");
    QTest::addColumn<QString>("ed1Text");
    QTest::addColumn<QString>("ed2Text");

    // Stored as int because the page column is an int column and would refuse a value of type
    // Page.
    const auto causali = int(CausaliPage);
    const auto pianoConti = int(PianoContiPage);
    QTest::newRow("Causali: Enter in ed1")
        << causali << PanelClosing::EnterInEd1 << u"a"_s << QString();
    QTest::newRow("Causali: Tab from ed1")
        << causali << PanelClosing::TabFromEd1 << u"b"_s << QString();
    QTest::newRow("Causali: Enter in ed2")
        << causali << PanelClosing::EnterInEd2 << QString() << u"ven"_s;
    QTest::newRow("Causali: Tab from ed2")
        << causali << PanelClosing::TabFromEd2 << QString() << u"ven"_s;
    QTest::newRow("Causali: click on dbCau from ed2")
        << causali << PanelClosing::ClickAwayFromEd2 << QString() << u"ven"_s;
    QTest::newRow("Causali: Ok with ed1 text")
        << causali << PanelClosing::Ok << u"a"_s << QString();
    QTest::newRow("Causali: Ok with empty fields")
        << causali << PanelClosing::Ok << QString() << QString();
    QTest::newRow("Piano dei Conti: Enter in ed1")
        << pianoConti << PanelClosing::EnterInEd1 << u"0312"_s << QString();
    QTest::newRow("Piano dei Conti: Enter in ed2")
        << pianoConti << PanelClosing::EnterInEd2 << QString() << u"iva"_s;
    QTest::newRow("Piano dei Conti: click on dbMastro from ed2")
        << pianoConti << PanelClosing::ClickAwayFromEd2 << QString() << u"iva"_s;
    QTest::newRow("Piano dei Conti: Ok with empty fields")
        << pianoConti << PanelClosing::Ok << QString() << QString();
}

void tst_Ricerca::closingPanelEmptiesFieldsAndLeavesIt()
{
    QFETCH(int, page);
    QFETCH(PanelClosing, closing);
    QFETCH(QString, ed1Text);
    QFETCH(QString, ed2Text);
    openWindow();
    showPage(page);
    openPanel();
    typeText(ed1Text);
    // The focus stays in ed1 when there is no text for ed2. That is what makes the Enter and Tab
    // cases for ed1 start from ed1.
    if (!ed2Text.isEmpty()) {
        moveToEd2();
        typeText(ed2Text);
    }
    // Taken before closing and compared afterwards: neither emptying the two fields nor moving the
    // focus out of the panel may start another search or move the row.
    const QString keyFound = currentKey(page);

    switch (closing) {
    case PanelClosing::EnterInEd1:
    case PanelClosing::EnterInEd2:
        press(Qt::Key_Return);
        break;
    case PanelClosing::TabFromEd1:
    case PanelClosing::TabFromEd2:
        press(Qt::Key_Tab);
        break;
    case PanelClosing::ClickAwayFromEd2: {
        auto *field = child<QWidget>(page == CausaliPage ? u"dbCau"_s : u"dbMastro"_s);
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        break;
    }
    case PanelClosing::Ok:
        QTest::mouseClick(child<QPushButton>(u"SpeedButton1"_s), Qt::LeftButton);
        break;
    }

    QTRY_VERIFY(!panel()->isVisible());
    QVERIFY(ed1()->text().isEmpty());
    QVERIFY(ed2()->text().isEmpty());
    QCOMPARE(currentKey(page), keyFound);
    // The focus is not left behind in the hidden panel: it goes where the user clicked, else to
    // the page's grid.
    const QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "no control has the focus");
    QVERIFY2(focus->isVisible() && focus->isEnabled(), qPrintable(focusedName()));
    QVERIFY2(!panel()->isAncestorOf(focus), qPrintable(focusedName()));
    QCOMPARE(focus->window(), m_window.get());
    const QString clicked = page == CausaliPage ? u"dbCau"_s : u"dbMastro"_s;
    const QString pageGrid = page == CausaliPage ? u"RxDBGrid1"_s : u"RxDBGrid2"_s;
    // A click decides where the focus goes, and closing the panel must not pull it back to the
    // grid. The other ways of closing have no target of their own and end on the grid of the page.
    QTRY_COMPARE(focusedName(), closing == PanelClosing::ClickAwayFromEd2 ? clicked : pageGrid);
    // Arriving in a field or on the grid must not by itself put a row into edit.
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    QCOMPARE(m_window->tbPCN()->state(), data::Table::State::Browse);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::closedPanelLeavesFocusOnGrid_data()
{
    QTest::addColumn<PanelClosing>("closing");
    QTest::newRow("Enter in ed1") << PanelClosing::EnterInEd1;
    QTest::newRow("Tab from ed1") << PanelClosing::TabFromEd1;
    QTest::newRow("Enter in ed2") << PanelClosing::EnterInEd2;
    QTest::newRow("Ok") << PanelClosing::Ok;
}

// The row found names an account the chart does not hold: what the user types next goes to
// the grid, not into the row's account code, and no warning holds the user.
void tst_Ricerca::closedPanelLeavesFocusOnGrid()
{
    QFETCH(PanelClosing, closing);
    // Stored before the window opens so that its table contains the row. Z01 sorts after B01 and
    // before a10, because capitals come before small letters; the Down key further on relies on
    // a10 being the next row.
    storeCausale(u"Z01"_s, u"ZAVORRA"_s, u"99999998"_s, u"99999998"_s);
    openWindow();
    test::showRealBoxes(m_suite->recorder().messages);
    openPanel();
    // Ok is tried from ed1, so Enter in ed2 is the only case that goes through the description
    // search.
    const bool inEd2 = closing == PanelClosing::EnterInEd2;
    if (inEd2)
        moveToEd2();
    typeText(inEd2 ? u"zav"_s : u"z"_s);
    QCOMPARE(currentKey(CausaliPage), u"Z01"_s);

    if (closing == PanelClosing::Ok)
        QTest::mouseClick(child<QPushButton>(u"SpeedButton1"_s), Qt::LeftButton);
    else
        press(closing == PanelClosing::TabFromEd1 ? Qt::Key_Tab : Qt::Key_Return);

    QTRY_VERIFY(!panel()->isVisible());
    QTRY_COMPARE(focusedName(), u"RxDBGrid1"_s);
    // A digit would be valid text in an account field, so it would show at once if the focus had
    // ended up there instead of on the grid.
    typeText(u"7"_s);
    press(Qt::Key_Down);
    QTRY_COMPARE(focusedName(), u"RxDBGrid1"_s);
    // The grid took the keys: the row below is current, nothing was edited.
    QCOMPARE(currentKey(CausaliPage), u"a10"_s);
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    QCOMPARE(storedDescrizione(CausaliPage, u"Z01"_s), u"ZAVORRA"_s);
    // The account of a10 exactly as stored, so the typed 7 has not slipped into this field.
    QCOMPARE(child<QLineEdit>(u"dbPartita"_s)->text(), u"0312"_s);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::leavingEmptyFieldKeepsPanelOpen_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("fromEd2");
    QTest::addColumn<QString>("focusAfter");

    QTest::newRow("Enter in empty ed1: on to ed2") << Qt::Key_Return << false << u"ed2"_s;
    QTest::newRow("Tab in empty ed1: on to ed2") << Qt::Key_Tab << false << u"ed2"_s;
    // Qt reports Shift+Tab as its own key, Key_Backtab, and the test adds the Shift modifier when
    // it sends it.
    QTest::newRow("Shift+Tab in empty ed2: back to ed1") << Qt::Key_Backtab << true << u"ed1"_s;
}

void tst_Ricerca::leavingEmptyFieldKeepsPanelOpen()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, fromEd2);
    QFETCH(QString, focusAfter);
    openWindow();
    openPanel();
    if (fromEd2)
        moveToEd2();

    press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

    // An empty field is only a stop on the way. With text in it, the same Enter or Tab in ed1
    // closes the panel, as the closing tests check.
    QTRY_COMPARE(focusedName(), focusAfter);
    QVERIFY(panel()->isVisible());
    QCOMPARE(label15()->text(), causaleCaption);
}

void tst_Ricerca::okWithEmptyFieldsJustHides()
{
    openWindow();
    // A change pending in the current row stays pending: Ok moves nothing.
    auto *descrizione = child<QWidget>(u"dbDescrizione"_s);
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_VERIFY(descrizione->hasFocus());
    // Puts the cursor behind the existing text wherever the click landed, so that X gives CASSAX.
    QTest::keyClick(descrizione, Qt::Key_End);
    typeText(u"X"_s);
    openPanel();
    const QString ed1Caption = label15()->text();

    QTest::mouseClick(child<QPushButton>(u"SpeedButton1"_s), Qt::LeftButton);

    QTRY_VERIFY(!panel()->isVisible());
    QCOMPARE(label15()->text(), ed1Caption);
    QCOMPARE(currentKey(CausaliPage), firstCausale);
    // Three views of the same pending change: the table is still in edit, its field already reads
    // CASSAX, and the database still holds CASSA. Posting or cancelling the row would break at
    // least one of them.
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    QCOMPARE(m_window->tbCau()->fieldText(u"Descrizione"_s), u"CASSAX"_s);
    QCOMPARE(storedDescrizione(CausaliPage, firstCausale), u"CASSA"_s);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// ---- Page switches, pending rows, account descriptions ----

void tst_Ricerca::panelDoesNotFollowPageSwitch_data()
{
    QTest::addColumn<int>("openedOnPage");
    QTest::addColumn<bool>("inEd2");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keyFound");

    QTest::newRow("opened on Causali, key search on Piano dei Conti")
        << int(CausaliPage) << false << u"01000200"_s << u"01000200"_s;
    QTest::newRow("opened on Causali, description search on Piano dei Conti")
        << int(CausaliPage) << true << u"iva 22%"_s << u"02000100"_s;
    QTest::newRow("opened on Piano dei Conti, code search on Causali")
        << int(PianoContiPage) << false << u"a1"_s << u"a10"_s;
    QTest::newRow("opened on Piano dei Conti, description search on Causali")
        << int(PianoContiPage) << true << u"resi"_s << u"b20"_s;
}

void tst_Ricerca::panelDoesNotFollowPageSwitch()
{
    QFETCH(int, openedOnPage);
    QFETCH(bool, inEd2);
    QFETCH(QString, typed);
    QFETCH(QString, keyFound);
    // Exactly two pages exist, so the other one follows from the page the panel was opened on.
    const int otherPage = openedOnPage == CausaliPage ? PianoContiPage : CausaliPage;
    openWindow();
    showPage(openedOnPage);
    openPanel();
    const QString caption = label15()->text();
    if (inEd2)
        moveToEd2();

    showPage(otherPage);
    QVERIFY(panel()->isVisible());
    QCOMPARE(label15()->text(), caption);
    // Clicking the tab must leave the focus in the search field, since the text typed next goes to
    // whatever has it.
    QCOMPARE(focusedName(), inEd2 ? u"ed2"_s : u"ed1"_s);
    typeText(typed);

    QCOMPARE(currentKey(otherPage), keyFound);
    // The search follows the page now shown, while the caption stays with the page the panel was
    // opened on. The table of that first page must not move.
    QCOMPARE(currentKey(openedOnPage), openedOnPage == CausaliPage ? firstCausale : firstConto);
    QCOMPARE(label15()->text(), caption);
    QVERIFY(panel()->isVisible());
}

void tst_Ricerca::searchMoveCompletesPendingRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<PendingChange>("change");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fieldText"); // typed at the end of the field
    QTest::addColumn<bool>("inEd2");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("keyFound");
    QTest::addColumn<QString>("pendingKey");
    QTest::addColumn<QString>("storedAfter"); // Descrizione of the pending row
    // The fixtures store 11 reasons and 6 accounts. Posting a change keeps these numbers, and only
    // the new row ZZZ raises the first to 12.
    QTest::addColumn<int>("rowsAfter");

    QTest::newRow("Causali: changed row posted before a code search")
        << int(CausaliPage) << PendingChange::TypeIntoField << u"dbDescrizione"_s << u"X"_s << false
        << u"a"_s << u"AB1"_s << firstCausale << u"CASSAX"_s << 11;
    QTest::newRow("Causali: changed row posted before a description search")
        << int(CausaliPage) << PendingChange::TypeIntoField << u"dbDescrizione"_s << u"X"_s << true
        << u"ven"_s << u"AB1"_s << firstCausale << u"CASSAX"_s << 11;
    // The new row gets only a code, so its stored description is empty. "b" then finds B01, which
    // sorts before b20.
    QTest::newRow("Causali: new row posted before a code search")
        << int(CausaliPage) << PendingChange::Inserisci << u"dbCau"_s << u"ZZZ"_s << false << u"b"_s
        << u"B01"_s << u"ZZZ"_s << QString() << 12;
    // Modifica puts the row into edit and no text is typed. After the move the table must be out
    // of edit, with CASSA and the 11 rows as before.
    QTest::newRow("Causali: unchanged row cancelled")
        << int(CausaliPage) << PendingChange::Modifica << u"dbCau"_s << QString() << false << u"a"_s
        << u"AB1"_s << firstCausale << u"CASSA"_s << 11;
    QTest::newRow("Piano dei Conti: changed row posted before a key search")
        << int(PianoContiPage) << PendingChange::TypeIntoField << u"dbDePCN"_s << u"X"_s << false
        << u"01000200"_s << u"01000200"_s << firstConto << u"APERTURAX"_s << 6;
    QTest::newRow("Piano dei Conti: changed row posted before a description search")
        << int(PianoContiPage) << PendingChange::TypeIntoField << u"dbDePCN"_s << u"X"_s << true
        << u"banca"_s << u"ABCDEF00"_s << firstConto << u"APERTURAX"_s << 6;
}

void tst_Ricerca::searchMoveCompletesPendingRow()
{
    QFETCH(int, page);
    QFETCH(PendingChange, change);
    QFETCH(QString, field);
    QFETCH(QString, fieldText);
    QFETCH(bool, inEd2);
    QFETCH(QString, searched);
    QFETCH(QString, keyFound);
    QFETCH(QString, pendingKey);
    QFETCH(QString, storedAfter);
    QFETCH(int, rowsAfter);
    openWindow();
    showPage(page);
    data::Table *table = page == CausaliPage ? m_window->tbCau() : m_window->tbPCN();
    auto *edit = child<QWidget>(field);
    QVERIFY(edit);

    // Into the field first: the focus then leaves a Partita that holds a valid reference.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY2(edit->hasFocus(), qPrintable(focusedName()));
    switch (change) {
    case PendingChange::TypeIntoField:
        break;
    case PendingChange::Inserisci:
        QTest::mouseClick(child<ColorButton>(u"btInserisci"_s), Qt::LeftButton);
        break;
    case PendingChange::Modifica:
        QTest::mouseClick(child<ColorButton>(u"Color95Button4"_s), Qt::LeftButton);
        break;
    }
    // Checked again because a click on a button lies in between, and the text typed next must go
    // into this field.
    QTRY_VERIFY2(edit->hasFocus(), qPrintable(focusedName()));
    QTest::keyClick(edit, Qt::Key_End);
    typeText(fieldText);
    // Makes sure there really is something pending. Otherwise the final Browse check would pass
    // without the search having completed anything.
    QVERIFY(table->state() != data::Table::State::Browse);

    openPanel();
    if (inEd2)
        moveToEd2();
    typeText(searched);

    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(currentKey(page), keyFound);
    // Read from the database under the key of the row that was left, not the row found, to prove
    // that the change was written there.
    QCOMPARE(storedDescrizione(page, pendingKey), storedAfter);
    QCOMPARE(table->recordCount(), rowsAfter);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_Ricerca::accountDescriptionsFollowSearchMove_data()
{
    QTest::addColumn<bool>("inEd2");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("partita");
    QTest::addColumn<QString>("contropartita");

    // "ab" finds AB1, whose accounts are 01000100 and 02000100, and the two fields must show the
    // descriptions of those chart rows.
    QTest::newRow("code search") << false << u"ab"_s << u"CASSA CONTANTI"_s << u"IVA 22%"_s;
    QTest::newRow("code search, short reference")
        << false << u"a1"_s << u"CLIENTI \"ITALIA\""_s << u"BANCA D'ITALIA"_s;
    // "resi" finds b20. Its first account 01000200 is IVA 220, while 99999999 is not in the chart,
    // and then the field must show the fixed text "LIBERO .." and not the description of the
    // previous row.
    QTest::newRow("description search, missing account")
        << true << u"resi"_s << u"IVA 220"_s << u"LIBERO .."_s;
}

void tst_Ricerca::accountDescriptionsFollowSearchMove()
{
    QFETCH(bool, inEd2);
    QFETCH(QString, searched);
    QFETCH(QString, partita);
    QFETCH(QString, contropartita);
    openWindow();
    auto *departita = child<QLineEdit>(u"departita"_s);
    auto *deContropartita = child<QLineEdit>(u"deContropartita"_s);
    // The first row refers to 00000001 on both sides. None of the searched rows does, so an
    // APERTURA left standing after the move means that a field was not refreshed.
    QCOMPARE(departita->text(), u"APERTURA"_s);
    QCOMPARE(deContropartita->text(), u"APERTURA"_s);
    openPanel();
    if (inEd2)
        moveToEd2();

    typeText(searched);

    QVERIFY(currentKey(CausaliPage) != firstCausale);
    QCOMPARE(departita->text(), partita);
    QCOMPARE(deContropartita->text(), contropartita);
}

void tst_Ricerca::codeFieldTakesAtMostEightCharacters()
{
    openWindow();
    showPage(PianoContiPage);
    openPanel();

    // Nine characters: the ninth must be dropped. If it were accepted, ed1 would hold a text that
    // is no key of the chart.
    typeText(u"ABCDEF001"_s);

    QCOMPARE(ed1()->text(), u"ABCDEF00"_s);
    QCOMPARE(currentKey(PianoContiPage), u"ABCDEF00"_s);
    QVERIFY(panel()->isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_Ricerca)
#include "tst_ricerca.moc"

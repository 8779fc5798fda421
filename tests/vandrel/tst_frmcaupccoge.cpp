// SPDX-License-Identifier: GPL-3.0-or-later
// The Causali Coge / Piano dei Conti window over a real SQLite database, driven with real keys
// and clicks: the commands Inserisci, Modifica, Elimina and Annulla on both pages, posting when
// the last field of a page is left, duplicate keys, moves in the grid, Enter and Tab, closing
// with a pending change, the grids and edits as designed; and the account references of the
// page "Causali": their descriptions after moves and on every key release, the check on leaving
// a reference field (also by a change of page), and a start that no unknown code can trap.
#include "afedit.h"
#include "application.h"
#include "colorbutton.h"
#include "database.h"
#include "frmcaupccoge.h"
#include "messages.h"
#include "recordingservices.h"
#include "table.h"
#include "titledgrid.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Opens the two-page window on a temporary database and works it like a user, through the control
// that has the focus, the buttons, the tabs and the grid rows. Rows are stored by SQL before the
// window opens; afterwards the tests compare four things: the edits, the grid, the table's state
// and what SQL finds stored. A change being typed exists in the window alone until it is posted,
// so comparing stored rows before and after shows whether something was posted. Message boxes go
// to a recorder in the suite, which also supplies the answers to questions; an answer must be
// queued before the click that asks. Several helpers wait for the expected focus or page and so
// suit only moves that succeed.
enum Page { CausaliPage = 0, PianoContiPage = 1 };

// The column "page" with one row for each page.
void addPageRows()
{
    // The column is an int, so the enum values are converted and the tests fetch an int; QtTest
    // stops a test whose fetched type differs from the column's.
    QTest::addColumn<int>("page");
    QTest::newRow("Causali") << int(CausaliPage);
    QTest::newRow("Piano dei Conti") << int(PianoContiPage);
}

// The messages are compared word for word, so these texts have to follow a change of wording in
// the window.
const QString existingCode = u"Questo Codice esiste già"_s;
const QString unknownAccount = u"Codice inesistente sul Piano dei Conti!"_s;
const QString deleteCausale = u"Confermi l'eliminazione di questa Causale?"_s;
const QString deleteConto = u"Confermi l'eliminazione di questo Conto?"_s;
// What a description box shows when its account code names no row of the chart, whether the code
// is empty, too short or unknown.
const QString freeAccount = u"LIBERO .."_s;

// Writes straight to the database, past the window's own tables. The tests call it before the
// window opens, so that the window reads the row when it loads.
void storeConto(const QString &mastro, const QString &conto, const QString &descrizione)
{
    data::Database::execute(
        u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, ?)"_s,
        {mastro, conto, descrizione, u"P"_s});
}

// The class and the two D/A letters are fixed. A reference is the mastro and the account in one
// text, so "01" and "000100" in the chart are "01000100" here.
void storeCausale(const QString &codice, const QString &descrizione, const QString &conto1,
                  const QString &conto2)
{
    data::Database::execute(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1,"
                            u" daav2, conto2) VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                            {codice, u"01"_s, descrizione, u"D"_s, conto1, u"A"_s, conto2});
}

// Chart rows in key order, and posting reasons in code order (grid rows 0 to 4): valid
// references, empty ones, prefixes of valid codes, codes the chart does not hold.
void storeStandardRows()
{
    // Account 000100 exists under both 01 and 02, so the account alone does not identify a row;
    // the key is the pair.
    storeConto(u"01"_s, u"000100"_s, u"Cassa contanti"_s);
    storeConto(u"01"_s, u"000200"_s, u"Banca popolare"_s);
    storeConto(u"02"_s, u"000100"_s, u"Fornitori"_s);
    storeConto(u"05"_s, u"400000"_s, u"Ricavi già maturati"_s);
    storeCausale(u"001"_s, u"INCASSO"_s, u"01000100"_s, u"05400000"_s);
    storeCausale(u"002"_s, u"PAGAMENTO"_s, u"01000200"_s, u"02000100"_s);
    storeCausale(u"003"_s, u"VARIE"_s, QString(), QString());
    // Both are beginnings of 01000100, 6 and 7 characters of the 8. A lookup that accepted a
    // partial match would find "Cassa contanti" here.
    storeCausale(u"004"_s, u"PREFISSI"_s, u"010001"_s, u"0100010"_s);
    // 02000101 differs from the stored 02000100 in its last digit only, and 99999999 lies past the
    // end of the chart, so a lookup that took the nearest row would be caught.
    storeCausale(u"005"_s, u"SCONOSCIUTI"_s, u"99999999"_s, u"02000101"_s);
}

// Enough rows after the standard ones for the grids to scroll.
void storeManyRows()
{
    // Adds 50 rows to each table, from "010" to "059" and from 09000010 to 09000059. They sort
    // after the standard rows, which keep grid rows 0 to 4 (0 to 3 in the chart). The totals are
    // 55 and 54.
    for (int row = 10; row < 60; ++row) {
        storeConto(u"09"_s, u"0000%1"_s.arg(row), u"Conto %1"_s.arg(row));
        storeCausale(u"0%1"_s.arg(row), u"CAUSALE %1"_s.arg(row), u"01000100"_s, u"01000200"_s);
    }
}

// The keys that storeStandardRows stores, in key order. The two have to change together, since
// tests take positions and lengths from these lists.
const QStringList storedCodici{u"001"_s, u"002"_s, u"003"_s, u"004"_s, u"005"_s};
const QStringList storedConti{u"01000100"_s, u"01000200"_s, u"02000100"_s, u"05400000"_s};

// Every stored row of a table in key order, its fields joined by "|".
QStringList storedRows(const QString &table)
{
    // Ordered by key, so that two lists can be compared directly whatever the order of storing. A
    // NULL and an empty text both come out as an empty field.
    const QString order = table == u"causalicoge"_s ? u"codice"_s : u"mastro, conto"_s;
    QSqlQuery query = data::Database::execute(u"SELECT * FROM %1 ORDER BY %2"_s.arg(table, order));
    QStringList rows;
    while (query.next()) {
        QStringList fields;
        for (int field = 0; field < query.record().count(); ++field)
            fields.append(query.value(field).toString());
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// Reads the database and not the window's tables, so text typed but not yet posted does not
// appear. Taken before and after an action, it tells whether anything was stored, changed or
// deleted on either page.
QStringList allStoredRows()
{
    return storedRows(u"causalicoge"_s) + storedRows(u"pianoconti"_s);
}

// The stored keys of a page's table in key order (Codice, or Mastro followed by Conto).
QStringList storedKeys(int page)
{
    // The two chart fields are joined, so 01 and 000100 give "01000100", the same form currentKey
    // returns. The sort stays on the separate fields.
    QSqlQuery query = data::Database::execute(
        page == CausaliPage ? u"SELECT codice FROM causalicoge ORDER BY codice"_s
                            : u"SELECT mastro || conto FROM pianoconti ORDER BY mastro, conto"_s);
    QStringList keys;
    while (query.next())
        keys.append(query.value(0).toString());
    return keys;
}

// A column of the first stored row of a page's table, in key order.
QString storedInFirstRow(int page, const QString &column)
{
    // Takes the row that is first in key order now. If a test stores a row with a smaller key,
    // this is no longer the row it was before.
    QSqlQuery query = data::Database::execute(
        page == CausaliPage
            ? u"SELECT %1 FROM causalicoge ORDER BY codice LIMIT 1"_s.arg(column)
            : u"SELECT %1 FROM pianoconti ORDER BY mastro, conto LIMIT 1"_s.arg(column));
    // A missing row gives a text that no field holds, so it cannot be confused with an empty
    // field.
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

QString storedCausale(const QString &column, const QString &codice)
{
    // The column name is put into the statement, since a name cannot be bound as a value; the code
    // itself is bound.
    QSqlQuery query = data::Database::execute(
        u"SELECT %1 FROM causalicoge WHERE codice = ?"_s.arg(column), {codice});
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

QString focusedName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : u"<none>"_s;
}

// The texts in the order they were shown. Comparing the whole list also catches a message shown
// twice or one too many.
QStringList shownTexts(const RecordingMessageService &messages)
{
    QStringList texts;
    for (const MessageBoxRequest &request : messages.requests())
        texts.append(request.text);
    return texts;
}

// A key as the user presses it: it goes to the control that has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    // A failed check leaves this helper and not the test that called it: the failure is recorded
    // and the test goes on with its next line.
    QVERIFY2(focus, "no control has the focus");
    QTest::keyClick(focus, key, modifiers);
}

void typeText(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    // Without this check the key would go to a null widget. The text reaches the control as single
    // key presses, so whatever the window does at each key release takes place here too.
    QVERIFY2(focus, "no control has the focus");
    QTest::keyClicks(focus, text);
}

// Replaces the whole text of the edit that has the focus, as the user would.
void retype(const QString &text)
{
    // End, then Shift+Home, selects everything wherever the click put the cursor; Delete empties
    // the field and the new text is typed. With keys instead of setText() the table goes into edit
    // as it does for a user.
    press(Qt::Key_End);
    press(Qt::Key_Home, Qt::ShiftModifier);
    press(Qt::Key_Delete);
    typeText(text);
}

// What is going on in the page's table when the command under test is given: nothing, a stored row
// being changed, or a new row.
enum class Pending { None, EditedRow, NewRow };
enum class Leave { Tab, Enter, ClickFirstField, Inserisci };
enum class FocusStart { Grid, Field, ReferenceField };
enum class CloseBy { Uscita, WindowClose };
// InLastField and UnknownReference leave the focus in a field that acts when it is left: one posts
// the row, the other checks the code. Closing must set off neither.
enum class PendingAtClose { TypedNotLeft, NewRowTyped, InLastField, UnknownReference, Chart };
// The three things done after Annulla, to see which of them brings the account description up to
// date.
enum class AfterAnnulla { MoveInGrid, KeyReleaseInField, Modifica };
enum class ChartChange { Added, Renamed, Deleted };

} // namespace

// Every test builds its own database and window. The usual course is to store rows, open the
// window on a page, take a snapshot, act and compare. Storing has to come first, because the
// window reads its tables when it opens.
class tst_FrmCAUPCCoge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Design.
    void gridColumnsAsDesigned_data();
    void gridColumnsAsDesigned();
    void gridLookAsDesigned_data();
    void gridLookAsDesigned();
    void editsAsDesigned_data();
    void editsAsDesigned();
    void lastColumnInsideViewport_data();
    void lastColumnInsideViewport();
    void columnWidthsKeptWhileWaitingForImport();
    void keysMoveFocusInTabOrder_data();
    void keysMoveFocusInTabOrder();
    void ctrlTabSwitchesPages_data();
    void ctrlTabSwitchesPages();

    // Commands and states.
    void inserisciStartsNewRow_data();
    void inserisciStartsNewRow();
    void inserisciCompletesPendingRow_data();
    void inserisciCompletesPendingRow();
    void newRowTypedAndPosted_data();
    void newRowTypedAndPosted();
    void modificaPutsRowIntoEdit_data();
    void modificaPutsRowIntoEdit();
    void eliminaAsksFirst_data();
    void eliminaAsksFirst();
    void eliminaOnEmptyTableShowsTableError_data();
    void eliminaOnEmptyTableShowsTableError();
    void annullaDiscardsOnBothPages_data();
    void annullaDiscardsOnBothPages();
    void annullaDropsNewRow_data();
    void annullaDropsNewRow();
    void leavingLastFieldPosts_data();
    void leavingLastFieldPosts();
    void duplicateKeyDropsRow_data();
    void duplicateKeyDropsRow();
    void moveInGridCompletesPendingRow_data();
    void moveInGridCompletesPendingRow();
    void refusedMoveKeepsGridOnCurrentRow_data();
    void refusedMoveKeepsGridOnCurrentRow();
    void closingLosesPendingChange_data();
    void closingLosesPendingChange();

    // Account references.
    void descriptionsFollowCurrentRow_data();
    void descriptionsFollowCurrentRow();
    void longDescriptionShowsItsBeginning_data();
    void longDescriptionShowsItsBeginning();
    void descriptionFollowsEveryKeyRelease_data();
    void descriptionFollowsEveryKeyRelease();
    void annullaKeepsTypedDescription_data();
    void annullaKeepsTypedDescription();
    void leavingReferenceChecksChart_data();
    void leavingReferenceChecksChart();
    void inserisciStopsAtARefusedText_data() { addPageRows(); }
    void inserisciStopsAtARefusedText();
    void descriptionsFollowChartChanges_data();
    void descriptionsFollowChartChanges();
    void pageChangeRefusedWithUnknownCode_data();
    void pageChangeRefusedWithUnknownCode();
    void windowStartsOnGrid_data();
    void windowStartsOnGrid();
    void gridClickRefusedWithUnknownCode_data();
    void gridClickRefusedWithUnknownCode();
    void tabLeavesTheGrids_data();
    void tabLeavesTheGrids();

private:
    void openWindow();
    // The window opened, showing the page.
    void openWindowOn(int page);
    // Finds a control by its object name and gives null if there is none of that name and type.
    // openWindow checks the names the tests use most, which is why the tests dereference the
    // result without asking.
    template <typename T>
    T *child(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }
    TAFDBEdit *edit(const QString &name) const { return child<TAFDBEdit>(name); }
    TAFEdit *box(const QString &name) const { return child<TAFEdit>(name); }
    TitledGrid *grid(int page) const
    {
        // Translates the page into its grid, so one test body can serve both pages; the same is
        // done below for the table and the field names.
        return child<TitledGrid>(page == CausaliPage ? u"RxDBGrid1"_s : u"RxDBGrid2"_s);
    }
    data::Table *table(int page) const
    {
        return page == CausaliPage ? m_window->tbCau() : m_window->tbPCN();
    }
    // The field where a new row starts: Inserisci and Modifica both put the focus here.
    static QString firstField(int page) { return page == CausaliPage ? u"dbCau"_s : u"dbMastro"_s; }
    static QString descriptionField(int page)
    {
        return page == CausaliPage ? u"dbDescrizione"_s : u"dbDePCN"_s;
    }
    // The field whose leaving posts the row. On both pages it is the last one of the row to be
    // filled in, not the last one in the tab order.
    static QString lastField(int page)
    {
        return page == CausaliPage ? u"DaAvContropartita"_s : u"dbTipo"_s;
    }
    // Codice, or Mastro followed by Conto, of the current row.
    QString currentKey(int page) const;

    void clickButton(const QString &name);
    void clickTab(int page);
    void clickInto(const QString &editName);
    void clickGridRow(int page, int row);
    // A click into the grid, on its first row or, without rows, on its empty area.
    void focusGrid(int page);
    // Types "X" at the end of the page's description field of the current row.
    void changeDescription(int page);
    // The highlight, the row indicator, the grid's current index and the edits all show the
    // table's current row.
    void verifyGridShowsCurrentRow(int page) const;

    // Declared before the window, so that it is destroyed after it; cleanup() keeps the same
    // order.
    std::unique_ptr<test::WindowTestSuite> m_suite;
    std::unique_ptr<TFrmCAUPCCoge> m_window;
};

void tst_FrmCAUPCCoge::init()
{
    // A new suite for every data row, so rows stored or deleted by one cannot reach the next.
    m_suite = std::make_unique<test::WindowTestSuite>();
    QVERIFY(m_suite->isValid());
}

void tst_FrmCAUPCCoge::cleanup()
{
    // The window goes first: its tables and messages still belong to the suite, which therefore
    // has to outlive it.
    m_window.reset();
    m_suite.reset();
}

void tst_FrmCAUPCCoge::openWindow()
{
    m_window = std::make_unique<TFrmCAUPCCoge>();
    // The window has to be active and not just visible. In an inactive one
    // QApplication::focusWidget() is null, and the key helpers would have nowhere to send their
    // keys.
    QVERIFY(test::showActive(m_window.get()));
    // Checks once that all the named fields exist. A renamed control is then reported by name here
    // and not as a crash in some test.
    for (const QString &name : {u"dbCau"_s, u"dbClasse"_s, u"dbDescrizione"_s, u"dbPartita"_s,
                                u"DaAvPartita"_s, u"dbControPartita"_s, u"DaAvContropartita"_s,
                                u"dbMastro"_s, u"dbConto"_s, u"dbDePCN"_s, u"dbTipo"_s})
        QVERIFY2(edit(name), qPrintable(name));
    QVERIFY(box(u"departita"_s) && box(u"deContropartita"_s));
    QVERIFY(grid(CausaliPage) && grid(PianoContiPage));
    QVERIFY(child<QTabWidget>(u"Pagina"_s));
}

void tst_FrmCAUPCCoge::openWindowOn(int page)
{
    openWindow();
    // The window opens on Causali, so the tab is clicked only for the other page.
    if (page != CausaliPage)
        clickTab(page);
}

QString tst_FrmCAUPCCoge::currentKey(int page) const
{
    const data::Table *shown = table(page);
    // A negative display row means that there is no current row, as in an empty table; asking for
    // field values is avoided then.
    if (shown->currentDisplayRow() < 0)
        return u"<none>"_s;
    return page == CausaliPage ? shown->fieldText(u"Codice"_s)
                               : shown->fieldText(u"Mastro"_s) + shown->fieldText(u"Conto"_s);
}

void tst_FrmCAUPCCoge::clickButton(const QString &name)
{
    auto *button = child<ColorButton>(name);
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

void tst_FrmCAUPCCoge::clickTab(int page)
{
    // Clicks the middle of the real tab, so the focus leaves its field as it does for a user and
    // the checks on leaving run.
    QTabBar *bar = child<QTabWidget>(u"Pagina"_s)->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(page).center());
    // Waits for the page to come up and fails if it does not. Where a refusal is expected the tab
    // bar has to be clicked directly, as pageChangeRefusedWithUnknownCode does.
    QTRY_COMPARE(child<QTabWidget>(u"Pagina"_s)->currentIndex(), page);
}

void tst_FrmCAUPCCoge::clickInto(const QString &editName)
{
    QWidget *target = child<QWidget>(editName);
    QVERIFY2(target, qPrintable(editName));
    QTest::mouseClick(target, Qt::LeftButton);
    // Fails when the focus does not arrive, so it cannot be used to leave a field that refuses;
    // leavingReferenceChecksChart clicks the edit itself for that.
    QTRY_COMPARE(focusedName(), editName);
}

void tst_FrmCAUPCCoge::clickGridRow(int page, int row)
{
    TitledGrid *shown = grid(page);
    // The row counts as the grid shows it, from 0, at the moment of the click. An invalid
    // rectangle means that the grid has no such row.
    const QRect cell = shown->visualRect(shown->model()->index(row, 0));
    QVERIFY2(cell.isValid(), "the row is not shown");
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

void tst_FrmCAUPCCoge::focusGrid(int page)
{
    TitledGrid *shown = grid(page);
    // Clicking row 0 makes it the current row, so this also moves the table there. An empty grid
    // has no cell to click and gets the click on its bare area.
    if (shown->model()->rowCount() > 0)
        clickGridRow(page, 0);
    else
        QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTRY_COMPARE(focusedName(), shown->objectName());
}

void tst_FrmCAUPCCoge::changeDescription(int page)
{
    // The page has to be showing already. Afterwards the row is being edited, the focus is still
    // in the field and nothing is stored: "INCASSO" reads "INCASSOX" in the edit alone.
    clickInto(descriptionField(page));
    press(Qt::Key_End);
    typeText(u"X"_s);
    QCOMPARE(table(page)->state(), data::Table::State::Edit);
}

void tst_FrmCAUPCCoge::verifyGridShowsCurrentRow(int page) const
{
    // The table is the measure, and the grid and the edits are compared with it. That catches a
    // grid whose highlight moved on although the table stayed.
    TitledGrid *shown = grid(page);
    const int current = table(page)->currentDisplayRow();
    QVERIFY(current >= 0);
    QCOMPARE(shown->tableModel()->currentRow(), current);
    QCOMPARE(shown->currentIndex().row(), current);
    const QModelIndexList highlighted = shown->selectionModel()->selectedRows();
    // Exactly one row may be highlighted; a second one would leave the user guessing which row
    // Elimina takes.
    QCOMPARE(highlighted.size(), 1);
    QCOMPARE(highlighted.first().row(), current);
    QVERIFY(shown->selectionModel()->isRowSelected(current, QModelIndex()));
    const QString keyField = page == CausaliPage ? u"Codice"_s : u"Mastro"_s;
    QCOMPARE(edit(firstField(page))->text(), table(page)->fieldText(keyField));
    QCOMPARE(edit(descriptionField(page))->text(), table(page)->fieldText(u"Descrizione"_s));
    // The cell's own text is compared too, so that the right row number with another row's
    // contents does not pass.
    QCOMPARE(shown->model()->index(current, 0).data().toString(), table(page)->fieldText(keyField));
}

// ---- Design ----

void tst_FrmCAUPCCoge::gridColumnsAsDesigned_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width"); // 0: the default
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<Qt::Alignment>("titleAlignment");
    QTest::addColumn<QColor>("titleColor");

    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment right = Qt::AlignRight;
    const QColor teal = colors::teal();
    const QColor navy = colors::navy();
    const QColor purple = colors::purple();
    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("Causali: Codice")
        << causali << 0 << u"Codice"_s << u"Cod."_s << 38 << left << centre << teal;
    QTest::newRow("Causali: Classe")
        << causali << 1 << u"Classe"_s << u"Cl."_s << 0 << left << centre << teal;
    QTest::newRow("Causali: Descrizione")
        << causali << 2 << u"Descrizione"_s << u"Descrizione"_s << 466 << left << centre << teal;
    QTest::newRow("Causali: Conto1")
        << causali << 3 << u"Conto1"_s << u"Partita"_s << 82 << left << centre << navy;
    QTest::newRow("Causali: DaAv1")
        << causali << 4 << u"DaAv1"_s << u"D/A"_s << 27 << centre << centre << navy;
    QTest::newRow("Causali: Conto2")
        << causali << 5 << u"Conto2"_s << u"Cntr.Partita"_s << 78 << left << centre << purple;
    QTest::newRow("Causali: DaAv2")
        << causali << 6 << u"DaAv2"_s << u"D/A"_s << 0 << centre << centre << purple;
    QTest::newRow("Piano dei Conti: Mastro")
        << conti << 0 << u"Mastro"_s << u"Mastro"_s << 43 << right << centre << teal;
    QTest::newRow("Piano dei Conti: Conto")
        << conti << 1 << u"Conto"_s << u"Conto"_s << 70 << left << centre << teal;
    QTest::newRow("Piano dei Conti: Descrizione")
        << conti << 2 << u"Descrizione"_s << u"Descrizione"_s << 584 << left << left << teal;
    QTest::newRow("Piano dei Conti: Tipo")
        << conti << 3 << u"Tipo"_s << u"Tipo"_s << 30 << left << left << teal;
}

void tst_FrmCAUPCCoge::gridColumnsAsDesigned()
{
    QFETCH(int, page);
    QFETCH(int, column);
    QFETCH(QString, field);
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(Qt::Alignment, titleAlignment);
    QFETCH(QColor, titleColor);
    storeStandardRows();
    openWindow();
    TitledGrid *shown = grid(page);

    QCOMPARE(shown->columns().size(), page == CausaliPage ? 7 : 4);
    QCOMPARE(shown->columnOf(field), column);
    QCOMPARE(shown->titleText(column), title);
    QCOMPARE(shown->model()->headerData(column, Qt::Horizontal).toString(), title);
    // The mask takes out the vertical part of the alignment, which the table of expected values
    // does not give.
    QCOMPARE(shown->alignmentOf(column) & Qt::AlignHorizontal_Mask, alignment);
    QCOMPARE(shown->titleAlignmentOf(column) & Qt::AlignHorizontal_Mask, titleAlignment);
    QCOMPARE(shown->titleColorOf(column), titleColor);
    QCOMPARE(shown->titleFontColorOf(column), colors::yellow());
    // A title shows whole when its text fits with 2 pixels to spare on each side.
    const int titleRoom =
        int(std::ceil(QFontMetricsF(shown->titleFont()).horizontalAdvance(title))) + 4;
    QVERIFY2(shown->columnWidth(column) >= titleRoom,
             qPrintable(u"width %1, title %2"_s.arg(shown->columnWidth(column)).arg(titleRoom)));
    if (width > 0) {
        // As designed, widened only where the title needs it.
        QCOMPARE(shown->columnWidth(column), std::max(width, titleRoom));
    } else {
        // Room for the title and for the field's widest value.
        const int titleWidth = QFontMetrics(shown->titleFont()).horizontalAdvance(title);
        // The widest value is taken as the field's full length in the letter M, measured in the
        // grid's own font, which need not be the title's.
        const int valueWidth =
            shown->fontMetrics().horizontalAdvance(QString(table(page)->fieldSize(field), u'M'));
        QVERIFY2(shown->columnWidth(column) >= std::max(titleWidth, valueWidth),
                 qPrintable(u"width %1"_s.arg(shown->columnWidth(column))));
    }
    // The field's values show in the column.
    for (int row = 0; row < table(page)->displayRowCount(); ++row)
        QCOMPARE(shown->model()->index(row, column).data().toString(),
                 table(page)->displayText(row, table(page)->fieldIndex(field)));
}

void tst_FrmCAUPCCoge::gridLookAsDesigned_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("RxDBGrid1") << int(CausaliPage);
    QTest::newRow("RxDBGrid2") << int(PianoContiPage);
}

void tst_FrmCAUPCCoge::gridLookAsDesigned()
{
    QFETCH(int, page);
    storeStandardRows();
    // The page has to be showing, because isVisible() is false for the headers of a grid on a
    // hidden page.
    openWindowOn(page);
    TitledGrid *shown = grid(page);

    QCOMPARE(shown->backgroundColor(), colors::gray());
    QCOMPARE(shown->textColor(), colors::navy());
    QCOMPARE(shown->font().pixelSize(), 13);
    QVERIFY(shown->font().bold());
    QCOMPARE(shown->titleFont().pixelSize(), 13);
    QVERIFY(shown->titleFont().bold());
    QCOMPARE(shown->titleColor(), colors::teal());
    QCOMPARE(shown->titleFontColor(), colors::yellow());
    QVERIFY(shown->horizontalHeader()->isVisible());
    QVERIFY(shown->verticalHeader()->isVisible());
    QCOMPARE(shown->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(shown->showGrid());
    QCOMPARE(shown->editTriggers(),
             QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    QVERIFY(shown->cancelsInsertOnExit());
    QCOMPARE(shown->table(), table(page));
    // The number of standard rows: 5 posting reasons, 4 accounts.
    QCOMPARE(shown->model()->rowCount(), page == CausaliPage ? 5 : 4);
}

void tst_FrmCAUPCCoge::editsAsDesigned_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    // An empty field name marks the two boxes that show an account's description. They belong to
    // no table field, so the test checks them differently.
    QTest::addColumn<QString>("field"); // empty: a description box

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("dbCau") << causali << u"dbCau"_s << u"Codice"_s;
    QTest::newRow("dbClasse") << causali << u"dbClasse"_s << u"Classe"_s;
    QTest::newRow("dbDescrizione") << causali << u"dbDescrizione"_s << u"Descrizione"_s;
    QTest::newRow("dbPartita") << causali << u"dbPartita"_s << u"Conto1"_s;
    QTest::newRow("DaAvPartita") << causali << u"DaAvPartita"_s << u"DaAv1"_s;
    QTest::newRow("dbControPartita") << causali << u"dbControPartita"_s << u"Conto2"_s;
    QTest::newRow("DaAvContropartita") << causali << u"DaAvContropartita"_s << u"DaAv2"_s;
    QTest::newRow("departita") << causali << u"departita"_s << QString();
    QTest::newRow("deContropartita") << causali << u"deContropartita"_s << QString();
    QTest::newRow("dbMastro") << conti << u"dbMastro"_s << u"Mastro"_s;
    QTest::newRow("dbConto") << conti << u"dbConto"_s << u"Conto"_s;
    QTest::newRow("dbDePCN") << conti << u"dbDePCN"_s << u"Descrizione"_s;
    QTest::newRow("dbTipo") << conti << u"dbTipo"_s << u"Tipo"_s;
}

void tst_FrmCAUPCCoge::editsAsDesigned()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, field);
    storeStandardRows();
    openWindowOn(page);
    auto *shown = child<LineEdit>(name);
    QVERIFY(shown);
    // Puts the focus in the grid first, so that the colours checked next are those of an edit
    // without it.
    clickGridRow(page, 0);
    QTRY_COMPARE(focusedName(), grid(page)->objectName());

    QCOMPARE(shown->backgroundColor(), colors::silver());
    QCOMPARE(shown->textColor(), colors::navy());
    QCOMPARE(shown->font().pixelSize(), 13);
    QVERIFY(shown->font().bold());
    if (field.isEmpty()) {
        // A description box cannot be typed into and Tab passes it by, yet a click still gives it
        // the focus; the colours are checked for it below like those of the others.
        QVERIFY(shown->isReadOnly());
        QCOMPARE(shown->charCase(), LineEdit::CharCase::Upper);
        QVERIFY(!(shown->focusPolicy() & Qt::TabFocus));
    } else {
        QCOMPARE(edit(name)->dataField(), field);
        QCOMPARE(edit(name)->table(), table(page));
        QVERIFY(shown->focusPolicy() & Qt::TabFocus);
        QCOMPARE(shown->text(), table(page)->fieldText(field));
    }

    clickInto(name);
    QCOMPARE(shown->backgroundColor(), colors::aqua());
    QCOMPARE(shown->textColor(), colors::black());
    // Leaving dbPartita or dbControPartita checks the code against the chart. Row 0 holds 01000100
    // and 05400000, which are both there, so no message comes up.
    clickGridRow(page, 0);
    QTRY_COMPARE(focusedName(), grid(page)->objectName());
    QCOMPARE(shown->backgroundColor(), colors::silver());
    QCOMPARE(shown->textColor(), colors::navy());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::lastColumnInsideViewport_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("yields"); // the columns as designed do not fit beside the scroll bar
    // On Causali the bar takes room the columns need, so the description has to shrink; on Piano
    // dei Conti it still fits with its designed 584.
    QTest::newRow("Causali") << int(CausaliPage) << true;
    QTest::newRow("Piano dei Conti") << int(PianoContiPage) << false;
}

// The vertical scroll bar never hides the last column: the description gives way while the bar
// shows, down to its title, and has its designed width again once the bar has gone.
void tst_FrmCAUPCCoge::lastColumnInsideViewport()
{
    QFETCH(int, page);
    QFETCH(bool, yields);
    storeStandardRows();
    storeManyRows();
    openWindowOn(page);
    TitledGrid *shown = grid(page);
    const int description = shown->columnOf(u"Descrizione"_s);
    const int designed = page == CausaliPage ? 466 : 584;
    const int last = shown->columns().size() - 1;
    const auto lastColumnWhole = [&] {
        // The column counts as whole when its left edge is not before the viewport and its right
        // edge not past it. The viewport's width already leaves out the scroll bar.
        return shown->columnViewportPosition(last) >= 0 &&
               shown->columnViewportPosition(last) + shown->columnWidth(last) <=
                   shown->viewport()->width();
    };

    // The bar and the widths settle while events are handled, so they are waited for and not read
    // at once.
    QTRY_VERIFY(shown->verticalScrollBar()->isVisible());
    QTRY_VERIFY(lastColumnWhole());
    // A maximum of 0 means there is nothing to scroll sideways: the columns together fit.
    QCOMPARE(shown->horizontalScrollBar()->maximum(), 0);
    if (yields)
        QVERIFY(shown->columnWidth(description) < designed);
    else
        QCOMPARE(shown->columnWidth(description), designed);
    // The lower limit: the column may not become narrower than its own title.
    QVERIFY(shown->columnWidth(description) >=
            QFontMetrics(shown->titleFont()).horizontalAdvance(u"Descrizione"_s));
    // The other columns keep theirs.
    const QList<int> expectedOthers =
        page == CausaliPage ? QList<int>{38, 82, 27, 78} : QList<int>{70};
    const QList<int> otherColumns = page == CausaliPage ? QList<int>{0, 3, 4, 5} : QList<int>{1};
    for (qsizetype i = 0; i < otherColumns.size(); ++i)
        QCOMPARE(shown->columnWidth(otherColumns.at(i)), expectedOthers.at(i));

    // Rows deleted until the scroll bar goes: the description is whole again.
    focusGrid(page);
    // The limit of 60 is above the 55 rows stored at most, so the loop ends even if the bar stays;
    // the check after it then fails.
    for (int deleted = 0; deleted < 60 && shown->verticalScrollBar()->isVisible(); ++deleted) {
        // Elimina asks during the click, so the answer has to be waiting before it. One answer is
        // queued for each deletion, and the check at the end makes sure no question went without.
        m_suite->recorder().messages.answerNext(true);
        clickButton(u"Color95Button2"_s);
    }
    QTRY_VERIFY(!shown->verticalScrollBar()->isVisible());
    QTRY_COMPARE(shown->columnWidth(description), designed);
    QVERIFY(lastColumnWhole());
    QCOMPARE(shown->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(m_suite->recorder().messages.unansweredQuestions(), 0);
}

// While the import program has the tables, the grids show no rows but keep their columns.
void tst_FrmCAUPCCoge::columnWidthsKeptWhileWaitingForImport()
{
    storeStandardRows();
    openWindow();
    // Takes the widths of all columns, so that those with no designed width are compared as well.
    const auto widthsOf = [](const TitledGrid *shown) {
        QList<int> widths;
        for (int column = 0; column < shown->columns().size(); ++column)
            widths.append(shown->columnWidth(column));
        return widths;
    };
    const QList<int> causali = widthsOf(grid(CausaliPage));
    const QList<int> conti = widthsOf(grid(PianoContiPage));

    // After this click the window waits for the import, with both its tables closed. The grids
    // then have no rows to measure, and widths worked out anew from the data would differ.
    clickButton(u"Color95Button5"_s);

    QVERIFY(m_window->isAwaitingImport());
    QVERIFY(!m_window->tbCau()->isOpen() && !m_window->tbPCN()->isOpen());
    QCOMPARE(grid(CausaliPage)->model()->rowCount(), 0);
    QCOMPARE(widthsOf(grid(CausaliPage)), causali);
    QCOMPARE(widthsOf(grid(PianoContiPage)), conti);
    // The other grid was hidden until now, so its columns are compared again once it shows.
    clickTab(PianoContiPage);
    QCOMPARE(widthsOf(grid(PianoContiPage)), conti);
}

void tst_FrmCAUPCCoge::keysMoveFocusInTabOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("to");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    // One chain that starts at the first reference, goes round by dbCau and ends in the grid. The
    // D/A field of the second account leads back to dbCau, not on to the grid.
    const QList<std::pair<QString, QString>> causaliOrder{
        {u"dbPartita"_s, u"DaAvPartita"_s},
        {u"DaAvPartita"_s, u"dbControPartita"_s},
        {u"dbControPartita"_s, u"DaAvContropartita"_s},
        {u"DaAvContropartita"_s, u"dbCau"_s},
        {u"dbCau"_s, u"dbClasse"_s},
        {u"dbClasse"_s, u"dbDescrizione"_s},
        {u"dbDescrizione"_s, u"RxDBGrid1"_s}};
    for (const auto &[from, to] : causaliOrder)
        QTest::addRow("Tab from %s", qPrintable(from)) << causali << from << Qt::Key_Tab << to;
    for (const auto &[from, to] : causaliOrder) {
        // Enter does nothing of the kind in dbClasse.
        const QString reached = from == u"dbClasse"_s ? from : to;
        // For dbClasse the expected field is dbClasse itself: Enter leaves the focus where it is.
        QTest::addRow("Enter in %s", qPrintable(from))
            << causali << from << Qt::Key_Return << reached;
    }
    // The keypad's Enter is a key code of its own in Qt, different from Return, so it needs its
    // own row.
    QTest::newRow("keypad Enter in dbDescrizione")
        << causali << u"dbDescrizione"_s << Qt::Key_Enter << u"RxDBGrid1"_s;

    const QList<std::pair<QString, QString>> contiOrder{
        {u"dbMastro"_s, u"dbConto"_s}, {u"dbConto"_s, u"dbDePCN"_s}, {u"dbDePCN"_s, u"dbTipo"_s}};
    for (const auto &[from, to] : contiOrder) {
        QTest::addRow("Tab from %s", qPrintable(from)) << conti << from << Qt::Key_Tab << to;
        QTest::addRow("Enter in %s", qPrintable(from)) << conti << from << Qt::Key_Return << to;
    }
}

void tst_FrmCAUPCCoge::keysMoveFocusInTabOrder()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    QFETCH(QString, to);
    storeStandardRows();
    openWindowOn(page);
    const QStringList before = allStoredRows();
    // The first row has two references the chart knows, so leaving dbPartita and dbControPartita
    // is not refused here.
    clickInto(from);
    const QString text = edit(from)->text();

    press(key);

    QTRY_COMPARE(focusedName(), to);
    // Nothing typed, nothing changed, nothing asked.
    QCOMPARE(edit(from)->text(), text);
    // Going through a field does not count as changing it. The table stays in Browse, so leaving
    // the last field finds nothing to post either.
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QCOMPARE(allStoredRows(), before);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::ctrlTabSwitchesPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("back"); // Ctrl+Shift+Tab
    QTest::addColumn<QString>("to");
    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("Ctrl+Tab from RxDBGrid1")
        << causali << u"RxDBGrid1"_s << false << u"RxDBGrid2"_s;
    QTest::newRow("Ctrl+Shift+Tab from dbDescrizione")
        << causali << u"dbDescrizione"_s << true << u"RxDBGrid2"_s;
    QTest::newRow("Ctrl+Tab from dbConto") << conti << u"dbConto"_s << false << u"RxDBGrid1"_s;
    QTest::newRow("Ctrl+Shift+Tab from RxDBGrid2")
        << conti << u"RxDBGrid2"_s << true << u"RxDBGrid1"_s;
}

// Two pages: forward and back both reach the other one, and the focus goes with the page.
void tst_FrmCAUPCCoge::ctrlTabSwitchesPages()
{
    QFETCH(int, page);
    QFETCH(QString, from);
    QFETCH(bool, back);
    QFETCH(QString, to);
    storeStandardRows();
    openWindowOn(page);
    // A grid is reached by a click on its first row, an edit by a click into it.
    if (from.startsWith(u"RxDBGrid"_s))
        focusGrid(page);
    else
        clickInto(from);
    const QStringList before = allStoredRows();

    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still among the modifiers.
    if (back)
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    else
        press(Qt::Key_Tab, Qt::ControlModifier);

    const int other = page == CausaliPage ? PianoContiPage : CausaliPage;
    QTRY_COMPARE(child<QTabWidget>(u"Pagina"_s)->currentIndex(), other);
    // The focus lands in the other page's grid in all rows, whichever control it came from.
    QTRY_COMPARE(focusedName(), to);
    QCOMPARE(allStoredRows(), before);
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// ---- Commands and states ----

void tst_FrmCAUPCCoge::inserisciStartsNewRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<FocusStart>("focusStart");
    QTest::addColumn<bool>("otherPending");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("Causali, from the grid") << causali << FocusStart::Grid << false;
    QTest::newRow("Causali, from a field") << causali << FocusStart::Field << false;
    QTest::newRow("Causali, from a reference field")
        << causali << FocusStart::ReferenceField << false;
    QTest::newRow("Causali, chart change pending") << causali << FocusStart::Field << true;
    QTest::newRow("Piano dei Conti, from the grid") << conti << FocusStart::Grid << false;
    QTest::newRow("Piano dei Conti, from a field") << conti << FocusStart::Field << false;
    QTest::newRow("Piano dei Conti, Causale change pending") << conti << FocusStart::Grid << true;
}

void tst_FrmCAUPCCoge::inserisciStartsNewRow()
{
    QFETCH(int, page);
    QFETCH(FocusStart, focusStart);
    QFETCH(bool, otherPending);
    storeStandardRows();
    openWindow();
    const int other = page == CausaliPage ? PianoContiPage : CausaliPage;
    const QStringList before = allStoredRows();
    QString otherTyped;
    // The other page's change is made first, then the test comes back. Changing the page must
    // leave that change pending, neither posted nor lost.
    if (otherPending) {
        if (other != CausaliPage)
            clickTab(other);
        changeDescription(other);
        otherTyped = edit(descriptionField(other))->text();
    }
    if (child<QTabWidget>(u"Pagina"_s)->currentIndex() != page)
        clickTab(page);
    switch (focusStart) {
    case FocusStart::Grid:
        focusGrid(page);
        break;
    case FocusStart::Field:
        clickInto(descriptionField(page));
        break;
    case FocusStart::ReferenceField:
        // The code in this field, 05400000, is in the chart, so the button is not stopped by the
        // check on leaving it.
        clickInto(u"dbControPartita"_s);
        break;
    }
    const int count = table(page)->recordCount();

    clickButton(u"btInserisci"_s);

    QCOMPARE(table(page)->state(), data::Table::State::Insert);
    QTRY_COMPARE(focusedName(), firstField(page));
    QCOMPARE(edit(firstField(page))->text(), QString());
    // recordCount() does not count the row being inserted but the grid does. With 5 stored reasons
    // the count stays 5, the grid has 6 rows and the new one is at index 5.
    QCOMPARE(table(page)->recordCount(), count);
    // The new row shows after the last one, as the current row of the grid.
    QCOMPARE(grid(page)->model()->rowCount(), count + 1);
    QCOMPARE(grid(page)->currentIndex().row(), count);
    if (page == CausaliPage) {
        // The new row has empty references, so both boxes have to drop the previous row's
        // descriptions.
        QCOMPARE(box(u"departita"_s)->text(), freeAccount);
        QCOMPARE(box(u"deContropartita"_s)->text(), freeAccount);
    }
    // The other page keeps its pending change.
    QCOMPARE(table(other)->state(),
             otherPending ? data::Table::State::Edit : data::Table::State::Browse);
    if (otherPending)
        QCOMPARE(edit(descriptionField(other))->text(), otherTyped);
    QCOMPARE(allStoredRows(), before);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::inserisciCompletesPendingRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("column");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    // A case in the field whose leaving posts anyway, and one in a field that does not post by
    // itself: there Inserisci has to complete the row.
    QTest::newRow("Causali, typed in DaAvContropartita")
        << causali << u"DaAvContropartita"_s << u"D"_s << u"daav2"_s;
    QTest::newRow("Causali, typed in dbDescrizione")
        << causali << u"dbDescrizione"_s << u"Incasso contanti"_s << u"descrizione"_s;
    QTest::newRow("Piano dei Conti, typed in dbTipo")
        << conti << u"dbTipo"_s << u"Z"_s << u"tipo"_s;
    QTest::newRow("Piano dei Conti, typed in dbDePCN")
        << conti << u"dbDePCN"_s << u"Cassa sede"_s << u"descrizione"_s;
}

// The row being typed is completed first; no empty row is stored on the way.
void tst_FrmCAUPCCoge::inserisciCompletesPendingRow()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, column);
    storeStandardRows();
    openWindowOn(page);
    const int count = table(page)->recordCount();
    // The first stored row is current when the window opens, so this is the row whose column is
    // read back below.
    clickInto(field);
    retype(typed);

    clickButton(u"btInserisci"_s);

    QCOMPARE(storedInFirstRow(page, column), typed);
    // The number of stored rows is the same as before: the change went into its row and the new
    // one is not stored yet.
    QCOMPARE(storedKeys(page).size(), count);
    QCOMPARE(table(page)->state(), data::Table::State::Insert);
    QTRY_COMPARE(focusedName(), firstField(page));
    // The field that was typed into is empty now, because it shows the new row.
    QCOMPARE(edit(field)->text(), QString());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::newRowTypedAndPosted_data()
{
    addPageRows();
}

void tst_FrmCAUPCCoge::newRowTypedAndPosted()
{
    QFETCH(int, page);
    storeStandardRows();
    openWindowOn(page);
    const QStringList before = allStoredRows();

    clickButton(u"btInserisci"_s);
    QTRY_COMPARE(focusedName(), firstField(page));
    QString key;
    QString storedRow;
    if (page == CausaliPage) {
        // "000" sorts before "001", so the posted row has to move from the end of the grid to
        // index 0.
        typeText(u"000"_s);
        press(Qt::Key_Tab);
        typeText(u"07"_s);
        press(Qt::Key_Tab);
        typeText(u"Giroconto"_s);
        // Goes there by a click, since Tab from dbDescrizione leads to the grid and a move into
        // the grid ends the insertion.
        clickInto(u"dbPartita"_s);
        typeText(u"02000100"_s);
        // The description follows while the code is being typed, before the field is left.
        QCOMPARE(box(u"departita"_s)->text(), u"FORNITORI"_s);
        press(Qt::Key_Tab);
        QTRY_COMPARE(focusedName(), u"DaAvPartita"_s);
        typeText(u"D"_s);
        press(Qt::Key_Return);
        QTRY_COMPARE(focusedName(), u"dbControPartita"_s);
        typeText(u"01000200"_s);
        press(Qt::Key_Tab);
        QTRY_COMPARE(focusedName(), u"DaAvContropartita"_s);
        typeText(u"A"_s);
        // Still an insertion after all fields are filled in: typing in the last field does not
        // post, leaving it does.
        QCOMPARE(table(page)->state(), data::Table::State::Insert);
        key = u"000"_s;
        // The fields in the table's own order, where each D/A letter comes before its account. The
        // two empty ones at the end are columns this page has no edits for.
        storedRow = u"000|07|Giroconto|D|02000100|A|01000200||"_s;
    } else {
        typeText(u"03"_s);
        press(Qt::Key_Tab);
        typeText(u"000300"_s);
        press(Qt::Key_Return);
        typeText(u"Erario"_s);
        press(Qt::Key_Tab);
        QTRY_COMPARE(focusedName(), u"dbTipo"_s);
        typeText(u"E"_s);
        QCOMPARE(table(page)->state(), data::Table::State::Insert);
        // Falls between 02000100 and 05400000, so the row ends up at index 3 of the chart's grid.
        key = u"03000300"_s;
        storedRow = u"03|000300|Erario|E"_s;
    }

    // This one key posts the row on both pages; all that follows depends on it.
    press(Qt::Key_Tab);

    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
    const QString tableName = page == CausaliPage ? u"causalicoge"_s : u"pianoconti"_s;
    QVERIFY2(storedRows(tableName).contains(storedRow),
             qPrintable(storedRows(tableName).join(u"; "_s)));
    QCOMPARE(allStoredRows().size(), before.size() + 1);
    // The posted row stays current, at its place in key order.
    QCOMPARE(currentKey(page), key);
    QCOMPARE(grid(page)->model()->rowCount(), table(page)->recordCount());
    // The position is worked out from the stored keys, so the grid's order is checked against the
    // database and not against itself.
    QCOMPARE(grid(page)->currentIndex().row(), storedKeys(page).indexOf(key));
    if (page == CausaliPage) {
        QCOMPARE(box(u"departita"_s)->text(), u"FORNITORI"_s);
        QCOMPARE(box(u"deContropartita"_s)->text(), u"BANCA POPOLARE"_s);
    }
}

void tst_FrmCAUPCCoge::modificaPutsRowIntoEdit_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("emptyTable");
    QTest::addColumn<Pending>("pending");
    QTest::addColumn<data::Table::State>("state");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    const auto edit = data::Table::State::Edit;
    const auto insert = data::Table::State::Insert;
    QTest::newRow("Causali, stored row: edit") << causali << false << Pending::None << edit;
    // Modifica on an empty table has no row to edit and starts a new one instead.
    QTest::newRow("Causali, empty table: insertion") << causali << true << Pending::None << insert;
    QTest::newRow("Causali, row being edited: unchanged")
        << causali << false << Pending::EditedRow << edit;
    QTest::newRow("Causali, new row: unchanged") << causali << false << Pending::NewRow << insert;
    QTest::newRow("Piano dei Conti, stored row: edit") << conti << false << Pending::None << edit;
    QTest::newRow("Piano dei Conti, empty table: insertion")
        << conti << true << Pending::None << insert;
    QTest::newRow("Piano dei Conti, new row: unchanged")
        << conti << false << Pending::NewRow << insert;
}

void tst_FrmCAUPCCoge::modificaPutsRowIntoEdit()
{
    QFETCH(int, page);
    QFETCH(bool, emptyTable);
    QFETCH(Pending, pending);
    QFETCH(data::Table::State, state);
    if (!emptyTable) {
        storeStandardRows();
    } else if (page == CausaliPage) {
        // The empty reference of a new row names this chart row.
        storeConto(u""_s, u""_s, u"Conto vuoto"_s);
    }
    openWindowOn(page);
    const QStringList before = allStoredRows();
    QString typed;
    switch (pending) {
    case Pending::None:
        // The user comes from the grid.
        focusGrid(page);
        break;
    case Pending::EditedRow:
        changeDescription(page);
        break;
    case Pending::NewRow:
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), firstField(page));
        // The text goes into the new row when the focus moves on to the description. The button
        // must bring the focus back and keep it.
        typeText(u"09"_s);
        typed = u"09"_s;
        clickInto(descriptionField(page));
        break;
    }
    // Taken before the click. For a stored row it is that row's key; on an empty table it is
    // empty, as is the new row's first field.
    const QString shownKey = edit(firstField(page))->text();

    clickButton(u"Color95Button4"_s);

    QCOMPARE(table(page)->state(), state);
    QTRY_COMPARE(focusedName(), firstField(page));
    QCOMPARE(edit(firstField(page))->text(), pending == Pending::NewRow ? typed : shownKey);
    // A second Modifica on a row already being edited must not read the row again, which would
    // lose the typed X.
    if (pending == Pending::EditedRow)
        QVERIFY(edit(descriptionField(page))->text().endsWith(u'X'));
    QCOMPARE(allStoredRows(), before);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::eliminaAsksFirst_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<Pending>("pending");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("current");
    QTest::addColumn<data::Table::State>("state");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    const auto browse = data::Table::State::Browse;
    QTest::newRow("Causali, No: nothing changes")
        << causali << Pending::None << false << storedCodici << u"001"_s << browse;
    QTest::newRow("Causali, No on a row being edited: still edited")
        << causali << Pending::EditedRow << false << storedCodici << u"001"_s
        << data::Table::State::Edit;
    // For a new row the key "09" is in the edit and not in the database, so the stored keys stay
    // complete.
    QTest::newRow("Causali, No on a new row: still new")
        << causali << Pending::NewRow << false << storedCodici << u"09"_s
        << data::Table::State::Insert;
    QTest::newRow("Causali, Sì: row deleted")
        << causali << Pending::None << true << storedCodici.mid(1) << u"002"_s << browse;
    // After a deletion the following row takes the place of the deleted one: "001" goes and "002"
    // is current.
    QTest::newRow("Causali, Sì on a row being edited: deleted with its changes")
        << causali << Pending::EditedRow << true << storedCodici.mid(1) << u"002"_s << browse;
    // Nothing stored is deleted here. The new row stood after the last one, and when it goes the
    // last stored row, "005", becomes current.
    QTest::newRow("Causali, Sì on a new row: dropped, nothing deleted")
        << causali << Pending::NewRow << true << storedCodici << u"005"_s << browse;
    QTest::newRow("Piano dei Conti, No: nothing changes")
        << conti << Pending::None << false << storedConti << u"01000100"_s << browse;
    QTest::newRow("Piano dei Conti, Sì: row deleted")
        << conti << Pending::None << true << storedConti.mid(1) << u"01000200"_s << browse;
    QTest::newRow("Piano dei Conti, Sì on a row being edited: deleted")
        << conti << Pending::EditedRow << true << storedConti.mid(1) << u"01000200"_s << browse;
    QTest::newRow("Piano dei Conti, Sì on a new row: dropped")
        << conti << Pending::NewRow << true << storedConti << u"05400000"_s << browse;
}

void tst_FrmCAUPCCoge::eliminaAsksFirst()
{
    QFETCH(int, page);
    QFETCH(Pending, pending);
    QFETCH(bool, answer);
    QFETCH(QStringList, keys);
    QFETCH(QString, current);
    QFETCH(data::Table::State, state);
    storeStandardRows();
    openWindowOn(page);
    const int other = page == CausaliPage ? PianoContiPage : CausaliPage;
    // The other page's table is watched as well: the deletion of an account must leave the reasons
    // that refer to it as they are, and the other way round.
    const QStringList otherRows =
        storedRows(other == CausaliPage ? u"causalicoge"_s : u"pianoconti"_s);
    QString typedDescription;
    switch (pending) {
    case Pending::None:
        break;
    case Pending::EditedRow:
        changeDescription(page);
        typedDescription = edit(descriptionField(page))->text();
        break;
    case Pending::NewRow:
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), firstField(page));
        typeText(u"09"_s);
        break;
    }

    // The answer is queued before the click, which asks and acts on it before it returns.
    m_suite->recorder().messages.answerNext(answer);
    clickButton(u"Color95Button2"_s);

    // One question and nothing else. A second message would be joined to the first and make the
    // comparison fail.
    QCOMPARE(shownTexts(m_suite->recorder().messages).join(u"; "_s),
             page == CausaliPage ? deleteCausale : deleteConto);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Domanda);
    QCOMPARE(m_suite->recorder().messages.last().buttons, MessageButtons::YesNo);
    QCOMPARE(storedKeys(page), keys);
    QCOMPARE(table(page)->state(), state);
    QCOMPARE(table(page)->recordCount(), keys.size());
    // A row still being inserted is read from the edit; otherwise the table's current key is
    // compared.
    if (state == data::Table::State::Insert)
        QCOMPARE(edit(firstField(page))->text(), current);
    else
        QCOMPARE(currentKey(page), current);
    // After No on a changed row the typed text has to be there still, so the question alone must
    // not post or cancel.
    if (!typedDescription.isEmpty() && !answer)
        QCOMPARE(edit(descriptionField(page))->text(), typedDescription);
    QCOMPARE(storedRows(other == CausaliPage ? u"causalicoge"_s : u"pianoconti"_s), otherRows);
}

void tst_FrmCAUPCCoge::eliminaOnEmptyTableShowsTableError_data()
{
    addPageRows();
}

void tst_FrmCAUPCCoge::eliminaOnEmptyTableShowsTableError()
{
    QFETCH(int, page);
    openWindowOn(page);
    QString refusal;
    {
        // The table layer's own words for deleting from an empty table.
        data::Table probe(page == CausaliPage ? u"CausaliCoge.DB"_s : u"PianoConti.db"_s);
        probe.open();
        try {
            probe.remove();
        } catch (const Error &error) {
            refusal = error.text();
        }
    }
    // Without this check a remove() that does not throw would leave an empty text to compare with.
    QVERIFY(!refusal.isEmpty());

    m_suite->recorder().messages.answerNext(true);
    clickButton(u"Color95Button2"_s);

    // The question comes first even with nothing to delete, and the refusal follows the answer Sì,
    // with a full stop added.
    QCOMPARE(
        shownTexts(m_suite->recorder().messages),
        (QStringList{page == CausaliPage ? deleteCausale : deleteConto, withFullStop(refusal)}));
    QCOMPARE(m_suite->recorder().messages.last(),
             (MessageBoxRequest{MessageKind::Errore, applicationTitle(), withFullStop(refusal),
                                MessageIcon::Critical, MessageButtons::Ok}));
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QVERIFY(storedKeys(page).isEmpty());
    QVERIFY(m_window->isVisible());
}

void tst_FrmCAUPCCoge::annullaDiscardsOnBothPages_data()
{
    QTest::addColumn<bool>("causaliPending");
    QTest::addColumn<bool>("contiPending");
    QTest::addColumn<int>("showing");
    QTest::addColumn<QString>("focus"); // empty: where it was

    // The rule behind the rows: the focus goes to the grid of the page showing if that page had a
    // change, and stays where it was if the change was on the other page.
    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("Causale pending, on Causali") << true << false << causali << u"RxDBGrid1"_s;
    QTest::newRow("Causale pending, on Piano dei Conti") << true << false << conti << QString();
    QTest::newRow("Conto pending, on Piano dei Conti") << false << true << conti << u"RxDBGrid2"_s;
    QTest::newRow("Conto pending, on Causali") << false << true << causali << QString();
    QTest::newRow("both pending, on Causali") << true << true << causali << u"RxDBGrid1"_s;
    QTest::newRow("both pending, on Piano dei Conti") << true << true << conti << u"RxDBGrid2"_s;
    QTest::newRow("nothing pending") << false << false << causali << QString();
}

void tst_FrmCAUPCCoge::annullaDiscardsOnBothPages()
{
    QFETCH(bool, causaliPending);
    QFETCH(bool, contiPending);
    QFETCH(int, showing);
    QFETCH(QString, focus);
    storeStandardRows();
    openWindow();
    const QStringList before = allStoredRows();
    if (causaliPending)
        changeDescription(CausaliPage);
    if (contiPending) {
        clickTab(PianoContiPage);
        changeDescription(PianoContiPage);
    }
    if (child<QTabWidget>(u"Pagina"_s)->currentIndex() != showing)
        clickTab(showing);
    // Starts from an edit and not from the grid, so that a focus that stays can be told from one
    // sent to the grid.
    if (!causaliPending && !contiPending)
        clickInto(u"dbDescrizione"_s);
    const QString focusBefore = focusedName();

    clickButton(u"Color95Button6"_s);

    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    QCOMPARE(m_window->tbPCN()->state(), data::Table::State::Browse);
    // An empty column in the data stands for the name noted before the click.
    QTRY_COMPARE(focusedName(), focus.isEmpty() ? focusBefore : focus);
    // Both pages' edits are compared, including those on the hidden one: Annulla has to restore
    // them whichever page shows.
    QCOMPARE(edit(u"dbDescrizione"_s)->text(), u"INCASSO"_s);
    QCOMPARE(edit(u"dbDePCN"_s)->text(), u"Cassa contanti"_s);
    QCOMPARE(allStoredRows(), before);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::annullaDropsNewRow_data()
{
    addPageRows();
}

void tst_FrmCAUPCCoge::annullaDropsNewRow()
{
    QFETCH(int, page);
    storeStandardRows();
    openWindowOn(page);
    const QStringList before = allStoredRows();
    clickButton(u"btInserisci"_s);
    QTRY_COMPARE(focusedName(), firstField(page));
    // Key and description are both typed, and the key's field has been left, so the new row holds
    // data when it is cancelled.
    typeText(u"07"_s);
    clickInto(descriptionField(page));
    typeText(u"Nuova"_s);

    clickButton(u"Color95Button6"_s);

    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QTRY_COMPARE(focusedName(), grid(page)->objectName());
    QCOMPARE(allStoredRows(), before);
    // The line shown for the new row has to disappear from the grid too, leaving as many rows as
    // the table has records.
    QCOMPARE(grid(page)->model()->rowCount(), table(page)->recordCount());
    QCOMPARE(edit(descriptionField(page))->text(), table(page)->fieldText(u"Descrizione"_s));
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::leavingLastFieldPosts_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("posts");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("DaAvContropartita, Tab")
        << causali << u"DaAvContropartita"_s << Leave::Tab << true;
    QTest::newRow("DaAvContropartita, Enter")
        << causali << u"DaAvContropartita"_s << Leave::Enter << true;
    QTest::newRow("DaAvContropartita, click")
        << causali << u"DaAvContropartita"_s << Leave::ClickFirstField << true;
    QTest::newRow("DaAvPartita, Tab: no post")
        << causali << u"DaAvPartita"_s << Leave::Tab << false;
    QTest::newRow("dbDescrizione, Enter: no post")
        << causali << u"dbDescrizione"_s << Leave::Enter << false;
    QTest::newRow("dbTipo, Tab") << conti << u"dbTipo"_s << Leave::Tab << true;
    QTest::newRow("dbTipo, Enter") << conti << u"dbTipo"_s << Leave::Enter << true;
    QTest::newRow("dbTipo, click") << conti << u"dbTipo"_s << Leave::ClickFirstField << true;
    QTest::newRow("dbDePCN, Tab: no post") << conti << u"dbDePCN"_s << Leave::Tab << false;
}

void tst_FrmCAUPCCoge::leavingLastFieldPosts()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(Leave, leave);
    QFETCH(bool, posts);
    storeStandardRows();
    openWindowOn(page);
    // The change is made in the description, and the field under test is then entered and left
    // without typing. So it is the leaving that posts, not a change in that field.
    changeDescription(page);
    // When the field under test is the description itself the focus is already there.
    if (focusedName() != field)
        clickInto(field);

    switch (leave) {
    case Leave::Tab:
        press(Qt::Key_Tab);
        break;
    case Leave::Enter:
        press(Qt::Key_Return);
        break;
    case Leave::ClickFirstField:
        clickInto(firstField(page));
        break;
    case Leave::Inserisci:
        press(Qt::Key_I, Qt::AltModifier);
        break;
    }

    QTRY_VERIFY(focusedName() != field);
    const QString stored = storedInFirstRow(page, u"descrizione"_s);
    const QString original = page == CausaliPage ? u"INCASSO"_s : u"Cassa contanti"_s;
    // After a post the database holds "INCASSOX", otherwise still "INCASSO", while the edit shows
    // the X in both cases.
    QCOMPARE(stored, posts ? original + u"X"_s : original);
    QCOMPARE(table(page)->state(), posts ? data::Table::State::Browse : data::Table::State::Edit);
    QCOMPARE(edit(descriptionField(page))->text(), original + u"X"_s);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::duplicateKeyDropsRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("newRow");
    QTest::newRow("Causali, new row") << int(CausaliPage) << true;
    QTest::newRow("Causali, stored row") << int(CausaliPage) << false;
    QTest::newRow("Piano dei Conti, new row") << int(PianoContiPage) << true;
    QTest::newRow("Piano dei Conti, stored row") << int(PianoContiPage) << false;
}

void tst_FrmCAUPCCoge::duplicateKeyDropsRow()
{
    QFETCH(int, page);
    QFETCH(bool, newRow);
    storeStandardRows();
    openWindowOn(page);
    const QStringList before = allStoredRows();
    const QString previousKey = currentKey(page);
    const QString previousDescription = edit(descriptionField(page))->text();

    if (newRow) {
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), firstField(page));
    } else {
        clickInto(firstField(page));
    }
    // The key of the second stored row.
    if (page == CausaliPage) {
        // "002" belongs to another row. For a new row and for the stored row "001" alike, the key
        // becomes a duplicate.
        retype(u"002"_s);
    } else {
        retype(u"01"_s);
        press(Qt::Key_Tab);
        // The mastro is written anew with its old value 01, and with 000200 the pair equals the
        // second stored account.
        retype(u"000200"_s);
    }
    clickInto(descriptionField(page));
    retype(u"Doppione"_s);
    clickInto(lastField(page));
    typeText(u"A"_s);

    // Leaving the last field tries to post, and that is where the duplicate is found. Up to here
    // the key was accepted without a word.
    press(Qt::Key_Tab);

    // Said once, although the post is tried while the focus is moving.
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{existingCode});
    QCOMPARE(m_suite->recorder().messages.last(),
             (MessageBoxRequest{MessageKind::Informazione, u"Informazione"_s, existingCode,
                                MessageIcon::Information, MessageButtons::Ok}));
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QCOMPARE(allStoredRows(), before);
    QCOMPARE(table(page)->recordCount(), page == CausaliPage ? 5 : 4);
    QCOMPARE(grid(page)->model()->rowCount(), table(page)->recordCount());
    // The previous contents show again.
    if (!newRow) {
        // For a stored row the current one is known: the same as before, with its old key. For a
        // new row the test leaves open which row comes next and checks just that the edits agree
        // with it.
        QCOMPARE(currentKey(page), previousKey);
        QCOMPARE(edit(descriptionField(page))->text(), previousDescription);
    }
    QCOMPARE(edit(firstField(page))->text(),
             table(page)->fieldText(page == CausaliPage ? u"Codice"_s : u"Mastro"_s));
    QCOMPARE(edit(descriptionField(page))->text(), table(page)->fieldText(u"Descrizione"_s));
}

void tst_FrmCAUPCCoge::moveInGridCompletesPendingRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<Pending>("pending");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("current");

    const int causali = CausaliPage;
    const int conti = PianoContiPage;
    QTest::newRow("Causali, edited row: posted")
        << causali << Pending::EditedRow << true << storedCodici << u"003"_s;
    // "000" is put in front of the stored keys, because that is where it sorts; the same goes for
    // 00000900 in the chart.
    QTest::newRow("Causali, typed new row: posted at its place")
        << causali << Pending::NewRow << true << (QStringList{u"000"_s} + storedCodici) << u"003"_s;
    QTest::newRow("Causali, untouched new row: dropped")
        << causali << Pending::NewRow << false << storedCodici << u"003"_s;
    QTest::newRow("Piano dei Conti, edited row: posted")
        << conti << Pending::EditedRow << true << storedConti << u"02000100"_s;
    QTest::newRow("Piano dei Conti, typed new row: posted at its place")
        << conti << Pending::NewRow << true << (QStringList{u"00000900"_s} + storedConti)
        << u"02000100"_s;
    QTest::newRow("Piano dei Conti, untouched new row: dropped")
        << conti << Pending::NewRow << false << storedConti << u"02000100"_s;
}

void tst_FrmCAUPCCoge::moveInGridCompletesPendingRow()
{
    QFETCH(int, page);
    QFETCH(Pending, pending);
    QFETCH(bool, typed);
    QFETCH(QStringList, keys);
    QFETCH(QString, current);
    storeStandardRows();
    openWindowOn(page);
    // The grid row that shows `current` now; a posted new row goes before it.
    const int target = storedKeys(page).indexOf(current);
    if (pending == Pending::EditedRow) {
        changeDescription(page);
    } else {
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), firstField(page));
        // Without typing, the new row is untouched and moving away drops it silently, with no
        // empty row stored and no message.
        if (typed) {
            if (page == CausaliPage) {
                typeText(u"000"_s);
            } else {
                typeText(u"00"_s);
                press(Qt::Key_Tab);
                typeText(u"000900"_s);
            }
            clickInto(descriptionField(page));
            typeText(u"Nuova"_s);
        }
    }

    // The post happens during this click and may shift the rows under it: with "000" posted, "003"
    // moves from index 2 to index 3. The move must still end on the row the user clicked.
    clickGridRow(page, target);

    QTRY_COMPARE(currentKey(page), current);
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    QCOMPARE(storedKeys(page), keys);
    QCOMPARE(grid(page)->model()->rowCount(), keys.size());
    QCOMPARE(grid(page)->currentIndex().row(), keys.indexOf(current));
    verifyGridShowsCurrentRow(page);
    if (pending == Pending::EditedRow) {
        QCOMPARE(storedInFirstRow(page, u"descrizione"_s),
                 page == CausaliPage ? u"INCASSOX"_s : u"Cassa contantiX"_s);
    }
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::refusedMoveKeepsGridOnCurrentRow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("byClick"); // else Down in the grid
    QTest::newRow("Causali, click on another row") << int(CausaliPage) << true;
    QTest::newRow("Causali, Down") << int(CausaliPage) << false;
    QTest::newRow("Piano dei Conti, click on another row") << int(PianoContiPage) << true;
    QTest::newRow("Piano dei Conti, Down") << int(PianoContiPage) << false;
}

// A move refused by a duplicate key leaves the grid showing the row the table stays on, and
// Elimina deletes that row: the one the user sees highlighted.
void tst_FrmCAUPCCoge::refusedMoveKeepsGridOnCurrentRow()
{
    QFETCH(int, page);
    QFETCH(bool, byClick);
    storeStandardRows();
    openWindowOn(page);
    // The messages come up as real modal boxes here, which take the focus in the middle of the
    // grid's mouse or key handling. That is the case in which grid and table could part.
    test::showRealBoxes(m_suite->recorder().messages);
    const QStringList keys = storedKeys(page);
    const QString firstKey = currentKey(page);
    QCOMPARE(firstKey, keys.first());
    // The first row's key changed into the second row's.
    if (page == CausaliPage) {
        clickInto(u"dbCau"_s);
        retype(u"002"_s);
    } else {
        // Changing the account alone is enough: with mastro 01 it becomes 01000200, the second
        // row's key.
        clickInto(u"dbConto"_s);
        retype(u"000200"_s);
    }

    if (byClick) {
        clickGridRow(page, 2);
    } else {
        // Row 0 is the current row already, so this click is no move and leaves the change
        // pending. The Down that follows is what makes the table leave the row.
        clickGridRow(page, 0);
        QTRY_COMPARE(focusedName(), grid(page)->objectName());
        QCOMPARE(table(page)->state(), data::Table::State::Edit);
        press(Qt::Key_Down);
    }

    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{existingCode});
    QTRY_COMPARE(focusedName(), grid(page)->objectName());
    QCOMPARE(table(page)->state(), data::Table::State::Browse);
    // The refused change is cancelled and the table stays on the first row, with its old key.
    QCOMPARE(currentKey(page), firstKey);
    QCOMPARE(storedKeys(page), keys);
    verifyGridShowsCurrentRow(page);

    m_suite->recorder().messages.answerNext(true);
    clickButton(u"Color95Button2"_s);

    // The duplicate notice and the question of Elimina, so nothing else was shown in between.
    QCOMPARE(m_suite->recorder().messages.requests().size(), 2);
    // The first row went, the one that was highlighted, and not the row the user had tried to
    // reach.
    QCOMPARE(storedKeys(page), keys.mid(1));
    verifyGridShowsCurrentRow(page);
}

void tst_FrmCAUPCCoge::closingLosesPendingChange_data()
{
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<PendingAtClose>("pending");

    const QList<std::pair<const char *, PendingAtClose>> pendings{
        {"typed, field not left", PendingAtClose::TypedNotLeft},
        {"new row typed", PendingAtClose::NewRowTyped},
        {"changed in DaAvContropartita", PendingAtClose::InLastField},
        {"unknown code in dbPartita", PendingAtClose::UnknownReference},
        {"chart row changed", PendingAtClose::Chart}};
    for (const auto &[name, pending] : pendings) {
        QTest::addRow("Uscita, %s", name) << CloseBy::Uscita << pending;
        QTest::addRow("window closed, %s", name) << CloseBy::WindowClose << pending;
    }
}

void tst_FrmCAUPCCoge::closingLosesPendingChange()
{
    QFETCH(CloseBy, closeBy);
    QFETCH(PendingAtClose, pending);
    storeStandardRows();
    openWindow();
    const QStringList before = allStoredRows();
    switch (pending) {
    case PendingAtClose::TypedNotLeft:
        changeDescription(CausaliPage);
        break;
    case PendingAtClose::NewRowTyped:
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), u"dbCau"_s);
        typeText(u"009"_s);
        // Leaves the key's field, so the new row holds a value and is no longer untouched.
        press(Qt::Key_Tab);
        break;
    case PendingAtClose::InLastField:
        clickInto(u"DaAvContropartita"_s);
        retype(u"D"_s);
        break;
    case PendingAtClose::UnknownReference:
        clickInto(u"dbPartita"_s);
        // The focus stays in the field with an unknown code. Were the check run at closing, it
        // would show a warning and could keep the window open.
        retype(u"99999998"_s);
        break;
    case PendingAtClose::Chart:
        clickTab(PianoContiPage);
        changeDescription(PianoContiPage);
        // Two fields of the chart row are changed and the focus is left in dbTipo, the field that
        // posts when it is left.
        clickInto(u"dbTipo"_s);
        retype(u"Z"_s);
        break;
    }
    // Makes sure that a change really is pending; without one the rest would pass for nothing.
    QVERIFY(m_window->tbCau()->state() != data::Table::State::Browse ||
            m_window->tbPCN()->state() != data::Table::State::Browse);

    if (closeBy == CloseBy::Uscita)
        clickButton(u"Color95Button1"_s);
    else
        QVERIFY(m_window->close());

    QVERIFY(!m_window->isVisible());
    // The window closes its tables as well, so the pending row is gone and not just hidden.
    QVERIFY(!m_window->tbCau()->isOpen());
    QVERIFY(!m_window->tbPCN()->isOpen());
    QCOMPARE(allStoredRows(), before);
    // No question, no warning and no notice: the change is dropped without a word.
    QVERIFY2(m_suite->recorder().messages.requests().isEmpty(),
             qPrintable(shownTexts(m_suite->recorder().messages).join(u"; "_s)));
}

// ---- Account references ----

void tst_FrmCAUPCCoge::descriptionsFollowCurrentRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("partita");
    QTest::addColumn<QString>("contropartita");
    QTest::newRow("known codes, shown upper case")
        << 0 << u"CASSA CONTANTI"_s << u"RICAVI GIÀ MATURATI"_s;
    QTest::newRow("known codes") << 1 << u"BANCA POPOLARE"_s << u"FORNITORI"_s;
    QTest::newRow("empty codes") << 2 << freeAccount << freeAccount;
    // The row holds 010001 and 0100010, both beginnings of a stored code. The code has to match in
    // full.
    QTest::newRow("prefixes of known codes") << 3 << freeAccount << freeAccount;
    QTest::newRow("codes missing from the chart") << 4 << freeAccount << freeAccount;
}

void tst_FrmCAUPCCoge::descriptionsFollowCurrentRow()
{
    QFETCH(int, row);
    QFETCH(QString, partita);
    QFETCH(QString, contropartita);
    storeStandardRows();
    openWindow();
    // As opened: the first row.
    QCOMPARE(box(u"departita"_s)->text(), u"CASSA CONTANTI"_s);
    QCOMPARE(box(u"deContropartita"_s)->text(), u"RICAVI GIÀ MATURATI"_s);
    // Through another row, so that every row is reached by a move.
    clickGridRow(CausaliPage, (row + 2) % 5);
    QTRY_COMPARE(m_window->tbCau()->currentDisplayRow(), (row + 2) % 5);

    clickGridRow(CausaliPage, row);

    QTRY_COMPARE(m_window->tbCau()->currentDisplayRow(), row);
    QCOMPARE(box(u"departita"_s)->text(), partita);
    QCOMPARE(box(u"deContropartita"_s)->text(), contropartita);
    // Looking up the descriptions must not put the row into edit.
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::longDescriptionShowsItsBeginning_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("typed"); // the code typed into the field, else a move to the row
    QTest::newRow("departita, move") << u"departita"_s << false;
    QTest::newRow("departita, typed") << u"departita"_s << true;
    QTest::newRow("deContropartita, move") << u"deContropartita"_s << false;
    QTest::newRow("deContropartita, typed") << u"deContropartita"_s << true;
}

// A description longer than its box shows from its first letter, where a short one starts.
void tst_FrmCAUPCCoge::longDescriptionShowsItsBeginning()
{
    QFETCH(QString, box);
    QFETCH(bool, typed);
    const QString longDescription = u"Wassa contanti sede centrale e filiali"_s;
    storeStandardRows();
    storeConto(u"07"_s, u"000700"_s, longDescription);
    storeCausale(u"006"_s, u"LUNGA"_s, u"07000700"_s, u"07000700"_s);
    openWindow();
    // The fetched variable hides the method of the same name, hence the explicit this.
    TAFEdit *shown = this->box(box);
    const QString field = box == u"departita"_s ? u"dbPartita"_s : u"dbControPartita"_s;

    if (typed) {
        clickInto(field);
        retype(u"07000700"_s);
    } else {
        // Row 5 is the reason "006" stored above, after the five standard ones.
        clickGridRow(CausaliPage, 5);
        QTRY_COMPARE(currentKey(CausaliPage), u"006"_s);
    }

    QCOMPARE(shown->text(), longDescription.toUpper());
    // Checks the precondition: if the text fitted into the box, it would show from its start in
    // any case and the test would prove nothing.
    QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) > shown->width());
    shown->grab(); // the edit scrolls its text as it paints
    // Where the first letter of a short description starts.
    LineEdit reference(shown->parentWidget());
    // Same parent, font and size as the box, but with a text that fits, so nothing is scrolled.
    reference.setFont(shown->font());
    reference.setGeometry(shown->geometry());
    reference.setText(u"X"_s);
    reference.setCursorPosition(0);
    reference.grab();
    QCOMPARE(shown->cursorPosition(), 0);
    const auto cursorLeft = [](const QLineEdit &edit) {
        return edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    // The cursor is before the first letter in both edits. Had the long text been scrolled, its
    // first letter and the cursor would lie further left than in the reference.
    QCOMPARE(cursorLeft(*shown), cursorLeft(reference));
    QCOMPARE(edit(field)->text(), u"07000700"_s);
}

void tst_FrmCAUPCCoge::descriptionFollowsEveryKeyRelease_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("descriptionBox");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::newRow("dbPartita") << u"dbPartita"_s << u"departita"_s << u"02000100"_s
                               << u"FORNITORI"_s;
    QTest::newRow("dbControPartita") << u"dbControPartita"_s << u"deContropartita"_s
                                     << u"05400000"_s << u"RICAVI GIÀ MATURATI"_s;
}

void tst_FrmCAUPCCoge::descriptionFollowsEveryKeyRelease()
{
    QFETCH(QString, field);
    QFETCH(QString, descriptionBox);
    QFETCH(QString, code);
    QFETCH(QString, description);
    storeStandardRows();
    openWindow();
    // The row with empty references.
    clickGridRow(CausaliPage, 2);
    QTRY_COMPARE(currentKey(CausaliPage), u"003"_s);
    clickInto(field);
    TAFEdit *shown = box(descriptionBox);

    // Types one character at a time. For 02000100 the first seven, from "0" to "0200010", find
    // nothing and the eighth brings up the description.
    for (qsizetype typed = 1; typed <= code.size(); ++typed) {
        typeText(code.mid(typed - 1, 1));
        QCOMPARE(edit(field)->text(), code.left(typed));
        QCOMPARE(shown->text(), typed == code.size() ? description : freeAccount);
    }
    // One character less is no longer a full code, so the description has to go again, and come
    // back when the character does.
    press(Qt::Key_Backspace);
    QCOMPARE(shown->text(), freeAccount);
    typeText(code.right(1));
    QCOMPARE(shown->text(), description);

    // Not posted, not even written into the row yet.
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    // Still empty in the database, though the box already shows the account: the lookup uses the
    // text in the edit.
    QCOMPARE(storedCausale(field == u"dbPartita"_s ? u"conto1"_s : u"conto2"_s, u"003"_s),
             QString());
    QCOMPARE(focusedName(), field);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::annullaKeepsTypedDescription_data()
{
    QTest::addColumn<AfterAnnulla>("after");
    QTest::addColumn<QString>("description");
    QTest::newRow("Modifica: still the typed code's") << AfterAnnulla::Modifica << u"FORNITORI"_s;
    QTest::newRow("move in the grid: the new row's")
        << AfterAnnulla::MoveInGrid << u"BANCA POPOLARE"_s;
    QTest::newRow("a key released in the field: the field's")
        << AfterAnnulla::KeyReleaseInField << u"CASSA CONTANTI"_s;
}

void tst_FrmCAUPCCoge::annullaKeepsTypedDescription()
{
    QFETCH(AfterAnnulla, after);
    QFETCH(QString, description);
    storeStandardRows();
    openWindow();
    clickInto(u"dbPartita"_s);
    retype(u"02000100"_s);
    QCOMPARE(box(u"departita"_s)->text(), u"FORNITORI"_s);

    clickButton(u"Color95Button6"_s);

    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    // The edit is back to the stored code while the box beside it still describes the typed one.
    // The test pins this difference down: cancelling does not look the description up.
    QCOMPARE(edit(u"dbPartita"_s)->text(), u"01000100"_s);
    QTRY_COMPARE(focusedName(), u"RxDBGrid1"_s);
    QCOMPARE(box(u"departita"_s)->text(), u"FORNITORI"_s);
    QCOMPARE(storedCausale(u"conto1"_s, u"001"_s), u"01000100"_s);

    switch (after) {
    case AfterAnnulla::Modifica:
        clickButton(u"Color95Button4"_s);
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
        break;
    case AfterAnnulla::MoveInGrid:
        clickGridRow(CausaliPage, 1);
        QTRY_COMPARE(currentKey(CausaliPage), u"002"_s);
        break;
    case AfterAnnulla::KeyReleaseInField:
        clickInto(u"dbPartita"_s);
        // End changes no text, but its release is enough to look up the code now in the field,
        // 01000100.
        press(Qt::Key_End);
        break;
    }
    QCOMPARE(box(u"departita"_s)->text(), description);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::leavingReferenceChecksChart_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("newRow");
    QTest::addColumn<int>("row");
    // Null and empty are different here: a null text means that nothing is typed, and the code
    // already in the field is the one checked.
    QTest::addColumn<QString>("typed"); // null: the field's text is left as it is
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("next");

    const QString partita = u"dbPartita"_s;
    const QString contropartita = u"dbControPartita"_s;
    const QString daAv1 = u"DaAvPartita"_s;
    const QString daAv2 = u"DaAvContropartita"_s;
    // A default QString is null, which is what the test asks for with isNull().
    const QString none;
    QTest::newRow("dbPartita, known code, Tab")
        << partita << false << 0 << u"02000100"_s << Leave::Tab << true << daAv1;
    QTest::newRow("dbPartita, known code, Enter")
        << partita << false << 0 << u"02000100"_s << Leave::Enter << true << daAv1;
    QTest::newRow("dbPartita, stored known code untouched, click away")
        << partita << false << 0 << none << Leave::ClickFirstField << true << u"dbCau"_s;
    QTest::newRow("dbPartita, unknown code, Tab")
        << partita << false << 0 << u"99999999"_s << Leave::Tab << false << daAv1;
    QTest::newRow("dbPartita, prefix of a known code, Enter")
        << partita << false << 0 << u"010001"_s << Leave::Enter << false << daAv1;
    // Eight characters, the first seven right. The length alone does not make a code known.
    QTest::newRow("dbPartita, unknown code, click away")
        << partita << false << 0 << u"0100010X"_s << Leave::ClickFirstField << false << u"dbCau"_s;
    // Inserisci completes the row first: a refused reference stops it there.
    QTest::newRow("dbPartita, unknown code, Alt+I")
        << partita << false << 0 << u"06000100"_s << Leave::Inserisci << false << u"dbCau"_s;
    QTest::newRow("dbPartita, unknown code in a new row, Alt+I")
        << partita << true << 0 << u"06000100"_s << Leave::Inserisci << false << u"dbCau"_s;
    QTest::newRow("dbControPartita, unknown code, Alt+I")
        << contropartita << false << 0 << u"06000100"_s << Leave::Inserisci << false << u"dbCau"_s;
    // An empty reference is refused even if the user has just passed through the field; row 2 is
    // the one stored without codes.
    QTest::newRow("dbPartita, stored empty code untouched, Tab")
        << partita << false << 2 << none << Leave::Tab << false << daAv1;
    QTest::newRow("dbPartita, stored unknown code untouched, Tab")
        << partita << false << 4 << none << Leave::Tab << false << daAv1;
    QTest::newRow("dbPartita, new row, Tab")
        << partita << true << 0 << none << Leave::Tab << false << daAv1;
    QTest::newRow("dbControPartita, known code, Tab")
        << contropartita << false << 0 << u"01000200"_s << Leave::Tab << true << daAv2;
    QTest::newRow("dbControPartita, unknown code, Tab")
        << contropartita << false << 0 << u"02000101"_s << Leave::Tab << false << daAv2;
    QTest::newRow("dbControPartita, unknown code, Enter")
        << contropartita << false << 0 << u"99"_s << Leave::Enter << false << daAv2;
    QTest::newRow("dbControPartita, stored empty code untouched, click away")
        << contropartita << false << 2 << none << Leave::ClickFirstField << false << u"dbCau"_s;
}

void tst_FrmCAUPCCoge::leavingReferenceChecksChart()
{
    QFETCH(QString, field);
    QFETCH(bool, newRow);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(Leave, leave);
    QFETCH(bool, known);
    QFETCH(QString, next);
    storeStandardRows();
    openWindow();
    // A real box takes the focus while it is up: the field must have it back after.
    test::showRealBoxes(m_suite->recorder().messages);
    const QStringList before = allStoredRows();
    if (row != 0) {
        clickGridRow(CausaliPage, row);
        QTRY_COMPARE(m_window->tbCau()->currentDisplayRow(), row);
    }
    if (newRow) {
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), u"dbCau"_s);
    }
    clickInto(field);
    if (!typed.isNull())
        retype(typed);
    const QString shownText = edit(field)->text();
    const data::Table::State state = m_window->tbCau()->state();
    // Used twice, with the refused code and again with the corrected one, so both tries leave the
    // field in the same way.
    const auto leaveField = [&] {
        switch (leave) {
        case Leave::Tab:
            press(Qt::Key_Tab);
            break;
        case Leave::Enter:
            press(Qt::Key_Return);
            break;
        case Leave::ClickFirstField:
            // A bare click and not clickInto, which would wait for a focus that the refusal does
            // not give.
            QTest::mouseClick(edit(u"dbCau"_s), Qt::LeftButton);
            break;
        case Leave::Inserisci:
            press(Qt::Key_I, Qt::AltModifier);
            break;
        }
    };

    leaveField();

    // A known code lets the focus through at the first try, with no message; the rest of the test
    // concerns the refusal.
    if (known) {
        QTRY_COMPARE(focusedName(), next);
        QVERIFY(m_suite->recorder().messages.requests().isEmpty());
        return;
    }
    // Exactly one warning. The field is left a second time when a real box takes the focus, and
    // that must not start the check again.
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{unknownAccount});
    QCOMPARE(m_suite->recorder().messages.last(),
             (MessageBoxRequest{MessageKind::Attenzione, u"Attenzione"_s, unknownAccount,
                                MessageIcon::Warning, MessageButtons::Ok}));
    QTRY_COMPARE(focusedName(), field);
    // The row is neither posted nor cancelled.
    QCOMPARE(edit(field)->text(), shownText);
    // Compared with the state before leaving, which differs by row: browsing for an untouched
    // stored code, editing or inserting for the others.
    QCOMPARE(m_window->tbCau()->state(), state);
    QCOMPARE(allStoredRows(), before);

    // Corrected, the field lets the focus go.
    retype(u"01000100"_s);
    leaveField();
    QTRY_COMPARE(focusedName(), next);
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
}

// A description another program stored with a character outside Windows-1252, typed into and left
// by Inserisci: the refusal is shown once, the row stays in edit with the text and the focus, and
// no new row starts.
void tst_FrmCAUPCCoge::inserisciStopsAtARefusedText()
{
    QFETCH(int, page);
    storeStandardRows();
    // Stored by SQL, because the window itself would refuse the character. In the chart, account
    // 000100 exists under 01 and under 02, so two rows get the text; the window works on the first
    // of them.
    data::Database::execute(page == CausaliPage
                                ? u"UPDATE causalicoge SET descrizione = ? WHERE codice = ?"_s
                                : u"UPDATE pianoconti SET descrizione = ? WHERE conto = ?"_s,
                            {u"ŁÓDŹ"_s, page == CausaliPage ? u"001"_s : u"000100"_s});
    const QStringList before = allStoredRows();
    openWindowOn(page);
    test::showRealBoxes(m_suite->recorder().messages);
    const QString description = descriptionField(page);
    clickInto(description);
    // The keys go to the edit itself, which has the focus at this point, and add to the end of the
    // stored text.
    QTest::keyClick(edit(description), Qt::Key_End);
    QTest::keyClicks(edit(description), u" nord"_s);
    const QString typed = edit(description)->text();
    // Compared without regard to case, so the test does not care whether the field turns letters
    // into capitals.
    QVERIFY2(typed.endsWith(u" NORD"_s, Qt::CaseInsensitive), qPrintable(typed));

    // The second round shows that the first refusal left nothing half done: one more message, the
    // same focus, text and state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        press(Qt::Key_I, Qt::AltModifier);
        QCOMPARE(m_suite->recorder().messages.requests().size(), attempt + 1);
        QVERIFY2(m_suite->recorder().messages.last().text.startsWith(
                     u"Il carattere «Ł» non è ammesso nel campo "_s),
                 qPrintable(m_suite->recorder().messages.last().text));
        QTRY_COMPARE(focusedName(), description);
        QCOMPARE(edit(description)->text(), typed);
        QCOMPARE(table(page)->state(), data::Table::State::Edit);
        QCOMPARE(allStoredRows(), before);
    }

    // Mended, the row goes in and the new one starts.
    QTest::keyClick(edit(description), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit(description), u"Nord"_s);
    press(Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(focusedName(), firstField(page));
    QCOMPARE(table(page)->state(), data::Table::State::Insert);
    QCOMPARE(storedInFirstRow(page, u"descrizione"_s).trimmed().toUpper(), u"NORD"_s);
    // Still the two refusals from before: the mended row was stored without a message.
    QCOMPARE(m_suite->recorder().messages.requests().size(), 2);
}

void tst_FrmCAUPCCoge::descriptionsFollowChartChanges_data()
{
    QTest::addColumn<ChartChange>("change");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("firstRowPartita");
    QTest::newRow("row added") << ChartChange::Added << u"03000300"_s << u"ERARIO C/IVA"_s
                               << u"CASSA CONTANTI"_s;
    QTest::newRow("description changed")
        << ChartChange::Renamed << u"01000100"_s << u"CASSA SEDE"_s << u"CASSA SEDE"_s;
    QTest::newRow("row deleted") << ChartChange::Deleted << u"01000100"_s << freeAccount
                                 << freeAccount;
}

void tst_FrmCAUPCCoge::descriptionsFollowChartChanges()
{
    QFETCH(ChartChange, change);
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(QString, firstRowPartita);
    storeStandardRows();
    openWindow();
    // Coming back to this page, the focus returns to a field without a check.
    clickInto(u"dbDescrizione"_s);
    clickTab(PianoContiPage);
    switch (change) {
    case ChartChange::Added:
        clickButton(u"btInserisci"_s);
        QTRY_COMPARE(focusedName(), u"dbMastro"_s);
        // Splits the code as the chart stores it: 03000300 is mastro 03 and account 000300.
        typeText(code.left(2));
        press(Qt::Key_Return);
        typeText(code.mid(2));
        press(Qt::Key_Return);
        typeText(u"Erario c/iva"_s);
        press(Qt::Key_Return);
        typeText(u"P"_s);
        // The fourth Return leaves dbTipo and so posts the new account.
        press(Qt::Key_Return);
        break;
    case ChartChange::Renamed:
        clickInto(u"dbDePCN"_s);
        retype(u"Cassa sede"_s);
        // The first Return goes on to dbTipo, the second leaves it, and that posts the changed
        // description.
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        break;
    case ChartChange::Deleted:
        // The chart opens on its first row, 01000100, so that is the account deleted.
        m_suite->recorder().messages.answerNext(true);
        clickButton(u"Color95Button2"_s);
        break;
    }
    QCOMPARE(m_window->tbPCN()->state(), data::Table::State::Browse);
    clickTab(CausaliPage);
    // Drops the question asked by Elimina, so that the list at the end holds only what the
    // reference field shows.
    m_suite->recorder().messages.clear();

    // A move in the grid looks the stored references up again.
    clickGridRow(CausaliPage, 1);
    QTRY_COMPARE(currentKey(CausaliPage), u"002"_s);
    // Goes away from the first row and back, so that the row is reached by a move after the chart
    // has changed.
    clickGridRow(CausaliPage, 0);
    QTRY_COMPARE(currentKey(CausaliPage), u"001"_s);
    QCOMPARE(box(u"departita"_s)->text(), firstRowPartita);

    // Typing and leaving the field look the typed code up.
    clickInto(u"dbPartita"_s);
    retype(code);
    // The code is typed in full each time, also where the row already had it, so this result comes
    // from the key releases and not from the move.
    QCOMPARE(box(u"departita"_s)->text(), description);
    press(Qt::Key_Tab);
    // The deleted account is the one case that is now unknown: the field keeps the focus and the
    // warning appears once.
    const bool known = description != freeAccount;
    QTRY_COMPARE(focusedName(), known ? u"DaAvPartita"_s : u"dbPartita"_s);
    QCOMPARE(shownTexts(m_suite->recorder().messages),
             known ? QStringList() : QStringList{unknownAccount});
}

void tst_FrmCAUPCCoge::pageChangeRefusedWithUnknownCode_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("byKey");   // Ctrl+Tab, else a click on the tab
    QTest::addColumn<bool>("realBox"); // the warning shown as a real modal box
    for (const QString &field : {u"dbPartita"_s, u"dbControPartita"_s}) {
        for (const bool byKey : {false, true}) {
            for (const bool realBox : {false, true}) {
                QTest::addRow("%s, %s, %s", qPrintable(field), byKey ? "Ctrl+Tab" : "click on tab",
                              realBox ? "real box" : "recorded box")
                    << field << byKey << realBox;
            }
        }
    }
}

// The check keeps the focus on its field, and so the page stays; every further try is checked
// again.
void tst_FrmCAUPCCoge::pageChangeRefusedWithUnknownCode()
{
    QFETCH(QString, field);
    QFETCH(bool, byKey);
    QFETCH(bool, realBox);
    storeStandardRows();
    openWindow();
    if (realBox)
        test::showRealBoxes(m_suite->recorder().messages);
    auto *pagina = child<QTabWidget>(u"Pagina"_s);
    QTabBar *bar = pagina->tabBar();
    clickInto(field);
    retype(u"99999998"_s);
    // Goes at the tab bar directly, because clickTab would wait for a page that does not come.
    const auto changePage = [&] {
        if (byKey)
            press(Qt::Key_Tab, Qt::ControlModifier);
        else
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                              bar->tabRect(PianoContiPage).center());
    };

    for (int attempt = 1; attempt <= 2; ++attempt) {
        changePage();

        // The list grows by one warning a try: one after the first, two after the second. So the
        // refusal does not switch the check off, and one try does not warn twice.
        QCOMPARE(shownTexts(m_suite->recorder().messages),
                 QStringList(qsizetype(attempt), unknownAccount));
        QCOMPARE(pagina->currentIndex(), int(CausaliPage));
        QTRY_COMPARE(focusedName(), field);
        QVERIFY(edit(field)->isVisible());
        // The edit must also regard itself as entered again. Otherwise the next leaving would not
        // run its check and the page could change.
        QVERIFY(edit(field)->isEntered());
        QCOMPARE(edit(field)->text(), u"99999998"_s);
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    }
    // Left and Right work in the field, not on the tabs.
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    QCOMPARE(pagina->currentIndex(), int(CausaliPage));
    QCOMPARE(focusedName(), field);
    QCOMPARE(m_suite->recorder().messages.requests().size(), 2);

    // Corrected, the field lets the page go.
    retype(u"02000100"_s);
    // The same action as before, now with a code the chart holds, so the page changes and no third
    // warning comes.
    changePage();
    QTRY_COMPARE(pagina->currentIndex(), int(PianoContiPage));
    QTRY_COMPARE(focusedName(), u"RxDBGrid2"_s);
    QCOMPARE(m_suite->recorder().messages.requests().size(), 2);
}

void tst_FrmCAUPCCoge::windowStartsOnGrid_data()
{
    QTest::addColumn<bool>("emptyChart");
    QTest::newRow("known references") << false;
    QTest::newRow("empty chart") << true;
}

// No field holds the focus at the start: an unknown code on the first row does not keep the user
// from the rest of the window.
void tst_FrmCAUPCCoge::windowStartsOnGrid()
{
    QFETCH(bool, emptyChart);
    // A reason without references and a chart without rows: any reference field that had the focus
    // would refuse to let it go.
    if (emptyChart)
        storeCausale(u"001"_s, u"INCASSO"_s, QString(), QString());
    else
        storeStandardRows();
    openWindow();
    QCOMPARE(focusedName(), u"RxDBGrid1"_s);

    clickTab(PianoContiPage);
    QTRY_COMPARE(focusedName(), u"RxDBGrid2"_s);
    // Goes on to start a row in the chart, which is how the user gets the first account in when
    // the chart is empty.
    clickButton(u"btInserisci"_s);
    QTRY_COMPARE(focusedName(), u"dbMastro"_s);
    QCOMPARE(m_window->tbPCN()->state(), data::Table::State::Insert);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmCAUPCCoge::gridClickRefusedWithUnknownCode_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("dbPartita") << u"dbPartita"_s;
    QTest::newRow("dbControPartita") << u"dbControPartita"_s;
}

// A click on another row of the grid while the check refuses neither moves nor posts: the row
// with the unknown code stays being edited, where the user can correct it.
void tst_FrmCAUPCCoge::gridClickRefusedWithUnknownCode()
{
    QFETCH(QString, field);
    storeStandardRows();
    openWindow();
    const QStringList before = allStoredRows();
    const QString firstKey = currentKey(CausaliPage);
    clickInto(field);
    retype(u"99999998"_s);

    // Leaving the field runs the check before the grid can move. The helper does not wait for a
    // result, so it can be used for a refused click.
    clickGridRow(CausaliPage, 1);

    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{unknownAccount});
    QTRY_COMPARE(focusedName(), field);
    // Still the first row, still being edited and with the unknown code in the field; a post or a
    // cancel would show in one of these comparisons.
    QCOMPARE(currentKey(CausaliPage), firstKey);
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    QCOMPARE(edit(field)->text(), u"99999998"_s);
    QCOMPARE(allStoredRows(), before);
    const QModelIndexList highlighted = grid(CausaliPage)->selectionModel()->selectedRows();
    // The clicked row must not keep the highlight: the grid shows row 0 as selected and as
    // current, like the table.
    QCOMPARE(highlighted.size(), 1);
    QCOMPARE(highlighted.first().row(), 0);
    QCOMPARE(grid(CausaliPage)->currentIndex().row(), 0);
}

void tst_FrmCAUPCCoge::tabLeavesTheGrids_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("to");
    QTest::newRow("Tab from RxDBGrid2") << int(PianoContiPage) << Qt::Key_Tab << u"dbMastro"_s;
    QTest::newRow("Shift+Tab from RxDBGrid1")
        << int(CausaliPage) << Qt::Key_Backtab << u"dbDescrizione"_s;
}

// Tab moves on to the next control and leaves the current row alone.
void tst_FrmCAUPCCoge::tabLeavesTheGrids()
{
    QFETCH(int, page);
    QFETCH(Qt::Key, key);
    QFETCH(QString, to);
    storeStandardRows();
    openWindowOn(page);
    focusGrid(page);
    // The cell-to-cell movement that Tab has in a plain table view would show here as another
    // current row or as a focus still in the grid.
    const QString rowBefore = currentKey(page);

    // Sent to the focused grid itself; the backward key carries Shift, as it does when the user
    // presses Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), key,
                    key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

    QTRY_COMPARE(focusedName(), to);
    QCOMPARE(currentKey(page), rowBefore);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// Creates a QApplication, which widgets need, so unlike the command-line tests this one needs a
// platform plugin that can start.
QTEST_MAIN(tst_FrmCAUPCCoge)
#include "tst_frmcaupccoge.moc"

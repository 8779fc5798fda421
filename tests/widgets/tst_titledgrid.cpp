// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only grid with coloured titles, on a real table: titles, widths and colours as the
// windows set them, and the selection and the table's current record moving together.

#include "databasefixture.h"
#include "datasource.h"
#include "eventguard.h"
#include "namedcolors.h"
#include "table.h"
#include "titledgrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;
using velmora::TitledGrid;
using velmora::data::DataSource;
using velmora::data::Table;
namespace colors = velmora::colors;
using namespace velmora::test;

namespace {

// A title shows whole when its text fits with 2 pixels to spare on each side.
int roomForTitle(const TitledGrid &grid, const QString &title)
{
    // The advance is fractional, so it is rounded up before the 2 + 2 pixels are added: 41.2
    // becomes 42, and the title needs 46.
    return int(std::ceil(QFontMetricsF(grid.titleFont()).horizontalAdvance(title))) + 4;
}

void insertAccounts(const TestDatabase &db, int count)
{
    // Account i gets the key i * 10 padded to six digits, so the row at index r holds (r + 1) *
    // 10: row 0 is "000010", row 3 is "000040". The gaps of ten leave room for a test to move an
    // account between two others.
    for (int i = 1; i <= count; ++i) {
        db.exec(
            u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, ?)"_s,
            {u"01"_s, u"%1"_s.arg(i * 10, 6, 10, QLatin1Char('0')), u"CONTO %1"_s.arg(i), u"P"_s});
    }
}

// The "Piano dei Conti" page: the grid RxDBGrid2 and a field to move the focus to.
struct AccountsPage
{
    // Members are destroyed in reverse order, so the window goes first and takes the grid with it
    // while the source and the table still exist. Keep the three in this order.
    Table table{u"PianoConti.db"_s};
    DataSource source{&table};
    QWidget window;
    TitledGrid *grid = nullptr;
    QLineEdit *elsewhere = nullptr;

    AccountsPage()
    {
        auto *layout = new QVBoxLayout(&window);
        grid = new TitledGrid(&window);
        grid->setObjectName(u"RxDBGrid2"_s);
        grid->setDataSource(&source);
        // An empty title shows the field name, an empty colour leaves the grid's own, and a width
        // of 0 asks for a default taken from the field. The last two entries are the colours of
        // the title's background and of its text.
        grid->setColumns({
            {u"Mastro"_s, {}, 43, Qt::AlignRight, Qt::AlignHCenter, {}, {}},
            {u"Conto"_s, {}, 70, Qt::AlignLeft, Qt::AlignHCenter, colors::navy(), {}},
            {u"Descrizione"_s, {}, 584, Qt::AlignLeft, Qt::AlignLeft, colors::purple(), {}},
            {u"Tipo"_s, u"T."_s, 0, Qt::AlignLeft, Qt::AlignLeft, {}, colors::white()},
        });
        // Created after the grid, so it follows the grid in the focus chain; tabLeavesTheGrid
        // relies on that.
        elsewhere = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(elsewhere);
        window.resize(900, 400);
    }

    // The table opens with the grid already attached, so the grid has to pick up the rows from the
    // change itself. Focus and key checks need an active window, hence the result, which each test
    // verifies before it goes on.
    bool open()
    {
        table.open();
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QPoint cellCentre(int row, int column) const
    {
        // visualRect() answers in viewport coordinates, which is why the mouse events below go to
        // the viewport and not to the grid.
        const QModelIndex index = grid->model()->index(row, column);
        return grid->visualRect(index).center();
    }

    void clickRow(int row)
    {
        // Column 2 is the widest, and its centre lies well away from the column borders.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(row, 2));
    }

    QString currentAccount() const { return table.fieldText(u"Conto"_s); }
};

// Takes the focus back whenever the edit loses it, as a field whose exit check refuses does.
class FocusKeeper : public QObject
{
public:
    // The edit is the parent, so the filter cannot outlive it. Deleting the filter earlier is also
    // fine: Qt then drops it from the edit, and the focus can leave again.
    explicit FocusKeeper(QWidget *edit)
        : QObject(edit)
        , m_edit(edit)
    {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the edit handles the event, by which time the focus has already
        // gone to the other widget; setFocus() fetches it back from there.
        if (watched == m_edit && event->type() == QEvent::FocusOut)
            m_edit->setFocus();
        // The event is passed on, so the edit still does its own focus-out work.
        return false;
    }

private:
    QWidget *m_edit;
};

} // namespace

// Each test opens its own database and page, acts on one side, grid or table, and checks that the
// other has followed. The rows come from addDatabaseRows(), except for refusedPostKeepsRow, which
// crosses the databases with two flags of its own. Errors reported along the way are collected and
// checked after each row.
class tst_TitledGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void titlesWidthsAndColours_data() { addDatabaseRows(); }
    void titlesWidthsAndColours();
    void closedTableKeepsColumnWidths_data() { addDatabaseRows(); }
    void closedTableKeepsColumnWidths();
    void titleColoursArePainted_data() { addDatabaseRows(); }
    void titleColoursArePainted();
    void modelPassesTheTester_data() { addDatabaseRows(); }
    void modelPassesTheTester();
    void selectingRowMovesTable_data() { addDatabaseRows(); }
    void selectingRowMovesTable();
    void tableMovesSelectRow_data() { addDatabaseRows(); }
    void tableMovesSelectRow();
    void selectingPostsPendingEdit_data() { addDatabaseRows(); }
    void selectingPostsPendingEdit();
    void untouchedNewRowGoesOnSelection_data() { addDatabaseRows(); }
    void untouchedNewRowGoesOnSelection();
    void refusedPostKeepsRow_data();
    void refusedPostKeepsRow();
    void cancelsUntouchedInsertOnExit_data() { addDatabaseRows(); }
    void cancelsUntouchedInsertOnExit();
    void typingOpensNoEditor_data() { addDatabaseRows(); }
    void typingOpensNoEditor();
    void tabLeavesTheGrid_data() { addDatabaseRows(); }
    void tabLeavesTheGrid();
    void clickWithoutTheFocusDoesNothing_data() { addDatabaseRows(); }
    void clickWithoutTheFocusDoesNothing();

private:
    // Texts of the errors sent to the reporter that initTestCase() installs; expected to stay
    // empty.
    QStringList m_errors;
};

void tst_TitledGrid::initTestCase()
{
    // Collecting the texts here lets cleanup() fail a test for an error that none of its own
    // comparisons would notice.
    velmora::setErrorReporter(
        [this](const velmora::Error &error) { m_errors.append(error.text()); });
}

void tst_TitledGrid::cleanup()
{
    // Runs after each data row. A post refused through Abort must therefore stay silent too, or
    // refusedPostKeepsRow would fail here.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

void tst_TitledGrid::titlesWidthsAndColours()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 3);
    AccountsPage page;
    QVERIFY(page.open());
    auto *grid = page.window.findChild<TitledGrid *>(u"RxDBGrid2"_s);
    QVERIFY(grid);

    QCOMPARE(grid->model()->columnCount(), 4);
    QCOMPARE(grid->model()->rowCount(), 3);
    const QStringList titles{u"Mastro"_s, u"Conto"_s, u"Descrizione"_s, u"T."_s};
    for (int column = 0; column < titles.size(); ++column) {
        QCOMPARE(grid->titleText(column), titles.at(column));
        QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString(), titles.at(column));
    }
    // As set, widened where the title would not show whole.
    QCOMPARE(grid->columnWidth(0), std::max(43, roomForTitle(*grid, u"Mastro"_s)));
    QCOMPARE(grid->columnWidth(1), std::max(70, roomForTitle(*grid, u"Conto"_s)));
    QCOMPARE(grid->columnWidth(2), 584);
    QVERIFY(grid->columnWidth(3) >= roomForTitle(*grid, u"T."_s)); // the field's default

    // Columns 0 and 3 show the defaults at work: the first sets neither colour and gets yellow on
    // teal, the last sets only the text colour.
    QCOMPARE(grid->titleColorOf(0), colors::teal());
    QCOMPARE(grid->titleColorOf(1), colors::navy());
    QCOMPARE(grid->titleColorOf(2), colors::purple());
    QCOMPARE(grid->titleFontColorOf(0), colors::yellow());
    QCOMPARE(grid->titleFontColorOf(3), colors::white());
    QVERIFY(grid->titleFont().bold());
    QCOMPARE(grid->backgroundColor(), colors::gray());
    QCOMPARE(grid->textColor(), colors::navy());

    const QModelIndex mastro = grid->model()->index(0, 0);
    // The role's value carries the vertical alignment as well, so it is masked down to the
    // horizontal part before comparing.
    QCOMPARE(Qt::Alignment(grid->model()->data(mastro, Qt::TextAlignmentRole).toInt()) &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(grid->model()->data(grid->model()->index(2, 2)).toString(), u"CONTO 3"_s);
}

// The default widths come from the field sizes, which a closed table does not tell.
void tst_TitledGrid::closedTableKeepsColumnWidths()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 3);
    AccountsPage page;
    QVERIFY(page.open());
    // Reads the widths the view really uses, by the number of columns set and not by the model, so
    // the list has the same length whether the table is open or closed.
    const auto widths = [&page] {
        QList<int> shown;
        for (int column = 0; column < page.grid->columns().size(); ++column)
            shown.append(page.grid->columnWidth(column));
        return shown;
    };
    // Column 3 is the one at risk: its width was set as 0 and so depends on the field, while the
    // others have a number to fall back on.
    const QList<int> open = widths();

    page.table.close();
    QCOMPARE(page.grid->model()->rowCount(), 0);
    QCOMPARE(widths(), open);

    page.table.open();
    QCOMPARE(page.grid->model()->rowCount(), 3);
    QCOMPARE(widths(), open);
}

void tst_TitledGrid::titleColoursArePainted()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 1);
    AccountsPage page;
    QVERIFY(page.open());
    QHeaderView *header = page.grid->horizontalHeader();
    // Grabbing the header renders it as the user sees it, so a title colour that is stored but
    // never painted would be caught.
    const QImage titles = header->grab().toImage();

    // A point inside each title, clear of its edges and of its text's middle line.
    for (int column = 0; column < 3; ++column) {
        // Four pixels in from the left and four up from the bottom: inside the section, but off
        // the frame and below the middle of the text, where only the background shows.
        const int x = header->sectionViewportPosition(column) + 4;
        const QColor painted = titles.pixelColor(x, header->height() - 4);
        QCOMPARE(painted, page.grid->titleColorOf(column));
    }
}

void tst_TitledGrid::modelPassesTheTester()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 4);
    AccountsPage page;
    // Attached while the table is still closed, so that the opening is watched too. From then on
    // the tester checks the model at each signal and reports a broken rule as a test failure.
    QAbstractItemModelTester tester(page.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(page.open());
    // The steps below take the model through the changes a table can cause: a row added, filled in
    // and posted, the move to the first row, a row removed, and the closing.
    page.table.append();
    page.table.setFieldText(u"Mastro"_s, u"02"_s);
    page.table.setFieldText(u"Conto"_s, u"000001"_s);
    page.table.post();
    page.table.first();
    page.table.remove();
    page.table.close();
}

void tst_TitledGrid::selectingRowMovesTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 5);
    AccountsPage page;
    QVERIFY(page.open());
    QCOMPARE(page.grid->currentIndex().row(), 0);

    page.clickRow(3);
    QCOMPARE(page.table.currentDisplayRow(), 3);
    QCOMPARE(page.currentAccount(), u"000040"_s);

    // Down goes from row 3 to row 4, the last of the five, and the table must follow the keyboard
    // as it follows the mouse.
    QTest::keyClick(page.grid, Qt::Key_Down);
    QCOMPARE(page.currentAccount(), u"000050"_s);
    QTest::keyClick(page.grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(page.currentAccount(), u"000010"_s);
}

void tst_TitledGrid::tableMovesSelectRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 30);
    AccountsPage page;
    QVERIFY(page.open());

    // With 30 accounts in a window 400 pixels high the last row may start out of sight, so
    // selecting it is not enough: the view must also scroll to it.
    page.table.last();
    QCOMPARE(page.grid->currentIndex().row(), 29);
    QCOMPARE(page.grid->selectionModel()->selectedRows().size(), 1);
    QVERIFY(
        page.grid->viewport()->rect().intersects(page.grid->visualRect(page.grid->currentIndex())));

    // The stored text is "CONTO 7", found in lower case through the option; the seventh account is
    // at row 6.
    QVERIFY(page.table.locate(u"Descrizione"_s, u"conto 7"_s, Table::CaseInsensitive));
    QCOMPARE(page.grid->currentIndex().row(), 6);
}

void tst_TitledGrid::selectingPostsPendingEdit()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 4);
    AccountsPage page;
    QVERIFY(page.open());
    // The first account gets a key that sorts after the third: posting moves it.
    page.table.edit();
    page.table.setFieldText(u"Conto"_s, u"000035"_s);

    // The edited account still stands at row 0 when the click lands on row 2. Posting gives the
    // order 20, 30, 35, 40, so "000030" moves up to row 1. The grid has to go to the record that
    // was clicked, not to whatever stands at row 2 afterwards, which would be "000035".
    page.clickRow(2); // "000030"

    QCOMPARE(page.table.state(), Table::State::Browse);
    QCOMPARE(page.currentAccount(), u"000030"_s);
    // Compared with the table's own row and not with a fixed number, since the post has shifted
    // the rows.
    QCOMPARE(page.grid->currentIndex().row(), page.table.currentDisplayRow());
    QSqlQuery stored = db.exec(u"SELECT conto FROM pianoconti ORDER BY conto"_s);
    QStringList accounts;
    while (stored.next())
        accounts.append(stored.value(0).toString());
    QCOMPARE(accounts, (QStringList{u"000020"_s, u"000030"_s, u"000035"_s, u"000040"_s}));
}

void tst_TitledGrid::untouchedNewRowGoesOnSelection()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 3);
    AccountsPage page;
    QVERIFY(page.open());
    page.table.append();
    QCOMPARE(page.grid->model()->rowCount(), 4);
    QCOMPARE(page.grid->currentIndex().row(), 3);

    // The new row stands at index 3, below the clicked one, so its going leaves "000020" at row 1.
    // Nothing was written in it, so it is dropped and not posted.
    page.clickRow(1);

    QCOMPARE(page.table.state(), Table::State::Browse);
    QCOMPARE(page.grid->model()->rowCount(), 3);
    QCOMPARE(page.currentAccount(), u"000020"_s);
    QCOMPARE(page.grid->currentIndex().row(), 1);
}

void tst_TitledGrid::refusedPostKeepsRow_data()
{
    addDatabaseColumn();
    QTest::addColumn<bool>("byClick");   // else Down
    QTest::addColumn<bool>("cancelled"); // the post error cancels the edit; else it stays
    // Four rows for each database: click or Down, each with the edit kept or cancelled. The row
    // name spells out the combination, so a failure tells which one broke.
    for (const QString &database : testDatabaseNames()) {
        for (const bool byClick : {true, false}) {
            for (const bool cancelled : {false, true}) {
                QTest::addRow("%s: %s, %s", qPrintable(database), byClick ? "click" : "Down",
                              cancelled ? "edit cancelled" : "still in edit")
                    << database << byClick << cancelled;
            }
        }
    }
}

// The highlight, the current index and the row indicator stay on the row the table stays on,
// although the view has already selected the row it was sent to.
void tst_TitledGrid::refusedPostKeepsRow()
{
    QFETCH(bool, byClick);
    QFETCH(bool, cancelled);
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 3);
    AccountsPage page;
    QVERIFY(page.open());
    if (cancelled) {
        // Here the database itself refuses the duplicate key. The handler cancels the edit, which
        // brings "000020" back, and Abort ends the move without a report.
        page.table.setOnPostError([](Table &table, const velmora::Error &) {
            table.cancel();
            return Table::PostErrorAction::Abort;
        });
    } else {
        // Here the post is stopped before it reaches the database, so the table stays in edit and
        // the field keeps the unsaved "000030".
        page.table.setOnBeforePost([](Table &) { throw velmora::Abort(); });
    }
    // Starts from the middle of three rows, so that there is a row to click above and one for Down
    // below.
    page.table.next();
    page.table.edit();
    // The key of the third row: a duplicate.
    page.table.setFieldText(u"Conto"_s, u"000030"_s);

    if (byClick)
        page.clickRow(0);
    else
        QTest::keyClick(page.grid, Qt::Key_Down);

    QCOMPARE(page.table.state(), cancelled ? Table::State::Browse : Table::State::Edit);
    QCOMPARE(page.table.currentDisplayRow(), 1);
    QCOMPARE(page.currentAccount(), cancelled ? u"000020"_s : u"000030"_s);
    QCOMPARE(page.grid->currentIndex().row(), 1);
    // The view's current index and the row held by the model are kept separately, so both are
    // checked.
    QCOMPARE(page.grid->tableModel()->currentRow(), 1);
    const QModelIndexList highlighted = page.grid->selectionModel()->selectedRows();
    QCOMPARE(highlighted.size(), 1);
    QCOMPARE(highlighted.first().row(), 1);
    QVERIFY(page.grid->selectionModel()->isRowSelected(1, QModelIndex()));
}

void tst_TitledGrid::cancelsUntouchedInsertOnExit()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 2);
    AccountsPage page;
    page.grid->setCancelsInsertOnExit(true);
    QVERIFY(page.open());
    // The grid must hold the focus first; otherwise there would be no exit to cancel the insert.
    page.grid->setFocus(Qt::MouseFocusReason);

    page.table.append();
    page.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(page.table.state(), Table::State::Browse);
    QCOMPARE(page.grid->model()->rowCount(), 2);

    // A new row with something written in it stays.
    page.grid->setFocus(Qt::MouseFocusReason);
    page.table.append();
    page.table.setFieldText(u"Mastro"_s, u"09"_s);
    page.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(page.table.state(), Table::State::Insert);
}

void tst_TitledGrid::typingOpensNoEditor()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 2);
    AccountsPage page;
    QVERIFY(page.open());
    page.grid->setFocus(Qt::MouseFocusReason);
    // A key, a double click and F2 are the usual ways to start editing in a Qt item view; each
    // must leave the grid alone.
    QTest::keyClick(page.grid, Qt::Key_X);
    QTest::mouseDClick(page.grid->viewport(), Qt::LeftButton, {}, page.cellCentre(0, 2));
    QTest::keyClick(page.grid, Qt::Key_F2);
    // Qt makes a cell editor a child of the viewport, so an empty list means that none was opened.
    QCOMPARE(page.grid->viewport()->findChildren<QWidget *>().size(), 0); // no cell editor
    QCOMPARE(QApplication::focusWidget(), page.grid);
    QCOMPARE(page.table.state(), Table::State::Browse);
    QCOMPARE(page.table.fieldText(u"Descrizione"_s), u"CONTO 1"_s);
}

void tst_TitledGrid::tabLeavesTheGrid()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 3);
    AccountsPage page;
    QVERIFY(page.open());
    page.clickRow(1);
    QCOMPARE(QApplication::focusWidget(), page.grid);

    // A Qt table view uses Tab to step from cell to cell unless told otherwise; here it must go
    // straight to the next widget.
    QTest::keyClick(page.grid, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page.elsewhere);
    QTest::keyClick(page.elsewhere, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), page.grid);
    // Leaving and coming back by keyboard must not move the table off the clicked record.
    QCOMPARE(page.currentAccount(), u"000020"_s);
}

void tst_TitledGrid::clickWithoutTheFocusDoesNothing()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(db, 5);
    AccountsPage page;
    QVERIFY(page.open());
    page.elsewhere->setFocus(Qt::MouseFocusReason);
    // From here on the edit takes the focus back at once, so a click on the grid cannot keep it.
    auto *keeper = new FocusKeeper(page.elsewhere);

    page.clickRow(3);
    // Another row than the click before, so that a move caused by either of them would show up as
    // a row other than 0.
    QTest::mouseDClick(page.grid->viewport(), Qt::LeftButton, {}, page.cellCentre(2, 2));
    QCOMPARE(QApplication::focusWidget(), page.elsewhere);
    QCOMPARE(page.table.currentDisplayRow(), 0);
    QCOMPARE(page.grid->currentIndex().row(), 0);

    // Once the focus may go, the same click moves.
    delete keeper;
    page.clickRow(3);
    QCOMPARE(QApplication::focusWidget(), page.grid);
    QCOMPARE(page.currentAccount(), u"000040"_s);
}

QTEST_MAIN(tst_TitledGrid)
#include "tst_titledgrid.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The Causali Coge / Piano dei Conti window while another program works on the same tables: the
// other program's changes appear in the grid with the same row current, a row it changed
// meanwhile is never overwritten by the window, and an account description it changed is what
// the window shows. The other program is a real process.
#include "database.h"
#include "databasefixture.h"
#include "frmcaupccoge.h"
#include "keylookup.h"
#include "recordingservices.h"
#include "table.h"
#include "tablepeer.h"
#include "titledgrid.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Writes straight to the database, without going through a table of the window. Both callers do so
// before openWindow(), so the window finds the rows when it opens. The two accounts stay empty; a
// test that needs account references inserts its own row.
void storeCausale(const QString &codice, const QString &descrizione)
{
    data::Database::execute(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1,"
                            u" daav2, conto2) VALUES (?, '01', ?, 'D', '', 'A', '')"_s,
                            {codice, descrizione});
}

// Asks the database and not the window, so a test can tell what was really posted from what the
// edits merely show. A row that is gone gives "<missing>", which cannot be confused with an empty
// description.
QString storedDescrizione(const QString &codice)
{
    QSqlQuery query = data::Database::execute(
        u"SELECT descrizione FROM causalicoge WHERE codice = ?"_s, {codice});
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

// The codes the grid shows, top to bottom.
QStringList gridCodes(const QTableView *grid)
{
    // Read from the model, so rows scrolled out of view count too. The code is in column 0.
    QStringList codes;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        codes.append(grid->model()->index(row, 0).data().toString());
    return codes;
}

} // namespace

// The tests come in two kinds. Some use the database that init() fills with forty causali; the
// others drop that suite first and run on a database named by their data row, with a recorder and
// rows of their own. In both kinds the window is opened after the rows are stored, and a TablePeer
// process or an outside SQL writer then changes them.
class tst_SharedTables : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anotherProgramsChangesAppearInGrid();
    void rowChangedElsewhereIsNotOverwritten();
    void descriptionChangedElsewhereIsShown_data();
    void descriptionChangedElsewhereIsShown();
    void typedTextStaysWhileOtherRowsFollow();
    void postRefusedOtherwiseThanByItsCodeKeepsTheRow_data();
    void postRefusedOtherwiseThanByItsCodeKeepsTheRow();
    void everyChangeOfAnOutsideWriterShown_data() { test::addDatabaseRows(); }
    void everyChangeOfAnOutsideWriterShown();

private:
    void openWindow();
    TitledGrid *causaliGrid() const { return m_window->findChild<TitledGrid *>(u"RxDBGrid1"_s); }
    // " MIA" typed at the end of the second row's description, which keeps the focus.
    QLineEdit *typeIntoSecondRow();

    std::unique_ptr<test::WindowTestSuite> m_suite;
    // Declared after m_suite, so it is also destroyed before it, the same order cleanup() uses.
    std::unique_ptr<TFrmCAUPCCoge> m_window;
};

void tst_SharedTables::init()
{
    m_suite = std::make_unique<test::WindowTestSuite>();
    QVERIFY(m_suite->isValid());
    // Codes run from 010 to 400 in steps of ten, which leaves room for a 005 in front. Padding to
    // three digits makes text order agree with numeric order: unpadded, "100" would sort before
    // "20".
    for (int i = 1; i <= 40; ++i)
        storeCausale(u"%1"_s.arg(i * 10, 3, 10, QLatin1Char('0')), u"CAUSALE %1"_s.arg(i));
}

void tst_SharedTables::cleanup()
{
    // The window goes before the suite it was opened under. A failed check leaves a test function
    // early, so closing the window here covers that case too.
    m_window.reset();
    m_suite.reset();
}

void tst_SharedTables::openWindow()
{
    m_window = std::make_unique<TFrmCAUPCCoge>();
    // The window must be active, not just visible: the tests type with simulated keys and wait for
    // QApplication::focusWidget() to name one of its edits.
    QVERIFY(test::showActive(m_window.get()));
    QVERIFY(causaliGrid());
}

// Starts from the first row, so one Down makes 020 current and the edit ends up with "CAUSALE 2
// MIA". The text is left unposted. Gives nullptr when the focus does not arrive, which callers
// check before using the edit.
QLineEdit *tst_SharedTables::typeIntoSecondRow()
{
    TitledGrid *grid = causaliGrid();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    auto *descrizione = m_window->findChild<QLineEdit *>(u"dbDescrizione"_s);
    QTest::mouseClick(descrizione, Qt::LeftButton);
    // The QTRY macros leave the function with a plain return, which does not compile where a value
    // must be returned; hence the explicit wait.
    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == descrizione; }))
        return nullptr;
    // The click puts the cursor wherever it lands in the text; End makes sure the addition goes
    // after the last character.
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u" MIA"_s);
    return descrizione;
}

void tst_SharedTables::anotherProgramsChangesAppearInGrid()
{
    openWindow();
    TitledGrid *grid = causaliGrid();
    grid->setFocus();
    // Twenty-five steps down from row 0 reach row 25, whose code is (25 + 1) * 10 = 260.
    for (int step = 0; step < 25; ++step)
        QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(test::highlightedRowText(grid), u"260"_s);
    const int scrolledTo = grid->verticalScrollBar()->value();
    // With the grid still at the top, the later check that it has not jumped would prove little.
    QVERIFY(scrolledTo > 0);

    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    // 005 sorts before 010, so every row moves down by one and 260 goes from row 25 to row 26. A
    // window that kept the row number instead of the record would end up on 250.
    QCOMPARE(other.send(u"insert CausaliCoge.DB Codice=005 Descrizione=NUOVA"_s), u"ok"_s);
    QCOMPARE(other.send(u"find CausaliCoge.DB 260"_s), u"ok found"_s);
    QCOMPARE(other.send(u"set CausaliCoge.DB Descrizione CAMBIATA ALTROVE"_s), u"ok"_s);
    QCOMPARE(other.send(u"post CausaliCoge.DB"_s), u"ok"_s);

    // The news arrives while events are processed, so the check polls. value(0) gives an empty
    // string for an empty list, where at(0) would assert.
    QTRY_COMPARE(gridCodes(grid).value(0), u"005"_s);
    QCOMPARE(gridCodes(grid).size(), 41);
    // The user's row stays current and highlighted, with its news in the edits, and the grid
    // has not jumped.
    QCOMPARE(test::highlightedRowText(grid), u"260"_s);
    QCOMPARE(m_window->tbCau()->fieldText(u"Codice"_s), u"260"_s);
    // Waited for separately: the peer posts this change after its insert, so the two may arrive at
    // different moments.
    QTRY_COMPARE(m_window->findChild<QLineEdit *>(u"dbDescrizione"_s)->text(),
                 u"CAMBIATA ALTROVE"_s);
    // One step of tolerance, because the new first row pushes the others down by one.
    QVERIFY(qAbs(grid->verticalScrollBar()->value() - scrolledTo) <= 1);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_SharedTables::rowChangedElsewhereIsNotOverwritten()
{
    openWindow();
    TitledGrid *grid = causaliGrid();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(test::highlightedRowText(grid), u"020"_s);

    auto *descrizione = m_window->findChild<QLineEdit *>(u"dbDescrizione"_s);
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), descrizione);
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u" MIA"_s);
    // The window must already be in edit when the other program posts, so that its own post comes
    // second and starts from a row that is out of date.
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);

    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    QCOMPARE(other.send(u"open CausaliCoge.DB"_s), u"ok"_s);
    QCOMPARE(other.send(u"find CausaliCoge.DB 020"_s), u"ok found"_s);
    QCOMPARE(other.send(u"set CausaliCoge.DB Descrizione DELL'ALTRO"_s), u"ok"_s);
    QCOMPARE(other.send(u"post CausaliCoge.DB"_s), u"ok"_s);

    // A click on another row posts the edited one: refused with its own message, not as a
    // duplicate code; the other program's change stays and the window shows it.
    const QRect firstRow = grid->visualRect(grid->model()->index(0, 0));
    // The click asks to move to row 0, but that move depends on the post. As the post is refused,
    // the checks below find 020 still current, back in Browse, with the typed " MIA" given up for
    // the other program's text.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, firstRow.center());
    const QList<MessageBoxRequest> shown = m_suite->recorder().messages.requests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text,
             u"Il record è stato modificato da un altro utente: i dati sono stati riletti."_s);
    QCOMPARE(storedDescrizione(u"020"_s), u"DELL'ALTRO"_s);
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
    QCOMPARE(m_window->tbCau()->fieldText(u"Codice"_s), u"020"_s);
    QCOMPARE(test::highlightedRowText(grid), u"020"_s);
    QCOMPARE(descrizione->text(), u"DELL'ALTRO"_s);
}

void tst_SharedTables::descriptionChangedElsewhereIsShown_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<bool>("typed"); // the reference typed into the row, else the stored one
    for (const QString &database : test::testDatabaseNames()) {
        // Values are streamed in the order the columns were added: the database name first, then
        // the flag.
        QTest::addRow("%s, stored reference", qPrintable(database)) << database << false;
        QTest::addRow("%s, typed reference", qPrintable(database)) << database << true;
    }
}

// The descriptions are looked up from memory while the user types: another program's change to
// the chart reaches the boxes at once, with no move or key of the user.
void tst_SharedTables::descriptionChangedElsewhereIsShown()
{
    m_suite.reset(); // this test's database, on every configured engine
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(bool, typed);
    FrameServicesRecorder recorder;
    for (const auto &[conto, descrizione] :
         {std::pair{u"000100"_s, u"CASSA"_s}, std::pair{u"000200"_s, u"BANCA"_s}})
        data::Database::execute(
            u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES ('01', ?, ?, 'P')"_s,
            {conto, descrizione});
    // An account reference is mastro followed by conto: 01000100 is mastro 01, conto 000100, hence
    // CASSA; 01000200 is BANCA.
    data::Database::execute(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1,"
                            u" daav2, conto2) VALUES ('001', '01', 'INCASSO', 'D', '01000100', "
                            u"'A', '01000200')"_s);
    openWindow();
    auto *partita = m_window->findChild<QLineEdit *>(u"departita"_s);
    auto *contropartita = m_window->findChild<QLineEdit *>(u"deContropartita"_s);
    QVERIFY(partita && contropartita);
    QCOMPARE(partita->text(), u"CASSA"_s);
    QCOMPARE(contropartita->text(), u"BANCA"_s);
    if (typed) {
        auto *reference = m_window->findChild<QLineEdit *>(u"dbPartita"_s);
        QTest::mouseClick(reference, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), reference);
        // Selects the old reference, so that the typed one replaces it instead of being added to
        // it.
        QTest::keyClick(reference, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(reference, u"01000200"_s);
        // Compared without waiting and while the row is still in edit: the description follows the
        // typed text, not a post.
        QCOMPARE(partita->text(), u"BANCA"_s);
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
        // Answered from the rows of the chart page, with no second copy of them.
        QVERIFY(m_window->tbDescrizioni()->answersFromRowSource());
    }

    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    QCOMPARE(other.send(u"open PianoConti.db"_s), u"ok"_s);
    // The chart's key has two parts, mastro and conto, given here separated by a space.
    QCOMPARE(other.send(u"find PianoConti.db 01 000200"_s), u"ok found"_s);
    QCOMPARE(other.send(u"set PianoConti.db Descrizione BANCA NUOVA"_s), u"ok"_s);
    QCOMPARE(other.send(u"post PianoConti.db"_s), u"ok"_s);

    // In the typed case both boxes now refer to 000200, so both must turn to BANCA NUOVA. In the
    // stored case only the contropartita does, and the partita still refers to 000100 and must
    // keep CASSA.
    QTRY_COMPARE(typed ? partita->text() : contropartita->text(), u"BANCA NUOVA"_s);
    QCOMPARE(typed ? contropartita->text() : partita->text(),
             typed ? u"BANCA NUOVA"_s : u"CASSA"_s);
    QVERIFY(!m_window->tbDescrizioni()->holdsRows());
    QVERIFY(recorder.messages.requests().isEmpty());
    // Closed here and not left to cleanup(): the database and the recorder are locals of this
    // function, gone by the time cleanup() runs.
    m_window.reset();
}

// A row being typed into: the other rows follow another program meanwhile, and what was typed
// stays in the edit, to be posted.
void tst_SharedTables::typedTextStaysWhileOtherRowsFollow()
{
    openWindow();
    TitledGrid *grid = causaliGrid();
    QLineEdit *descrizione = typeIntoSecondRow();
    QVERIFY(descrizione);
    QCOMPARE(test::highlightedRowText(grid), u"020"_s);

    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    // Neither change touches 020, the row being edited, so its later post meets no conflict,
    // unlike in rowChangedElsewhereIsNotOverwritten().
    QCOMPARE(other.send(u"insert CausaliCoge.DB Codice=005 Descrizione=PRIMA"_s), u"ok"_s);
    QCOMPARE(other.send(u"find CausaliCoge.DB 030"_s), u"ok found"_s);
    QCOMPARE(other.send(u"set CausaliCoge.DB Descrizione TERZA ALTROVE"_s), u"ok"_s);
    QCOMPARE(other.send(u"post CausaliCoge.DB"_s), u"ok"_s);

    QTRY_COMPARE(gridCodes(grid).value(0), u"005"_s);
    // With 005 in front the rows are 005, 010, 020, 030, so 030 is at index 3. Column 2 holds the
    // description.
    QTRY_COMPARE(grid->model()->index(3, 2).data().toString(), u"TERZA ALTROVE"_s);
    QCOMPARE(descrizione->text(), u"CAUSALE 2 MIA"_s);
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    QCOMPARE(test::highlightedRowText(grid), u"020"_s);
    QCOMPARE(QApplication::focusWidget(), descrizione);

    // A click on another row posts what was typed.
    const QRect firstRow = grid->visualRect(grid->model()->index(0, 0));
    // The rectangle was taken after the insert, so row 0 is now 005, the code expected to be
    // highlighted once the post has gone through.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, firstRow.center());
    QCOMPARE(storedDescrizione(u"020"_s), u"CAUSALE 2 MIA"_s);
    QCOMPARE(test::highlightedRowText(grid), u"005"_s);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_SharedTables::postRefusedOtherwiseThanByItsCodeKeepsTheRow_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<bool>("deleted"); // the row deleted elsewhere, else the database held busy
    for (const QString &database : test::testDatabaseNames()) {
        QTest::addRow("%s, row deleted elsewhere", qPrintable(database)) << database << true;
        QTest::addRow("%s, database busy", qPrintable(database)) << database << false;
    }
}

// A post refused for another cause than its code: the box says that cause (not "Questo Codice
// esiste già"), and the row stays in edit with what was typed; Annulla drops it.
void tst_SharedTables::postRefusedOtherwiseThanByItsCodeKeepsTheRow()
{
    // Drops the database init() filled; the test then stores just five rows, 010 to 050, in the
    // one its data row names.
    m_suite.reset();
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(bool, deleted);
    FrameServicesRecorder recorder;
    for (int i = 1; i <= 5; ++i)
        storeCausale(u"%1"_s.arg(i * 10, 3, 10, QLatin1Char('0')), u"CAUSALE %1"_s.arg(i));
    openWindow();
    TitledGrid *grid = causaliGrid();
    QLineEdit *descrizione = typeIntoSecondRow();
    QVERIFY(descrizione);

    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    QString refusal;
    if (deleted) {
        QCOMPARE(other.send(u"open CausaliCoge.DB"_s), u"ok"_s);
        QCOMPARE(other.send(u"find CausaliCoge.DB 020"_s), u"ok found"_s);
        QCOMPARE(other.send(u"delete CausaliCoge.DB"_s), u"ok"_s);
        refusal = u"Il record non esiste più nella tabella CausaliCoge.DB: un altro programma "
                  u"l'ha eliminato."_s;
    } else {
        // The other program holds what this post must write, for longer than the wait.
        QCOMPARE(other.send(u"begin"_s), u"ok"_s);
        // On SQLite an open write transaction locks the whole database, so a row in an unrelated
        // table is enough to block the window's post.
        QCOMPARE(other.send(u"insert Quilmar.DB Causale=X1 Descrizione=INCORSO"_s), u"ok"_s);
        // PostgreSQL locks row by row, so here the peer must also have changed 020 itself. Its
        // post stays inside the open transaction and holds that row until the rollback.
        if (db.isPostgreSql()) {
            QCOMPARE(other.send(u"open CausaliCoge.DB"_s), u"ok"_s);
            QCOMPARE(other.send(u"find CausaliCoge.DB 020"_s), u"ok found"_s);
            QCOMPARE(other.send(u"set CausaliCoge.DB Descrizione SUA"_s), u"ok"_s);
            QCOMPARE(other.send(u"post CausaliCoge.DB"_s), u"ok"_s);
        }
        refusal = u"Il database è occupato o bloccato da un altro programma: riprovare tra poco."_s;
    }
    const QRect lastRow = grid->visualRect(grid->model()->index(4, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, lastRow.center());

    QCOMPARE(recorder.messages.requests().size(), 1);
    QCOMPARE(recorder.messages.last().kind, MessageKind::Errore);
    // Only the start of the text is compared; whatever the box adds after the cause is left free.
    QVERIFY2(recorder.messages.last().text.startsWith(refusal),
             qPrintable(recorder.messages.last().text));
    QCOMPARE(m_window->tbCau()->state(), data::Table::State::Edit);
    QCOMPARE(m_window->tbCau()->fieldText(u"Codice"_s), u"020"_s);
    QCOMPARE(descrizione->text(), u"CAUSALE 2 MIA"_s);

    if (deleted) {
        QTest::mouseClick(m_window->findChild<QWidget *>(u"Color95Button6"_s), Qt::LeftButton);
        QCOMPARE(m_window->tbCau()->state(), data::Table::State::Browse);
        // Once the edit is dropped, the grid can follow the deletion: 020 disappears and the other
        // four codes remain.
        QTRY_COMPARE(gridCodes(grid), QStringList({u"010"_s, u"030"_s, u"040"_s, u"050"_s}));
    } else {
        // A rollback frees the locks and also takes back the peer's "SUA", so 020 is again as the
        // window read it and the same click can post. After a commit the row would count as
        // changed elsewhere.
        QCOMPARE(other.send(u"rollback"_s), u"ok"_s);
        // Cleared so that the next check sees just the boxes of the second attempt.
        recorder.messages.clear();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, lastRow.center());
        QVERIFY2(recorder.messages.requests().isEmpty(), qPrintable(recorder.messages.last().text));
        QCOMPARE(storedDescrizione(u"020"_s), u"CAUSALE 2 MIA"_s);
    }
    m_window.reset();
}

// The chart page while a writer outside the suite (sqlite3, psql) changes the chart again and
// again: every change reaches the grid and the edits, the user's row stays current and
// highlighted, the grid does not jump.
void tst_SharedTables::everyChangeOfAnOutsideWriterShown()
{
    m_suite.reset();
    VELMORA_USE_TEST_DATABASE(db);
    FrameServicesRecorder recorder;
    for (int i = 1; i <= 40; ++i)
        data::Database::execute(
            u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES ('01', ?, ?, 'P')"_s,
            {u"%1"_s.arg(i * 10, 6, 10, QLatin1Char('0')), u"CONTO %1"_s.arg(i)});
    openWindow();
    // The chart is on the second tab, index 1, and the page is switched with a click as a user
    // would do it.
    QTest::mouseClick(
        m_window->findChild<QTabWidget *>(u"Pagina"_s)->tabBar(), Qt::LeftButton, {},
        m_window->findChild<QTabWidget *>(u"Pagina"_s)->tabBar()->tabRect(1).center());
    auto *grid = m_window->findChild<TitledGrid *>(u"RxDBGrid2"_s);
    // A hidden widget does not get the focus, and the Down keys below rely on the grid having it.
    QTRY_VERIFY(grid->isVisible());
    grid->setFocus();
    for (int step = 0; step < 25; ++step)
        QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(test::highlightedRowText(grid), u"01"_s);
    // Column 0 of this grid is the mastro, 01 in every row, so the highlighted text alone does not
    // tell which row is current; the conto does.
    QCOMPARE(m_window->tbPCN()->fieldText(u"Conto"_s), u"000260"_s);
    const int scrolledTo = grid->verticalScrollBar()->value();
    auto *description = m_window->findChild<QLineEdit *>(u"dbDePCN"_s);
    // On failure the comma expression logs the database's error and yields false, so the QVERIFY
    // around the call fails with its cause in the output.
    const auto outside = [&](const QString &sql) {
        QString error;
        return db.execOutside(sql, &error) || (qWarning("%s", qPrintable(error)), false);
    };

    // Repeated because a watch that noticed just the first change would pass a single round. Each
    // round writes a new text, so a value left from the round before cannot satisfy the wait. The
    // current row and its neighbour take turns.
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(outside(u"UPDATE pianoconti SET descrizione = 'CAMBIATO %1' WHERE conto = "
                        u"'000260'"_s.arg(round)));
        QTRY_COMPARE(description->text(), u"CAMBIATO %1"_s.arg(round));
        QVERIFY(outside(u"UPDATE pianoconti SET descrizione = 'ALTRO %1' WHERE conto = "
                        u"'000270'"_s.arg(round)));
        // 000270 is the twenty-seventh account, so index 26.
        QTRY_COMPARE(grid->model()->index(26, 2).data().toString(), u"ALTRO %1"_s.arg(round));
    }
    QVERIFY(outside(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "
                    u"('01', '000005', 'PRIMO', 'P')"_s));
    QTRY_COMPARE(grid->model()->rowCount(), 41);
    // Changes the key itself: the row leaves its place near the top and becomes the last of 41,
    // index 40. Column 1 is the conto.
    QVERIFY(outside(u"UPDATE pianoconti SET conto = '000995' WHERE conto = '000010'"_s));
    QTRY_COMPARE(grid->model()->index(40, 1).data().toString(), u"000995"_s);
    QVERIFY(outside(u"DELETE FROM pianoconti WHERE conto = '000020'"_s));
    QTRY_COMPARE(grid->model()->rowCount(), 40);

    QCOMPARE(m_window->tbPCN()->fieldText(u"Conto"_s), u"000260"_s);
    QCOMPARE(description->text(), u"CAMBIATO 3"_s);
    // The grid's current index, its selection and the table's own position are separate states;
    // after rows have moved, all three must name the same single row.
    QCOMPARE(grid->currentIndex().row(), m_window->tbPCN()->currentDisplayRow());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(grid->selectionModel()->selectedRows().first().row(),
             m_window->tbPCN()->currentDisplayRow());
    // The insert moved 000260 from row 25 to 26, the changed key back to 25 and the deletion to
    // 24: one row in all, hence the tolerance of one.
    QVERIFY(qAbs(grid->verticalScrollBar()->value() - scrolledTo) <= 1);
    QVERIFY(recorder.messages.requests().isEmpty());
    m_window.reset();
}

QTEST_MAIN(tst_SharedTables)
#include "tst_sharedtables.moc"

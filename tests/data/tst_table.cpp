// SPDX-License-Identifier: GPL-3.0-or-later
// Table handles: states, moves, posting, deleting, record events, fields, searches and errors,
// on every configured database.

#include "cp1252.h"
#include "database.h"
#include "databasefixture.h"
#include "table.h"
#include "tablefixtures.h"

#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::Abort;
using velmora::Error;
using velmora::data::Database;
using velmora::data::Table;
using namespace velmora::test;

// Checks Table handles against real databases, comparing what a handle shows with what plain SQL
// finds stored. The data functions yield one run per configured database, and a test picks its
// database up first, then seeds rows, opens a handle and works on it. Seeding comes before open()
// because a handle keeps the rows it read then. Handlers that must see the opening itself are set
// before it too. Most checks come in pairs: the handle's state, position and fields on one side,
// storedTexts() on the other, so a change that stayed in memory or reached the wrong row shows up.
Q_DECLARE_METATYPE(Table::LocateOptions)

namespace {

// Records the record events of a table, in order.
struct EventLog
{
    // Names are appended as the handlers fire, so a comparison with a list checks order and number
    // at once. Tests clear it after the set-up steps to judge a single operation.
    QStringList events;

    // The handlers capture this log by address, so it has to stay where it is while the table can
    // still fire events; a copy made after attach() would stay empty.
    void attach(Table &table)
    {
        table.setOnAfterScroll([this](Table &) { events.append(u"afterScroll"_s); });
        table.setOnBeforePost([this](Table &) { events.append(u"beforePost"_s); });
        table.setOnAfterPost([this](Table &) { events.append(u"afterPost"_s); });
        table.setOnBeforeDelete([this](Table &) { events.append(u"beforeDelete"_s); });
        table.setOnNewRecord([this](Table &) { events.append(u"newRecord"_s); });
    }
    // The cast is there because QStringList::count() returns qsizetype, while QCOMPARE wants both
    // sides of the same type and the tests compare with plain int literals.
    int count(const QString &event) const { return int(events.count(event)); }
};

// The table must already be in Edit or Insert state, since setFieldText() throws in Browse.
// Nothing is posted here, but the row now counts as modified, so a later move or finishEdit()
// would post it instead of dropping it.
void fillLedgerRow(Table &table, const QString &code, const QString &description)
{
    table.setFieldText(u"Causale"_s, code);
    table.setFieldText(u"Descrizione"_s, description);
}

} // namespace

// Qt Test calls a slot's _data partner first and then runs the slot once per row it added. Slots
// that need no other data add just the database rows inline; the four with a body of their own
// cross the databases with their cases, and must put the database column first.
class tst_Table : public QObject
{
    Q_OBJECT

private slots:
    void openReadsRowsInKeyOrder_data() { addDatabaseRows(); }
    void openReadsRowsInKeyOrder();
    void moveByStopsAtBothEnds_data() { addDatabaseRows(); }
    void moveByStopsAtBothEnds();
    void movesOnEmptyTable_data() { addDatabaseRows(); }
    void movesOnEmptyTable();
    void appendPostTakesKeyOrderPlace_data() { addDatabaseRows(); }
    void appendPostTakesKeyOrderPlace();
    void insertPutsNewRowBeforeCurrent_data() { addDatabaseRows(); }
    void insertPutsNewRowBeforeCurrent();
    void editOnEmptyTableStartsInsertion_data() { addDatabaseRows(); }
    void editOnEmptyTableStartsInsertion();
    void editOfKeyMovesRow_data() { addDatabaseRows(); }
    void editOfKeyMovesRow();
    void cancelRestoresRowOrDropsNewRow_data() { addDatabaseRows(); }
    void cancelRestoresRowOrDropsNewRow();
    void moveFinishesEdit_data() { addDatabaseRows(); }
    void moveFinishesEdit();
    void duplicateKeyHandlerCancelsAndAbortsSilently_data() { addDatabaseRows(); }
    void duplicateKeyHandlerCancelsAndAbortsSilently();
    void duplicateKeyWithoutHandlerKeepsRow_data() { addDatabaseRows(); }
    void duplicateKeyWithoutHandlerKeepsRow();
    void postErrorHandlerCanRetry_data() { addDatabaseRows(); }
    void postErrorHandlerCanRetry();
    void beforePostAbortKeepsEdit_data() { addDatabaseRows(); }
    void beforePostAbortKeepsEdit();
    void beforePostMayCancelThenAbort_data() { addDatabaseRows(); }
    void beforePostMayCancelThenAbort();
    void afterPostMayStartNewRow_data() { addDatabaseRows(); }
    void afterPostMayStartNewRow();
    void newRecordDefaultsAreNotChanges_data() { addDatabaseRows(); }
    void newRecordDefaultsAreNotChanges();
    void newRecordFailureUndoesNewRow_data() { addDatabaseRows(); }
    void newRecordFailureUndoesNewRow();
    void deleteRemovesRowAndMovesOn_data() { addDatabaseRows(); }
    void deleteRemovesRowAndMovesOn();
    void beforeDeleteAbortKeepsRow_data() { addDatabaseRows(); }
    void beforeDeleteAbortKeepsRow();
    void deleteOfNewRowDropsItWithoutBeforeDelete_data() { addDatabaseRows(); }
    void deleteOfNewRowDropsItWithoutBeforeDelete();
    void deleteOnEmptyTableFails_data() { addDatabaseRows(); }
    void deleteOnEmptyTableFails();
    void afterScrollTiming_data();
    void afterScrollTiming();
    void fieldsByNameWithoutCase_data() { addDatabaseRows(); }
    void fieldsByNameWithoutCase();
    void integerAndDateFields_data() { addDatabaseRows(); }
    void integerAndDateFields();
    void tooLongTextIsRefused_data();
    void tooLongTextIsRefused();
    void textOutsideCodePageIsRefused_data();
    void textOutsideCodePageIsRefused();
    void everyCodePageLetterIsStored_data() { addDatabaseRows(); }
    void everyCodePageLetterIsStored();
    void storedRowsReadBackExactly_data() { addDatabaseRows(); }
    void storedRowsReadBackExactly();
    void writingNeedsEditOrInsert_data() { addDatabaseRows(); }
    void writingNeedsEditOrInsert();
    void emptyTextKeyIsStored_data() { addDatabaseRows(); }
    void emptyTextKeyIsStored();
    void locate_data();
    void locate();
    void findKeyMatchesLiterally_data() { addDatabaseRows(); }
    void findKeyMatchesLiterally();
    void findKeyOnNamedIndex_data() { addDatabaseRows(); }
    void findKeyOnNamedIndex();
    void missingTableGivesDatabaseError_data() { addDatabaseRows(); }
    void missingTableGivesDatabaseError();
    void missingColumnGivesDatabaseError_data() { addDatabaseRows(); }
    void missingColumnGivesDatabaseError();
    void unknownFieldIsAnError_data() { addDatabaseRows(); }
    void unknownFieldIsAnError();
    void closedTableRefusesWork_data() { addDatabaseRows(); }
    void closedTableRefusesWork();
    void emptyTableNeedsClosedHandles_data() { addDatabaseRows(); }
    void emptyTableNeedsClosedHandles();
    void readOnlyHandleRefusesChanges_data() { addDatabaseRows(); }
    void readOnlyHandleRefusesChanges();
    void reopenSeesOtherHandlesChanges_data() { addDatabaseRows(); }
    void reopenSeesOtherHandlesChanges();
    void postOfRowDeletedElsewhereFails_data() { addDatabaseRows(); }
    void postOfRowDeletedElsewhereFails();
    void agencyHeaderWithoutKey_data() { addDatabaseRows(); }
    void agencyHeaderWithoutKey();
};

// The rows go in out of order and come back by Mastro, then Conto: 01/000100 CLIENTI, 01/000200
// BANCA, 02/000001 CASSA. That is neither the order of insertion nor that of the descriptions, so
// it can come from the key alone.
void tst_Table::openReadsRowsInKeyOrder()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"02"_s, u"000001"_s, u"CASSA"_s, u"A"_s},
                    {u"01"_s, u"000200"_s, u"BANCA"_s, u"A"_s},
                    {u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    Table table(u"PianoConti.db"_s);
    QCOMPARE(table.state(), Table::State::Closed);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(table.state(), Table::State::Browse);
    QVERIFY(table.isOpen());
    QCOMPARE(table.recordCount(), 3);
    QCOMPARE(tableColumn(table, u"Descrizione"_s),
             QStringList({u"CLIENTI"_s, u"BANCA"_s, u"CASSA"_s}));
    // tableColumn() has just read all the rows, yet the handle still stands on the first: the
    // helper leaves the position alone, and other tests check recNo() after it.
    QCOMPARE(table.recNo(), 1);
    QVERIFY(table.bof());
    QVERIFY(!table.eof());
    QCOMPARE(table.fieldText(u"Conto"_s), u"000100"_s);
    table.close();
    QCOMPARE(table.state(), Table::State::Closed);
    QCOMPARE(table.recordCount(), 0);
}

// moveBy() returns the signed number of rows really moved, which may be less than asked. The bof
// and eof flags tell that a move was cut short or that first() or last() was called, not merely
// that the row is the first or last one.
void tst_Table::moveByStopsAtBothEnds()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(5);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());

    QCOMPARE(table.moveBy(2), 2);
    QCOMPARE(table.recNo(), 3);
    QVERIFY(!table.bof() && !table.eof());
    // From row 3 of 5 there are two rows left, so a request for 10 moves 2, stops on row 5 and
    // sets eof. Stepping back by one clears eof; from row 4 a request for -10 then moves -3 and
    // sets bof.
    QCOMPARE(table.moveBy(10), 2);
    QCOMPARE(table.recNo(), 5);
    QVERIFY(table.eof());
    QCOMPARE(table.moveBy(1), 0);
    QVERIFY(table.eof());
    QCOMPARE(table.moveBy(-1), -1);
    QVERIFY(!table.eof());
    QCOMPARE(table.moveBy(-10), -3);
    QCOMPARE(table.recNo(), 1);
    QVERIFY(table.bof());
    QCOMPARE(table.moveBy(-1), 0);
    QVERIFY(table.bof());
    QCOMPARE(table.moveBy(0), 0);

    // Reaching the last row is not yet running past it.
    table.first();
    QCOMPARE(table.moveBy(4), 4);
    QVERIFY(!table.eof());
    table.next();
    QVERIFY(table.eof());
    // last() sets eof at once, whereas moveBy(4) above landed on the same row without it. A loop
    // that tests eof after last() would therefore end before handling that row.
    table.last();
    QVERIFY(table.eof() && !table.bof());
    QCOMPARE(table.fieldText(u"Causale"_s), ledgerKey(4));
    table.first();
    QVERIFY(table.bof() && !table.eof());
    QCOMPARE(table.fieldText(u"Causale"_s), ledgerKey(0));
}

// Without rows both bof and eof hold, moves return 0 instead of failing, and fields read as empty
// text. recNo() is 0 here, which differs from the -1 it gives for a new row not yet posted.
void tst_Table::movesOnEmptyTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(table.bof() && table.eof());
    QCOMPARE(table.recNo(), 0);
    QCOMPARE(table.moveBy(1), 0);
    QCOMPARE(table.moveBy(-1), 0);
    table.first();
    table.last();
    QVERIFY(table.bof() && table.eof());
    QCOMPARE(table.fieldText(u"Causale"_s), QString());
    QCOMPARE(table.currentDisplayRow(), -1);
}

void tst_Table::appendPostTakesKeyOrderPlace()
{
    VELMORA_USE_TEST_DATABASE(db);
    // The seeded keys are even numbers, ledgerKey(0) being K002 and ledgerKey(1) K004. The odd
    // ones stay free, so a test can aim a new row at a chosen gap, as K005 does here.
    insertNumberedLedgerReasons(4); // K002 K004 K006 K008
    Table table(u"Quilmar.DB"_s);
    EventLog log;
    log.attach(table);
    VELMORA_VERIFY_NO_ERROR(table.open());

    VELMORA_VERIFY_NO_ERROR(table.append());
    QCOMPARE(table.state(), Table::State::Insert);
    // Display rows count from 0 and include the new row, while recNo() counts stored rows from 1.
    // With rows 0 to 3 on show the new one is 4, recordCount() stays 4 and recNo() is -1 until the
    // post.
    QCOMPARE(table.currentDisplayRow(), 4); // shown after the last row
    QVERIFY(table.eof());
    QCOMPARE(table.recordCount(), 4);
    QCOMPARE(table.recNo(), -1);
    fillLedgerRow(table, u"K005"_s, u"NUOVA"_s);
    QVERIFY(table.isModified());
    VELMORA_VERIFY_NO_ERROR(table.post());

    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.recordCount(), 5);
    QCOMPARE(table.recNo(), 3);
    QCOMPARE(table.fieldText(u"Causale"_s), u"K005"_s);
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"K002"_s, u"K004"_s, u"K005"_s, u"K006"_s, u"K008"_s}));
    // The first afterScroll belongs to open(). append() fires newRecord before its own
    // afterScroll, so defaults are in place when listeners look at the row. The post adds no third
    // afterScroll, although the row moves from the end to position 3.
    QCOMPARE(log.events, QStringList({u"afterScroll"_s, u"newRecord"_s, u"afterScroll"_s,
                                      u"beforePost"_s, u"afterPost"_s}));
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {u"K005"_s}),
             QStringList{u"NUOVA"_s});
}

// insert() puts the new row at the current display position and pushes the current row down: with
// K006 at display row 2, the new row takes 2 and K006 shows at 3.
void tst_Table::insertPutsNewRowBeforeCurrent()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(4);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.moveBy(2);
    VELMORA_VERIFY_NO_ERROR(table.insert());
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(table.currentDisplayRow(), 2);
    QVERIFY(table.isNewDisplayRow(2));
    QCOMPARE(table.displayText(3, table.fieldIndex(u"Causale"_s)), ledgerKey(2));
    fillLedgerRow(table, u"K001"_s, u"PRIMA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    // The place given by insert() lasts until the post. K001 sorts before K002, so the row ends up
    // first although it was started in the middle.
    QCOMPARE(table.recNo(), 1);
    QCOMPARE(table.fieldText(u"Causale"_s), u"K001"_s);
    QCOMPARE(table.recordCount(), 5);
}

// With no row to change, edit() turns into the start of a new row and fires the same events as
// append(). Callers that go on to set fields and post need no special case for an empty table.
void tst_Table::editOnEmptyTableStartsInsertion()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    EventLog log;
    log.attach(table);
    VELMORA_VERIFY_NO_ERROR(table.open());
    log.events.clear();
    VELMORA_VERIFY_NO_ERROR(table.edit());
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(log.events, QStringList({u"newRecord"_s, u"afterScroll"_s}));
    QCOMPARE(table.displayRowCount(), 1);
    fillLedgerRow(table, u"A"_s, u"UNICA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.recordCount(), 1);

    // A row already in edit or insert state stays so.
    VELMORA_VERIFY_NO_ERROR(table.edit());
    QCOMPARE(table.state(), Table::State::Edit);
    table.setFieldText(u"Descrizione"_s, u"CAMBIATA"_s);
    // A second edit() must leave the pending values alone. If it read the row again, CAMBIATA
    // would be lost before any post.
    VELMORA_VERIFY_NO_ERROR(table.edit());
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"CAMBIATA"_s);
}

// Changing a key field updates the stored row under its old key and then places it anew. K004
// becomes K009 and goes from position 2 to 4, between K008 and K010.
void tst_Table::editOfKeyMovesRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(5); // K002..K010
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.next(); // K004
    VELMORA_VERIFY_NO_ERROR(table.edit());
    table.setFieldText(u"Causale"_s, u"K009"_s);
    // Until the post the row keeps its old display position, 1, and shows the new key there;
    // sorting it while the user types would make it jump away.
    QCOMPARE(table.displayText(1, table.fieldIndex(u"Causale"_s)), u"K009"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.recNo(), 4);
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"K002"_s, u"K006"_s, u"K008"_s, u"K009"_s, u"K010"_s}));
    // The comparison with the database shows that K004 is gone: the post must update the row, not
    // add a second one beside it.
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar ORDER BY causale"_s),
             tableColumn(table, u"Causale"_s));
}

// Cancelling an edit brings back the values read from the database; cancelling a new row removes
// it and has to choose another current row, which depends on how the new row was begun.
void tst_Table::cancelRestoresRowOrDropsNewRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(4);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.next();
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"NON SALVATA"_s);
    table.cancel();
    QCOMPARE(table.state(), Table::State::Browse);
    // The seeded descriptions are numbered from 0, so the second row holds CAUSALE 1.
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"CAUSALE 1"_s);
    QCOMPARE(table.recNo(), 2);

    // A cancelled appended row leaves the last row current.
    table.append();
    fillLedgerRow(table, u"K099"_s, u"NO"_s);
    table.cancel();
    QCOMPARE(table.recordCount(), 4);
    QCOMPARE(table.recNo(), 4);

    // A cancelled inserted row leaves the row it stood before current.
    table.first();
    table.next();
    table.insert();
    table.cancel();
    QCOMPARE(table.recNo(), 2);
    QCOMPARE(table.displayRowCount(), 4);
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"4"_s});
}

// A move first settles the row in progress. A modified row is posted, an untouched new row is
// dropped without a post, and the move then starts from the row that is current afterwards.
void tst_Table::moveFinishesEdit()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(4);
    Table table(u"Quilmar.DB"_s);
    EventLog log;
    log.attach(table);
    VELMORA_VERIFY_NO_ERROR(table.open());

    // A changed row is posted by the move.
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"CAMBIATA"_s);
    VELMORA_VERIFY_NO_ERROR(table.next());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.recNo(), 2);
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {ledgerKey(0)}),
             QStringList{u"CAMBIATA"_s});

    // An untouched new row is dropped, then the move goes on from the last row.
    log.events.clear();
    table.append();
    // Dropping the appended row leaves row 4 current, and prior() then goes to 3. Had the move
    // counted from the new row's place, it would have stopped on 4.
    VELMORA_VERIFY_NO_ERROR(table.prior());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.recordCount(), 4);
    QCOMPARE(table.recNo(), 3);
    QCOMPARE(log.count(u"beforePost"_s), 0);

    // Controls write their pending input when the row is finished.
    table.edit();
    // Nothing has been set on the row when first() is called, so the signal must come before the
    // handle decides whether there are changes to post. It must also come while the row is still
    // in Edit state, or setFieldText() would throw.
    connect(&table, &Table::pendingInputRequested, this,
            [&table] { table.setFieldText(u"Descrizione"_s, u"DAL CONTROLLO"_s); });
    VELMORA_VERIFY_NO_ERROR(table.first());
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {ledgerKey(2)}),
             QStringList{u"DAL CONTROLLO"_s});
}

// The handler may cancel the failing row itself and still ask for Abort. post() then throws Abort
// in place of the database's error, and must cope with a table that is already back in Browse.
void tst_Table::duplicateKeyHandlerCancelsAndAbortsSilently()
{
    VELMORA_USE_TEST_DATABASE(db);
    Database::execute(u"INSERT INTO causalicoge (codice, descrizione) VALUES (?, ?)"_s,
                      {u"A01"_s, u"PRIMA"_s});
    Table table(u"CausaliCoge.DB"_s);
    EventLog log;
    log.attach(table);
    QString reported;
    table.setOnPostError([&](Table &failing, const Error &error) {
        reported = error.text();
        failing.cancel();
        return Table::PostErrorAction::Abort;
    });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    table.setFieldText(u"Codice"_s, u"A01"_s);
    table.setFieldText(u"Descrizione"_s, u"DOPPIA"_s);
    log.events.clear();

    QVERIFY_THROWS_EXCEPTION(Abort, table.post());
    QVERIFY2(!reported.isEmpty(), "the handler gets the database's error");
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.recordCount(), 1);
    QCOMPARE(table.displayRowCount(), 1);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"PRIMA"_s);
    // beforePost fires ahead of the attempt to write, so it is logged even for a refused post.
    // Neither afterPost nor afterScroll follows: nothing was stored, and dropping the new row is
    // no scroll.
    QCOMPARE(log.events, QStringList{u"beforePost"_s});
    QCOMPARE(storedTexts(u"SELECT descrizione FROM causalicoge"_s), QStringList{u"PRIMA"_s});
}

// With no handler the error reaches the caller and the row stays in Insert with its values. That
// lets the user correct the key, 000100 to 000101, and post again without typing the rest anew.
void tst_Table::duplicateKeyWithoutHandlerKeepsRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    Table table(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    table.setFieldText(u"mastro"_s, u"01"_s);
    table.setFieldText(u"conto"_s, u"000100"_s);
    try {
        table.post();
        QFAIL("a duplicate key was posted");
    } catch (const Error &error) {
        QVERIFY2(!error.text().isEmpty(), "the database's own text");
    }
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(table.fieldText(u"Conto"_s), u"000100"_s);
    table.setFieldText(u"Conto"_s, u"000101"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.recordCount(), 2);
}

void tst_Table::postErrorHandlerCanRetry()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(1);
    Table table(u"Quilmar.DB"_s);
    int calls = 0;
    // Retry makes post() try the write again with the row as the handler left it. The handler has
    // to change the key first, since K002 would be refused a second time; with K003 the second
    // attempt succeeds and the handler is called once.
    table.setOnPostError([&](Table &failing, const Error &) {
        ++calls;
        failing.setFieldText(u"Causale"_s, u"K003"_s);
        return Table::PostErrorAction::Retry;
    });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    fillLedgerRow(table, ledgerKey(0), u"DOPPIA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(calls, 1);
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList({u"K002"_s, u"K003"_s}));
}

// An Abort thrown by beforePost passes through post() to its caller and leaves the state, the
// pending text and the modified flag as they were. A move that needed the post stops as well, so
// the row cannot be left unsaved.
void tst_Table::beforePostAbortKeepsEdit()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    table.setOnBeforePost([](Table &) { throw Abort(); });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"RIFIUTATA"_s);
    QVERIFY_THROWS_EXCEPTION(Abort, table.post());
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"RIFIUTATA"_s);
    QVERIFY(table.isModified());

    // A refused post also stops the move that asked for it.
    QVERIFY_THROWS_EXCEPTION(Abort, table.next());
    QCOMPARE(table.recNo(), 1);
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar ORDER BY causale"_s),
             QStringList({u"CAUSALE 0"_s, u"CAUSALE 1"_s}));
}

void tst_Table::beforePostMayCancelThenAbort()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    // The handler drops the edit and then throws. cancel() has to work from inside post(), and
    // post() must not touch the row again once the handler has thrown.
    table.setOnBeforePost([](Table &refusing) {
        if (refusing.fieldInteger(u"Modificabile"_s) == 1) {
            refusing.cancel();
            throw Abort();
        }
    });
    // The flag is set by SQL before open(), so the handle reads it with the row. Set later, it
    // would not be in the values the handler looks at.
    Database::execute(u"UPDATE quilmar SET modificabile = 1 WHERE causale = ?"_s, {ledgerKey(0)});
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"VIETATA"_s);
    QVERIFY_THROWS_EXCEPTION(Abort, table.next());
    QCOMPARE(table.state(), Table::State::Browse);
    // The refused move is not resumed even though the row is back in Browse: next() ends with the
    // exception, and the first row stays current.
    QCOMPARE(table.recNo(), 1);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"CAUSALE 0"_s);
}

void tst_Table::afterPostMayStartNewRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(3);
    Table table(u"Quilmar.DB"_s);
    // The handler starts a new row from inside post(). The post must be over by the time afterPost
    // fires, and must not reset the state afterwards, because the Insert state begun here is what
    // the caller finds on return.
    table.setOnAfterPost([](Table &posted) { posted.append(); });
    table.setOnNewRecord([](Table &fresh) { fresh.setFieldInteger(u"Modificabile"_s, 0); });
    VELMORA_VERIFY_NO_ERROR(table.open());

    table.append();
    fillLedgerRow(table, u"K001"_s, u"PRIMA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(table.recordCount(), 4);
    QCOMPARE(table.currentDisplayRow(), 4);
    // The default set by the newRecord handler does not mark the row as modified. The first()
    // below can therefore drop it without a post, and so without another afterPost that would
    // append yet another row.
    QVERIFY(!table.isModified());

    // A move whose post starts a new row ends on that row.
    VELMORA_VERIFY_NO_ERROR(table.first()); // drops the untouched new row
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"CAMBIATA"_s);
    // next() posts the change to K001, whose afterPost appends a row. The move must then stop
    // there: going on from the untouched new row would drop it at once.
    VELMORA_VERIFY_NO_ERROR(table.next());
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(table.currentDisplayRow(), 4);
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {u"K001"_s}),
             QStringList{u"CAMBIATA"_s});
}

// Defaults set by the newRecord handler are real values, but they leave the row unmodified.
// finishEdit() therefore drops a row the user never filled in, and writes the defaults along with
// the rest once another field is set.
void tst_Table::newRecordDefaultsAreNotChanges()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    table.setOnNewRecord([](Table &fresh) { fresh.setFieldInteger(u"Modificabile"_s, 0); });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    QVERIFY(!table.fieldIsNull(u"Modificabile"_s));
    QCOMPARE(table.fieldInteger(u"Modificabile"_s), 0);
    QVERIFY(!table.isModified());
    VELMORA_VERIFY_NO_ERROR(table.finishEdit());
    QCOMPARE(table.recordCount(), 2);

    table.append();
    fillLedgerRow(table, u"K100"_s, u"CON DEFAULT"_s);
    // Causale and Descrizione were set after the handler ran, so this time finishEdit() posts, and
    // Modificabile is stored as the handler's 0.
    VELMORA_VERIFY_NO_ERROR(table.finishEdit());
    QCOMPARE(storedTexts(u"SELECT modificabile FROM quilmar WHERE causale = ?"_s, {u"K100"_s}),
             QStringList{u"0"_s});
}

// When the newRecord handler throws, append() takes the half-made row away before the error goes
// on. The table is back in Browse, with the row that was current before, the second, current
// again.
void tst_Table::newRecordFailureUndoesNewRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    table.setOnNewRecord([](Table &) { throw Error(u"nessun nuovo record"_s); });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.next();
    QVERIFY_THROWS_EXCEPTION(Error, table.append());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.displayRowCount(), 2);
    QCOMPARE(table.recNo(), 2);
}

void tst_Table::deleteRemovesRowAndMovesOn()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(3);
    Table table(u"Quilmar.DB"_s);
    EventLog log;
    log.attach(table);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.next();
    log.events.clear();
    VELMORA_VERIFY_NO_ERROR(table.remove());
    QCOMPARE(log.events, QStringList({u"beforeDelete"_s, u"afterScroll"_s}));
    QCOMPARE(table.recordCount(), 2);
    // The row after the deleted one takes over its position. Once there is none after it, as in
    // the next removal, the row before becomes current.
    QCOMPARE(table.fieldText(u"Causale"_s), ledgerKey(2)); // the next row
    VELMORA_VERIFY_NO_ERROR(table.remove());
    QCOMPARE(table.fieldText(u"Causale"_s), ledgerKey(0)); // the last went: the one before
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar"_s), QStringList{ledgerKey(0)});

    // Deleting a row in edit state deletes the stored row; the pending changes go with it.
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"PERSA"_s);
    // remove() does not post the pending change first; the row is deleted as stored. It was the
    // last one, so the table ends empty, with both bof and eof set.
    VELMORA_VERIFY_NO_ERROR(table.remove());
    QCOMPARE(table.state(), Table::State::Browse);
    QVERIFY(table.isEmpty());
    QVERIFY(table.bof() && table.eof());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"0"_s});
}

// The handler runs before anything is given up, so a refusal leaves the row in Edit with its
// pending text, and the stored row in place.
void tst_Table::beforeDeleteAbortKeepsRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    table.setOnBeforeDelete([](Table &) { throw Abort(); });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"IN MODIFICA"_s);
    QVERIFY_THROWS_EXCEPTION(Abort, table.remove());
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"IN MODIFICA"_s);
    QCOMPARE(table.recordCount(), 2);
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"2"_s});
}

void tst_Table::deleteOfNewRowDropsItWithoutBeforeDelete()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    EventLog log;
    log.attach(table);
    // This handler would make remove() fail if it were asked. A row that was never stored is
    // simply dropped, so there is no deletion to approve.
    table.setOnBeforeDelete([](Table &) { throw Error(u"non consultare"_s); });
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    fillLedgerRow(table, u"K100"_s, u"NUOVA"_s);
    log.events.clear();
    VELMORA_VERIFY_NO_ERROR(table.remove());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.recordCount(), 2);
    QCOMPARE(table.displayRowCount(), 2);
    QCOMPARE(table.recNo(), 2);
    // Dropping the new row fires no event at all, not even afterScroll, although the current row
    // changes back to the last stored one.
    QVERIFY(log.events.isEmpty());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"2"_s});
}

// The error has to come before beforeDelete: a handler that asks the user to confirm should not be
// run when there is no row to delete.
void tst_Table::deleteOnEmptyTableFails()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    bool consulted = false;
    table.setOnBeforeDelete([&](Table &) { consulted = true; });
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY_THROWS_EXCEPTION(Error, table.remove());
    QVERIFY(!consulted);
    QCOMPARE(table.state(), Table::State::Browse);
}

// The operation names double as instructions: the test picks its set-up and its action by matching
// parts of them, such as "empty", "new row" or "on the last row". Renaming a case can change what
// it does.
void tst_Table::afterScrollTiming_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("expected");
    // The number counts afterScroll calls during the operation alone. Reaching another row,
    // opening, starting a new row and deleting a stored one give 1; staying put, posting,
    // cancelling and failing give 0. A move that posts first still gives 1, as the post adds none.
    const QList<std::pair<const char *, int>> cases = {
        {"open", 1},
        {"open empty table", 1},
        {"first from another row", 1},
        {"first on the first row", 0},
        {"last", 1},
        {"last on the last row", 0},
        {"next", 1},
        {"prior", 1},
        {"moveBy within", 1},
        {"moveBy zero", 0},
        {"moveBy past the end on the last row", 0},
        {"locate another row", 1},
        {"locate the current row", 0},
        {"locate without match", 0},
        {"findKey another row", 1},
        {"findKey the current row", 0},
        {"findKey without match", 0},
        {"append", 1},
        {"insert", 1},
        {"edit", 0},
        {"edit on empty table", 1},
        {"post edit", 0},
        {"post new row moving to its place", 0},
        {"cancel edit", 0},
        {"cancel new row", 0},
        {"failed post", 0},
        {"delete", 1},
        {"delete new row", 0},
        {"move posting an edit", 1},
    };
    for (const QString &database : testDatabaseNames()) {
        // Crossing the cases with the databases gives tags such as "name:next", so a failure tells
        // both the database and the operation.
        for (const auto &[operation, expected] : cases) {
            QTest::addRow("%s:%s", qPrintable(database), operation)
                << database << QString::fromLatin1(operation) << expected;
        }
    }
}

void tst_Table::afterScrollTiming()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, operation);
    QFETCH(int, expected);
    // Matches "open empty table" and "edit on empty table", which must find no rows; other cases
    // get five.
    if (!operation.contains(u"empty"))
        insertNumberedLedgerReasons(5); // K002..K010
    Table table(u"Quilmar.DB"_s);
    int scrolls = 0;
    table.setOnAfterScroll([&](Table &) { ++scrolls; });
    VELMORA_VERIFY_NO_ERROR(table.open());
    // K006 is the middle row of five, so moves in either direction have somewhere to go. On an
    // empty table this moveBy() returns 0 and does no harm.
    if (!operation.startsWith(u"open"))
        table.moveBy(2); // K006
    if (operation.contains(u"on the last row"))
        table.last();
    if (operation == u"first on the first row")
        table.first();
    // These operations need a row already in progress. "failed post" takes a new row, since it
    // must collide with a stored key; "post edit", "cancel edit" and "move posting an edit" begin
    // with edit().
    if (operation.startsWith(u"post") || operation.startsWith(u"cancel") ||
        operation == u"failed post" || operation == u"delete new row" ||
        operation == u"move posting an edit") {
        if (operation.contains(u"new row") || operation == u"failed post")
            table.append();
        else
            table.edit();
    }
    // Opening and positioning have already fired afterScroll, so the count restarts just before
    // the operation under test.
    scrolls = 0;

    try {
        if (operation == u"open") {
            table.close();
            table.open();
        } else if (operation == u"open empty table") {
            table.close();
            table.open();
        } else if (operation.startsWith(u"first")) {
            table.first();
        } else if (operation.startsWith(u"last")) {
            table.last();
        } else if (operation == u"next") {
            table.next();
        } else if (operation == u"prior") {
            table.prior();
        } else if (operation == u"moveBy within") {
            table.moveBy(-2);
        } else if (operation == u"moveBy zero") {
            table.moveBy(0);
        } else if (operation.startsWith(u"moveBy past")) {
            table.moveBy(3);
        } else if (operation == u"locate another row") {
            QVERIFY(
                table.locate(u"Causale"_s, u"k00"_s, Table::CaseInsensitive | Table::PartialKey));
        } else if (operation == u"locate the current row") {
            QVERIFY(table.locate(u"Causale"_s, ledgerKey(2)));
        } else if (operation == u"locate without match") {
            // A failed search must leave the current row alone and fire nothing; the same goes for
            // findKey() below, where K005 falls between K004 and K006 and must not settle on a
            // neighbour.
            QVERIFY(!table.locate(u"Causale"_s, u"X"_s, Table::PartialKey));
        } else if (operation == u"findKey another row") {
            QVERIFY(table.findKey({ledgerKey(4)}));
        } else if (operation == u"findKey the current row") {
            QVERIFY(table.findKey({ledgerKey(2)}));
        } else if (operation == u"findKey without match") {
            QVERIFY(!table.findKey({u"K005"_s}));
        } else if (operation == u"append") {
            table.append();
        } else if (operation == u"insert") {
            table.insert();
        } else if (operation.startsWith(u"edit")) {
            table.edit();
        } else if (operation == u"post edit") {
            table.setFieldText(u"Descrizione"_s, u"X"_s);
            table.post();
        } else if (operation == u"post new row moving to its place") {
            // K001 sorts before the rest, so the posted row goes from the end to position 1. The
            // same row stays current throughout, which is why this counts as no scroll.
            fillLedgerRow(table, u"K001"_s, u"X"_s);
            table.post();
            QCOMPARE(table.recNo(), 1);
        } else if (operation.startsWith(u"cancel")) {
            table.cancel();
        } else if (operation == u"failed post") {
            fillLedgerRow(table, ledgerKey(0), u"DOPPIA"_s);
            // The expected exception is caught right here; the catch at the end is for errors no
            // case expects.
            QVERIFY_THROWS_EXCEPTION(Error, table.post());
        } else if (operation == u"delete" || operation == u"delete new row") {
            table.remove();
        } else if (operation == u"move posting an edit") {
            table.setFieldText(u"Descrizione"_s, u"X"_s);
            table.next();
            QCOMPARE(table.state(), Table::State::Browse);
        } else {
            // A case whose name fits no branch fails here. Without this, one expecting 0 would
            // pass without having done anything.
            QFAIL(qPrintable(u"unknown operation "_s + operation));
        }
    } catch (const Error &error) {
        QFAIL(qPrintable(error.text()));
    }
    QCOMPARE(scrolls, expected);
}

// Field and table names match in any letter case, while fieldNames() gives the declared spelling.
// Both the opening name, QUILMAR.db, and the field names used here differ from it on purpose.
void tst_Table::fieldsByNameWithoutCase()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}});
    Table table(u"QUILMAR.db"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(table.fieldNames(),
             QStringList({u"Causale"_s, u"Descrizione"_s, u"Zona"_s, u"Modificabile"_s}));
    QCOMPARE(table.fieldText(u"ZOna"_s), u"0000"_s);
    QCOMPARE(table.fieldText(u"CAUSALE"_s), u"A1"_s);
    QCOMPARE(table.fieldIndex(u"descrizione"_s), 1);
    QCOMPARE(table.fieldSize(u"zona"_s), 4);
    QCOMPARE(table.fieldType(u"MODIFICABILE"_s), velmora::data::FieldType::Integer);

    Table chart(u"PIANOCONTI.DB"_s);
    VELMORA_VERIFY_NO_ERROR(chart.open());
    chart.append();
    chart.setFieldText(u"mastro"_s, u"01"_s);
    chart.setFieldText(u"conto"_s, u"000100"_s);
    VELMORA_VERIFY_NO_ERROR(chart.post());
    // Conto is a text field, so the leading zeros must survive the round trip through the
    // database.
    QCOMPARE(storedTexts(u"SELECT conto FROM pianoconti WHERE mastro = ?"_s, {u"01"_s}),
             QStringList{u"000100"_s});
}

// Text set on an integer or date field is parsed at once: spaces around a number are ignored,
// while 17a and 31 February are refused. A refused value leaves its field as it was, so the post
// still goes through and those two fields read NULL later.
void tst_Table::integerAndDateFields()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table agency(u"IntestazioneAgenzia.DB"_s);
    VELMORA_VERIFY_NO_ERROR(agency.open());
    QCOMPARE(agency.fieldCount(), 22);
    agency.append();
    agency.setFieldText(u"DescrizioneAG"_s, u"AGENZIA"_s);
    agency.setFieldInteger(u"CassaOperativa"_s, 4);
    agency.setFieldDate(u"DataCassa4"_s, QDate(2024, 2, 29));
    agency.setFieldText(u"DataDiLavoro"_s, u"31/12/2023"_s);
    agency.setFieldText(u"NumRegCassa1"_s, u" 17 "_s);
    QVERIFY_THROWS_EXCEPTION(Error, agency.setFieldText(u"NumRegCassa2"_s, u"17a"_s));
    QVERIFY_THROWS_EXCEPTION(Error, agency.setFieldText(u"DataCassa9"_s, u"31/02/2024"_s));
    VELMORA_VERIFY_NO_ERROR(agency.post());
    // Closing and opening again makes the checks below read from the database instead of the
    // values still held by the handle.
    agency.close();

    VELMORA_VERIFY_NO_ERROR(agency.open());
    QCOMPARE(agency.fieldInteger(u"cassaoperativa"_s), 4);
    QCOMPARE(agency.fieldText(u"CassaOperativa"_s), u"4"_s);
    QCOMPARE(agency.fieldInteger(u"NumRegCassa1"_s), 17);
    QCOMPARE(agency.fieldDate(u"DataCassa4"_s), QDate(2024, 2, 29));
    QCOMPARE(agency.fieldText(u"DataCassa4"_s), u"29/02/2024"_s);
    QCOMPARE(agency.fieldDate(u"DataDiLavoro"_s), QDate(2023, 12, 31));
    QVERIFY(agency.fieldIsNull(u"DataCassa9"_s));
    QCOMPARE(agency.fieldDate(u"DataCassa9"_s), QDate()); // an empty date reads as null
    QVERIFY(agency.fieldIsNull(u"NumRegCassa2"_s));
    // A NULL integer reads as 0, the same as a stored 0; fieldIsNull() is what tells them apart.
    QCOMPARE(agency.fieldInteger(u"NumRegCassa2"_s), 0);

    // Clearing a date stores NULL.
    agency.edit();
    agency.clearField(u"DataCassa4"_s);
    VELMORA_VERIFY_NO_ERROR(agency.post());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM intestazioneagenzia WHERE datacassa4 IS NULL"_s),
             QStringList{u"1"_s});
}

void tst_Table::tooLongTextIsRefused_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<int>("size");
    // The sizes are the widths the table definitions must declare, from 1 to 40. Field names are
    // in their declared spelling because the test looks for them in the error message, where
    // letter case counts.
    const QList<std::tuple<const char *, const char *, int>> fields = {
        {"CausaliCoge.DB", "Codice", 3}, {"CausaliCoge.DB", "Conto3", 8},
        {"CausaliCoge.DB", "DaAv3", 1},  {"PianoConti.db", "Descrizione", 40},
        {"Quilmar.DB", "Causale", 4},    {"Quilmar.DB", "Descrizione", 40},
        {"Quilmar.DB", "Zona", 4},       {"IntestazioneAgenzia.DB", "DescrizioneAG", 30},
    };
    for (const QString &database : testDatabaseNames()) {
        for (const auto &[table, field, size] : fields) {
            QTest::addRow("%s:%s.%s", qPrintable(database), table, field)
                << database << QString::fromLatin1(table) << QString::fromLatin1(field) << size;
        }
    }
}

void tst_Table::tooLongTextIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, tableName);
    QFETCH(QString, fieldName);
    QFETCH(int, size);
    Table table(tableName);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(table.fieldSize(fieldName), size);
    table.append();
    // Forty È take 80 bytes in UTF-8, so a limit counted in bytes would refuse this text, which
    // fits exactly.
    const QString fits(size, u'È'); // counted in characters, not bytes
    VELMORA_VERIFY_NO_ERROR(table.setFieldText(fieldName, fits));
    try {
        table.setFieldText(fieldName, fits + u'X');
        QFAIL("a text longer than its field was taken");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(fieldName), qPrintable(error.text()));
        QVERIFY2(error.text().contains(u"troppo lungo"), qPrintable(error.text()));
    }
    // The refused text must not be cut to size or half applied: the field keeps the previous,
    // fitting text.
    QCOMPARE(table.fieldText(fieldName), fits);
}

void tst_Table::textOutsideCodePageIsRefused_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<bool>("storedRow");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    // Builds the whole expected message. The field appears in its declared spelling even where a
    // case sets it as "descrizione" or "CAUSALE", so the message must take the name from the table
    // definition and not from the caller.
    const auto refusal = [](const char *character, const char *field) {
        return u"Il carattere «%1» non è ammesso nel campo %2: il testo deve stare nel set "
               u"Windows-1252."_s.arg(QString::fromUtf8(character), QString::fromLatin1(field));
    };
    for (const QString &database : testDatabaseNames()) {
        const auto row = [&](const char *name, const char *table, const char *field, bool stored,
                             const QString &text, const QString &message) {
            QTest::addRow("%s:%s", qPrintable(database), name)
                << database << QString::fromLatin1(table) << QString::fromLatin1(field) << stored
                << text << message;
        };
        // Ó belongs to Windows-1252, so the first character at fault is the snowman, the last of
        // the text. In the next case Ł is already outside and is the one named, though others
        // follow.
        row("new ledger row, snowman", "Quilmar.DB", "descrizione", false, u"ÓD ☃"_s,
            refusal("☃", "Descrizione"));
        row("stored ledger row, Polish letters", "Quilmar.DB", "Descrizione", true, u"ŁÓDŹ ☃"_s,
            refusal("Ł", "Descrizione"));
        // The emoji is a surrogate pair, two QChars. The message must name the whole character; a
        // check that went QChar by QChar would print half of it.
        row("key field, emoji", "Quilmar.DB", "CAUSALE", false, u"A😀"_s, refusal("😀", "Causale"));
        // The accent stands apart from its letter here: Citta plus U+0300 is not turned into
        // Città. The message gives the code point, because a bare combining mark would attach
        // itself to the quotation mark before it.
        row("account, combining accent", "PianoConti.db", "Descrizione", false, u"Citta\u0300"_s,
            refusal("U+0300", "Descrizione"));
        row("posting reason, Cyrillic", "CausaliCoge.DB", "Descrizione", false, u"Касса"_s,
            refusal("К", "Descrizione"));
        // The character is named before the size: both are wrong here.
        row("too long as well", "CausaliCoge.DB", "Codice", false, u"A中BCD"_s,
            refusal("中", "Codice"));
    }
}

// The tables hold Windows-1252 text: any other character is refused with a message naming it
// and the field, and the row keeps what it held; nothing reaches the database.
void tst_Table::textOutsideCodePageIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, tableName);
    QFETCH(QString, fieldName);
    QFETCH(bool, storedRow);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    const QString before = u"AB"_s; // fits every field of the rows
    if (storedRow)
        insertLedgerReasons({{u"K1"_s, before}});
    Table table(tableName);
    VELMORA_VERIFY_NO_ERROR(table.open());
    if (storedRow) {
        table.edit();
    } else {
        table.append();
        VELMORA_VERIFY_NO_ERROR(table.setFieldText(fieldName, before));
    }
    // False for the stored row, just put in edit, and true for the new one, which was given AB.
    // Comparing with it later shows that a refused text does not mark a row as modified.
    const bool modifiedBefore = table.isModified();

    try {
        table.setFieldText(fieldName, text);
        QFAIL("a text outside Windows-1252 was taken");
    } catch (const Error &error) {
        QCOMPARE(error.text(), refusal);
    }
    QCOMPARE(table.fieldText(fieldName), before);
    QCOMPARE(table.isModified(), modifiedBefore);
    QCOMPARE(table.state(), storedRow ? Table::State::Edit : Table::State::Insert);
    table.cancel();
    // The case may spell the field in any way, so the declared name is looked up first; the
    // database's column is that name in lower case.
    const QString column = table.fieldName(table.requireFieldIndex(fieldName)).toLower();
    const QString physical = velmora::data::physicalTableName(tableName);
    // A new row was cancelled, so its table is still empty; a stored row still holds AB.
    QCOMPARE(storedTexts(u"SELECT %1 FROM %2"_s.arg(column, physical)),
             storedRow ? QStringList{before} : QStringList{});
}

// Every letter and sign of the code page beyond ASCII goes in and comes back unchanged.
void tst_Table::everyCodePageLetterIsStored()
{
    VELMORA_USE_TEST_DATABASE(db);
    QString extras;
    // Decoding the bytes one at a time gives the upper half of the code page; the control
    // characters among the results are skipped.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const QString character = velmora::decodeCp1252(QByteArray(1, char(byte)));
        if (character.at(0).isPrint())
            extras += character;
    }
    for (const QChar special : u"€ŠŒŽšœžŸ“”–—™àÿ"_s)
        QVERIFY(extras.contains(special));
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QStringList descriptions;
    // Slices of 40 fill Descrizione to its declared size. The keys rise with the slices, so
    // reading the rows by causale gives the descriptions back in the order they were written.
    for (qsizetype start = 0; start < extras.size(); start += 40) {
        const QString description = extras.mid(start, 40);
        table.append();
        VELMORA_VERIFY_NO_ERROR(fillLedgerRow(table, ledgerKey(int(start / 40)), description));
        VELMORA_VERIFY_NO_ERROR(table.post());
        descriptions.append(description);
    }
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar ORDER BY causale"_s), descriptions);
}

// What another program stored comes back exactly: NULL apart from an empty text, letters outside
// Windows-1252 (read, never written by the handle) beside Latin-1 ones, integers at their limits.
// Rows stay in code point order, searches and keys find them, and a post over a row holding NULLs
// or such letters matches the row as read.
void tst_Table::storedRowsReadBackExactly()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QString outside = u"\u0101 \U0001F600"_s; // ā and an emoji: a surrogate pair
    // Values are in the order Causale, Descrizione, Zona, Modificabile, with the rows shuffled.
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
    // literal would get a wider type.
    const QList<QVariantList> rows = {{u"\u20AC"_s, u"prezzo \u20AC"_s, u"\u20AC"_s, 0},
                                      {u"A"_s, QVariant(), u""_s, QVariant()},
                                      {u"\u0101"_s, outside, u"x"_s, 1},
                                      {u"B"_s, u""_s, QVariant(), -2147483647 - 1},
                                      {u"\u00E0"_s, u"citt\u00E0"_s, u"Z\u00E0"_s, 2147483647}};
    for (const QVariantList &row : rows)
        Database::execute(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                          u"VALUES (?, ?, ?, ?)"_s,
                          row);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // Code point order is A (41), B (42), à (E0), ā (101), € (20AC) in hexadecimal. A database
    // sorting by language would put à and ā next to A, before B, and the handle's positions would
    // no longer agree with its keys.
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"A"_s, u"B"_s, u"\u00E0"_s, u"\u0101"_s, u"\u20AC"_s}));

    QCOMPARE(table.fieldText(u"Causale"_s), u"A"_s);
    QVERIFY(table.fieldValue(u"Descrizione"_s).isNull());
    QVERIFY(table.fieldIsNull(u"Descrizione"_s));
    QVERIFY(table.fieldValue(u"Modificabile"_s).isNull());
    // Row A holds NULL in Descrizione and an empty text in Zona; row B has them the other way
    // round. Since fieldText() gives empty text for both, the difference is checked on
    // fieldValue().
    QVERIFY(!table.fieldValue(u"Zona"_s).isNull());
    QCOMPARE(table.fieldValue(u"Zona"_s).toString(), u""_s);
    table.next();
    QVERIFY(!table.fieldValue(u"Descrizione"_s).isNull());
    QCOMPARE(table.fieldText(u"Descrizione"_s), u""_s);
    QVERIFY(table.fieldValue(u"Zona"_s).isNull());
    QCOMPARE(table.fieldInteger(u"Modificabile"_s), -2147483647 - 1);
    table.next();
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"citt\u00E0"_s);
    QCOMPARE(table.fieldValue(u"Modificabile"_s), QVariant(2147483647));
    table.next();
    QCOMPARE(table.fieldText(u"Descrizione"_s), outside);
    table.next();
    QCOMPARE(table.fieldText(u"Zona"_s), u"\u20AC"_s);

    // Ignoring case has to work beyond ASCII, À against à, and below even for Ā against ā, which
    // the handle could not write but may search for.
    QVERIFY(table.locate(u"Descrizione"_s, u"CITT\u00C0"_s, Table::CaseInsensitive));
    QCOMPARE(table.fieldText(u"Causale"_s), u"\u00E0"_s);
    QVERIFY(
        table.locate(u"Descrizione"_s, u"\u0100"_s, Table::CaseInsensitive | Table::PartialKey));
    QCOMPARE(table.fieldText(u"Causale"_s), u"\u0101"_s);
    QVERIFY(!table.locate(u"Descrizione"_s, u"prezzo"_s));
    QVERIFY(table.findKey({u"\u20AC"_s}));
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"prezzo \u20AC"_s);

    // Posts over the row as read: its NULLs and its letters outside the code page match.
    for (const QString &key : {u"A"_s, u"\u0101"_s}) {
        QVERIFY(table.findKey({key}));
        table.edit();
        // Only Zona is set. Writing Descrizione back would be refused for row ā, whose text lies
        // outside Windows-1252, whereas leaving it untouched lets the post go through.
        VELMORA_VERIFY_NO_ERROR(table.setFieldText(u"Zona"_s, u"Z1"_s));
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(table.fieldText(u"Zona"_s), u"Z1"_s);
    }
    // Joining a NULL to text in SQL gives NULL, so coalesce() turns the missing values into
    // visible marks. NULLS FIRST is spelled out because SQLite and PostgreSQL place NULLs
    // differently by default; it puts row A, without a Modificabile, ahead of row ā.
    QCOMPARE(storedTexts(u"SELECT coalesce(descrizione, '<null>') || '|' || zona || '|' || "
                         u"coalesce(modificabile, -1) FROM quilmar WHERE zona = 'Z1' "
                         u"ORDER BY modificabile NULLS FIRST"_s),
             QStringList({u"<null>|Z1|-1"_s, outside + u"|Z1|1"_s}));

    // A new row takes its place among them and reads back as written.
    table.append();
    VELMORA_VERIFY_NO_ERROR(fillLedgerRow(table, u"B\u00E0"_s, u"\u20ACuro"_s));
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"A"_s, u"B"_s, u"B\u00E0"_s, u"\u00E0"_s, u"\u0101"_s, u"\u20AC"_s}));
    // Bà comes after B, which is its prefix, and before à, hence third. The refresh below reads
    // the rows again and must keep that same row current.
    QCOMPARE(table.recNo(), 3);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"\u20ACuro"_s);
    QCOMPARE(table.fieldValue(u"Zona"_s), QVariant(u""_s)); // stored as '', as it reads
    QVERIFY(table.refresh());
    QCOMPARE(table.recNo(), 3);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"\u20ACuro"_s);
}

// In Browse, setting a field and posting are errors, but cancel() and finishEdit() do nothing.
// Code that closes a form or moves on may call those two without checking the state first.
void tst_Table::writingNeedsEditOrInsert()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(1);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY_THROWS_EXCEPTION(Error, table.setFieldText(u"Descrizione"_s, u"X"_s));
    QVERIFY_THROWS_EXCEPTION(Error, table.post());
    VELMORA_VERIFY_NO_ERROR(table.cancel()); // nothing to cancel
    VELMORA_VERIFY_NO_ERROR(table.finishEdit());
    QCOMPARE(table.state(), Table::State::Browse);
}

void tst_Table::emptyTextKeyIsStored()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"CausaliCoge.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    table.setFieldText(u"Descrizione"_s, u"SENZA CODICE"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    // Text fields left alone in a new row are stored as empty text and not as NULL. That matters
    // for the key: databases treat NULLs in a unique key as different from one another, while a
    // second empty text is refused as a duplicate.
    QCOMPARE(storedTexts(u"SELECT count(*) FROM causalicoge WHERE codice = '' AND classe = ''"_s),
             QStringList{u"1"_s});
    table.append();
    table.setFieldText(u"Descrizione"_s, u"ANCORA SENZA"_s);
    QVERIFY_THROWS_EXCEPTION(Error, table.post()); // a second empty code is a duplicate
}

void tst_Table::locate_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("text");
    // Qt Test keeps column values by metatype, which is why LocateOptions is declared as one at
    // the top.
    QTest::addColumn<Table::LocateOptions>("options");
    QTest::addColumn<QString>("found"); // Causale of the row found, empty: no match

    const Table::LocateOptions partialNoCase = Table::PartialKey | Table::CaseInsensitive;
    // CASSA begins both C1 and C2, and the first in key order wins. An empty text begins any
    // description, so it finds A1. Signs that are wildcards or escapes in SQL patterns must match
    // just themselves: 50% finds P2, and not P1 with its 50X.
    const QList<std::tuple<const char *, QString, Table::LocateOptions, QString>> cases = {
        {"prefix", u"ban"_s, partialNoCase, u"B1"_s},
        {"first in key order", u"CASSA"_s, partialNoCase, u"C1"_s},
        {"whole text exact", u"BANCA"_s, Table::LocateOptions(), u"B1"_s},
        {"exact needs whole text", u"BAN"_s, Table::LocateOptions(), QString()},
        {"case counts without option", u"banca"_s, Table::PartialKey, QString()},
        {"empty text: first row", QString(), partialNoCase, u"A1"_s},
        {"percent literal", u"50%"_s, partialNoCase, u"P2"_s},
        {"percent not a wildcard", u"%"_s, partialNoCase, QString()},
        {"underscore literal", u"a_b"_s, partialNoCase, u"U2"_s},
        {"underscore not a wildcard", u"_"_s, partialNoCase, QString()},
        {"backslash literal", u"c:\\dati"_s, partialNoCase, u"S2"_s},
        {"backslash escape not special", u"c:\\_"_s, partialNoCase, QString()},
        {"quote", u"l'al"_s, partialNoCase, u"Q1"_s},
        {"double quote", u"\"citato\""_s, partialNoCase, u"Q2"_s},
        {"à finds À", u"àncora"_s, partialNoCase, u"E1"_s},
        {"È finds è", u"ÈRA"_s, partialNoCase, u"E2"_s},
        {"ÿ finds Ÿ", u"ÿ"_s, partialNoCase, u"E3"_s},
        {"œ finds Œ", u"œuvre"_s, partialNoCase, u"E4"_s},
        {"š finds Š", u"škoda"_s, partialNoCase, u"E5"_s},
        {"Ž finds ž", u"ŽUPA"_s, partialNoCase, u"E6"_s},
        {"accent counts without option", u"àncora"_s, Table::PartialKey, QString()},
        {"no match", u"ZZZ"_s, partialNoCase, QString()},
    };
    for (const QString &database : testDatabaseNames()) {
        for (const auto &[name, text, options, found] : cases)
            QTest::addRow("%s:%s", qPrintable(database), name)
                << database << text << options << found;
    }
}

void tst_Table::locate()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, text);
    QFETCH(Table::LocateOptions, options);
    QFETCH(QString, found);
    // Each literal row has a decoy, earlier in key order, that a wildcard would match.
    insertLedgerReasons({{u"A1"_s, u"ALFA"_s},
                         {u"B1"_s, u"BANCA"_s},
                         {u"C1"_s, u"CASSA CONTANTI"_s},
                         {u"C2"_s, u"CASSA ASSEGNI"_s},
                         {u"E1"_s, u"ÀNCORA"_s},
                         {u"E2"_s, u"èra"_s},
                         {u"E3"_s, u"ŸACHT"_s},
                         {u"E4"_s, u"ŒUVRE"_s},
                         {u"E5"_s, u"ŠKODA"_s},
                         {u"E6"_s, u"župa"_s},
                         {u"P1"_s, u"50X SCONTO"_s},
                         {u"P2"_s, u"50% SCONTO"_s},
                         {u"Q1"_s, u"L'ALBERO"_s},
                         {u"Q2"_s, u"\"CITATO\""_s},
                         {u"S1"_s, u"C:/DATI"_s},
                         {u"S2"_s, u"C:\\DATI"_s},
                         {u"U1"_s, u"AXB"_s},
                         {u"U2"_s, u"A_B"_s}});
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // Starting on the last row, U2, makes a match further up prove that the search begins at the
    // first row. When nothing matches, the handle must still be on U2.
    table.last();
    const QString before = table.fieldText(u"Causale"_s);
    bool located = false;
    VELMORA_VERIFY_NO_ERROR(located = table.locate(u"descrizione"_s, text, options));
    QCOMPARE(located, !found.isEmpty());
    QCOMPARE(table.fieldText(u"Causale"_s), found.isEmpty() ? before : found);
}

void tst_Table::findKeyMatchesLiterally()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Keys made of pattern signs and quotes. Used as a pattern, %% would also fit the row %X, and
    // an underscore would fit the X beside it, so a lookup that did not compare literally could
    // land on a decoy.
    insertAccounts({{u"%X"_s, u"000001"_s, u"DECOY PERCENT"_s, u"A"_s},
                    {u"%%"_s, u"000001"_s, u"PERCENT"_s, u"A"_s},
                    {u"_X"_s, u"A'B"_s, u"QUOTE"_s, u"A"_s},
                    {u"\\X"_s, u"_"_s, u"UNDERSCORE"_s, u"A"_s},
                    {u"\\X"_s, u"X"_s, u"DECOY UNDERSCORE"_s, u"A"_s},
                    {u"01"_s, u"000100"_s, u"CLIENTI"_s, u"A"_s}});
    Table table(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // CLIENTI has to stay last in this list: the loop over the missing keys expects the handle to
    // be still on that row.
    const QList<std::pair<QVariantList, QString>> lookups = {
        {{u"%%"_s, u"000001"_s}, u"PERCENT"_s},
        {{u"_X"_s, u"A'B"_s}, u"QUOTE"_s},
        {{u"\\X"_s, u"_"_s}, u"UNDERSCORE"_s},
        {{u"01"_s, u"000100"_s}, u"CLIENTI"_s},
    };
    for (const auto &[key, description] : lookups) {
        bool found = false;
        VELMORA_VERIFY_NO_ERROR(found = table.findKey(key));
        QVERIFY2(found, qPrintable(description));
        QCOMPARE(table.fieldText(u"Descrizione"_s), description);
    }
    for (const QVariantList &missing :
         {QVariantList{u"%"_s, u"000001"_s}, QVariantList{u"01"_s, u"00010"_s},
          QVariantList{u"01"_s, u"000100 "_s}, QVariantList{u"_X"_s, u"a'b"_s}}) {
        // The keys that must fail include a shortened one, 00010, one with a trailing space and
        // one differing in letter case: findKey() compares whole values exactly.
        QVERIFY(!table.findKey(missing));
        QCOMPARE(table.fieldText(u"Descrizione"_s), u"CLIENTI"_s); // stays in place
    }
}

void tst_Table::findKeyOnNamedIndex()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"02"_s, u"000001"_s, u"CASSA"_s, u"A"_s},
                    {u"01"_s, u"000200"_s, u"BANCA"_s, u"A"_s},
                    {u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    Table lookup(u"PianoConti.db"_s);
    // The index fields are separated by semicolons, and findKey() takes its values in the same
    // order. It accepts fewer values than fields and stops on the first row of the group: 01 alone
    // gives 000100 CLIENTI, not 000200 BANCA.
    lookup.setIndexFieldNames(u"Mastro;Conto"_s);
    lookup.setReadOnly(true);
    VELMORA_VERIFY_NO_ERROR(lookup.open());
    QVERIFY(lookup.findKey({u"01"_s, u"000200"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"BANCA"_s);
    QVERIFY(lookup.findKey({u"02"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CASSA"_s);
    QVERIFY(lookup.findKey({u"01"_s})); // the first row of the group
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CLIENTI"_s);
    // Leaving out trailing values is allowed, but a value that is given must match in full: 0 does
    // not find 01.
    QVERIFY(!lookup.findKey({u"0"_s, u"000100"_s}));
    QVERIFY_THROWS_EXCEPTION(Error, lookup.findKey({u"01"_s, u"000100"_s, u"X"_s}));
    // The order cannot be changed on an open handle, whose rows are already sorted and positioned
    // by the old one.
    QVERIFY_THROWS_EXCEPTION(Error, lookup.setIndexFieldNames(u"Descrizione"_s));

    // Another order: by description, then the key.
    Table byDescription(u"PianoConti.db"_s);
    byDescription.setIndexFieldNames(u"descrizione"_s);
    VELMORA_VERIFY_NO_ERROR(byDescription.open());
    QCOMPARE(tableColumn(byDescription, u"Descrizione"_s),
             QStringList({u"BANCA"_s, u"CASSA"_s, u"CLIENTI"_s}));
    QVERIFY(byDescription.findKey({u"CASSA"_s}));
    QCOMPARE(byDescription.fieldText(u"Mastro"_s), u"02"_s);

    Table wrongIndex(u"PianoConti.db"_s);
    // An unknown index field goes unnoticed here and is reported by open(), which must leave the
    // handle closed.
    wrongIndex.setIndexFieldNames(u"Mastro;Nessuno"_s);
    QVERIFY_THROWS_EXCEPTION(Error, wrongIndex.open());
    QVERIFY(!wrongIndex.isOpen());
}

void tst_Table::missingTableGivesDatabaseError()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Inesistente.DB"_s);
    try {
        table.open();
        QFAIL("a missing table was opened");
    } catch (const Error &error) {
        // The message names the table as the database knows it, in lower case and without the .DB
        // the handle was given.
        QVERIFY2(error.text().contains(u"inesistente"), qPrintable(error.text()));
    }
    QVERIFY(!table.isOpen());

    // A suite table that is gone from the database.
    Database::execute(u"DROP TABLE quilmar"_s);
    Table dropped(u"Quilmar.DB"_s);
    try {
        dropped.open();
        QFAIL("a dropped table was opened");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(u"quilmar"), qPrintable(error.text()));
    }
}

void tst_Table::missingColumnGivesDatabaseError()
{
    VELMORA_USE_TEST_DATABASE(db);
    // The column goes before the handle is opened. The lack must be found by open() itself, not
    // later when the field is first read or written.
    Database::execute(u"ALTER TABLE quilmar DROP COLUMN zona"_s);
    Table table(u"Quilmar.DB"_s);
    try {
        table.open();
        QFAIL("a table without one of its columns was opened");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(u"zona"), qPrintable(error.text()));
    }
    QVERIFY(!table.isOpen());
}

void tst_Table::unknownFieldIsAnError()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(1);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    try {
        table.fieldText(u"Nessuno"_s);
        QFAIL("an unknown field was read");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(u"Nessuno"), qPrintable(error.text()));
    }
    // In Edit state setFieldText() is allowed, so the error below can come from the unknown name
    // alone.
    table.edit();
    QVERIFY_THROWS_EXCEPTION(Error, table.setFieldText(u"Nessuno"_s, u"X"_s));
    QVERIFY_THROWS_EXCEPTION(Error, table.locate(u"Nessuno"_s, u"X"_s));
    // locate() checks the field name before it settles the row in progress; otherwise the
    // untouched edit would have been ended and the table would be in Browse.
    QCOMPARE(table.state(), Table::State::Edit);
}

// Work on a closed handle is an error, but close() and cancel() are accepted, so clean-up code can
// call them without knowing whether open() succeeded.
void tst_Table::closedTableRefusesWork()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    QVERIFY_THROWS_EXCEPTION(Error, table.next());
    QVERIFY_THROWS_EXCEPTION(Error, table.append());
    QVERIFY_THROWS_EXCEPTION(Error, table.edit());
    QVERIFY_THROWS_EXCEPTION(Error, table.remove());
    QVERIFY_THROWS_EXCEPTION(Error, table.post());
    QVERIFY_THROWS_EXCEPTION(Error, table.fieldText(u"Causale"_s));
    QVERIFY_THROWS_EXCEPTION(Error, table.locate(u"Causale"_s, u"X"_s));
    VELMORA_VERIFY_NO_ERROR(table.close());
    VELMORA_VERIFY_NO_ERROR(table.cancel());
}

void tst_Table::emptyTableNeedsClosedHandles()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(3);
    Table loader(u"Quilmar.DB"_s);
    // Another spelling of the same table: open handles are matched by the table they stand for,
    // not by the text they were made with. Any handle open in this program blocks emptying, the
    // caller's own included.
    Table other(u"QUILMAR.DB"_s);
    VELMORA_VERIFY_NO_ERROR(loader.open());
    QVERIFY_THROWS_EXCEPTION(Error, loader.emptyTable());
    loader.close();
    VELMORA_VERIFY_NO_ERROR(other.open());
    QVERIFY_THROWS_EXCEPTION(Error, loader.emptyTable());
    other.close();
    VELMORA_VERIFY_NO_ERROR(loader.emptyTable());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"0"_s});
    VELMORA_VERIFY_NO_ERROR(loader.open());
    QVERIFY(loader.isEmpty());
}

void tst_Table::readOnlyHandleRefusesChanges()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    // Set before open(). The handle then refuses edit, append and remove, stays in Browse, and can
    // still move.
    table.setReadOnly(true);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(!table.canModify());
    QVERIFY_THROWS_EXCEPTION(Error, table.edit());
    QVERIFY_THROWS_EXCEPTION(Error, table.append());
    QVERIFY_THROWS_EXCEPTION(Error, table.remove());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.moveBy(1), 1);
}

void tst_Table::reopenSeesOtherHandlesChanges()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table writer(u"Quilmar.DB"_s);
    Table reader(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(writer.open());
    VELMORA_VERIFY_NO_ERROR(reader.open());
    writer.append();
    fillLedgerRow(writer, u"K001"_s, u"NUOVA"_s);
    VELMORA_VERIFY_NO_ERROR(writer.post());
    // Handles of one program hold separate copies of the rows, so the reader still has two right
    // after the writer's post. Once reopened it has three and starts on K001, which sorts first.
    QCOMPARE(reader.recordCount(), 2);
    reader.close();
    VELMORA_VERIFY_NO_ERROR(reader.open());
    QCOMPARE(reader.recordCount(), 3);
    QCOMPARE(reader.fieldText(u"Causale"_s), u"K001"_s);
}

void tst_Table::postOfRowDeletedElsewhereFails()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // Deleted behind the handle's back, after it has read the row. The handle still shows it and
    // lets it be edited; the loss comes to light when the post finds no row to update.
    Database::execute(u"DELETE FROM quilmar WHERE causale = ?"_s, {ledgerKey(0)});
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"PERSA"_s);
    QString reported;
    table.setOnPostError([&](Table &, const Error &error) {
        reported = error.text();
        // Fail lets the error go on to the caller with the row still in Edit, so the typed text is
        // not lost with the stored row.
        return Table::PostErrorAction::Fail;
    });
    QVERIFY_THROWS_EXCEPTION(Error, table.post());
    QVERIFY2(reported.contains(u"non esiste più"), qPrintable(reported));
    QCOMPARE(table.state(), Table::State::Edit);
}

// This table has no key, so its rows cannot be told apart by their values. The handle must keep
// them in arrival order and still update or delete exactly the one it stands on.
void tst_Table::agencyHeaderWithoutKey()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table agency(u"IntestazioneAgenzia.DB"_s);
    VELMORA_VERIFY_NO_ERROR(agency.open());
    QVERIFY(agency.isEmpty());
    QCOMPARE(agency.fieldText(u"DescrizioneAG"_s), QString()); // an empty table reads empty
    QCOMPARE(agency.fieldInteger(u"CassaOperativa"_s), 0);
    for (const QString &name : {u"PRIMA"_s, u"SECONDA"_s}) {
        agency.append();
        agency.setFieldText(u"DescrizioneAG"_s, name);
        VELMORA_VERIFY_NO_ERROR(agency.post());
    }
    // Rows without a key keep their arrival order and are updated one by one.
    QCOMPARE(tableColumn(agency, u"DescrizioneAG"_s), QStringList({u"PRIMA"_s, u"SECONDA"_s}));
    agency.first();
    agency.edit();
    // Makes the two rows alike on purpose. The remove() that follows must take away one of them:
    // deleting by content would take both, and the count after reopening would be 0 instead of 1.
    agency.setFieldText(u"DescrizioneAG"_s, u"SECONDA"_s);
    VELMORA_VERIFY_NO_ERROR(agency.post());
    agency.last();
    VELMORA_VERIFY_NO_ERROR(agency.remove());
    agency.close();
    VELMORA_VERIFY_NO_ERROR(agency.open());
    QCOMPARE(agency.recordCount(), 1);
    QCOMPARE(agency.fieldText(u"DescrizioneAG"_s), u"SECONDA"_s);
}

// The tests need no windows, so the program runs on QCoreApplication and works without a display.
// The moc output is included after it because the Q_OBJECT class is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(tst_Table)
#include "tst_table.moc"

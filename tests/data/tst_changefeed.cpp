// SPDX-License-Identifier: GPL-3.0-or-later
// The change feed as browsing handles live it, on every configured database: several changes in
// a row by another program and by a writer outside the suite (sqlite3, psql) reach the rows, with
// the same row current; a change of a key is a removal and an insertion; two transactions that
// commit out of their numbers' order are both seen; a handle behind the pruned part of the feed
// reads its table whole and misses nothing; whole-table replacements (a load, an undo) reach a
// desk that keeps the table's rows in a lookup; a new row being inserted stays while the others
// follow; every write leaves its entries, a whole-table replacement one.

#include "archiveloader.h"
#include "changefeed.h"
#include "changewatch.h"
#include "database.h"
#include "databasefixture.h"
#include "keylookup.h"
#include "loadlog.h"
#include "table.h"
#include "tablefixtures.h"
#include "tablepeer.h"

#include <QProcess>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::data::ChangeFeed;
using velmora::data::ChangeWatch;
using velmora::data::Database;
using velmora::data::KeyLookup;
using velmora::data::Table;
using namespace velmora::test;

namespace {

const QString ledger = u"Quilmar.DB"_s;

#define START_PEER(peer)                                                                           \
    TablePeer peer;                                                                                \
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()))

#define OUTSIDE(db, sql)                                                                           \
    do {                                                                                           \
        QString outsideError_;                                                                     \
        QVERIFY2((db).execOutside(sql, &outsideError_), qPrintable(outsideError_));                \
    } while (false)

// The feed's entries as "table key kind", in order.
QStringList feedEntries()
{
    QStringList entries;
    QSqlQuery query = Database::execute(
        u"SELECT tabella, coalesce(chiave1, '') || coalesce('/' || chiave2, ''), tipo FROM "
        u"modifichetabelle ORDER BY numero"_s);
    while (query.next())
        entries.append(query.value(0).toString() + u' ' + query.value(1).toString() + u' ' +
                       query.value(2).toString());
    return entries;
}

} // namespace

class tst_ChangeFeed : public QObject
{
    Q_OBJECT

private slots:
    void everyWriteLeavesItsEntries_data() { addDatabaseRows(); }
    void everyWriteLeavesItsEntries();
    void outsideWriterFollowedChangeAfterChange_data() { addDatabaseRows(); }
    void outsideWriterFollowedChangeAfterChange();
    void anotherProgramFollowedChangeAfterChange_data() { addDatabaseRows(); }
    void anotherProgramFollowedChangeAfterChange();
    void commitsOutOfNumberOrderBothSeen_data() { addDatabaseRows(); }
    void commitsOutOfNumberOrderBothSeen();
    void handleBehindThePrunedFeedMissesNothing_data() { addDatabaseRows(); }
    void handleBehindThePrunedFeedMissesNothing();
    void loadAndUndoReachTheDesk_data() { addDatabaseRows(); }
    void loadAndUndoReachTheDesk();
    void newRowStaysWhileOthersFollow_data() { addDatabaseRows(); }
    void newRowStaysWhileOthersFollow();
    void wholeTableReplacementsLeaveOneEntry_data() { addDatabaseRows(); }
    void wholeTableReplacementsLeaveOneEntry();
    void rowArrivingInEmptyTableBecomesCurrent_data() { addDatabaseRows(); }
    void rowArrivingInEmptyTableBecomesCurrent();
    void longTransactionDoesNotMakeEveryReadWhole();
};

// Any writer's: an insert, a change, a change of the key (out and in), a delete; a whole table
// emptied in one transaction leaves one entry, and its rows none.
void tst_ChangeFeed::everyWriteLeavesItsEntries()
{
    VELMORA_USE_TEST_DATABASE(db);
    OUTSIDE(db, u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "
                u"('01', '000100', 'CASSA', 'P')"_s);
    OUTSIDE(db, u"UPDATE pianoconti SET descrizione = 'CASSA CENTRALE'"_s);
    OUTSIDE(db, u"UPDATE pianoconti SET conto = '000101'"_s);
    OUTSIDE(db, u"DELETE FROM pianoconti"_s);
    QCOMPARE(feedEntries(), QStringList({u"pianoconti 01/000100 I"_s, u"pianoconti 01/000100 U"_s,
                                         u"pianoconti 01/000100 D"_s, u"pianoconti 01/000101 I"_s,
                                         u"pianoconti 01/000101 D"_s}));

    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Database::execute(u"DELETE FROM modifichetabelle"_s);
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.emptyTable());
    QCOMPARE(feedEntries(), QStringList(u"quilmar  T"_s));
    // And the triggers are back for the next writer.
    insertLedgerReasons({{u"C3"_s, u"TRE"_s}});
    QCOMPARE(feedEntries(), QStringList({u"quilmar  T"_s, u"quilmar C3 I"_s}));
}

void tst_ChangeFeed::outsideWriterFollowedChangeAfterChange()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"C3"_s, u"TRE"_s}, {u"E5"_s, u"CINQUE"_s}});
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(table.findKey({u"C3"_s}));

    for (int round = 1; round <= 3; ++round) {
        OUTSIDE(db, u"UPDATE quilmar SET descrizione = 'TRE %1' WHERE causale = 'C3'"_s.arg(round));
        QTRY_COMPARE(table.fieldText(u"Descrizione"_s), u"TRE %1"_s.arg(round));
        QCOMPARE(table.fieldText(u"Causale"_s), u"C3"_s);
    }
    OUTSIDE(db, u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES "
                u"('B2', 'DUE', '0000', 0)"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s),
                 QStringList({u"A1"_s, u"B2"_s, u"C3"_s, u"E5"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"C3"_s);
    QCOMPARE(table.recNo(), 3);
    OUTSIDE(db, u"UPDATE quilmar SET causale = 'F6' WHERE causale = 'A1'"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s),
                 QStringList({u"B2"_s, u"C3"_s, u"E5"_s, u"F6"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"C3"_s);
    QCOMPARE(tableColumn(table, u"Descrizione"_s).last(), u"UNO"_s);
    OUTSIDE(db, u"DELETE FROM quilmar WHERE causale = 'B2'"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"C3"_s, u"E5"_s, u"F6"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"C3"_s);
    // The current row's key changed elsewhere: the old key left, so its place goes to the next
    // row, as for a row deleted; the new key came at its own place.
    OUTSIDE(db, u"UPDATE quilmar SET causale = 'G7' WHERE causale = 'C3'"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"E5"_s, u"F6"_s, u"G7"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"E5"_s);
    QCOMPARE(tableColumn(table, u"Descrizione"_s).last(), u"TRE 3"_s);
    OUTSIDE(db, u"DELETE FROM quilmar WHERE causale = 'E5'"_s);
    QTRY_COMPARE(table.recordCount(), 2);
    QCOMPARE(table.fieldText(u"Causale"_s), u"F6"_s);
    OUTSIDE(db, u"DELETE FROM quilmar WHERE causale IN ('F6', 'G7')"_s);
    QTRY_COMPARE(table.recordCount(), 0);
    QVERIFY(table.bof() && table.eof());
}

void tst_ChangeFeed::anotherProgramFollowedChangeAfterChange()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts(
        {{u"01"_s, u"000100"_s, u"CASSA"_s, u"P"_s}, {u"01"_s, u"000300"_s, u"BANCA"_s, u"P"_s}});
    Table table(u"PianoConti.db"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(table.findKey({u"01"_s, u"000300"_s}));
    START_PEER(peer);
    QCOMPARE(peer.send(u"open PianoConti.db"_s), u"ok"_s);
    QCOMPARE(peer.send(u"find PianoConti.db 01 000300"_s), u"ok found"_s);
    for (int round = 1; round <= 3; ++round) {
        QCOMPARE(peer.send(u"set PianoConti.db Descrizione BANCA %1"_s.arg(round)), u"ok"_s);
        QCOMPARE(peer.send(u"post PianoConti.db"_s), u"ok"_s);
        QTRY_COMPARE(table.fieldText(u"Descrizione"_s), u"BANCA %1"_s.arg(round));
    }
    QCOMPARE(peer.send(u"insert PianoConti.db Mastro=01 Conto=000200 Descrizione=POSTA Tipo=P"_s),
             u"ok"_s);
    QTRY_COMPARE(tableColumn(table, u"Conto"_s),
                 QStringList({u"000100"_s, u"000200"_s, u"000300"_s}));
    QCOMPARE(table.fieldText(u"Conto"_s), u"000300"_s);
    QCOMPARE(peer.send(u"find PianoConti.db 01 000100"_s), u"ok found"_s);
    QCOMPARE(peer.send(u"set PianoConti.db Conto 000400"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post PianoConti.db"_s), u"ok"_s);
    QTRY_COMPARE(tableColumn(table, u"Conto"_s),
                 QStringList({u"000200"_s, u"000300"_s, u"000400"_s}));
    QCOMPARE(peer.send(u"delete PianoConti.db"_s), u"ok"_s);
    QTRY_COMPARE(tableColumn(table, u"Conto"_s), QStringList({u"000200"_s, u"000300"_s}));
    QCOMPARE(table.fieldText(u"Conto"_s), u"000300"_s);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"BANCA 3"_s);
}

// PostgreSQL numbers an entry when it is written, not when it commits: the transaction that wrote
// first commits last. Both reach the handle.
void tst_ChangeFeed::commitsOutOfNumberOrderBothSeen()
{
    VELMORA_USE_TEST_DATABASE(db);
    if (!db.isPostgreSql())
        QSKIP("SQLite commits one writer at a time, in the order of its numbers");
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    START_PEER(first);
    START_PEER(second);
    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(first.send(u"begin"_s), u"ok"_s);
        QCOMPARE(first.send(u"insert "_s + ledger + u" Causale=P%1 Descrizione=PRIMA"_s.arg(round)),
                 u"ok"_s);
        QCOMPARE(second.send(u"begin"_s), u"ok"_s);
        QCOMPARE(
            second.send(u"insert "_s + ledger + u" Causale=S%1 Descrizione=SECONDA"_s.arg(round)),
            u"ok"_s);
        QCOMPARE(second.send(u"commit"_s), u"ok"_s);
        QTRY_VERIFY(tableColumn(table, u"Causale"_s).contains(u"S%1"_s.arg(round)));
        QVERIFY(!tableColumn(table, u"Causale"_s).contains(u"P%1"_s.arg(round)));
        QCOMPARE(first.send(u"commit"_s), u"ok"_s);
        QTRY_VERIFY(tableColumn(table, u"Causale"_s).contains(u"P%1"_s.arg(round)));
        QCOMPARE(first.send(u"close "_s + ledger), u"ok"_s);
        QCOMPARE(second.send(u"close "_s + ledger), u"ok"_s);
    }
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"A1"_s, u"B2"_s, u"P1"_s, u"P2"_s, u"S1"_s, u"S2"_s}));
}

// The entries a handle had not read yet are pruned: it reads its table whole, and what the pruned
// entries said is all there.
void tst_ChangeFeed::handleBehindThePrunedFeedMissesNothing()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(table.findKey({u"B2"_s}));
    // No event of ours runs until the peer is done: the changes wait in the feed.
    START_PEER(peer);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=C3 Descrizione=TRE"_s), u"ok"_s);
    QVERIFY2(peer.send(u"find "_s + ledger + u" A1"_s) == u"ok found" &&
                 peer.send(u"delete "_s + ledger) == u"ok",
             qPrintable(peer.lastAnswer()));
    // The entries grow old, and another reader prunes them.
    OUTSIDE(db, db.isPostgreSql()
                    ? u"UPDATE modifichetabelle SET momento = now() - interval '1 hour'"_s
                    : u"UPDATE modifichetabelle SET momento = momento - 3600"_s);
    ChangeFeed other;
    VELMORA_VERIFY_NO_ERROR(other.start());
    VELMORA_VERIFY_NO_ERROR(other.prune());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM modifichetabelle"_s), QStringList(u"0"_s));

    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"B2"_s, u"C3"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"B2"_s);
    // And it goes on from there.
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=D4 Descrizione=QUATTRO"_s), u"ok"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"B2"_s, u"C3"_s, u"D4"_s}));
}

// A desk that keeps the chart's descriptions (a cached lookup) while another program replaces the
// whole chart, then undoes it: each time, the lookups answer what is stored now.
void tst_ChangeFeed::loadAndUndoReachTheDesk()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"01"_s, u"000100"_s, u"CASSA"_s, u"P"_s}});
    // A logged load of this program's, so that the other one has something to undo.
    {
        Table tbCAU(u"CausaliCoge.DB"_s);
        Table tbPCN(u"PianoConti.db"_s);
        velmora::ostrevo::CallbackLoadObserver observer;
        velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
        velmora::ostrevo::LoadLog log({1, u"cassiere"_s, u"a:"_s, {}}, 10);
        loader.setLog(&log);
        const QStringList lines{u"CASSA NUOVA"_s.leftJustified(40) + u"##01000100P"_s,
                                u"BANCA"_s.leftJustified(40) + u"##01000200P"_s};
        VELMORA_VERIFY_NO_ERROR(loader.load(std::nullopt, lines));
    }
    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    lookup.setCached(true);
    VELMORA_VERIFY_NO_ERROR(lookup.holdRows());
    QVERIFY(lookup.findKey({u"01"_s, u"000200"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s).trimmed(), u"BANCA"_s);

    // Another program undoes it: the chart as it was.
    QProcess undo;
    undo.start(QStringLiteral(VELMORA_DB_FILE), {u"ripristina"_s});
    QVERIFY(undo.waitForFinished(60000));
    QVERIFY2(undo.exitCode() == 0, undo.readAllStandardError().constData());
    QTRY_VERIFY(!lookup.findKey({u"01"_s, u"000200"_s}));
    QVERIFY(lookup.findKey({u"01"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"CASSA"_s);

    // And replaces it whole again, in one transaction.
    START_PEER(peer);
    QCOMPARE(peer.send(u"begin"_s), u"ok"_s);
    QCOMPARE(peer.send(u"empty PianoConti.db"_s), u"ok"_s);
    QCOMPARE(
        peer.send(u"insert PianoConti.db Mastro=02 Conto=000100 Descrizione=FORNITORI Tipo=P"_s),
        u"ok"_s);
    QCOMPARE(peer.send(u"close PianoConti.db"_s), u"ok"_s);
    QCOMPARE(peer.send(u"commit"_s), u"ok"_s);
    QTRY_VERIFY(lookup.findKey({u"02"_s, u"000100"_s}));
    QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"FORNITORI"_s);
    QVERIFY(!lookup.findKey({u"01"_s, u"000100"_s}));
}

// A new row typed but not posted stays as typed, in its place, while the other rows follow.
void tst_ChangeFeed::newRowStaysWhileOthersFollow()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"B2"_s, u"DUE"_s}, {u"D4"_s, u"QUATTRO"_s}});
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(table.findKey({u"D4"_s}));
    table.insert(); // before D4
    table.setFieldText(u"Causale"_s, u"N1"_s);
    table.setFieldText(u"Descrizione"_s, u"NUOVA"_s);
    QCOMPARE(table.currentDisplayRow(), 1);

    START_PEER(peer);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=A1 Descrizione=UNO"_s), u"ok"_s);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=E5 Descrizione=CINQUE"_s), u"ok"_s);
    QTRY_COMPARE(table.recordCount(), 4);
    QCOMPARE(table.state(), Table::State::Insert);
    // Display rows: A1, B2, the new row (still before D4), D4, E5.
    QCOMPARE(table.currentDisplayRow(), 2);
    QVERIFY(table.isNewDisplayRow(2));
    QCOMPARE(tableColumn(table, u"Causale"_s),
             QStringList({u"A1"_s, u"B2"_s, u"N1"_s, u"D4"_s, u"E5"_s}));
    QCOMPARE(peer.send(u"find "_s + ledger + u" B2"_s), u"ok found"_s);
    QCOMPARE(peer.send(u"delete "_s + ledger), u"ok"_s);
    QTRY_COMPARE(tableColumn(table, u"Causale"_s),
                 QStringList({u"A1"_s, u"N1"_s, u"D4"_s, u"E5"_s}));
    QCOMPARE(table.currentDisplayRow(), 1);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"NUOVA"_s);

    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"D4"_s, u"E5"_s, u"N1"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"N1"_s);
}

// A logged load and its undo replace whole tables: one entry each, none per row, and the triggers
// are back for the next writer.
void tst_ChangeFeed::wholeTableReplacementsLeaveOneEntry()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"01"_s, u"000100"_s, u"CASSA"_s, u"P"_s}});
    Database::execute(u"DELETE FROM modifichetabelle"_s);
    {
        Table tbCAU(u"CausaliCoge.DB"_s);
        Table tbPCN(u"PianoConti.db"_s);
        velmora::ostrevo::CallbackLoadObserver observer;
        velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
        velmora::ostrevo::LoadLog log({1, u"cassiere"_s, u"a:"_s, {}}, 10);
        loader.setLog(&log);
        QStringList lines;
        for (int i = 1; i <= 50; ++i)
            lines.append(u"CONTO %1"_s.arg(i).leftJustified(40) +
                         u"##01%1P"_s.arg(i, 6, 10, QChar(u'0')));
        VELMORA_VERIFY_NO_ERROR(loader.load(std::nullopt, lines));
    }
    QCOMPARE(feedEntries(), QStringList(u"pianoconti  T"_s));
    VELMORA_VERIFY_NO_ERROR(velmora::ostrevo::undoLastLoad({1, u"cassiere"_s, QString(), {}}));
    QCOMPARE(feedEntries(), QStringList({u"pianoconti  T"_s, u"pianoconti  T"_s}));
    QCOMPARE(storedTexts(u"SELECT count(*) FROM pianoconti"_s), QStringList(u"1"_s));
    // The row triggers are on the table again, whoever writes next.
    OUTSIDE(db, u"UPDATE pianoconti SET descrizione = 'CASSA CENTRALE'"_s);
    QCOMPARE(feedEntries().last(), u"pianoconti 01/000100 U"_s);
    if (!db.isPostgreSql()) {
        QCOMPARE(storedTexts(u"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                             u"tbl_name = 'pianoconti'"_s),
                 QStringList(u"3"_s));
    }
}

// The first row of an empty table, written elsewhere: it becomes the current row, and the
// handle's after-scroll handler hears of it.
void tst_ChangeFeed::rowArrivingInEmptyTableBecomesCurrent()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(ledger);
    QStringList scrolledTo;
    table.setOnAfterScroll([&](Table &scrolled) {
        scrolledTo.append(scrolled.isEmpty() ? u"<empty>"_s : scrolled.fieldText(u"Causale"_s));
    });
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(scrolledTo, QStringList(u"<empty>"_s));
    OUTSIDE(db, u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES "
                u"('A1', 'UNO', '0000', 0)"_s);
    QTRY_COMPARE(table.recordCount(), 1);
    QCOMPARE(table.fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(table.recNo(), 1);
    QVERIFY(table.bof() && !table.eof());
    QCOMPARE(scrolledTo, QStringList({u"<empty>"_s, u"A1"_s}));
}

// A transaction left open elsewhere for longer than the feed keeps its entries: once the prune
// passes it, a reader reads its tables whole once, and then goes on row by row.
void tst_ChangeFeed::longTransactionDoesNotMakeEveryReadWhole()
{
    TestDatabase db(u"PostgreSQL"_s);
    if (!db.isConfigured())
        QSKIP(qPrintable(db.skipReason()));
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}});
    Table table(ledger);
    QList<Table::RowsChange> news;
    connect(&table, &Table::rowsChanged, this, [&](Table::RowsChange change) {
        if (change == Table::RowsChange::Refreshed || change == Table::RowsChange::Arrived)
            news.append(change);
    });
    VELMORA_VERIFY_NO_ERROR(table.open());
    START_PEER(idle);
    QCOMPARE(idle.send(u"begin"_s), u"ok"_s);
    QCOMPARE(idle.send(u"insert Quilmar.DB Causale=Z9 Descrizione=APERTA"_s), u"ok"_s);
    START_PEER(writer);
    QCOMPARE(writer.send(u"insert Quilmar.DB Causale=B1 Descrizione=DUE"_s), u"ok"_s);
    OUTSIDE(db, u"UPDATE modifichetabelle SET momento = now() - interval '1 hour'"_s);
    ChangeFeed other;
    VELMORA_VERIFY_NO_ERROR(other.start());
    VELMORA_VERIFY_NO_ERROR(other.prune());
    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"B1"_s}));
    QCOMPARE(news, QList<Table::RowsChange>{Table::RowsChange::Refreshed});

    for (int round = 1; round <= 3; ++round) {
        QCOMPARE(writer.send(u"insert Quilmar.DB Causale=C%1 Descrizione=ALTRA"_s.arg(round)),
                 u"ok"_s);
        QTRY_COMPARE(table.recordCount(), 2 + round);
    }
    // Row by row, with the old transaction still open.
    QCOMPARE(news.count(Table::RowsChange::Refreshed), 1);
    QCOMPARE(news.count(Table::RowsChange::Arrived), 3);
    QCOMPARE(idle.send(u"commit"_s), u"ok"_s);
    QTRY_COMPARE(table.recordCount(), 6);
    QCOMPARE(tableColumn(table, u"Causale"_s).last(), u"Z9"_s);
}

QTEST_GUILESS_MAIN(tst_ChangeFeed)
#include "tst_changefeed.moc"

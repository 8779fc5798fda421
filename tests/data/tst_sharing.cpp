// SPDX-License-Identifier: GPL-3.0-or-later
// Two programs on one database: a table held open cannot be emptied by another program, a crash
// releases it, a row changed elsewhere is never overwritten, and browsing handles follow the
// other program's changes. The other program is a real process (tablepeer.cpp), on every
// configured database.

#include "changewatch.h"
#include "database.h"
#include "databasefixture.h"
#include "table.h"
#include "tablefixtures.h"
#include "tablepeer.h"
#include "temporarysuite.h"

#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::ChangeWatch;
using velmora::data::Database;
using velmora::data::RecordChangedElsewhere;
using velmora::data::Table;
using namespace velmora::test;

namespace {

// Serves both as the Table name and in the peer's commands, and the refusal messages must contain
// it in this spelling. SQL in these tests uses the physical name, quilmar.
const QString ledger = u"Quilmar.DB"_s;
// Compared as a whole, also behind the peer's "error " prefix, so a change of wording in the
// message has to be repeated here.
const QString changedElsewhere =
    u"Il record è stato modificato da un altro utente: i dati sono stati riletti."_s;

// Reads with SQL and not through a handle, so it gives what is stored and not what some handle
// still shows. Without a matching row the result is an empty text.
QString descriptionOf(const QString &code)
{
    return storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {code}).value(0);
}

// The other program opens the ledger, changes the description of `code` and posts it.
bool postDescriptionElsewhere(TablePeer &peer, const QString &code, const QString &description)
{
    return peer.send(u"open "_s + ledger) == u"ok" &&
           peer.send(u"find "_s + ledger + u' ' + code) == u"ok found" &&
           peer.send(u"set "_s + ledger + u" Descrizione "_s + description) == u"ok" &&
           peer.send(u"post "_s + ledger) == u"ok";
}

} // namespace

// A macro and not a function, because QVERIFY2 has to return from the test itself when the peer
// does not start, and the peer has to live until the test ends.
#define START_PEER(peer)                                                                           \
    TablePeer peer;                                                                                \
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()))

class tst_Sharing : public QObject
{
    Q_OBJECT

private slots:
    void emptyingRefusedWhileAnotherProgramHoldsTable_data() { addDatabaseRows(); }
    void emptyingRefusedWhileAnotherProgramHoldsTable();
    void killedProgramLeavesNoTableBlocked_data() { addDatabaseRows(); }
    void killedProgramLeavesNoTableBlocked();
    void openingWaitsForAnotherProgramsEmptying_data() { addDatabaseRows(); }
    void openingWaitsForAnotherProgramsEmptying();
    void ownHandleReopenedInsideEmptyingTransaction_data() { addDatabaseRows(); }
    void ownHandleReopenedInsideEmptyingTransaction();
    void postOverAnotherProgramsChangeRefused_data() { addDatabaseRows(); }
    void postOverAnotherProgramsChangeRefused();
    void postOfWhatIsStoredAlreadyIsDone_data() { addDatabaseRows(); }
    void postOfWhatIsStoredAlreadyIsDone();
    void deleteOfRowChangedElsewhereRefused_data() { addDatabaseRows(); }
    void deleteOfRowChangedElsewhereRefused();
    void deleteOfRowDeletedElsewhereJustGoes_data() { addDatabaseRows(); }
    void deleteOfRowDeletedElsewhereJustGoes();
    void postOfUntouchedFieldsStillWritten_data() { addDatabaseRows(); }
    void postOfUntouchedFieldsStillWritten();
    void browsingHandleFollowsAnotherProgram_data() { addDatabaseRows(); }
    void browsingHandleFollowsAnotherProgram();
    void editedHandleWaitsUntilBrowse_data() { addDatabaseRows(); }
    void editedHandleWaitsUntilBrowse();
    void ownWritesAreNoNews_data() { addDatabaseRows(); }
    void ownWritesAreNoNews();
    void rootsLockFileServesTheDatabaseOwner();
    void readOnlySidecarNamedInMessage();
    void unopenableDatabaseSaysWhy_data();
    void unopenableDatabaseSaysWhy();
};

void tst_Sharing::emptyingRefusedWhileAnotherProgramHoldsTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    START_PEER(peer);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);

    Table table(ledger);
    const QString refusal = errorOf([&] { table.emptyTable(); });
    QVERIFY2(refusal.contains(ledger) && refusal.contains(u"aperta in un altro programma"_s),
             qPrintable(refusal));
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar ORDER BY causale"_s),
             QStringList({u"A1"_s, u"B2"_s}));
    // The refused emptying must not leave a transaction open, or later writes of this program
    // would end up inside it.
    QVERIFY(!Database::isInTransaction());

    // Another table of the same program is free.
    Table accounts(u"PianoConti.db"_s);
    QCOMPARE(errorOf([&] { accounts.emptyTable(); }), QString());

    QCOMPARE(peer.send(u"close "_s + ledger), u"ok"_s);
    QCOMPARE(errorOf([&] { table.emptyTable(); }), QString());
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList(u"0"_s));
}

void tst_Sharing::killedProgramLeavesNoTableBlocked()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}});
    START_PEER(peer);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);
    Table table(ledger);
    // The refusal is checked first, so that the success after the kill can only come from the
    // peer's end.
    QVERIFY(!errorOf([&] { table.emptyTable(); }).isEmpty());

    // The peer gets no chance to close its table; the end of its database session has to free it.
    // That may take a moment, so the emptying is tried again for up to 10000 ms.
    peer.kill();
    // PostgreSQL ends the session as soon as it sees the socket closed.
    QTRY_COMPARE_WITH_TIMEOUT(errorOf([&] { table.emptyTable(); }), QString(), 10000);
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList(u"0"_s));
}

void tst_Sharing::openingWaitsForAnotherProgramsEmptying()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}});
    START_PEER(peer);
    QCOMPARE(peer.send(u"begin"_s), u"ok"_s);
    QCOMPARE(peer.send(u"empty "_s + ledger), u"ok"_s);

    // While the other program's emptying transaction runs, the table cannot be opened.
    Table table(ledger);
    // While the peer's transaction runs, open() ends in an error and shows neither the old A1 nor
    // an empty table. The caller has to try again, as this test does after the commit.
    const QString refusal = errorOf([&] { table.open(); });
    QVERIFY2(refusal.contains(ledger) && refusal.contains(u"in corso di caricamento"_s),
             qPrintable(refusal));
    QVERIFY(!table.isOpen());

    // Written in the same transaction as the emptying, so both become visible together: after the
    // commit the table holds N1 alone.
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=N1 Descrizione=NUOVA"_s), u"ok"_s);
    QCOMPARE(peer.send(u"commit"_s), u"ok"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList(u"N1"_s));
}

void tst_Sharing::ownHandleReopenedInsideEmptyingTransaction()
{
    // The loader's stage: empty, open its own handle, write, commit. After the commit the
    // handle still holds the table against other programs.
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}});
    Table table(ledger);
    {
        velmora::data::Transaction transaction;
        // This order is required: emptyTable() refuses while a handle of the same program is open
        // on the table, so the handle is opened after it.
        VELMORA_VERIFY_NO_ERROR(table.emptyTable());
        VELMORA_VERIFY_NO_ERROR(table.open());
        VELMORA_VERIFY_NO_ERROR(transaction.commit());
    }
    START_PEER(peer);
    QVERIFY2(peer.send(u"empty "_s + ledger).contains(u"aperta in un altro programma"_s),
             qPrintable(peer.lastAnswer()));
    table.close();
    QCOMPARE(peer.send(u"empty "_s + ledger), u"ok"_s);
}

void tst_Sharing::postOverAnotherProgramsChangeRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    table.open();
    QVERIFY(table.findKey({u"B2"_s}));

    START_PEER(peer);
    QVERIFY2(postDescriptionElsewhere(peer, u"B2"_s, u"DELL'ALTRO"_s),
             qPrintable(peer.lastAnswer()));

    table.edit();
    table.setFieldText(u"Descrizione"_s, u"MIA"_s);
    try {
        table.post();
        QFAIL("the post went over the other program's change");
    } catch (const RecordChangedElsewhere &error) {
        QCOMPARE(error.text(), changedElsewhere);
    }
    QCOMPARE(descriptionOf(u"B2"_s), u"DELL'ALTRO"_s);
    // The handle shows what is stored, on the same row, ready for a new edit.
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.fieldText(u"Causale"_s), u"B2"_s);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"DELL'ALTRO"_s);
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"B2"_s}));

    table.edit();
    table.setFieldText(u"Descrizione"_s, u"MIA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(descriptionOf(u"B2"_s), u"MIA"_s);

    // The other program, in turn, may not overwrite this one's change.
    QCOMPARE(peer.send(u"set "_s + ledger + u" Zona 9999"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post "_s + ledger), u"error "_s + changedElsewhere);
    QCOMPARE(peer.send(u"value "_s + ledger + u" Descrizione"_s), u"ok MIA"_s);
    QCOMPARE(storedTexts(u"SELECT zona FROM quilmar WHERE causale = 'B2'"_s),
             QStringList(u"0000"_s));
}

// The row holds just what the post writes (another program wrote the same, or this post already
// reached the database before its answer was lost): nothing is overwritten, so the post is done.
void tst_Sharing::postOfWhatIsStoredAlreadyIsDone()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    table.open();
    QVERIFY(table.findKey({u"B2"_s}));
    START_PEER(peer);
    QVERIFY2(postDescriptionElsewhere(peer, u"B2"_s, u"STESSA"_s), qPrintable(peer.lastAnswer()));

    table.edit();
    table.setFieldText(u"Descrizione"_s, u"STESSA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"STESSA"_s);
    QCOMPARE(descriptionOf(u"B2"_s), u"STESSA"_s);

    // The next change goes over the row as it is now, not as first read.
    table.edit();
    table.setFieldText(u"Zona"_s, u"0001"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(storedTexts(u"SELECT zona FROM quilmar WHERE causale = 'B2'"_s),
             QStringList(u"0001"_s));
}

void tst_Sharing::deleteOfRowChangedElsewhereRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    table.open();
    QVERIFY(table.findKey({u"A1"_s}));

    START_PEER(peer);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);
    // No find is needed: after opening, the peer stands on the first row in key order, A1.
    QCOMPARE(peer.send(u"set "_s + ledger + u" Descrizione CAMBIATA"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post "_s + ledger), u"ok"_s);

    QCOMPARE(errorOf([&] { table.remove(); }), changedElsewhere);
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar ORDER BY causale"_s),
             QStringList({u"A1"_s, u"B2"_s}));
    // As with a refused post, the handle has reread the row and now shows the peer's text, and no
    // row has gone from its list.
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"CAMBIATA"_s);
    QCOMPARE(table.recordCount(), 2);
}

void tst_Sharing::deleteOfRowDeletedElsewhereJustGoes()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"A1"_s, u"UNO"_s}, {u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    table.open();
    START_PEER(peer);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);
    QCOMPARE(peer.send(u"delete "_s + ledger), u"ok"_s);

    // The peer has already deleted A1, so the wish is fulfilled and no change of anybody's is
    // lost. Hence no error, where a row that was merely changed gives one.
    QCOMPARE(errorOf([&] { table.remove(); }), QString());
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList(u"B2"_s));
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar"_s), QStringList(u"B2"_s));
}

void tst_Sharing::postOfUntouchedFieldsStillWritten()
{
    // NULLs read from the table match themselves: a row written by another program with empty
    // fields can still be changed.
    VELMORA_USE_TEST_DATABASE(db);
    // The columns left out are read as NULL. In SQL a NULL does not equal a NULL, so matching the
    // row with plain equality would find nothing and refuse the post.
    Database::execute(u"INSERT INTO quilmar (causale) VALUES ('N1')"_s);
    Table table(ledger);
    table.open();
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"ORA C'È"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(descriptionOf(u"N1"_s), u"ORA C'È"_s);
}

void tst_Sharing::browsingHandleFollowsAnotherProgram()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"B2"_s, u"DUE"_s}, {u"D4"_s, u"QUATTRO"_s}, {u"F6"_s, u"SEI"_s}});
    Table table(ledger);
    QStringList afterScrolls;
    table.setOnAfterScroll(
        [&](Table &shown) { afterScrolls.append(shown.fieldText(u"Causale"_s)); });
    table.open();
    QVERIFY(table.findKey({u"D4"_s}));

    START_PEER(peer);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=A1 Descrizione=UNO"_s), u"ok"_s);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);
    QCOMPARE(peer.send(u"find "_s + ledger + u" D4"_s), u"ok found"_s);
    QCOMPARE(peer.send(u"set "_s + ledger + u" Descrizione NUOVA"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post "_s + ledger), u"ok"_s);

    // Within the watch's ticks, the new row is there and D4 is still current, with its news.
    afterScrolls.clear();
    QTRY_COMPARE(tableColumn(table, u"Causale"_s),
                 QStringList({u"A1"_s, u"B2"_s, u"D4"_s, u"F6"_s}));
    QCOMPARE(table.fieldText(u"Causale"_s), u"D4"_s);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"NUOVA"_s);
    // D4 was second and is third now that A1 stands before it. The handle finds its row again by
    // key; keeping the position would have left it on B2.
    QCOMPARE(table.recNo(), 3);
    QVERIFY(afterScrolls.contains(u"D4"_s));

    // The current row deleted elsewhere: its place goes to the next row.
    QCOMPARE(peer.send(u"delete "_s + ledger), u"ok"_s);
    QTRY_COMPARE(table.recordCount(), 3);
    QCOMPARE(table.fieldText(u"Causale"_s), u"F6"_s);
}

// While a row is being edited the other rows follow the other program; the edited row waits
// (its post checks it) and, once the edit is over, shows what is stored.
void tst_Sharing::editedHandleWaitsUntilBrowse()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"B2"_s, u"DUE"_s}, {u"C3"_s, u"TRE"_s}});
    Table table(ledger);
    table.open();
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"IN CORSO"_s);

    START_PEER(peer);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=A1 Descrizione=UNO"_s), u"ok"_s);
    QVERIFY2(postDescriptionElsewhere(peer, u"C3"_s, u"TRE ALTROVE"_s),
             qPrintable(peer.lastAnswer()));
    QCOMPARE(peer.send(u"find "_s + ledger + u" B2"_s), u"ok found"_s);
    QCOMPARE(peer.send(u"set "_s + ledger + u" Descrizione DUE ALTROVE"_s), u"ok"_s);
    QCOMPARE(peer.send(u"post "_s + ledger), u"ok"_s);

    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"B2"_s, u"C3"_s}));
    QTRY_COMPARE(tableColumn(table, u"Descrizione"_s),
                 QStringList({u"UNO"_s, u"IN CORSO"_s, u"TRE ALTROVE"_s}));
    // The row being edited is left alone, its news waiting.
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(table.fieldText(u"Causale"_s), u"B2"_s);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"IN CORSO"_s);
    QVERIFY(ChangeWatch::instance().isPending(u"quilmar"_s));

    table.cancel();
    QTRY_COMPARE(table.fieldText(u"Descrizione"_s), u"DUE ALTROVE"_s);
    QCOMPARE(table.fieldText(u"Causale"_s), u"B2"_s);
    QVERIFY(!ChangeWatch::instance().isPending(u"quilmar"_s));
}

// This program's own writes come back through the feed as well, and change nothing shown; a
// change by another program is news, applied once.
void tst_Sharing::ownWritesAreNoNews()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"B2"_s, u"DUE"_s}});
    Table table(ledger);
    QList<Table::RowsChange> news;
    connect(&table, &Table::rowsChanged, this, [&](Table::RowsChange change) {
        if (change == Table::RowsChange::Refreshed || change == Table::RowsChange::Arrived ||
            change == Table::RowsChange::Left || change == Table::RowsChange::Changed)
            news.append(change);
    });
    table.open();
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"MIA"_s);
    table.post();
    for (int tick = 0; tick < 3; ++tick)
        ChangeWatch::instance().check();
    QCOMPARE(news, QList<Table::RowsChange>());

    START_PEER(peer);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=Z9 Descrizione=ALTRO"_s), u"ok"_s);
    QTRY_COMPARE(table.recordCount(), 2);
    QCOMPARE(news, QList<Table::RowsChange>{Table::RowsChange::Arrived});
    for (int tick = 0; tick < 3; ++tick)
        ChangeWatch::instance().check();
    QCOMPARE(news.size(), 1);
}

namespace {

// A SQLite database of the user nobody, in a folder of its own, for the tests that run a program
// as that user beside one run as root; with a copy of the peer program there, which that user can
// run wherever the build tree is.
struct OtherUsersDatabase
{
    TemporarySuite suite;
    QString folder = suite.filePath(u"dati"_s);
    QString file = folder + u"/Quorvel.sqlite"_s;
    QString peer = suite.filePath(u"velmora_table_peer"_s);
    passwd *owner = ::getpwnam("nobody");

    bool make()
    {
        if (!owner || !QDir().mkpath(folder) || ::chmod(QFile::encodeName(suite.path()), 0755) != 0)
            return false;
        if (!QFile::copy(TablePeer::builtProgram(), peer) ||
            ::chmod(QFile::encodeName(peer), 0755) != 0)
            return false;
        suite.writeConfig(u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(file));
        try {
            Database::createSchema();
            Database::closeConnection();
        } catch (const Error &) {
            return false;
        }
        for (const QString &path : {folder, file}) {
            if (::chown(QFile::encodeName(path), owner->pw_uid, owner->pw_gid) != 0)
                return false;
        }
        return ::chmod(QFile::encodeName(file), 0660) == 0;
    }
};

QStringList asNobody()
{
    return {u"runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s};
}

} // namespace

// Root ran a command on a desk's database first (velmora-db ripristina, say): the lock file it
// made is the database owner's, so the desk's own programs still open the table.
void tst_Sharing::rootsLockFileServesTheDatabaseOwner()
{
    if (::geteuid() != 0)
        QSKIP("needs root, and the user nobody");
    OtherUsersDatabase database;
    QVERIFY(database.make());
    {
        const mode_t before = ::umask(027);
        Table table(ledger);
        const QString opened = errorOf([&] { table.open(); });
        ::umask(before);
        QCOMPARE(opened, QString());
        Database::closeConnection();
    }
    const QString lockFile = database.file + u"-quilmar.lock"_s;
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(lockFile), &status), 0);
    QCOMPARE(status.st_uid, database.owner->pw_uid);
    QCOMPARE(status.st_gid, database.owner->pw_gid);
    QCOMPARE(status.st_mode & 0777, mode_t(0640)); // 0660 less the umask

    TablePeer desk;
    QVERIFY2(desk.start(asNobody(), database.peer), qPrintable(desk.lastAnswer()));
    QCOMPARE(desk.send(u"open "_s + ledger), u"ok"_s);
    QCOMPARE(desk.send(u"close "_s + ledger), u"ok"_s);

    // One the desk may not even read says whose it is and what to do.
    QCOMPARE(::chown(QFile::encodeName(lockFile), 0, 0), 0);
    QCOMPARE(::chmod(QFile::encodeName(lockFile), 0600), 0);
    const QString refused = desk.send(u"open "_s + ledger);
    QVERIFY2(refused.startsWith(u"error Impossibile aprire il file di blocco "_s + lockFile +
                                u": permesso negato (Permission denied). Il file appartiene a un "
                                u"altro utente"_s),
             qPrintable(refused));
}

// A -shm made while the database file was read-only keeps the database read-only after the file
// is writable again: the message names it and says what to do.
void tst_Sharing::readOnlySidecarNamedInMessage()
{
    if (::geteuid() != 0)
        QSKIP("needs root (to act as the user nobody)");
    OtherUsersDatabase database;
    QVERIFY(database.make());
    QCOMPARE(::chmod(QFile::encodeName(database.file), 0440), 0);
    {
        TablePeer desk;
        QVERIFY2(desk.start(asNobody(), database.peer), qPrintable(desk.lastAnswer()));
        QCOMPARE(desk.send(u"open "_s + ledger), u"ok"_s);
    }
    QCOMPARE(::chmod(QFile::encodeName(database.file), 0660), 0);

    TablePeer desk;
    QVERIFY2(desk.start(asNobody(), database.peer), qPrintable(desk.lastAnswer()));
    const QString refused = desk.send(u"insert "_s + ledger + u" Causale=A1 Descrizione=UNO"_s);
    QVERIFY2(refused.startsWith(u"error Il database è in sola lettura: le modifiche non possono "
                                u"essere salvate. Il file "_s +
                                database.file +
                                u"-shm è in sola lettura, mentre il database è "
                                u"scrivibile: con tutti i programmi della suite "
                                u"chiusi, cancellarlo"_s),
             qPrintable(refused));
    // Done as it says, the desk writes again.
    QVERIFY(QFile::remove(database.file + u"-shm"_s));
    TablePeer after;
    QVERIFY2(after.start(asNobody(), database.peer), qPrintable(after.lastAnswer()));
    QCOMPARE(after.send(u"insert "_s + ledger + u" Causale=A1 Descrizione=UNO"_s), u"ok"_s);
}

void tst_Sharing::unopenableDatabaseSaysWhy_data()
{
    QTest::addColumn<bool>("fileOfRoot"); // else the folder is root's
    QTest::addColumn<QString>("reason");  // {folder}: the database's folder
    QTest::addRow("the file") << true << u"il file: permesso negato (Permission denied)"_s;
    QTest::addRow("the folder") << false
                                << u"Nella cartella {folder} il database non può creare i suoi "
                                   u"file -wal e -shm: permesso negato (Permission denied). "
                                   u"L'utente deve poterci scrivere"_s;
}

// The database the desk's user may not use: the message says which file or folder, and why, in
// Italian (SQLite itself says only "unable to open database file").
void tst_Sharing::unopenableDatabaseSaysWhy()
{
    QFETCH(bool, fileOfRoot);
    QFETCH(QString, reason);
    if (::geteuid() != 0)
        QSKIP("needs root (to act as the user nobody)");
    OtherUsersDatabase database;
    QVERIFY(database.make());
    const QString taken = fileOfRoot ? database.file : database.folder;
    QCOMPARE(::chown(QFile::encodeName(taken), 0, 0), 0);
    QCOMPARE(::chmod(QFile::encodeName(taken), fileOfRoot ? 0600 : 0755), 0);

    TablePeer desk;
    QVERIFY2(desk.start(asNobody(), database.peer), qPrintable(desk.lastAnswer()));
    const QString refused = desk.send(u"open "_s + ledger);
    QVERIFY2(refused.startsWith(u"error Impossibile aprire il database Quorvel (%1): %2"_s.arg(
                 database.file, QString(reason).replace(u"{folder}"_s, database.folder))),
             qPrintable(refused));
}

// The runner creates an application object without a GUI, which the event loop behind the QTRY
// macros needs.
QTEST_GUILESS_MAIN(tst_Sharing)
#include "tst_sharing.moc"

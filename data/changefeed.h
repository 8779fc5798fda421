// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The change feed: what every committed write to a table of the suite changed, written by the
// database itself, so that every program (and a writer outside the suite) is seen.
//
//   "modifichetabelle"  one entry per changed row: which table, its key (one or two texts), the
//                       kind (I inserted, U changed, D deleted) and, for a whole table replaced at
//                       once, one entry of kind T without a key. A change of a key is a removal of
//                       the old key and an insertion of the new. Written in the same transaction
//                       as the change: by row triggers on SQLite, by statement triggers with
//                       transition tables on PostgreSQL (one call per statement, whatever its
//                       rows).
//   "modifichepotate"   how far old entries were pruned: a reader that had not got that far
//                       reads its tables again whole.
//
// Order. SQLite commits one writer at a time, so entry numbers follow commits: a reader keeps the
// last number it read. PostgreSQL takes numbers before commit: a transaction holding number 10
// may commit after the one holding 11. So there a reader keeps the snapshot of its last read
// instead (the next transaction id, and the ids still running then), and reads next every entry
// of a transaction that was running then or began later: whatever commits after a read is read
// at the next, exactly once, in whatever order the commits came.
//
// A whole-table replacement (a load's stage, an import, an undo) tells the feed inside its
// transaction (replaceWholeTable): its rows leave no entry each, one T entry says it all, and the
// load costs what it cost without the feed. Entries older than ten minutes are pruned by the
// readers, without ever waiting for a writer.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora::data {

QString changeFeedTable();
QString changeFeedPruneTable();
// "CREATE ... IF NOT EXISTS" of the feed and its triggers on every table of the suite, in the
// dialect of `driverName`, to run after the tables' own.
QStringList changeFeedStatements(const QString &driverName);
QStringList changeFeedPruneStatements(const QString &driverName);

// What committed since the last read.
struct FeedNews
{
    // Changed keys per physical table name, in feed order; a key is the texts of the table's key
    // fields (the row number of a table without a key).
    QHash<QString, QList<QStringList>> keys;
    QSet<QString> wholeTables; // replaced at once: read again whole
    bool everything = false;   // the reader fell behind the pruned part: every table whole

    bool isEmpty() const { return keys.isEmpty() && wholeTables.isEmpty() && !everything; }
};

class ChangeFeed
{
public:
    // Inside the running transaction, the rows of `physicalName` are replaced wholesale: no entry
    // per row, one whole-table entry. Before the transaction's first read on SQLite.
    static void replaceWholeTable(const QString &physicalName);
    // Called by the transaction right before it commits, and when it ends either way.
    static void beforeCommit();
    static void transactionEnded();

    // The reader's place: now. What committed before is already in the rows the caller reads.
    // Outside a transaction only (inside, this program's own uncommitted entries would count).
    void start();
    bool isStarted() const { return m_started; }
    void stop() { m_started = false; }
    // Everything committed since the last read (or start()).
    FeedNews read();
    // Drops entries older than ten minutes, when there are, without waiting for anyone.
    void prune();

private:
    bool m_started = false;
    bool m_postgreSql = false;
    // SQLite: the last entry read. PostgreSQL: the next transaction id and the running ones at
    // the last read.
    qint64 m_lastNumber = 0;
    QString m_nextTransaction;
    QStringList m_runningTransactions;
    // PostgreSQL: how far the feed was pruned at the last read. Only a prune since then can
    // have taken entries not read yet (a transaction running for long keeps the marker past the
    // oldest running one, and must not make every read a whole one).
    QString m_lastPruned;
};

} // namespace velmora::data

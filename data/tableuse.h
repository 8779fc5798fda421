// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which programs hold a table open, across processes and desks.
//
// Emptying a table (and so a load that refills it) needs that no other program holds a handle
// on it: a program that kept its rows in memory would go on showing, and writing over, a table
// that is no longer there. Every open handle holds the table in shared use; emptying takes it in
// exclusive use until the end of the transaction that empties it, and is refused at once while
// another program holds it. Opening a table that another program is emptying waits a few seconds
// for the transaction to end, as the database waits for a writer.
//
// The marks are locks that the system drops with their holder, so a program that crashed or was
// killed never keeps a table blocked:
//   SQLite      flock() on a small file per table beside the database ("<db>-<table>.lock");
//               flock locks belong to the open file, not to the process, so no other descriptor
//               of the same file (a dialog listing the folder, say) can drop them. A lock file
//               made by root gets the database file's owner and group, so that the desk's own
//               programs can open it; one they may only read still takes its locks;
//   PostgreSQL  advisory locks of the connection's session (shared while open) and of the
//               emptying transaction (exclusive), keyed by schema and table.
//
// Within one program the counts are kept here: the process marks a table once, whatever the
// number of its handles.

#include <QString>

namespace velmora::data {

class TableUse
{
public:
    // A handle of this program opened `physicalName`. Error when another program is emptying
    // it and does not finish within the wait.
    static void acquireShared(const QString &physicalName, const QString &tableName);
    static void releaseShared(const QString &physicalName);

    // Handles of this program open on the table.
    static int sharedCount(const QString &physicalName);

    // Exclusive use for the transaction running now (Database::isInTransaction()); released by
    // transactionEnded(). Error naming `tableName` when another program holds the table.
    static void acquireExclusiveForTransaction(const QString &physicalName,
                                               const QString &tableName);
    // Called by the transaction when it commits or rolls back.
    static void transactionEnded();

    // Drops every mark (the connection is closing).
    static void releaseAll();

    // PostgreSQL: the connection was lost, and the locks of its session with it. The counts of
    // open handles stay, for takeBackShared() on the next connection.
    static void connectionLost();
    // PostgreSQL: takes the shared use of every table this program holds open again, on the new
    // connection. Error as acquireShared() when another program is emptying one (after the usual
    // wait, or at once without `wait`).
    static void takeBackShared(bool wait);
};

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The alias Quorvel: where the suite's tables live, resolved through the suite configuration.
//
//   SQLite (default): one file, by default <user data>/velmora/Quorvel.sqlite. WAL journal and a
//     busy timeout let several programs share the file: readers never wait for a writer, a
//     writer waits up to five seconds for another.
//   PostgreSQL (by configuration): Qt's QPSQL driver with host, port, database and user from the
//     configuration; the password is never in our files (libpq reads ~/.pgpass or the service
//     file). Tables live in the first schema of the search path. An unreachable server is an
//     error after 10 seconds, a lock held by another session after 5 (lock_timeout).
//
// The programs never create anything: a connection opens an existing database only and checks
// that every table of storedTables() is there; what is missing is an error that names the
// database and says to run velmora-db init. Only createSchema() (velmora-db, test fixtures)
// creates the SQLite file and the tables.
//
// The same SQL runs on both; only the table definitions differ (collation, row numbering).
// One connection per process, opened on first use and kept until closeConnection().
// Single-threaded, like the programs.
//
// A connection can be lost (PostgreSQL: the server restarted, the network cut; keepalives notice
// a silent server within about 15 s) and is then found again at the next connection() outside a
// transaction, with the settings it was opened with. Before anything else runs on the new one,
// what the session held is taken again (session settings, the shared use of every open table,
// LISTEN) and every browsing handle is due to read its table again. A loss inside a transaction
// is an error: the transaction's work went with the connection. Whatever was prepared on the old
// connection is dropped before it goes (connectionbound.h); its driver stays alive, closed, so
// that nothing that escaped can reach freed memory. Each connection gets a name of its own.

#include "errors.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlError;
class QSqlQuery;

namespace velmora::data {

enum class DatabaseKind { Sqlite, PostgreSql };

// A command met a lost connection: it did not run (or, when its text says so, it cannot be told
// whether it ran). Not a refusal of the row being posted: a post-error handler never gets it.
class ConnectionLostError : public Error
{
public:
    using Error::Error;
};

// The connection was lost while the database confirmed a transaction: it may have been saved or
// not. Whoever would record the transaction's failure must not: it may not have failed.
class CommitOutcomeUnknown : public ConnectionLostError
{
public:
    using ConnectionLostError::ConnectionLostError;
};

class Database
{
public:
    // The name of the connection in use (Qt's registry of connections).
    static QString connectionName();

    // The open connection; opens it on first use, and again after it was lost (see above).
    // Throws Error when the database cannot be opened (with the database's own text), does not
    // exist or lacks a table, when a lost connection cannot be found again, and when it was lost
    // inside a transaction.
    static QSqlDatabase connection();

    // Creates what is missing of the configured database: the SQLite file (never through a
    // symbolic link, mode databaseFileMode, its folders as createFileBelow makes them) and every
    // table of storedTables(). Leaves the connection open. Error when something cannot be made.
    static void createSchema();
    // The kind of the connection in use (opening one when there is none); never reconnects.
    static DatabaseKind kind();
    // A connection is open and not lost.
    static bool isConnected();
    // The connection in use was lost: the next connection() outside a transaction opens another.
    static bool isConnectionLost();
    // Opens a new connection in place of a lost one now, giving the server at most
    // `connectTimeoutS` seconds (at least 2) to answer; nothing when the connection is fine.
    // Errors as connection().
    static void reconnect(int connectTimeoutS);
    // How long a SQLite write waits for another program's.
    static constexpr int sqliteBusyTimeoutMs = 5000;
    // How long a check after a lost answer waits for the server (see Table::post).
    static constexpr int checkConnectTimeoutS = 4;
    // For the watch of other programs' changes, while nothing of the program runs: when the
    // connection was lost and the server answers again (asked without waiting), opens the new
    // connection, taking back the tables without waiting for another program. True when it did.
    static bool reconnectWhenServerAnswers();

    // Closes the connection; the next connection() reads the configuration again. Every table
    // handle must be closed first.
    static void closeConnection();

    // A Transaction is running (on a connection that may have been lost meanwhile).
    static bool isInTransaction();

    // Runs one statement, prepared with its bound values when there are any (statements without
    // values, such as DDL, run unprepared); Error (database text) when it fails.
    static QSqlQuery execute(const QString &sql, const QVariantList &values = {});

    // The database's own text of a failure, as the error the user reads; for a duplicate key, a
    // busy or locked database, a read-only one, a full disk or a lost connection, an Italian
    // sentence comes first (databaserefusal.h). Passwords in it are masked.
    static Error errorFrom(const QSqlError &error);
    // The error of a command that did not run because the connection was lost.
    static ConnectionLostError connectionLostError();
};

// Commits or rolls back on every path: the destructor rolls back unless commit() ran.
// Table handles keep the rows they read: after a rollback, reopen the handles that wrote.
class Transaction
{
public:
    Transaction();  // begins; Error when the database refuses
    ~Transaction(); // rolls back when not committed
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Error (database text) when the commit fails; CommitOutcomeUnknown when the connection went
    // before the database answered.
    void commit();

private:
    bool m_open = false;
};

} // namespace velmora::data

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
// One connection per process, named "Quorvel", opened on first use and kept until
// closeConnection(). Single-threaded, like the programs.

#include "errors.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlError;
class QSqlQuery;

namespace velmora::data {

enum class DatabaseKind { Sqlite, PostgreSql };

class Database
{
public:
    static QString connectionName();

    // The open connection; opens it on first use. Throws Error when the database cannot be
    // opened (with the database's own text), does not exist or lacks a table.
    static QSqlDatabase connection();

    // Creates what is missing of the configured database: the SQLite file (never through a
    // symbolic link, mode databaseFileMode, its folders as createFileBelow makes them) and every
    // table of storedTables(). Leaves the connection open. Error when something cannot be made.
    static void createSchema();
    static DatabaseKind kind();
    static bool isConnected();

    // Closes the connection; the next connection() reads the configuration again. Every table
    // handle must be closed first.
    static void closeConnection();

    // A Transaction is running on the connection.
    static bool isInTransaction();

    // Runs one statement, prepared with its bound values when there are any (statements without
    // values, such as DDL, run unprepared); Error (database text) when it fails.
    static QSqlQuery execute(const QString &sql, const QVariantList &values = {});

    // The database's own text of a failure, as the error the user reads; for a duplicate key, a
    // busy or locked database, a read-only one, a full disk or a lost connection, an Italian
    // sentence comes first (databaserefusal.h).
    static Error errorFrom(const QSqlError &error);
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

    void commit(); // Error (database text) when the commit fails

private:
    bool m_open = false;
};

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every SQL test runs once per configured database: SQLite always (a file in a temporary
// folder), PostgreSQL when VELMORA_TEST_POSTGRESQL names an INI file with a [Quorvel] section.
//
//   void tst_X::posting_data() { velmora::test::addDatabaseRows(); }
//   void tst_X::posting()
//   {
//       VELMORA_USE_TEST_DATABASE(db);   // skips the PostgreSQL row when it is not configured
//       ...
//   }
//
// Isolation on PostgreSQL: each test process works in a schema of its own
// (velmora_test_<host>_<pid>_<random>), created on first use and dropped when the process ends;
// schemas of this machine's test processes that died without cleaning up are dropped then too.
// The library's connection reaches the schema through libpq's PGOPTIONS
// ("-c search_path=<schema>"), so the code under test runs unchanged. Each test function starts
// from an empty schema, in which the fixture creates the tables again (Database::createSchema, as
// velmora-db init does); SQLite tests get a new file in a new folder.

#include "errors.h"
#include "temporarysuite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtTest/QTest>
#include <memory>

namespace velmora::test {

// "SQLite", "PostgreSQL": the names of the rows.
QStringList testDatabaseNames();

// Adds the column "database" and one row per database.
void addDatabaseRows();
// Adds only the column, for tables that add their own rows per database.
void addDatabaseColumn();

class TestDatabase
{
public:
    explicit TestDatabase(const QString &databaseName);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // False when this database is not configured for the tests (the row is skipped).
    bool isConfigured() const { return m_configured; }
    QString skipReason() const { return m_skipReason; }
    // The tables were created and the connection is open.
    bool isReady() const { return m_ready; }
    QString errorText() const { return m_errorText; }

    bool isPostgreSql() const { return m_postgreSql; }
    const TemporarySuite &suite() const { return *m_suite; }

    // Runs SQL on the library's connection; Error with the database's text when it fails.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const;
    // Every row of a query as texts; NULL shows as "<NULL>", apart from ''.
    QList<QStringList> rows(const QString &sql) const;
    // Runs SQL as a writer outside the suite would: through the database's own command-line
    // client (sqlite3, psql) on the same database. False with `error` when it fails.
    bool execOutside(const QString &sql, QString *error = nullptr) const;
    // That client's command (program first) on the same database, reading SQL from its input.
    QStringList outsideClient() const;
    // Adds `count` accounts to PianoConti in one statement, keys 00000000 upwards, descriptions
    // "Conto <n>" and every seventh one NULL, type 'P'.
    void insertGeneratedAccounts(int count) const;

private:
    std::unique_ptr<TemporarySuite> m_suite;
    bool m_configured = false;
    bool m_ready = false;
    bool m_postgreSql = false;
    QString m_skipReason;
    QString m_errorText;
};

// The text of the Error `action` throws; empty when it throws none.
template <typename Action>
QString errorOf(Action action)
{
    try {
        action();
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

} // namespace velmora::test

// Uses the row's database for the rest of the test function, as `fixture`.
#define VELMORA_USE_TEST_DATABASE(fixture)                                                         \
    QFETCH(QString, database);                                                                     \
    velmora::test::TestDatabase fixture(database);                                                 \
    if (!fixture.isConfigured())                                                                   \
        QSKIP(qPrintable(fixture.skipReason()));                                                   \
    QVERIFY2(fixture.isReady(), qPrintable(fixture.errorText()))

// A QSqlQuery call that must succeed; prints the database's error when it does not.
#define QVERIFY_SQL(query, call) QVERIFY2((query).call, qPrintable((query).lastError().text()))

// A statement that must not throw velmora::Error; prints the error's text when it does.
#define VELMORA_VERIFY_NO_ERROR(statement)                                                         \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const velmora::Error &error_) {                                                   \
            QFAIL(qPrintable(QStringLiteral("velmora::Error: ") + error_.text()));                 \
        } catch (const velmora::Abort &) {                                                         \
            QFAIL("unexpected velmora::Abort");                                                    \
        }                                                                                          \
    } while (false)

// SPDX-License-Identifier: GPL-3.0-or-later
// The alias Quorvel: where it lives, how the SQLite file is shared, the four tables, the key
// order, transactions, failures to connect, a database or table that is not there (never
// created by a connection), and waits on another session that end in an error.

#include "database.h"
#include "databasefixture.h"
#include "schema.h"
#include "suiteconfig.h"
#include "table.h"
#include "tablefixtures.h"
#include "temporarysuite.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::Database;
using velmora::data::DatabaseKind;
using velmora::data::Table;
using velmora::data::Transaction;
using namespace velmora::test;

class tst_Database : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and data row. Without it, the next test would go on using a
    // connection to a temporary database that belongs to the previous one.
    void cleanup() { Database::closeConnection(); }

    void sqliteByDefaultInUserDataFolder();
    void sqliteFileIsShared();
    void unusableSqliteFolderIsAnError();
    void missingSqliteDatabaseIsRefused_data();
    void missingSqliteDatabaseIsRefused();
    void missingTableIsRefused_data();
    void missingTableIsRefused();
    void unreachablePostgreSqlIsAnError();
    void unansweringPostgreSqlServerEndsInError();
    void passwordsNeverShown_data();
    void passwordsNeverShown();
    void lockOfAnotherSessionEndsInError_data();
    void lockOfAnotherSessionEndsInError();
    void kindFollowsConfiguration_data() { addDatabaseRows(); }
    void kindFollowsConfiguration();
    void fourTablesWithTheirColumns_data() { addDatabaseRows(); }
    void fourTablesWithTheirColumns();
    void keysAreEnforced_data() { addDatabaseRows(); }
    void keysAreEnforced();
    void tableNamesIgnoreCase_data();
    void tableNamesIgnoreCase();
    void keyOrderIsBinaryOnEveryDatabase_data() { addDatabaseRows(); }
    void keyOrderIsBinaryOnEveryDatabase();
    void transactionRollsBackUnlessCommitted_data() { addDatabaseRows(); }
    void transactionRollsBackUnlessCommitted();
    void databaseErrorsCarryTheDatabaseText_data() { addDatabaseRows(); }
    void databaseErrorsCarryTheDatabaseText();
};

void tst_Database::sqliteByDefaultInUserDataFolder()
{
    TemporarySuite suite; // an empty configuration file: everything by default
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    // Declared after dataHome, so it runs first when the test ends, also on an early return from a
    // failed check. The connection is closed before its folder is deleted and before the variable
    // changes back.
    const auto restore = qScopeGuard([&] {
        Database::closeConnection();
        qputenv("XDG_DATA_HOME", previous);
    });

    // A connection creates nothing, not even the folder.
    const QString file = dataHome.filePath(u"velmora/Quorvel.sqlite"_s);
    // The file does not exist yet, and only createSchema() may create it. Hidden entries count in
    // the next check, so a leftover dot file would be noticed too.
    QVERIFY_THROWS_EXCEPTION(Error, Database::connection());
    QVERIFY(QDir(dataHome.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    VELMORA_VERIFY_NO_ERROR(Database::createSchema());
    // Closing forces the next call to open the file from disk, so the test shows that an ordinary
    // connection accepts what createSchema() left there.
    Database::closeConnection();
    VELMORA_VERIFY_NO_ERROR(Database::connection());
    QCOMPARE(Database::kind(), DatabaseKind::Sqlite);
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    const QStringList tables = Database::connection().tables();
    for (const QString &name :
         {u"intestazioneagenzia"_s, u"causalicoge"_s, u"pianoconti"_s, u"quilmar"_s})
        QVERIFY2(tables.contains(name), qPrintable(name));
}

void tst_Database::sqliteFileIsShared()
{
    TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // Write-ahead logging lets readers go on while another program writes. The busy timeout of
    // 5000 milliseconds is how long a blocked writer waits before it gets an error.
    QCOMPARE(storedTexts(u"PRAGMA journal_mode"_s), QStringList{u"wal"_s});
    QCOMPARE(storedTexts(u"PRAGMA busy_timeout"_s).value(0).toInt(), 5000);

    // Another program writes while this one reads; a handle opened afterwards sees the row.
    insertNumberedLedgerReasons(2);
    Table reader(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(reader.open());
    {
        // This second connection in the same process stands for another program. The block ends
        // the lifetime of the QSqlDatabase and the query before removeDatabase() is called,
        // because Qt requires that no object still uses a connection being removed.
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other-program"_s);
        other.setDatabaseName(db.suite().filePath(u"Quorvel.sqlite"_s));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QSqlQuery insert(other);
        QVERIFY_SQL(insert,
                    exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('K001', 'ALTRO')"_s));
        other.close();
    }
    QSqlDatabase::removeDatabase(u"other-program"_s);
    // An open handle keeps the rows it read when it was opened, so it still counts 2 after the
    // other program's insert. Only closing and reopening brings the count to 3.
    QCOMPARE(reader.recordCount(), 2);
    reader.close();
    VELMORA_VERIFY_NO_ERROR(reader.open());
    QCOMPARE(reader.recordCount(), 3);
    // The numbered rows are K002 and K004, so K001 sorts before both and is the current row after
    // opening.
    QCOMPARE(reader.fieldText(u"Descrizione"_s), u"ALTRO"_s);
}

void tst_Database::unusableSqliteFolderIsAnError()
{
    TemporarySuite suite;
    // A file where the database's folder should be.
    QFile blocker(suite.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path treats a plain file as a folder, so neither the folder nor the database can be
    // created there, whatever rights the user has.
    suite.writeConfig(u"[Quorvel]\npath=%1\n"_s.arg(suite.filePath(u"blocker/Quorvel.sqlite"_s)));
    QVERIFY_THROWS_EXCEPTION(Error, Database::createSchema());
    QVERIFY(!Database::isConnected());
    QVERIFY_THROWS_EXCEPTION(Error, Database::connection());
    QVERIFY(!Database::isConnected());

    // Nothing is kept from the failure: a good configuration works at once.
    suite.writeConfig(u"[Quorvel]\npath=%1\n"_s.arg(suite.filePath(u"ok/Quorvel.sqlite"_s)));
    // The folder "ok" does not exist either, but nothing stands in its way, so createSchema() can
    // create it.
    VELMORA_VERIFY_NO_ERROR(Database::createSchema());
    Database::closeConnection();
    VELMORA_VERIFY_NO_ERROR(Database::connection());
}

void tst_Database::missingSqliteDatabaseIsRefused_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addRow("no file in the folder") << u"Quorvel.sqlite"_s;
    QTest::addRow("a mistyped folder") << u"dati-mancanti/sotto/Quorvel.sqlite"_s;
}

void tst_Database::missingSqliteDatabaseIsRefused()
{
    QFETCH(QString, relativePath);
    TemporarySuite suite;
    QVERIFY(suite.isValid());
    const QString path = suite.filePath(relativePath);
    suite.writeConfig(u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(path));
    // Taken after the configuration is written, so that file belongs to the expected listing.
    // Listing the top level is enough: creating the mistyped path would make "dati-mancanti"
    // appear here.
    const QStringList before = QDir(suite.path()).entryList(QDir::AllEntries | QDir::Hidden);

    // The second attempt shows that the first left nothing behind, neither a file nor remembered
    // state, that would let the connection succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Database::connection();
            QFAIL("a missing database was opened");
        } catch (const Error &error) {
            // The whole message is compared, because it must give the user both the exact path
            // that was tried and the command that creates the database.
            QCOMPARE(error.text(), u"Il database Quorvel %1 non esiste: per crearlo eseguire "
                                   u"velmora-db init."_s.arg(path));
        }
        QVERIFY(!Database::isConnected());
        // Nothing was created: no file, no -wal or -shm, no folder.
        QCOMPARE(QDir(suite.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    }
}

void tst_Database::missingTableIsRefused_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("table");
    for (const QString &database : testDatabaseNames()) {
        // Every stored table is dropped in turn on every test database, which gives row names such
        // as "SQLite:quilmar".
        for (const velmora::data::StoredTable &table : velmora::data::storedTables())
            QTest::addRow("%s:%s", qPrintable(database), qPrintable(table.physicalName))
                << database << table.physicalName;
    }
}

void tst_Database::missingTableIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, table);
    // These rows serve the end of the test, where they show whether recreating one table disturbed
    // another.
    insertNumberedLedgerReasons(2);
    db.exec(u"DROP TABLE "_s + velmora::data::quoteIdentifier(table));
    // The tables are checked when a connection is opened, so the one that has just dropped the
    // table must be closed first.
    Database::closeConnection();

    const velmora::DatabaseSettings settings = velmora::SuiteConfig::load().database();
    // The message has to identify the database in the user's terms: the quoted name for
    // PostgreSQL, the file path for SQLite.
    const QString where =
        db.isPostgreSql() ? u"\"%1\""_s.arg(settings.databaseName) : settings.sqlitePath;
    // Refused every time: the connection does not create the table behind the user's back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Database::connection();
            QFAIL("a database without one of its tables was opened");
        } catch (const Error &error) {
            // The colon right after the name makes the match exact, so a longer table name
            // beginning with the same letters would not pass.
            QVERIFY2(error.text().contains(u"manca la tabella "_s + table + u':'),
                     qPrintable(error.text()));
            QVERIFY2(error.text().contains(where), qPrintable(error.text()));
            QVERIFY2(error.text().endsWith(u"eseguire velmora-db init."_s),
                     qPrintable(error.text()));
        }
        QVERIFY(!Database::isConnected());
    }

    // As velmora-db init does: the table comes back, the other tables keep their rows.
    VELMORA_VERIFY_NO_ERROR(Database::createSchema());
    Database::closeConnection();
    VELMORA_VERIFY_NO_ERROR(Database::connection());
    // If quilmar itself was dropped it comes back empty and the count is 0. For any other table
    // the two rows inserted at the start must still be there.
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s),
             QStringList{table == u"quilmar" ? u"0"_s : u"2"_s});
}

void tst_Database::unreachablePostgreSqlIsAnError()
{
    TemporarySuite suite;
    QTemporaryDir noServer; // a socket folder where no server listens
    // libpq takes a host that is an absolute path as the folder of a Unix socket. The folder is
    // empty, so the attempt fails at once and without using the network.
    suite.writeConfig(
        u"[Quorvel]\ndriver=postgresql\nhost=%1\nport=1\ndbname=velmora\n"_s.arg(noServer.path()));
    try {
        Database::connection();
        QFAIL("connected to no server");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(u"Quorvel"), qPrintable(error.text()));
    }
    QVERIFY(!Database::isConnected());
}

// A server that takes the connection and never answers: libpq would wait for ever.
void tst_Database::unansweringPostgreSqlServerEndsInError()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    // The checks below return from the function when they fail, so the guard is what closes the
    // socket on every way out.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the kernel picks a free one on the loopback interface and the
    // test cannot clash with a running server.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(::listen(listener, 4) == 0); // the kernel accepts; nobody ever reads or writes
    // Reads back the port chosen by the kernel. It is in network byte order, hence the ntohs()
    // where the configuration is written.
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);

    TemporarySuite suite;
    suite.writeConfig(
        u"[Quorvel]\ndriver=postgresql\nhost=127.0.0.1\nport=%1\ndbname=velmora\n"_s.arg(
            ntohs(address.sin_port)));
    try {
        Database::connection();
        QFAIL("connected to a server that never answered");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(u"Quorvel"), qPrintable(error.text()));
        // Looking for "timeout" separates this case from a refused connection, which would also
        // throw an Error but would not prove that the wait has a limit.
        QVERIFY2(error.text().contains(u"timeout"), qPrintable(error.text()));
    }
    QVERIFY(!Database::isConnected());
}

void tst_Database::passwordsNeverShown_data()
{
    QTest::addColumn<QString>("section"); // the [Quorvel] keys, {folder}: a folder without server
    QTest::addRow("URI as dbname")
        << u"host={folder}\ndbname=postgresql://cassa:segreta@{folder}/velmora"_s;
    QTest::addRow("URI with a port as dbname")
        << u"host={folder}\ndbname=postgres://cassa:segreta@db.invalid:5432/velmora"_s;
    QTest::addRow("URI with the password in its query")
        << u"host={folder}\ndbname=postgresql:///velmora?user=cassa&password=segreta"_s;
    QTest::addRow("key list as dbname")
        << u"host={folder}\ndbname=dbname=velmora password=segreta"_s;
    QTest::addRow("quoted key in dbname")
        << u"host={folder}\ndbname=velmora password = 'segreta con spazi'"_s;
    QTest::addRow("appended to host") << u"host={folder} password=segreta\ndbname=velmora"_s;
}

// Connection details written where a password has no place: the messages mask it.
void tst_Database::passwordsNeverShown()
{
    QFETCH(QString, section);
    TemporarySuite suite;
    QTemporaryDir noServer;
    suite.writeConfig(u"[Quorvel]\ndriver=postgresql\nport=1\n"_s +
                      QString(section).replace(u"{folder}"_s, noServer.path()) + u'\n');
    try {
        Database::connection();
        QFAIL("connected to no server");
    } catch (const Error &error) {
        QVERIFY2(!error.text().contains(u"segreta"_s), qPrintable(error.text()));
        QVERIFY2(error.text().contains(u"***"_s), qPrintable(error.text()));
        QVERIFY2(error.text().startsWith(u"Impossibile aprire il database Quorvel (database "
                                         u"PostgreSQL "_s),
                 qPrintable(error.text()));
    }
}

void tst_Database::lockOfAnotherSessionEndsInError_data()
{
    addDatabaseColumn();
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("databaseText");
    // SQLite readers never wait (WAL); a writer waits for the busy timeout.
    QTest::addRow("SQLite:write") << u"SQLite"_s << true << u"database is locked"_s;
    QTest::addRow("PostgreSQL:read") << u"PostgreSQL"_s << false << u"lock timeout"_s;
    QTest::addRow("PostgreSQL:write") << u"PostgreSQL"_s << true << u"lock timeout"_s;
}

// Another program or desk holds the table locked in an open transaction: the wait ends in an error
// (the standard error box), never in a frozen window, and the connection works once it lets go.
void tst_Database::lockOfAnotherSessionEndsInError()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(bool, write);
    QFETCH(QString, databaseText);
    if (db.isPostgreSql())
        QCOMPARE(storedTexts(u"SHOW lock_timeout"_s), QStringList{u"5s"_s});
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    // The table is opened and the new row prepared before the other session takes its lock. On
    // PostgreSQL that lock blocks reading too, so opening later would fail before post() was
    // reached.
    if (write) {
        VELMORA_VERIFY_NO_ERROR(table.open());
        table.append();
        table.setFieldText(u"Causale"_s, u"NUOV"_s);
    }

    const QString otherName = u"other-session"_s;
    // Declared outside the block below so that it runs after the other session's QSqlDatabase and
    // query are destroyed, even when a check returns early.
    const auto removeOther = qScopeGuard([&] { QSqlDatabase::removeDatabase(otherName); });
    {
        // The settings come from the configuration the suite uses, so the second session reaches
        // the same database as the table under test.
        const velmora::DatabaseSettings settings = velmora::SuiteConfig::load().database();
        QSqlDatabase other =
            QSqlDatabase::addDatabase(db.isPostgreSql() ? u"QPSQL"_s : u"QSQLITE"_s, otherName);
        if (db.isPostgreSql()) {
            other.setHostName(settings.host);
            other.setPort(settings.port);
            other.setDatabaseName(settings.databaseName);
            other.setUserName(settings.user);
        } else {
            other.setDatabaseName(settings.sqlitePath);
        }
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QVERIFY(other.transaction());
        QSqlQuery lock(other);
        // ACCESS EXCLUSIVE is the PostgreSQL lock that stops plain reads as well. SQLite has no
        // such statement, but an uncommitted insert holds the single write lock of the whole file.
        QVERIFY_SQL(lock,
                    exec(db.isPostgreSql() ? u"LOCK TABLE quilmar IN ACCESS EXCLUSIVE MODE"_s
                                           : u"INSERT INTO quilmar (causale) VALUES ('ALTR')"_s));

        try {
            if (write)
                table.post();
            else
                table.open();
            QFAIL("the wait on the other session's lock did not end in an error");
        } catch (const Error &error) {
            QVERIFY2(error.text().contains(databaseText), qPrintable(error.text()));
        }
        // Releases the lock and, on SQLite, discards the "ALTR" row, so it never becomes visible
        // to the table.
        QVERIFY(other.rollback());
        other.close();
    }

    // Nothing was lost: the row still waits to be posted, and goes in now.
    if (write) {
        // A failed post() must leave the handle in Insert with its typed values, so that calling
        // it again is enough and the user need not enter the row a second time.
        QCOMPARE(table.state(), Table::State::Insert);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(storedTexts(u"SELECT causale FROM quilmar WHERE causale = 'NUOV'"_s),
                 QStringList{u"NUOV"_s});
    } else {
        VELMORA_VERIFY_NO_ERROR(table.open());
        QCOMPARE(table.recordCount(), 2);
    }
}

void tst_Database::kindFollowsConfiguration()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(Database::kind(), db.isPostgreSql() ? DatabaseKind::PostgreSql : DatabaseKind::Sqlite);
    QVERIFY(Database::isConnected());
    Database::closeConnection();
    QVERIFY(!Database::isConnected());
    // Asking for the connection is enough to open it; callers need no separate step after
    // closeConnection().
    VELMORA_VERIFY_NO_ERROR(Database::connection()); // opened again on demand
    QVERIFY(Database::isConnected());
}

void tst_Database::fourTablesWithTheirColumns()
{
    VELMORA_USE_TEST_DATABASE(db);
    for (const velmora::data::TableDefinition &table : velmora::data::suiteTables()) {
        const QSqlRecord record = Database::connection().record(table.physicalName());
        QStringList columns;
        for (int i = 0; i < record.count(); ++i)
            columns.append(record.fieldName(i));
        // The expected list is built in the definition's order, with the hidden row number first
        // where a table has one. Comparing whole lists therefore catches a missing, extra or
        // misplaced column.
        QStringList expected;
        if (!table.hiddenRowNumber.isEmpty())
            expected.append(table.hiddenRowNumber);
        for (const velmora::data::FieldDefinition &field : table.fields)
            expected.append(field.columnName());
        QCOMPARE(columns, expected);
    }
    // The hidden row number is held apart from the fields, so it is not part of the 22.
    QCOMPARE(velmora::data::findTableDefinition(u"IntestazioneAgenzia.DB"_s)->fields.size(), 22);
}

void tst_Database::keysAreEnforced()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QList<std::pair<QString, QVariantList>> duplicates = {
        {u"INSERT INTO causalicoge (codice) VALUES (?)"_s, {u"A01"_s}},
        {u"INSERT INTO pianoconti (mastro, conto) VALUES (?, ?)"_s, {u"01"_s, u"000100"_s}},
        {u"INSERT INTO quilmar (causale) VALUES (?)"_s, {u"Q1"_s}},
    };
    // Each statement runs twice with the same values. The first run must succeed, otherwise the
    // error of the second could have a cause other than the duplicate key.
    for (const auto &[sql, values] : duplicates) {
        VELMORA_VERIFY_NO_ERROR(Database::execute(sql, values));
        QVERIFY_THROWS_EXCEPTION(Error, Database::execute(sql, values));
    }
    // Same Mastro, another Conto: a different key.
    VELMORA_VERIFY_NO_ERROR(Database::execute(
        u"INSERT INTO pianoconti (mastro, conto) VALUES (?, ?)"_s, {u"01"_s, u"000101"_s}));
}

void tst_Database::tableNamesIgnoreCase_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("tableName");
    for (const QString &database : testDatabaseNames()) {
        for (const char *name : {"PianoConti.db", "PIANOCONTI.DB", "pianoconti", "PianoConti.DB"})
            QTest::addRow("%s:%s", qPrintable(database), name)
                << database << QString::fromLatin1(name);
    }
}

void tst_Database::tableNamesIgnoreCase()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, tableName);
    insertAccounts({{u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    // Upper or lower case and the .db extension make no difference: all four spellings lead to the
    // one physical name.
    QCOMPARE(velmora::data::physicalTableName(tableName), u"pianoconti"_s);
    Table table(tableName);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"CLIENTI"_s);
}

void tst_Database::keyOrderIsBinaryOnEveryDatabase()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Binary order: digits, upper case, lower case, then accented letters by code point.
    const QStringList keys = {u"b"_s, u"À"_s, u"A"_s,  u"a"_s,  u"B"_s, u"9"_s,
                              u"à"_s, u"Z"_s, u"Ab"_s, u"AB"_s, u" "_s, u"€"_s};
    // For example "AB" comes before "Ab" because B (U+0042) is below b (U+0062), and "€" (U+20AC)
    // comes after "à" (U+00E0). A language-aware collation would place "a" next to "A" and "à"
    // next to "a".
    QStringList binaryOrder = {u" "_s, u"9"_s, u"A"_s, u"AB"_s, u"Ab"_s, u"B"_s,
                               u"Z"_s, u"a"_s, u"b"_s, u"À"_s,  u"à"_s,  u"€"_s};
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // The keys arrive unsorted, so the handle must put each new row in its place among those
    // already there and not simply at the end.
    for (const QString &key : keys) {
        table.append();
        table.setFieldText(u"Causale"_s, key);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(table.fieldText(u"Causale"_s), key); // the posted row stays current
    }
    // The order is checked three ways: as the handle keeps it while rows are posted, as it is
    // after reopening, and as the database sorts it. If they differed, rows would change place
    // when a table is reopened.
    QCOMPARE(tableColumn(table, u"Causale"_s), binaryOrder);
    table.close();
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(tableColumn(table, u"Causale"_s), binaryOrder);
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar ORDER BY causale"_s), binaryOrder);
    // Each lookup must land on the exact key, so "a", "A" and "à" count as three different rows.
    for (const QString &key : keys) {
        QVERIFY2(table.findKey({key}), qPrintable(key));
        QCOMPARE(table.fieldText(u"Causale"_s), key);
    }
}

void tst_Database::transactionRollsBackUnlessCommitted()
{
    VELMORA_USE_TEST_DATABASE(db);
    {
        // Leaving the block without commit() destroys the object, and its destructor undoes the
        // three inserts, so the count goes back to 0.
        Transaction transaction;
        insertNumberedLedgerReasons(3);
    }
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"0"_s});
    {
        Transaction transaction;
        insertNumberedLedgerReasons(2);
        // After a commit the destructor has nothing left to undo, so both rows survive the end of
        // the block.
        VELMORA_VERIFY_NO_ERROR(transaction.commit());
    }
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"2"_s});
}

void tst_Database::databaseErrorsCarryTheDatabaseText()
{
    VELMORA_USE_TEST_DATABASE(db);
    try {
        Database::execute(u"SELECT nessuna_colonna FROM quilmar"_s);
        QFAIL("a bad query ran");
    } catch (const Error &error) {
        // The column name can reach the message only through the failed statement or the
        // database's own text, so finding it shows that the cause was not replaced by a general
        // message.
        QVERIFY2(error.text().contains(u"nessuna_colonna"), qPrintable(error.text()));
    }
}

// These tests open no window, so a QCoreApplication is enough and they run without a display.
QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"

// The alias Quorvel: where it lives, how the SQLite file is shared, the four tables, the key
// order, transactions, and failures to connect.

#include "database.h"
#include "databasefixture.h"
#include "schema.h"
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
    void cleanup() { Database::closeConnection(); }

    void sqliteByDefaultInUserDataFolder();
    void sqliteFileIsShared();
    void unusableSqliteFolderIsAnError();
    void unreachablePostgreSqlIsAnError();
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
    const auto restore = qScopeGuard([&] {
        Database::closeConnection();
        qputenv("XDG_DATA_HOME", previous);
    });

    VELMORA_VERIFY_NO_ERROR(Database::connection());
    QCOMPARE(Database::kind(), DatabaseKind::Sqlite);
    const QString file = dataHome.filePath(u"velmora/Quorvel.sqlite"_s);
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
    QCOMPARE(storedTexts(u"PRAGMA journal_mode"_s), QStringList{u"wal"_s});
    QCOMPARE(storedTexts(u"PRAGMA busy_timeout"_s).value(0).toInt(), 5000);

    // Another program writes while this one reads; a handle opened afterwards sees the row.
    insertNumberedLedgerReasons(2);
    Table reader(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(reader.open());
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other-program"_s);
        other.setDatabaseName(db.suite().filePath(u"Quorvel.sqlite"_s));
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QSqlQuery insert(other);
        QVERIFY_SQL(insert,
                    exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('K001', 'ALTRO')"_s));
        other.close();
    }
    QSqlDatabase::removeDatabase(u"other-program"_s);
    QCOMPARE(reader.recordCount(), 2);
    reader.close();
    VELMORA_VERIFY_NO_ERROR(reader.open());
    QCOMPARE(reader.recordCount(), 3);
    QCOMPARE(reader.fieldText(u"Descrizione"_s), u"ALTRO"_s);
}

void tst_Database::unusableSqliteFolderIsAnError()
{
    TemporarySuite suite;
    // A file where the database's folder should be.
    QFile blocker(suite.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    suite.writeConfig(u"[Quorvel]\npath=%1\n"_s.arg(suite.filePath(u"blocker/Quorvel.sqlite"_s)));
    QVERIFY_THROWS_EXCEPTION(Error, Database::connection());
    QVERIFY(!Database::isConnected());

    // Nothing is kept from the failure: a good configuration works at once.
    suite.writeConfig(u"[Quorvel]\npath=%1\n"_s.arg(suite.filePath(u"ok/Quorvel.sqlite"_s)));
    VELMORA_VERIFY_NO_ERROR(Database::connection());
}

void tst_Database::unreachablePostgreSqlIsAnError()
{
    TemporarySuite suite;
    QTemporaryDir noServer; // a socket folder where no server listens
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

void tst_Database::kindFollowsConfiguration()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(Database::kind(), db.isPostgreSql() ? DatabaseKind::PostgreSql : DatabaseKind::Sqlite);
    QVERIFY(Database::isConnected());
    Database::closeConnection();
    QVERIFY(!Database::isConnected());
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
        QStringList expected;
        if (!table.hiddenRowNumber.isEmpty())
            expected.append(table.hiddenRowNumber);
        for (const velmora::data::FieldDefinition &field : table.fields)
            expected.append(field.columnName());
        QCOMPARE(columns, expected);
    }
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
    QStringList binaryOrder = {u" "_s, u"9"_s, u"A"_s, u"AB"_s, u"Ab"_s, u"B"_s,
                               u"Z"_s, u"a"_s, u"b"_s, u"À"_s,  u"à"_s,  u"€"_s};
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    for (const QString &key : keys) {
        table.append();
        table.setFieldText(u"Causale"_s, key);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(table.fieldText(u"Causale"_s), key); // the posted row stays current
    }
    QCOMPARE(tableColumn(table, u"Causale"_s), binaryOrder);
    table.close();
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(tableColumn(table, u"Causale"_s), binaryOrder);
    QCOMPARE(storedTexts(u"SELECT causale FROM quilmar ORDER BY causale"_s), binaryOrder);
    for (const QString &key : keys) {
        QVERIFY2(table.findKey({key}), qPrintable(key));
        QCOMPARE(table.fieldText(u"Causale"_s), key);
    }
}

void tst_Database::transactionRollsBackUnlessCommitted()
{
    VELMORA_USE_TEST_DATABASE(db);
    {
        Transaction transaction;
        insertNumberedLedgerReasons(3);
    }
    QCOMPARE(storedTexts(u"SELECT count(*) FROM quilmar"_s), QStringList{u"0"_s});
    {
        Transaction transaction;
        insertNumberedLedgerReasons(2);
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
        QVERIFY2(error.text().contains(u"nessuna_colonna"), qPrintable(error.text()));
    }
}

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"

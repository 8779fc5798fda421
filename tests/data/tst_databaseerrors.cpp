// SPDX-License-Identifier: GPL-3.0-or-later
// Refusals of the database as the user reads them: an Italian sentence for a duplicate key, a
// busy or locked database, a read-only one, a full disk and a lost connection, then the
// database's own text; any other failure shows the database's text alone. The classification
// by code and text, then real refusals on every configured database, caused the way they happen
// (another connection holding a lock, a read-only file, the server ending the connection).

#include "database.h"
#include "databasefixture.h"
#include "databaserefusal.h"
#include "suiteconfig.h"
#include "table.h"
#include "tablefixtures.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::DatabaseSettings;
using velmora::Error;
using velmora::SuiteConfig;
using velmora::data::Database;
using velmora::data::DatabaseRefusal;
using velmora::data::Table;
using namespace velmora::test;

Q_DECLARE_METATYPE(DatabaseRefusal)

namespace {

const QString duplicateKeySentence = u"Esiste già un record con la stessa chiave."_s;
const QString busySentence =
    u"Il database è occupato o bloccato da un altro programma: riprovare tra poco."_s;
const QString readOnlySentence =
    u"Il database è in sola lettura: le modifiche non possono essere salvate."_s;
const QString diskFullSentence =
    u"Il disco del database è pieno: le modifiche non possono essere salvate."_s;
const QString connectionLostSentence =
    u"La connessione al database Quorvel si è interrotta: il comando non è stato eseguito. Il "
    u"programma si ricollega al prossimo comando."_s;

// The text of the error a post throws; empty when the post went through.
QString postRefusal(Table &table)
{
    try {
        table.post();
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

void appendLedgerRow(Table &table, const QString &code)
{
    table.append();
    table.setFieldText(u"Causale"_s, code);
    table.setFieldText(u"Descrizione"_s, u"NUOVA"_s);
}

// A second connection to the database the library uses, as another program or desk holds it.
class OtherConnection
{
public:
    OtherConnection()
    {
        const DatabaseSettings settings = SuiteConfig::load().database();
        const bool postgreSql = settings.driver == DatabaseSettings::Driver::PostgreSql;
        QSqlDatabase db = QSqlDatabase::addDatabase(postgreSql ? u"QPSQL"_s : u"QSQLITE"_s, name());
        if (postgreSql) {
            db.setHostName(settings.host);
            if (settings.port > 0)
                db.setPort(settings.port);
            db.setDatabaseName(settings.databaseName);
            db.setUserName(settings.user);
        } else {
            db.setDatabaseName(settings.sqlitePath);
        }
        m_open = db.open();
        m_error = db.lastError().text();
    }

    ~OtherConnection()
    {
        // Closing ends its transaction, if any.
        QSqlDatabase::database(name(), false).close();
        QSqlDatabase::removeDatabase(name());
    }

    bool isOpen() const { return m_open; }
    QString errorText() const { return m_error; }

    // Runs one statement; false, with the error kept, when it fails.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name(), false));
        // PostgreSQL prepares no BEGIN or LOCK: statements without values run unprepared.
        bool done = false;
        if (values.isEmpty()) {
            done = query.exec(sql);
        } else {
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            done = query.exec();
        }
        if (done)
            return true;
        m_error = query.lastError().text();
        return false;
    }

private:
    static QString name() { return u"velmora-test-other"_s; }

    bool m_open = false;
    QString m_error;
};

} // namespace

class tst_DatabaseErrors : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Database::closeConnection(); }

    void classification_data();
    void classification();
    void sentenceOfEachKind_data();
    void sentenceOfEachKind();
    void errorShowsSentenceThenDatabaseText_data();
    void errorShowsSentenceThenDatabaseText();

    void duplicateKey_data() { addDatabaseRows(); }
    void duplicateKey();
    void busyWhileAnotherConnectionWrites_data() { addDatabaseRows(); }
    void busyWhileAnotherConnectionWrites();
    void readOnlyDatabase_data() { addDatabaseRows(); }
    void readOnlyDatabase();
    void fullSqliteDatabase();
    void postgreSqlConnectionLost();
    void otherRefusalsKeepTheDatabaseText_data() { addDatabaseRows(); }
    void otherRefusalsKeepTheDatabaseText();
};

void tst_DatabaseErrors::classification_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<DatabaseRefusal>("refusal");
    const auto row = [](const char *name, const char *code, const char *text,
                        DatabaseRefusal refusal) {
        QTest::newRow(name) << QString::fromLatin1(code) << QString::fromLatin1(text) << refusal;
    };
    using R = DatabaseRefusal;
    // SQLite: Qt reports extended result codes; a plain one may come from an older library.
    row("SQLite primary key", "1555", "UNIQUE constraint failed: quilmar.causale", R::DuplicateKey);
    row("SQLite unique index", "2067", "UNIQUE constraint failed: t.c", R::DuplicateKey);
    row("SQLite plain constraint, unique", "19", "UNIQUE constraint failed: t.c", R::DuplicateKey);
    row("SQLite plain constraint, not null", "19", "NOT NULL constraint failed: t.c", R::Other);
    row("SQLite not null", "1299", "NOT NULL constraint failed: t.c", R::Other);
    row("SQLite trigger", "1811", "archivio protetto", R::Other);
    row("SQLite busy", "5", "database is locked", R::Busy);
    row("SQLite busy snapshot", "517", "database is locked", R::Busy);
    row("SQLite locked table", "6", "database table is locked", R::Busy);
    row("SQLite read-only", "8", "attempt to write a readonly database", R::ReadOnly);
    row("SQLite read-only, moved file", "1032", "attempt to write a readonly database",
        R::ReadOnly);
    row("SQLite full", "13", "database or disk is full", R::DiskFull);
    row("SQLite commit without code", "", "database is locked", R::Busy);
    row("SQLite missing table", "1", "no such table: nessuna", R::Other);
    row("SQLite I/O error", "10", "disk I/O error", R::Other);
    // PostgreSQL: SQLSTATE.
    row("PostgreSQL unique", "23505",
        "ERROR:  duplicate key value violates unique constraint \"quilmar_pkey\"", R::DuplicateKey);
    row("PostgreSQL foreign key", "23503", "ERROR:  insert or update violates foreign key",
        R::Other);
    row("PostgreSQL lock timeout", "55P03", "ERROR:  canceling statement due to lock timeout",
        R::Busy);
    row("PostgreSQL lower-case state", "55p03", "", R::Busy);
    row("PostgreSQL deadlock", "40P01", "ERROR:  deadlock detected", R::Busy);
    row("PostgreSQL serialization", "40001", "ERROR:  could not serialize access", R::Busy);
    row("PostgreSQL statement timeout", "57014",
        "ERROR:  canceling statement due to statement timeout", R::Busy);
    row("PostgreSQL read-only transaction", "25006",
        "ERROR:  cannot execute INSERT in a read-only transaction", R::ReadOnly);
    row("PostgreSQL disk full", "53100", "ERROR:  could not extend file", R::DiskFull);
    row("PostgreSQL administrator ended it", "57P01",
        "FATAL:  terminating connection due to administrator command", R::ConnectionLost);
    row("PostgreSQL connection failure", "08006", "", R::ConnectionLost);
    row("PostgreSQL never connected", "08001", "could not connect", R::Other);
    row("PostgreSQL missing table", "42P01", "ERROR:  relation \"x\" does not exist", R::Other);
    row("libpq, no connection", "", "no connection to the server", R::ConnectionLost);
    row("libpq, closed by the server", "",
        "server closed the connection unexpectedly\n\tThis probably means the server terminated "
        "abnormally",
        R::ConnectionLost);
    row("no code, no clue", "", "something else", R::Other);
}

void tst_DatabaseErrors::classification()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(DatabaseRefusal, refusal);
    QCOMPARE(velmora::data::classifyDatabaseError(code, text), refusal);
}

void tst_DatabaseErrors::sentenceOfEachKind_data()
{
    QTest::addColumn<DatabaseRefusal>("refusal");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("other") << DatabaseRefusal::Other << QString();
    QTest::newRow("duplicate key") << DatabaseRefusal::DuplicateKey << duplicateKeySentence;
    QTest::newRow("busy") << DatabaseRefusal::Busy << busySentence;
    QTest::newRow("read-only") << DatabaseRefusal::ReadOnly << readOnlySentence;
    QTest::newRow("disk full") << DatabaseRefusal::DiskFull << diskFullSentence;
    QTest::newRow("connection lost") << DatabaseRefusal::ConnectionLost << connectionLostSentence;
}

void tst_DatabaseErrors::sentenceOfEachKind()
{
    QFETCH(DatabaseRefusal, refusal);
    QFETCH(QString, sentence);
    QCOMPARE(velmora::data::refusalSentence(refusal), sentence);
}

void tst_DatabaseErrors::errorShowsSentenceThenDatabaseText_data()
{
    QTest::addColumn<QSqlError>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("duplicate key")
        << QSqlError(u"Unable to fetch row"_s, u"UNIQUE constraint failed: quilmar.causale"_s,
                     QSqlError::StatementError, u"1555"_s)
        << duplicateKeySentence +
               u"\nMessaggio del database: UNIQUE constraint failed: quilmar.causale"_s;
    QTest::newRow("commit of a busy database, text only")
        << QSqlError(u"Unable to commit transaction"_s, u"database is locked"_s,
                     QSqlError::TransactionError)
        << busySentence + u"\nMessaggio del database: database is locked"_s;
    QTest::newRow("lost connection, driver text only")
        << QSqlError(u"no connection to the server\n"_s, QString(), QSqlError::ConnectionError)
        << connectionLostSentence + u"\nMessaggio del database: no connection to the server"_s;
    // Qt's driver ends the server's text with "(SQLSTATE)", or "()" when the client found the
    // connection gone; its own words say nothing to the user.
    QTest::newRow("lost connection, server's text with its state")
        << QSqlError(u"QPSQL: Unable to create query"_s,
                     u"FATAL:  terminating connection due to administrator command\n(57P01)"_s,
                     QSqlError::StatementError, u"57P01"_s)
        << connectionLostSentence +
               u"\nMessaggio del database: FATAL:  terminating connection due to administrator "
               u"command"_s;
    QTest::newRow("lost connection, found by the client")
        << QSqlError(u"QPSQL: Unable to create query"_s,
                     u"server closed the connection unexpectedly\n()"_s, QSqlError::StatementError)
        << connectionLostSentence +
               u"\nMessaggio del database: server closed the connection unexpectedly"_s;
    QTest::newRow("lost connection, password in the server's text")
        << QSqlError(u"QPSQL: Unable to create query"_s,
                     u"could not translate host name \"db password=segreta\" to address: "
                     u"server closed the connection unexpectedly()"_s,
                     QSqlError::StatementError)
        << connectionLostSentence +
               u"\nMessaggio del database: could not translate host name \"db password=*** to "
               u"address: server closed the connection unexpectedly"_s;
    QTest::newRow("other: the database's text alone")
        << QSqlError(u"Unable to execute statement"_s, u"no such table: nessuna"_s,
                     QSqlError::StatementError, u"1"_s)
        << u"no such table: nessuna"_s;
    QTest::newRow("no text at all") << QSqlError() << u"Errore del database."_s;
}

void tst_DatabaseErrors::errorShowsSentenceThenDatabaseText()
{
    QFETCH(QSqlError, error);
    QFETCH(QString, shown);
    QCOMPARE(Database::errorFrom(error).text(), shown);
}

void tst_DatabaseErrors::duplicateKey()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons({{u"K1"_s, u"PRIMA"_s}});
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    appendLedgerRow(table, u"K1"_s);

    const QString refusal = postRefusal(table);

    QVERIFY2(refusal.startsWith(duplicateKeySentence + u"\nMessaggio del database: "_s),
             qPrintable(refusal));
    const QString databaseText = db.isPostgreSql()
                                     ? u"duplicate key value violates unique constraint"_s
                                     : u"UNIQUE constraint failed: quilmar.causale"_s;
    QVERIFY2(refusal.contains(databaseText), qPrintable(refusal));
    // The row is kept as typed.
    QCOMPARE(table.state(), Table::State::Insert);
    QCOMPARE(table.fieldText(u"Descrizione"_s), u"NUOVA"_s);
}

// Another connection holds a write lock on the table; the post waits as long as the connection
// allows (cut short here), then says the database is busy. Nothing is lost: once the other
// connection has finished, the same post goes through.
void tst_DatabaseErrors::busyWhileAnotherConnectionWrites()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    appendLedgerRow(table, u"K1"_s);
    const QString waitLimit =
        db.isPostgreSql() ? u"SET lock_timeout = '200ms'"_s : u"PRAGMA busy_timeout = 200"_s;
    VELMORA_VERIFY_NO_ERROR(Database::execute(waitLimit));
    {
        OtherConnection other;
        QVERIFY2(other.isOpen(), qPrintable(other.errorText()));
        const QStringList hold =
            db.isPostgreSql() ? QStringList{u"BEGIN"_s, u"LOCK TABLE quilmar IN EXCLUSIVE MODE"_s}
                              : QStringList{u"BEGIN IMMEDIATE"_s};
        for (const QString &sql : hold)
            QVERIFY2(other.exec(sql), qPrintable(other.errorText()));

        const QString refusal = postRefusal(table);

        QVERIFY2(refusal.startsWith(busySentence + u"\nMessaggio del database: "_s),
                 qPrintable(refusal));
        const QString databaseText =
            db.isPostgreSql() ? u"lock timeout"_s : u"database is locked"_s;
        QVERIFY2(refusal.contains(databaseText), qPrintable(refusal));
        QCOMPARE(table.state(), Table::State::Insert);
        QVERIFY2(other.exec(u"ROLLBACK"_s), qPrintable(other.errorText()));
    }
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = 'K1'"_s),
             QStringList{u"NUOVA"_s});
}

// SQLite: a file that SQLite opens for reading only, whoever runs the test (file modes stop no
// root): its header says it was written by a newer format (write version 3). PostgreSQL: a
// session whose transactions are read-only, as on a standby server.
void tst_DatabaseErrors::readOnlyDatabase()
{
    VELMORA_USE_TEST_DATABASE(db);
    if (db.isPostgreSql()) {
        VELMORA_VERIFY_NO_ERROR(
            Database::execute(u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s));
    } else {
        const QString path = SuiteConfig::load().database().sqlitePath;
        Database::closeConnection(); // the last connection folds the journal into the file
        QVERIFY(!QFile::exists(path + u"-wal"_s));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        constexpr qint64 writeVersionOffset = 18;
        QVERIFY(file.seek(writeVersionOffset));
        QVERIFY(file.putChar(3));
        file.close();
    }
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    appendLedgerRow(table, u"K1"_s);

    const QString refusal = postRefusal(table);

    QVERIFY2(refusal.startsWith(readOnlySentence + u"\nMessaggio del database: "_s),
             qPrintable(refusal));
    const QString databaseText =
        db.isPostgreSql() ? u"read-only transaction"_s : u"attempt to write a readonly database"_s;
    QVERIFY2(refusal.contains(databaseText), qPrintable(refusal));
    QCOMPARE(table.state(), Table::State::Insert);
}

// SQLite's own limit on the file's pages stands for a full disk: the same result code.
void tst_DatabaseErrors::fullSqliteDatabase()
{
    TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    const QStringList pages = storedTexts(u"PRAGMA page_count"_s);
    QCOMPARE(pages.size(), 1);
    VELMORA_VERIFY_NO_ERROR(Database::execute(u"PRAGMA max_page_count = %1"_s.arg(pages.first())));

    QString refusal;
    for (int row = 0; row < 1000 && refusal.isEmpty(); ++row) {
        appendLedgerRow(table, QString::number(row));
        refusal = postRefusal(table);
    }

    QVERIFY2(refusal.startsWith(diskFullSentence + u"\nMessaggio del database: "_s),
             qPrintable(refusal));
    QVERIFY2(refusal.contains(u"database or disk is full"_s), qPrintable(refusal));
    QCOMPARE(table.state(), Table::State::Insert);
}

// An administrator ends the program's session (as a server restart or a dropped network would);
// the post says so, the row stays as typed, and the next post runs on a new connection.
void tst_DatabaseErrors::postgreSqlConnectionLost()
{
    TestDatabase db(u"PostgreSQL"_s);
    if (!db.isConfigured())
        QSKIP(qPrintable(db.skipReason()));
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    appendLedgerRow(table, u"K1"_s);
    const QStringList session = storedTexts(u"SELECT pg_backend_pid()"_s);
    QCOMPARE(session.size(), 1);
    const int backend = session.first().toInt();
    {
        OtherConnection administrator;
        QVERIFY2(administrator.isOpen(), qPrintable(administrator.errorText()));
        // Returns once the session has ended (or after 10 s at most).
        QVERIFY2(administrator.exec(u"SELECT pg_terminate_backend(?, 10000)"_s, {backend}),
                 qPrintable(administrator.errorText()));
    }

    const QString refusal = postRefusal(table);

    QVERIFY2(refusal.startsWith(connectionLostSentence + u"\nMessaggio del database: "_s),
             qPrintable(refusal));
    QCOMPARE(table.state(), Table::State::Insert);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = 'K1'"_s),
             QStringList{u"NUOVA"_s});
}

// A refusal of no kind of ours (a trigger's own message) keeps the database's text alone.
void tst_DatabaseErrors::otherRefusalsKeepTheDatabaseText()
{
    VELMORA_USE_TEST_DATABASE(db);
    if (db.isPostgreSql()) {
        Database::execute(u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                          u"$$ BEGIN RAISE EXCEPTION 'archivio protetto'; END $$"_s);
        Database::execute(u"CREATE TRIGGER keep_quilmar BEFORE INSERT ON quilmar "
                          u"FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
    } else {
        Database::execute(u"CREATE TRIGGER keep_quilmar BEFORE INSERT ON quilmar "
                          u"BEGIN SELECT RAISE(ABORT, 'archivio protetto'); END"_s);
    }
    Table table(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    appendLedgerRow(table, u"K1"_s);

    const QString refusal = postRefusal(table);

    QVERIFY2(refusal.contains(u"archivio protetto"_s), qPrintable(refusal));
    for (const QString &sentence : {duplicateKeySentence, busySentence, readOnlySentence,
                                    diskFullSentence, connectionLostSentence})
        QVERIFY2(!refusal.contains(sentence), qPrintable(refusal));
    QVERIFY(!refusal.contains(u"Messaggio del database"_s));
}

QTEST_GUILESS_MAIN(tst_DatabaseErrors)
#include "tst_databaseerrors.moc"

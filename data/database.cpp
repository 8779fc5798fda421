#include "database.h"

#include "changewatch.h"
#include "databaserefusal.h"
#include "schema.h"
#include "suiteconfig.h"
#include "tableuse.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

constexpr int sqliteBusyTimeoutMs = 5000;

QString driverName(DatabaseSettings::Driver driver)
{
    return driver == DatabaseSettings::Driver::PostgreSql ? u"QPSQL"_s : u"QSQLITE"_s;
}

void runOrThrow(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Database::errorFrom(query.lastError());
}

void prepareSqliteFile(QSqlDatabase &db, const DatabaseSettings &settings)
{
    const QString path = settings.sqlitePath;
    if (path.isEmpty())
        throw Error(u"Manca il percorso del database Quorvel nella configurazione."_s);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(u"Impossibile creare la cartella %1 del database Quorvel."_s.arg(folder));
    db.setDatabaseName(path);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(sqliteBusyTimeoutMs));
}

void preparePostgreSql(QSqlDatabase &db, const DatabaseSettings &settings)
{
    if (!settings.host.isEmpty())
        db.setHostName(settings.host);
    if (settings.port > 0)
        db.setPort(settings.port);
    if (!settings.databaseName.isEmpty())
        db.setDatabaseName(settings.databaseName);
    if (!settings.user.isEmpty())
        db.setUserName(settings.user);
}

void createMissingTables(QSqlDatabase &db)
{
    // Two programs starting on a new database may race on CREATE TABLE IF NOT EXISTS; the loser
    // finds the tables there on the second round.
    for (int round = 0;; ++round) {
        try {
            for (const TableDefinition &table : suiteTables())
                runOrThrow(db, createTableStatement(table, db.driverName()));
            for (const QString &statement : changeTrackingStatements(db.driverName()))
                runOrThrow(db, statement);
            return;
        } catch (const Error &) {
            if (round > 0)
                throw;
        }
    }
}

void setUpConnection(QSqlDatabase &db)
{
    if (db.driverName() == u"QSQLITE") {
        QSqlQuery query(db);
        if (!query.exec(u"PRAGMA journal_mode=WAL"_s))
            throw Database::errorFrom(query.lastError());
        query.finish();
        runOrThrow(db, u"PRAGMA synchronous=NORMAL"_s);
    } else {
        // libpq prints notices ("relation already exists, skipping") on stderr; nothing is logged.
        runOrThrow(db, u"SET client_min_messages TO WARNING"_s);
    }
    createMissingTables(db);
}

bool &transactionRunning()
{
    static bool running = false;
    return running;
}

void forgetConnection()
{
    ChangeWatch::connectionClosed();
    TableUse::releaseAll();
    transactionRunning() = false;
    if (QSqlDatabase::contains(Database::connectionName())) {
        {
            QSqlDatabase db = QSqlDatabase::database(Database::connectionName(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(Database::connectionName());
    }
}

} // namespace

QString Database::connectionName()
{
    return u"Quorvel"_s;
}

QSqlDatabase Database::connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        if (db.isValid() && db.isOpen())
            return db;
    }
    forgetConnection();

    const DatabaseSettings settings = SuiteConfig::load().database();
    const QString driver = driverName(settings.driver);
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName());
        if (!db.isValid()) {
            throw Error(u"Il driver %1 del database Quorvel non è disponibile: %2"_s.arg(
                driver, db.lastError().text()));
        }
        if (settings.driver == DatabaseSettings::Driver::Sqlite)
            prepareSqliteFile(db, settings);
        else
            preparePostgreSql(db, settings);
        if (!db.open()) {
            throw Error(u"Impossibile aprire il database Quorvel: %1"_s.arg(
                errorFrom(db.lastError()).text()));
        }
        setUpConnection(db);
        return db;
    } catch (...) {
        forgetConnection();
        throw;
    }
}

DatabaseKind Database::kind()
{
    return connection().driverName() == u"QPSQL" ? DatabaseKind::PostgreSql : DatabaseKind::Sqlite;
}

bool Database::isConnected()
{
    return QSqlDatabase::database(connectionName(), false).isOpen();
}

void Database::closeConnection()
{
    forgetConnection();
}

bool Database::isInTransaction()
{
    return transactionRunning() && isConnected();
}

QSqlQuery Database::execute(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(connection());
    if (values.isEmpty()) {
        // Not prepared: PostgreSQL prepares only queries and row changes, not DDL.
        if (!query.exec(sql))
            throw errorFrom(query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        throw errorFrom(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw errorFrom(query.lastError());
    return query;
}

Error Database::errorFrom(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = u"Errore del database."_s;
    // The refusals a user can act on are said in Italian first; the database's text follows for
    // whoever looks after the database.
    const QString sentence = refusalSentence(classifyDatabaseError(error.nativeErrorCode(), text));
    if (sentence.isEmpty())
        return Error(text);
    return Error(sentence + u"\nMessaggio del database: "_s + text);
}

Transaction::Transaction()
{
    QSqlDatabase db = Database::connection();
    if (transactionRunning())
        throw Error(u"Una transazione è già in corso sul database Quorvel."_s);
    if (!db.transaction())
        throw Database::errorFrom(db.lastError());
    m_open = true;
    transactionRunning() = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    QSqlDatabase::database(Database::connectionName(), false).rollback();
    transactionRunning() = false;
    TableUse::transactionEnded();
}

void Transaction::commit()
{
    QSqlDatabase db = Database::connection();
    if (!db.commit())
        throw Database::errorFrom(db.lastError());
    m_open = false;
    transactionRunning() = false;
    TableUse::transactionEnded();
}

} // namespace velmora::data

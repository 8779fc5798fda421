#include "database.h"

#include "changewatch.h"
#include "databaserefusal.h"
#include "filecreation.h"
#include "schema.h"
#include "suiteconfig.h"
#include "tableuse.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

constexpr int sqliteBusyTimeoutMs = 5000;
// A lock held by another session ends in an error after this long, as SQLite's busy timeout.
constexpr int postgreSqlLockTimeoutMs = 5000;
// An unreachable server is told within this long.
constexpr int postgreSqlConnectTimeoutS = 10;

enum class Missing { Refused, Created };

QString driverName(DatabaseSettings::Driver driver)
{
    return driver == DatabaseSettings::Driver::PostgreSql ? u"QPSQL"_s : u"QSQLITE"_s;
}

// Where the alias lives, as messages name it.
QString location(const DatabaseSettings &settings)
{
    if (settings.driver == DatabaseSettings::Driver::Sqlite)
        return QDir::toNativeSeparators(settings.sqlitePath);
    const QString name =
        settings.databaseName.isEmpty() ? u"predefinito"_s : u"\"%1\""_s.arg(settings.databaseName);
    const QString host = settings.host.isEmpty() ? u"server predefinito"_s : settings.host;
    return u"database PostgreSQL %1 su %2"_s.arg(name, host);
}

void runOrThrow(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Database::errorFrom(query.lastError());
}

void prepareSqliteFile(QSqlDatabase &db, const DatabaseSettings &settings)
{
    if (settings.sqlitePath.isEmpty())
        throw Error(u"Manca il percorso del database Quorvel nella configurazione."_s);
    // mode=rw: SQLite opens the file only if it is there, never creates it.
    QUrl uri = QUrl::fromLocalFile(settings.sqlitePath);
    uri.setQuery(u"mode=rw"_s);
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(sqliteBusyTimeoutMs));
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
    db.setConnectOptions(u"connect_timeout=%1"_s.arg(postgreSqlConnectTimeoutS));
}

// Which of `names` the database lacks, in one query. Resolved as the programs' statements
// resolve names: through the search path on PostgreSQL, without regard to case on SQLite.
QStringList tablesLacking(QSqlDatabase &db, const QStringList &names)
{
    QStringList rows;
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append(u"(?)"_s);
    const QString sql =
        db.driverName() == u"QPSQL"
            ? u"SELECT name FROM (VALUES %1) AS wanted(name) "
              u"WHERE to_regclass(quote_ident(name)) IS NULL"_s.arg(rows.join(u", "_s))
            : u"SELECT column1 FROM (VALUES %1) "
              u"WHERE column1 NOT IN "
              u"(SELECT lower(name) FROM sqlite_master WHERE type = 'table')"_s.arg(
                  rows.join(u", "_s));
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw Database::errorFrom(query.lastError());
    for (const QString &name : names)
        query.addBindValue(name);
    if (!query.exec())
        throw Database::errorFrom(query.lastError());
    QStringList missing;
    while (query.next())
        missing.append(query.value(0).toString());
    return missing;
}

// The tables of storedTables() that the database lacks.
QStringList missingTables(QSqlDatabase &db)
{
    QStringList names;
    for (const StoredTable &table : storedTables())
        names.append(table.physicalName);
    return tablesLacking(db, names);
}

void retireFormerTables(QSqlDatabase &db)
{
    QStringList names;
    for (const RetiredTable &table : retiredTables())
        names.append(table.physicalName);
    const QStringList lacking = tablesLacking(db, names);
    for (const RetiredTable &table : retiredTables()) {
        if (lacking.contains(table.physicalName))
            continue;
        for (const QString &statement : table.retireStatements)
            runOrThrow(db, statement);
    }
}

void createMissingTables(QSqlDatabase &db)
{
    // Two velmora-db runs on a new database may race on CREATE TABLE IF NOT EXISTS, or on
    // retiring a table; the loser finds the work done on the second round.
    for (int round = 0;; ++round) {
        try {
            for (const StoredTable &table : storedTables()) {
                for (const QString &statement : table.createStatements(db.driverName()))
                    runOrThrow(db, statement);
            }
            retireFormerTables(db);
            return;
        } catch (const Error &) {
            if (round > 0)
                throw;
        }
    }
}

// Settings of this session, before anything runs on it.
void setUpPostgreSqlSession(QSqlDatabase &db)
{
    // libpq prints notices ("relation already exists, skipping") on stderr; nothing is logged.
    runOrThrow(db, u"SET client_min_messages TO WARNING"_s);
    // A lock wait ends in an error instead of freezing the window. No statement_timeout: a long
    // load or a full read of a big table must not be cut off, and every wait on another session
    // is a lock wait.
    runOrThrow(db, u"SET lock_timeout = %1"_s.arg(postgreSqlLockTimeoutMs));
}

// Once the tables are known to be there: switching to WAL writes to the file.
void shareSqliteFile(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(u"PRAGMA journal_mode=WAL"_s))
        throw Database::errorFrom(query.lastError());
    query.finish();
    runOrThrow(db, u"PRAGMA synchronous=NORMAL"_s);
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

// Opens the connection as configured. With Missing::Refused, a database without all its tables
// is an error that says how to create them; with Missing::Created, the missing tables are made.
QSqlDatabase openConnection(const DatabaseSettings &settings, Missing missing)
{
    forgetConnection();
    const QString driver = driverName(settings.driver);
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, Database::connectionName());
        if (!db.isValid()) {
            throw Error(u"Il driver %1 del database Quorvel non è disponibile: %2"_s.arg(
                driver, db.lastError().text()));
        }
        if (settings.driver == DatabaseSettings::Driver::Sqlite)
            prepareSqliteFile(db, settings);
        else
            preparePostgreSql(db, settings);
        if (!db.open()) {
            if (settings.driver == DatabaseSettings::Driver::Sqlite &&
                !QFileInfo::exists(settings.sqlitePath)) {
                throw Error(u"Il database Quorvel %1 non esiste: per crearlo eseguire "
                            u"velmora-db init."_s.arg(location(settings)));
            }
            throw Error(u"Impossibile aprire il database Quorvel (%1): %2"_s.arg(
                location(settings), Database::errorFrom(db.lastError()).text()));
        }
        const bool postgreSql = settings.driver == DatabaseSettings::Driver::PostgreSql;
        if (postgreSql)
            setUpPostgreSqlSession(db);
        if (missing == Missing::Created)
            createMissingTables(db);
        const QStringList absent = missingTables(db);
        if (!absent.isEmpty()) {
            throw Error(
                u"Nel database Quorvel (%1) %2 %3: per crearle eseguire velmora-db init."_s.arg(
                    location(settings),
                    absent.size() == 1 ? u"manca la tabella"_s : u"mancano le tabelle"_s,
                    absent.join(u", "_s)));
        }
        if (!postgreSql)
            shareSqliteFile(db);
        return db;
    } catch (...) {
        forgetConnection();
        throw;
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
    return openConnection(SuiteConfig::load().database(), Missing::Refused);
}

void Database::createSchema()
{
    const DatabaseSettings settings = SuiteConfig::load().database();
    forgetConnection();
    if (settings.driver == DatabaseSettings::Driver::Sqlite) {
        if (settings.sqlitePath.isEmpty())
            throw Error(u"Manca il percorso del database Quorvel nella configurazione."_s);
        // An empty file is an empty SQLite database; made here so that no link is followed and
        // its mode is ours (SQLite would follow a link and take the umask's mode).
        const QFileInfo file(settings.sqlitePath);
        createFileBelow(file.absolutePath(), file.fileName(), {}, databaseFileMode);
    }
    openConnection(settings, Missing::Created);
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

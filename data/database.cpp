// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"

#include "changefeed.h"
#include "changewatch.h"
#include "connectionbound.h"
#include "databaserefusal.h"
#include "filecreation.h"
#include "postgresqlconnection.h"
#include "schema.h"
#include "suiteconfig.h"
#include "systemerror.h"
#include "tableuse.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <cerrno>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

constexpr int sqliteBusyTimeoutMs = Database::sqliteBusyTimeoutMs;
// A lock held by another session ends in an error after this long, as SQLite's busy timeout.
constexpr int postgreSqlLockTimeoutMs = 5000;
// An unreachable server is told within this long.
constexpr int postgreSqlConnectTimeoutS = 10;
// A server gone without a word (a network cut) is noticed within about 15 s: keepalive probes
// after 5 s of silence, every 3 s, three missed; data left unacknowledged for 15 s.
constexpr QLatin1StringView postgreSqlKeepalives =
    "keepalives=1;keepalives_idle=5;keepalives_interval=3;keepalives_count=3;"
    "tcp_user_timeout=15000"_L1;
// After the server did not answer, the watch asks again after this long.
constexpr int probeIntervalMs = 2000;

enum class Missing { Refused, Created };

QString driverName(DatabaseSettings::Driver driver)
{
    return driver == DatabaseSettings::Driver::PostgreSql ? u"QPSQL"_s : u"QSQLITE"_s;
}

// Where the alias lives, as messages name it; no password ever shows.
QString location(const DatabaseSettings &settings)
{
    if (settings.driver == DatabaseSettings::Driver::Sqlite)
        return shownInMessage(QDir::toNativeSeparators(settings.sqlitePath));
    // Masked before cut: a cut could leave a password without what marks it as one.
    const QString name =
        settings.databaseName.isEmpty()
            ? u"predefinito"_s
            : u"\"%1\""_s.arg(shownInMessage(withoutPasswords(settings.databaseName)));
    const QString host = settings.host.isEmpty() ? u"server predefinito"_s
                                                 : shownInMessage(withoutPasswords(settings.host));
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

void preparePostgreSql(QSqlDatabase &db, const DatabaseSettings &settings, int connectTimeoutS)
{
    if (!settings.host.isEmpty())
        db.setHostName(settings.host);
    if (settings.port > 0)
        db.setPort(settings.port);
    if (!settings.databaseName.isEmpty())
        db.setDatabaseName(settings.databaseName);
    if (!settings.user.isEmpty())
        db.setUserName(settings.user);
    db.setConnectOptions(u"connect_timeout=%1;"_s.arg(connectTimeoutS) + postgreSqlKeepalives);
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

// The connections of this process: the one in use and the ones lost before it.
struct Session
{
    QString name;        // of the connection in use; empty when none is open
    QStringList retired; // lost and replaced: closed, kept until closeConnection()
    int generation = 0;  // connections opened since the process started
    DatabaseSettings settings;
    bool established = false; // a connection was opened and not closed since
    // A statement failed as on a lost connection. libpq may not know yet: Qt's driver leaves the
    // end of a failed result unread, where libpq would meet the closed socket.
    bool lossSeen = false;
    std::unique_ptr<ServerProbe> probe;
    QDeadlineTimer nextProbe;
};

Session &session()
{
    static Session current;
    return current;
}

QSqlDatabase currentConnection()
{
    const Session &now = session();
    return now.name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(now.name, false);
}

// libpq knows the connection broken once a read or a write on it failed; Qt's driver may not.
bool isBroken(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || session().lossSeen)
        return true;
    return db.driverName() == u"QPSQL" && postgreSqlConnectionIsBroken(db);
}

void removeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Everything tied to the connection goes, and the connection with it.
void forgetConnection()
{
    Session &now = session();
    ConnectionBound::closingAll();
    ChangeWatch::connectionClosed();
    TableUse::releaseAll();
    ChangeFeed::transactionEnded();
    transactionRunning() = false;
    now.probe.reset();
    if (!now.name.isEmpty())
        removeConnection(now.name);
    for (const QString &name : std::as_const(now.retired))
        removeConnection(name);
    now.name.clear();
    now.retired.clear();
    now.established = false;
}

// The connection in use is lost: what was prepared on it goes, and it is closed. Its driver stays
// alive under its own name, so a statement that was not told fails instead of reaching freed
// memory; the marks of open tables and the watched handles stay, to be taken back on the next.
void retireConnection()
{
    Session &now = session();
    // Closed first: a statement told afterwards finds no libpq connection to free itself on,
    // and never waits on a socket that is gone.
    if (!now.name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(now.name, false);
        db.close();
    }
    ConnectionBound::closingAll();
    TableUse::connectionLost();
    ChangeFeed::transactionEnded();
    transactionRunning() = false;
    if (!now.name.isEmpty())
        now.retired.append(std::exchange(now.name, QString()));
}

// Why a SQLite database whose file is writable takes no writes: a -shm (or -wal) file made while
// the database file was read-only keeps it read-only after the file is writable again, and a
// folder the user may not write keeps SQLite from making them. The file at fault and what to do;
// empty when that is not why.
QString sqliteReadOnlyCause(const QString &databasePath)
{
    const QByteArray database = QFile::encodeName(databasePath);
    if (databasePath.isEmpty() || ::access(database.constData(), W_OK) != 0)
        return QString();
    const auto readOnly = [](const QByteArray &file) {
        return ::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0;
    };
    const QByteArray sharedMemory = database + "-shm";
    if (readOnly(sharedMemory))
        return u"Il file %1 è in sola lettura, mentre il database è scrivibile: con tutti i "
               u"programmi della suite chiusi, cancellarlo (il database lo ricrea) o dargli gli "
               u"stessi permessi del database."_s.arg(
                   QDir::toNativeSeparators(QFile::decodeName(sharedMemory)));
    // The -wal may hold saved changes not yet in the database: never to be deleted.
    const QByteArray log = database + "-wal";
    if (readOnly(log))
        return u"Il file %1 è in sola lettura, mentre il database è scrivibile: dargli gli stessi "
               u"permessi del database (non cancellarlo: può contenere modifiche salvate)."_s.arg(
                   QDir::toNativeSeparators(QFile::decodeName(log)));
    const QString folder = QFileInfo(databasePath).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        return u"Nella cartella %1 il database non può creare i suoi file -wal e -shm: %2. "
               u"L'utente deve poterci scrivere, come nel database."_s.arg(
                   shownInMessage(QDir::toNativeSeparators(folder)), systemErrorText(errno));
    }
    return QString();
}

// Why SQLite could not open the file, in Italian where the file or its folder tells: SQLite says
// only "unable to open database file".
Error sqliteOpenError(const QString &path, const QString &where, const QSqlError &error)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        return Error(
            u"Il database Quorvel %1 non esiste: per crearlo eseguire velmora-db init."_s.arg(
                where));
    }
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    QString why;
    if (::access(encoded.constData(), R_OK | W_OK) != 0) {
        why = u"il file: "_s + systemErrorText(errno);
    } else if (::access(folder.constData(), W_OK | X_OK) != 0) {
        // SQLite makes its -wal and -shm files beside the database.
        why = u"la cartella %1: "_s.arg(QDir::toNativeSeparators(file.absolutePath())) +
              systemErrorText(errno);
    } else {
        why = Database::errorFrom(error).text();
    }
    return Error(u"Impossibile aprire il database Quorvel (%1): %2"_s.arg(where, why));
}

// Opens a connection as configured, under a name of its own, and makes it the one in use. With
// Missing::Refused, a database without all its tables is an error that says how to create them;
// with Missing::Created, the missing tables are made. On failure nothing of it stays.
QSqlDatabase openConnection(const DatabaseSettings &settings, Missing missing,
                            int connectTimeoutS = postgreSqlConnectTimeoutS)
{
    Session &now = session();
    const QString driver = driverName(settings.driver);
    const int generation = now.generation + 1;
    const QString name =
        generation == 1 ? Database::connectionName() : u"Quorvel-%1"_s.arg(generation);
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        now.generation = generation;
        if (!db.isValid()) {
            throw Error(u"Il driver %1 del database Quorvel non è disponibile: %2"_s.arg(
                driver, db.lastError().text()));
        }
        if (settings.driver == DatabaseSettings::Driver::Sqlite)
            prepareSqliteFile(db, settings);
        else
            preparePostgreSql(db, settings, connectTimeoutS);
        if (!db.open()) {
            if (settings.driver == DatabaseSettings::Driver::Sqlite)
                throw sqliteOpenError(settings.sqlitePath, location(settings), db.lastError());
            throw Error(u"Impossibile aprire il database Quorvel (%1): %2"_s.arg(
                location(settings), Database::errorFrom(db.lastError()).text()));
        }
        const bool postgreSql = settings.driver == DatabaseSettings::Driver::PostgreSql;
        try {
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
        } catch (const Error &error) {
            // SQLite opens a file it cannot write and fails at the first read of a shared file.
            const QString cause = postgreSql ? QString() : sqliteReadOnlyCause(settings.sqlitePath);
            if (cause.isEmpty())
                throw;
            throw Error(u"Impossibile aprire il database Quorvel (%1): %2\n%3"_s.arg(
                location(settings), cause, error.text()));
        }
        now.name = name;
        now.settings = settings;
        now.established = true;
        now.lossSeen = false;
        return db;
    } catch (...) {
        removeConnection(name);
        throw;
    }
}

enum class TablesWait { Usual, None };

// A new connection in place of the lost one; what the session held is taken back first.
QSqlDatabase reopenAfterLoss(TablesWait wait, int connectTimeoutS = postgreSqlConnectTimeoutS)
{
    retireConnection();
    Session &now = session();
    QSqlDatabase db;
    try {
        db = openConnection(now.settings, Missing::Refused, connectTimeoutS);
    } catch (const Error &error) {
        throw ConnectionLostError(refusalSentence(DatabaseRefusal::ConnectionLost) + u'\n' +
                                  error.text());
    }
    try {
        TableUse::takeBackShared(wait == TablesWait::Usual);
        ChangeWatch::connectionRestored();
    } catch (...) {
        // Not one table may go unprotected: the whole connection waits for the next command.
        // Nothing of the program ran on this one yet: it goes at once.
        ConnectionBound::closingAll();
        TableUse::connectionLost();
        removeConnection(std::exchange(now.name, QString()));
        throw;
    }
    return db;
}

} // namespace

QString Database::connectionName()
{
    const QString &name = session().name;
    return name.isEmpty() ? u"Quorvel"_s : name;
}

QSqlDatabase Database::connection()
{
    {
        QSqlDatabase db = currentConnection();
        if (db.isValid() && !isBroken(db))
            return db;
    }
    if (!session().established)
        return openConnection(SuiteConfig::load().database(), Missing::Refused);
    // The transaction's statements went with the connection: none of the rest may run alone on
    // another one.
    if (transactionRunning())
        throw connectionLostError();
    return reopenAfterLoss(TablesWait::Usual);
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
    const Session &now = session();
    const DatabaseSettings::Driver driver =
        now.established ? now.settings.driver : SuiteConfig::load().database().driver;
    if (!now.established)
        connection();
    return driver == DatabaseSettings::Driver::PostgreSql ? DatabaseKind::PostgreSql
                                                          : DatabaseKind::Sqlite;
}

bool Database::isConnected()
{
    return session().established && !isBroken(currentConnection());
}

bool Database::isConnectionLost()
{
    return session().established && isBroken(currentConnection());
}

void Database::reconnect(int connectTimeoutS)
{
    if (!isConnectionLost())
        return;
    if (transactionRunning())
        throw connectionLostError();
    reopenAfterLoss(TablesWait::Usual, connectTimeoutS);
}

bool Database::reconnectWhenServerAnswers()
{
    Session &now = session();
    if (!isConnectionLost() || transactionRunning())
        return false;
    if (!now.probe) {
        if (!now.nextProbe.hasExpired())
            return false;
        now.probe = std::make_unique<ServerProbe>(now.settings);
    }
    switch (now.probe->poll()) {
    case ServerProbe::Answer::Waiting:
        return false;
    case ServerProbe::Answer::Refused:
        now.probe.reset();
        now.nextProbe.setRemainingTime(probeIntervalMs);
        return false;
    case ServerProbe::Answer::Ready:
        now.probe.reset();
        break;
    }
    try {
        reopenAfterLoss(TablesWait::None);
        return true;
    } catch (const Error &) {
        // A table still being refilled elsewhere, or the server gone again: the next command
        // says so, the watch asks again later.
        now.nextProbe.setRemainingTime(probeIntervalMs);
        return false;
    }
}

void Database::closeConnection()
{
    forgetConnection();
}

bool Database::isInTransaction()
{
    return transactionRunning();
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

ConnectionLostError Database::connectionLostError()
{
    return ConnectionLostError(refusalSentence(DatabaseRefusal::ConnectionLost));
}

Error Database::errorFrom(const QSqlError &error)
{
    // Qt's driver ends PostgreSQL's text with "(SQLSTATE)", or "()" when there is none.
    const QString serverText =
        withoutPasswords(withoutStateSuffix(error.databaseText(), error.nativeErrorCode()));
    QString text = serverText;
    // Qt's drivers speak for themselves as "QPSQL: Unable to ...": no text of the database's.
    const QString driverText = error.driverText().trimmed();
    const bool driverWordsOnly = driverText.startsWith(u"QPSQL: "_s);
    if (text.isEmpty())
        text = withoutPasswords(driverText);
    if (text.isEmpty())
        text = u"Errore del database."_s;
    // The refusals a user can act on are said in Italian first; the database's text follows for
    // whoever looks after the database.
    const DatabaseRefusal refusal = classifyDatabaseError(error.nativeErrorCode(), text);
    if (refusal == DatabaseRefusal::ConnectionLost && session().established)
        session().lossSeen = true;
    const QString sentence = refusalSentence(refusal);
    if (sentence.isEmpty())
        return Error(text);
    // The driver's own words say nothing after a lost connection.
    if (refusal == DatabaseRefusal::ConnectionLost && serverText.isEmpty() && driverWordsOnly)
        return Error(sentence);
    QString cause;
    if (refusal == DatabaseRefusal::ReadOnly && session().established &&
        session().settings.driver == DatabaseSettings::Driver::Sqlite) {
        cause = sqliteReadOnlyCause(session().settings.sqlitePath);
        if (!cause.isEmpty())
            cause.prepend(u'\n');
    }
    return Error(sentence + cause + u"\nMessaggio del database: "_s + text);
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
    ChangeFeed::transactionEnded();
}

void Transaction::commit()
{
    QSqlDatabase db = Database::connection();
    ChangeFeed::beforeCommit();
    if (!db.commit()) {
        const Error error = Database::errorFrom(db.lastError());
        if (!Database::isConnectionLost())
            throw error;
        QString text = u"La connessione al database Quorvel si è interrotta mentre il database "
                       u"confermava le modifiche: non si sa se sono state salvate. Il programma si "
                       u"ricollega al prossimo comando; controllare i dati prima di ripeterle."_s;
        const qsizetype server = error.text().indexOf(u"\nMessaggio del database: "_s);
        if (server >= 0)
            text += error.text().sliced(server);
        throw CommitOutcomeUnknown(text);
    }
    m_open = false;
    transactionRunning() = false;
    TableUse::transactionEnded();
    ChangeFeed::transactionEnded();
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#include "databasefixture.h"

#include "database.h"
#include "suiteconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QSysInfo>
#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace velmora::test {

namespace {

// Gives a test function a database with newly created tables, on SQLite or PostgreSQL, reachable
// through the library and through the database's command-line client. The constructor writes a
// configuration into a temporary suite, on PostgreSQL empties this process's schema over a
// separate admin connection, and then lets the library create the tables. Problems on the way
// become a skip reason or an error text for the test macro to report. The schema name outlives the
// single fixture: it is chosen once per process, and a post routine drops the schema at the end.
constexpr const char *postgreSqlVariable = "VELMORA_TEST_POSTGRESQL";

QString adminConnectionName()
{
    return u"velmora-test-admin"_s;
}

// The schema of this test process on PostgreSQL; empty until first used.
QString &processSchema()
{
    static QString name;
    return name;
}

// Runs as a post routine when the application object is destroyed. The library's connection closes
// first, because locks it still held would block the DROP.
void dropProcessSchema()
{
    data::Database::closeConnection();
    if (processSchema().isEmpty() || !QSqlDatabase::contains(adminConnectionName()))
        return;
    {
        // The inner scope destroys the handle and the query before removeDatabase(), which must
        // not run while either still refers to the connection.
        QSqlDatabase admin = QSqlDatabase::database(adminConnectionName());
        QSqlQuery query(admin);
        query.exec(u"DROP SCHEMA IF EXISTS %1 CASCADE"_s.arg(processSchema()));
        admin.close();
    }
    QSqlDatabase::removeDatabase(adminConnectionName());
    processSchema().clear();
}

// Opens the named connection on first use and reuses it afterwards, so `settings` matter only the
// first time. Callers check isOpen() on the result; `error` is written only when opening fails and
// must not be null.
QSqlDatabase adminConnection(const DatabaseSettings &settings, QString *error)
{
    QSqlDatabase admin = QSqlDatabase::database(adminConnectionName(), false);
    if (!admin.isValid()) {
        admin = QSqlDatabase::addDatabase(u"QPSQL"_s, adminConnectionName());
        // A setting left empty is not passed on, so libpq falls back to its own environment
        // variables and defaults.
        if (!settings.host.isEmpty())
            admin.setHostName(settings.host);
        if (settings.port > 0)
            admin.setPort(settings.port);
        if (!settings.databaseName.isEmpty())
            admin.setDatabaseName(settings.databaseName);
        if (!settings.user.isEmpty())
            admin.setUserName(settings.user);
    }
    if (!admin.isOpen()) {
        if (!admin.open()) {
            *error = u"PostgreSQL: "_s + admin.lastError().text();
            return admin;
        }
        // Silences the notices that DROP SCHEMA IF EXISTS gives for a missing schema and CASCADE
        // for dropped tables.
        QSqlQuery(admin).exec(u"SET client_min_messages TO WARNING"_s);
    }
    return admin;
}

QString hostTag()
{
    // Stable across processes (qHash is seeded per process).
    return QString::number(qChecksum(QSysInfo::machineHostName().toUtf8()), 16);
}

// Schemas left by test processes of this machine that ended without cleaning up (a crash).
void dropStaleSchemas(QSqlDatabase &admin)
{
    // The closing underscore ends the host tag, so tag "3f2" does not match schemas of tag "3f2a".
    const QString prefix = u"velmora_test_%1_"_s.arg(hostTag());
    QSqlQuery query(admin);
    query.exec(u"SELECT nspname FROM pg_namespace"_s);
    // Names are collected first because the DROP statements reuse `query`, which discards the
    // result being read.
    QStringList stale;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (!name.startsWith(prefix))
            continue;
        // With prefix "velmora_test_3f2a_", the name "velmora_test_3f2a_4711_88123" gives 4711.
        // Text that is no number gives 0 and is passed over.
        const qint64 pid = name.sliced(prefix.size()).section(u'_', 0, 0).toLongLong();
        // Signal 0 only asks whether the process exists. Failure with EPERM means it runs under
        // another user, so only ESRCH marks a schema as stale.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.append(name);
    }
    for (const QString &name : stale)
        query.exec(u"DROP SCHEMA IF EXISTS %1 CASCADE"_s.arg(name));
}

// A fresh, empty schema for this test function; the library's connection is closed.
bool resetProcessSchema(const DatabaseSettings &settings, QString *error)
{
    QSqlDatabase admin = adminConnection(settings, error);
    if (!admin.isOpen())
        return false;
    if (processSchema().isEmpty()) {
        dropStaleSchemas(admin);
        // Only lower-case letters, digits and underscores occur in the name, so the SQL can use it
        // unquoted.
        processSchema() = u"velmora_test_%1_%2_%3"_s.arg(hostTag())
                              .arg(QCoreApplication::applicationPid())
                              .arg(QRandomGenerator::global()->generate() % 1000000);
        // libpq reads PGOPTIONS when it connects, so this has to precede the library's next
        // connection. Child processes started later inherit it too.
        qputenv("PGOPTIONS", u"-c search_path=%1"_s.arg(processSchema()).toUtf8());
        qAddPostRoutine(dropProcessSchema);
    }
    QSqlQuery query(admin);
    // From the second test function on, the DROP removes the previous function's tables; the first
    // time it finds nothing.
    for (const QString &sql : {u"DROP SCHEMA IF EXISTS %1 CASCADE"_s, u"CREATE SCHEMA %1"_s}) {
        if (!query.exec(sql.arg(processSchema()))) {
            *error = u"PostgreSQL: "_s + query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

QStringList testDatabaseNames()
{
    return {u"SQLite"_s, u"PostgreSQL"_s};
}

void addDatabaseColumn()
{
    QTest::addColumn<QString>("database");
}

void addDatabaseRows()
{
    addDatabaseColumn();
    for (const QString &name : testDatabaseNames())
        QTest::newRow(qPrintable(name)) << name;
}

TestDatabase::TestDatabase(const QString &databaseName)
{
    data::Database::closeConnection();
    m_postgreSql = databaseName == u"PostgreSQL";

    QString configText;
    if (m_postgreSql) {
        const QString path = qEnvironmentVariable(postgreSqlVariable);
        if (path.isEmpty()) {
            m_skipReason = u"PostgreSQL is not configured: set %1 to an INI file with a "
                           u"[Quorvel] section"_s.arg(QLatin1StringView(postgreSqlVariable));
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A variable that is set but names an unreadable file counts as configured, so the
            // test fails with this text; an unset variable skips it.
            m_configured = true;
            m_errorText = u"cannot read %1 (%2)"_s.arg(path, file.errorString());
            return;
        }
        configText = QString::fromUtf8(file.readAll());
    }
    m_configured = true;
    m_suite = std::make_unique<TemporarySuite>();
    if (!m_suite->isValid()) {
        m_errorText = u"no temporary folder"_s;
        return;
    }
    if (!m_postgreSql)
        configText =
            u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(m_suite->filePath(u"Quorvel.sqlite"_s));
    m_suite->writeConfig(configText);

    try {
        // load() needs the configuration written above, and the schema must exist before
        // createSchema() puts tables into it. m_ready stays false if either step fails.
        if (m_postgreSql && !resetProcessSchema(SuiteConfig::load().database(), &m_errorText))
            return;
        data::Database::createSchema();
        m_ready = true;
    } catch (const Error &error) {
        m_errorText = error.text();
    }
}

// Closes the connection while m_suite still exists; members are destroyed only after this body.
TestDatabase::~TestDatabase()
{
    data::Database::closeConnection();
}

QSqlQuery TestDatabase::exec(const QString &sql, const QVariantList &values) const
{
    return data::Database::execute(sql, values);
}

QStringList TestDatabase::outsideClient() const
{
    const DatabaseSettings settings = SuiteConfig::load().database();
    QStringList command;
    // -X ignores the user's psqlrc, and ON_ERROR_STOP makes a failing script end with a non-zero
    // exit code, as -bail does for sqlite3.
    if (m_postgreSql) {
        // PGOPTIONS, inherited, puts it in this process's schema.
        command << u"psql"_s << u"-X"_s << u"-q"_s << u"-v"_s << u"ON_ERROR_STOP=1"_s;
        if (!settings.host.isEmpty())
            command << u"-h"_s << settings.host;
        if (settings.port > 0)
            command << u"-p"_s << QString::number(settings.port);
        if (!settings.user.isEmpty())
            command << u"-U"_s << settings.user;
        if (!settings.databaseName.isEmpty())
            command << u"-d"_s << settings.databaseName;
    } else {
        command << u"sqlite3"_s << u"-bail"_s << u"-cmd"_s << u".timeout 5000"_s
                << settings.sqlitePath;
    }
    return command;
}

bool TestDatabase::execOutside(const QString &sql, QString *error) const
{
    QStringList command = outsideClient();
    // psql takes SQL from the command line only after -c; sqlite3 takes it as the argument
    // following the file.
    if (m_postgreSql)
        command << u"-c"_s;
    command << sql;
    QProcess client;
    client.start(command.takeFirst(), command);
    // False also covers a client that could not be started or is still running after 30 s.
    const bool done = client.waitForFinished(30000) &&
                      client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    if (!done && error)
        *error = QString::fromLocal8Bit(client.readAllStandardError()) + client.errorString();
    return done;
}

// Splits the running number into both key columns: 123456 becomes mastro '01' and conto '023456'.
// Descriptions are NULL where i % 7 is 3, that is for 3, 10, 17 and so on.
void TestDatabase::insertGeneratedAccounts(int count) const
{
    if (m_postgreSql) {
        exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) SELECT "
             u"lpad((i / 100000)::text, 2, '0'), lpad((i % 100000)::text, 6, '0'), "
             u"CASE WHEN i % 7 = 3 THEN NULL ELSE 'Conto ' || i END, 'P' "
             u"FROM generate_series(0, ?) AS i"_s,
             {count - 1});
    } else {
        // The recursion tests i before adding 1, so count 3 binds 2 and yields 0, 1 and 2. Row 0
        // comes from the seed, so `count` has to be at least 1.
        exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
             u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) SELECT "
             u"printf('%02d', i / 100000), printf('%06d', i % 100000), "
             u"CASE WHEN i % 7 = 3 THEN NULL ELSE 'Conto ' || i END, 'P' FROM n"_s,
             {count - 1});
    }
}

QList<QStringList> TestDatabase::rows(const QString &sql) const
{
    QSqlQuery query = exec(sql);
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        // NULL is tested separately because toString() would give an empty text for it, just as
        // for ''.
        for (int column = 0; column < query.record().count(); ++column)
            row.append(query.isNull(column) ? QStringLiteral("<NULL>")
                                            : query.value(column).toString());
        rows.append(row);
    }
    return rows;
}

} // namespace velmora::test

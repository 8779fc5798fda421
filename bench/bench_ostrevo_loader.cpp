// The CAU/PCN loader on a synthetic import (50 000 CAU lines, 200 000 PCN lines), messages
// processed between lines as the import window does, and the first load with its log into empty
// tables, against a bare loop that writes the same rows in one transaction per table: the SQLite C
// API with the same statements on SQLite, a bare libpq COPY on PostgreSQL (when
// VELMORA_TEST_POSTGRESQL names its configuration).

#include "archiveloader.h"
#include "benchmark.h"
#include "changefeed.h"
#include "database.h"
#include "importfile.h"
#include "loadlog.h"
#include "postgresqlconnection.h"
#include "postgresqlschema.h"
#include "suiteconfig.h"
#include "syntheticimport.h"
#include "table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::Table;
using namespace velmora::ostrevo;

namespace {

using velmora::bench::cauLineCount;
using velmora::bench::makeCau;
using velmora::bench::makePcn;
using velmora::bench::pcnLineCount;
using velmora::bench::writeFile;

struct ImportFiles
{
    QString cau;
    QString pcn;
};

// ---- the subject: the real loader, messages processed as the window does ----

void loadThroughLoader(const ImportFiles &files, bool processMessages = true, bool logged = false)
{
    QStringList cau = readImportLines(files.cau);
    QStringList pcn = readImportLines(files.pcn);
    Table tbCAU(u"CausaliCoge.DB"_s);
    Table tbPCN(u"PianoConti.db"_s);
    qint64 position = 0;
    CallbackLoadObserver observer;
    observer.onLineStarted = [&] {
        ++position;
    };
    WindowMessagePump messagePump;
    if (processMessages)
        observer.onProcessPendingMessages = [&messagePump] {
            messagePump.processIfDue();
        };
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({1, operatingSystemUser(), u"a:"_s, {}}, 1);
    if (logged)
        loader.setLog(&log);
    loader.load(std::move(cau), std::move(pcn));
    if (position != cauLineCount + pcnLineCount || loader.ContaCAU() != cauLineCount / 2 ||
        loader.ContaPCN() != pcnLineCount)
        throw std::runtime_error("the loader wrote the wrong number of records");
}

// ---- the floor on SQLite: prepare once, bind, step, reset, one transaction per table ----

class SqliteFloor
{
public:
    explicit SqliteFloor(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail("open");
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA synchronous=NORMAL");
    }
    ~SqliteFloor() { sqlite3_close(m_db); }

    void load(const ImportFiles &files)
    {
        const QStringList cau = readImportLines(files.cau);
        const QStringList pcn = readImportLines(files.pcn);

        // A whole table replaced, as a load replaces it: the change feed's row triggers step
        // aside until the commit (see changefeed.h).
        exec("BEGIN");
        pauseFeed("causalicoge");
        exec("DELETE FROM \"causalicoge\"");
        sqlite3_stmt *insert = prepare(
            "INSERT INTO \"causalicoge\" (\"codice\", \"classe\", \"descrizione\", \"daav1\", "
            "\"conto1\", \"daav2\", \"conto2\", \"conto3\", \"daav3\") "
            "VALUES (?, ?, ?, '', '', '', '', '', '')");
        sqlite3_stmt *update = prepare(
            "UPDATE \"causalicoge\" SET \"daav1\" = ?, \"conto1\" = ?, \"daav2\" = ?, "
            "\"conto2\" = ?, \"conto3\" = ?, \"daav3\" = ? WHERE \"causalicoge\".\"codice\" = ?");
        QString currentCode;
        for (const QString &line : cau) {
            if (QStringView(line).mid(21, 3) == u"000") {
                currentCode = columnSlice(line, 17, 3);
                bind(insert, 1, currentCode);
                bind(insert, 2, QStringView(line).mid(54, 2));
                bind(insert, 3, QStringView(line).mid(24, 30));
                step(insert);
            } else {
                bind(update, 1, QStringView(line).mid(24, 1));
                bind(update, 2, QStringView(line).mid(25, 8));
                bind(update, 3, QStringView(line).mid(33, 1));
                bind(update, 4, QStringView(line).mid(34, 8));
                bind(update, 5, QStringView(line).mid(43, 8));
                bind(update, 6, QStringView(line).mid(42, 1));
                bind(update, 7, currentCode);
                step(update);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
        resumeFeed();
        exec("COMMIT");

        exec("BEGIN");
        pauseFeed("pianoconti");
        exec("DELETE FROM \"pianoconti\"");
        insert = prepare("INSERT INTO \"pianoconti\" (\"mastro\", \"conto\", \"descrizione\", "
                         "\"tipo\") VALUES (?, ?, ?, ?)");
        for (const QString &line : pcn) {
            if (line.size() < 43)
                continue;
            bind(insert, 1, QStringView(line).mid(42, 2));
            bind(insert, 2, QStringView(line).mid(44, 6));
            bind(insert, 3, QStringView(line).mid(0, 40));
            bind(insert, 4, QStringView(line).mid(50, 1));
            step(insert);
        }
        sqlite3_finalize(insert);
        resumeFeed();
        exec("COMMIT");
    }

private:
    void pauseFeed(const char *table)
    {
        for (const char kind : {'i', 'u', 'd'})
            exec((std::string("DROP TRIGGER IF EXISTS \"modifiche_") + table + '_' + kind + '"')
                     .c_str());
    }
    void resumeFeed()
    {
        for (const QString &statement : velmora::data::changeFeedStatements(u"QSQLITE"_s))
            exec(statement.toUtf8().constData());
    }

    [[noreturn]] void fail(const char *what)
    {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
    }
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        return statement;
    }
    void bind(sqlite3_stmt *statement, int index, QStringView text)
    {
        if (sqlite3_bind_text16(statement, index, text.isNull() ? u"" : text.utf16(),
                                int(text.size() * 2), SQLITE_STATIC) != SQLITE_OK)
            fail("bind");
    }
    void step(sqlite3_stmt *statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail("step");
        sqlite3_reset(statement);
    }

    sqlite3 *m_db = nullptr;
};

// ---- the floor on PostgreSQL: bare libpq COPY of the same rows, one transaction per table ----

void execOrThrow(PGconn *connection, const char *sql, ExecStatusType expected)
{
    PGresult *result = PQexec(connection, sql);
    const bool ok = PQresultStatus(result) == expected;
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
}

void copyRows(PGconn *connection, const char *table, const char *copy, const QByteArray &rows)
{
    execOrThrow(connection, "BEGIN", PGRES_COMMAND_OK);
    // A whole table replaced, as a load replaces it: no entry of the change feed per row.
    PGresult *paused = PQexec(connection, (std::string("SELECT set_config('velmora.modifiche_"
                                                       "sospese', '") +
                                           table + "', true)")
                                              .c_str());
    PQclear(paused);
    execOrThrow(connection, (std::string("DELETE FROM ") + table).c_str(), PGRES_COMMAND_OK);
    execOrThrow(connection, copy, PGRES_COPY_IN);
    if (PQputCopyData(connection, rows.constData(), int(rows.size())) != 1 ||
        PQputCopyEnd(connection, nullptr) != 1)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
    bool ok = true;
    while (PGresult *result = PQgetResult(connection)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!ok)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
    execOrThrow(connection, "COMMIT", PGRES_COMMAND_OK);
}

// The rows as COPY's text reads them; the synthetic lines hold nothing that needs escaping.
void loadThroughCopy(const ImportFiles &files)
{
    const QStringList cau = readImportLines(files.cau);
    const QStringList pcn = readImportLines(files.pcn);
    PGconn *connection = velmora::data::postgreSqlConnection();
    if (!connection)
        throw std::runtime_error("not a PostgreSQL connection");

    QByteArray rows;
    QByteArray header;
    for (const QString &line : cau) {
        if (QStringView(line).mid(21, 3) == u"000") {
            if (!header.isEmpty())
                rows += header + "\t\t\t\t\t\t\n";
            header = (columnSlice(line, 17, 3) + u'\t' + columnSlice(line, 55, 2) + u'\t' +
                      columnSlice(line, 25, 30))
                         .toUtf8();
        } else {
            rows += header + '\t' +
                    (columnSlice(line, 25, 1) + u'\t' + columnSlice(line, 26, 8) + u'\t' +
                     columnSlice(line, 34, 1) + u'\t' + columnSlice(line, 35, 8) + u'\t' +
                     columnSlice(line, 44, 8) + u'\t' + columnSlice(line, 43, 1) + u'\n')
                        .toUtf8();
            header.clear();
        }
    }
    if (!header.isEmpty())
        rows += header + "\t\t\t\t\t\t\n";
    copyRows(connection, "causalicoge",
             "COPY causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2, "
             "conto3, daav3) FROM STDIN",
             rows);

    rows.clear();
    for (const QString &line : pcn) {
        if (line.size() < 43)
            continue;
        rows += (columnSlice(line, 43, 2) + u'\t' + columnSlice(line, 45, 6) + u'\t' +
                 columnSlice(line, 1, 40) + u'\t' + columnSlice(line, 51, 1) + u'\n')
                    .toUtf8();
    }
    copyRows(connection, "pianoconti",
             "COPY pianoconti (mastro, conto, descrizione, tipo) FROM STDIN", rows);
}

// The load every desk makes first, with its log, into tables emptied beforehand (not timed).
double firstLoggedLoadSeconds(const ImportFiles &files)
{
    for (const QString &table : {u"causalicoge"_s, u"pianoconti"_s})
        Database::execute(u"DELETE FROM \"%1\""_s.arg(table));
    QElapsedTimer timer;
    timer.start();
    loadThroughLoader(files, true, true);
    return timer.nsecsElapsed() / 1e9;
}

// The best time of each function over rounds that run them in turn, so that a busy spell of the
// shared machine falls on all of them alike.
std::vector<double> bestSecondsInTurn(const std::vector<std::function<void()>> &functions,
                                      int rounds = 3)
{
    std::vector<double> best(functions.size(), 1e300);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < functions.size(); ++i)
            best[i] = std::min(best[i], velmora::bench::bestSeconds(functions[i], 1));
    }
    return best;
}

void checkRowCounts()
{
    for (const auto &[table, expected] : {std::pair{u"causalicoge"_s, cauLineCount / 2},
                                          std::pair{u"pianoconti"_s, pcnLineCount}}) {
        QSqlQuery query = Database::execute(u"SELECT count(*) FROM \"%1\""_s.arg(table));
        if (!query.next() || query.value(0).toInt() != expected)
            throw std::runtime_error("wrong row count in " + table.toStdString());
    }
}

void writeConfig(const QString &path, const QString &text)
{
    writeFile(path, text.toUtf8());
    qputenv("VELMORA_CONFIG", path.toUtf8());
    Database::closeConnection();
}

// `quiet`: the loader alone, without processing messages, to tell its own cost from theirs.
void reportRun(const std::string &database, double subject, double quiet, double floor,
               const std::string &floorName, double firstLogged)
{
    velmora::bench::report("ostrevo loader CAU+PCN (" + database + ")", floorName, subject, floor,
                           2.0);
    velmora::bench::report("ostrevo first logged load (" + database + ")", floorName, firstLogged,
                           floor, 2.0);
    const double lines = cauLineCount + pcnLineCount;
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s: loader %.0f lines/s, floor %.0f lines/s; without processing messages the "
                  "loader takes %.3f s (%.2fx the floor)",
                  database.c_str(), lines / subject, lines / floor, quiet, quiet / floor);
    velmora::bench::note(text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        const ImportFiles files{folder.filePath(u"CAU"_s), folder.filePath(u"PCN"_s)};
        writeFile(files.cau, makeCau());
        writeFile(files.pcn, makePcn());
        const QString configPath = folder.filePath(u"velmora.ini"_s);
        const QString sqlitePath = folder.filePath(u"Quorvel.sqlite"_s);

        writeConfig(configPath, u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(sqlitePath));
        Database::createSchema();
        SqliteFloor floor(sqlitePath);
        double firstLogged = 1e300;
        const std::vector<double> sqlite = bestSecondsInTurn({
            [&] { loadThroughLoader(files); },
            [&] { loadThroughLoader(files, false); },
            [&] { floor.load(files); },
            [&] { firstLogged = std::min(firstLogged, firstLoggedLoadSeconds(files)); },
        });
        checkRowCounts();
        reportRun("SQLite", sqlite[0], sqlite[1], sqlite[2], "sqlite3 C API prepared loop",
                  firstLogged);

        const QString postgreSqlConfig = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSqlConfig.isEmpty()) {
            velmora::bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        } else {
            QFile config(postgreSqlConfig);
            if (!config.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + postgreSqlConfig.toStdString());
            const QString configText = QString::fromUtf8(config.readAll());
            writeConfig(configPath, configText);
            const velmora::bench::PostgreSqlSchema schema(configPath);
            Database::createSchema();
            firstLogged = 1e300;
            const std::vector<double> postgreSql = bestSecondsInTurn({
                [&] { loadThroughLoader(files); },
                [&] { loadThroughLoader(files, false); },
                [&] { loadThroughCopy(files); },
                [&] { firstLogged = std::min(firstLogged, firstLoggedLoadSeconds(files)); },
            });
            checkRowCounts();
            reportRun("PostgreSQL", postgreSql[0], postgreSql[1], postgreSql[2],
                      "libpq COPY of the same rows", firstLogged);
        }

        char text[100];
        std::snprintf(text, sizeof text, "peak memory %.1f MiB", velmora::bench::peakMemoryMiB());
        velmora::bench::note(text);
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_ostrevo_loader: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_ostrevo_loader: %s\n", error.what());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The CAU/PCN import as the user waits for it, Avvia to the end: the files read, the rows cut
// and written, messages processed between lines as the import window does, and the load log
// every real load writes; the first load into empty tables and a reload over them with a tenth of
// the records changed (50 000 CAU lines with 200 000 or 1 000 000 PCN lines). Each against the
// barest code that
// puts the same rows in the tables, given them already cut from the files: on SQLite a
// prepared-statement loop in one transaction (the sqlite3 C API), on PostgreSQL a libpq COPY of
// the cut fields as \copy sends them (when VELMORA_TEST_POSTGRESQL names its configuration), into
// empty tables. The load without a log, over full tables, is printed beside them for reference.
// The memory a process that only loads (first load and reload, with its log) takes above what it
// held before reading the files is judged against twice the files' size.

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
#include "useraccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <functional>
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
    int pcnLines = pcnLineCount;
};

// ---- the subject: the real loader, messages processed as the window does ----

void loadThroughLoader(const ImportFiles &files, bool processMessages = true, bool logged = false)
{
    ImportLines cau = readImportLines(files.cau);
    ImportLines pcn = readImportLines(files.pcn);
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
    LoadLog log({1, velmora::operatingSystemUser(), u"a:"_s, {}}, 1);
    if (logged)
        loader.setLog(&log);
    loader.load(std::move(cau), std::move(pcn));
    if (position != cauLineCount + files.pcnLines || loader.ContaCAU() != cauLineCount / 2 ||
        loader.ContaPCN() != files.pcnLines)
        throw std::runtime_error("the loader wrote the wrong number of records");
}

// ---- the rows cut from the files, as the floors get them (not timed) ----

struct CutRows
{
    // codice, classe, descrizione, daav1, conto1, daav2, conto2, conto3, daav3
    std::vector<std::array<QString, 9>> causali;
    // mastro, conto, descrizione, tipo
    std::vector<std::array<QString, 4>> pianoConti;
    QByteArray causaliCopy; // the same rows as COPY's text reads them
    QByteArray pianoContiCopy;
};

CutRows cutRows(const ImportFiles &files)
{
    CutRows rows;
    for (const QString &line : readImportLines(files.cau)) {
        if (QStringView(line).mid(21, 3) == u"000") {
            rows.causali.push_back(
                {columnSlice(line, 17, 3), columnSlice(line, 55, 2), columnSlice(line, 25, 30)});
        } else if (!rows.causali.empty()) {
            std::array<QString, 9> &row = rows.causali.back();
            row[3] = columnSlice(line, 25, 1);
            row[4] = columnSlice(line, 26, 8);
            row[5] = columnSlice(line, 34, 1);
            row[6] = columnSlice(line, 35, 8);
            row[7] = columnSlice(line, 44, 8);
            row[8] = columnSlice(line, 43, 1);
        }
    }
    for (const QString &line : readImportLines(files.pcn)) {
        if (line.size() >= 43)
            rows.pianoConti.push_back({columnSlice(line, 43, 2), columnSlice(line, 45, 6),
                                       columnSlice(line, 1, 40), columnSlice(line, 51, 1)});
    }
    // The synthetic lines hold nothing that COPY's text would need escaped.
    const auto copyText = [](const auto &table) {
        QByteArray text;
        for (const auto &row : table) {
            for (std::size_t field = 0; field < row.size(); ++field) {
                text += row[field].toUtf8();
                text += field + 1 < row.size() ? '\t' : '\n';
            }
        }
        return text;
    };
    rows.causaliCopy = copyText(rows.causali);
    rows.pianoContiCopy = copyText(rows.pianoConti);
    return rows;
}

// ---- the floor on SQLite: prepare once, bind, step, reset, one transaction ----
// Into tables emptied beforehand, as the floor on PostgreSQL.

class SqliteFloor
{
public:
    explicit SqliteFloor(const QString &path)
    {
        // Opened without SQLITE_OPEN_CREATE: the database file must already be there, so the
        // schema is created before this object.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail("open");
        // The program's own connection may have the same file open; a lock is waited for up to
        // five seconds instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        // This setting belongs to the connection and is not stored in the file, so it has to be
        // made on this handle.
        exec("PRAGMA synchronous=NORMAL");
    }
    ~SqliteFloor() { sqlite3_close(m_db); }

    void load(const CutRows &rows)
    {
        // Whole tables replaced, as a load replaces them: the change feed's row triggers step
        // aside until the commit (see changefeed.h).
        exec("BEGIN");
        pauseFeed("causalicoge");
        pauseFeed("pianoconti");
        exec("DELETE FROM \"causalicoge\"");
        exec("DELETE FROM \"pianoconti\"");
        sqlite3_stmt *insert = prepare(
            "INSERT INTO \"causalicoge\" (\"codice\", \"classe\", \"descrizione\", \"daav1\", "
            "\"conto1\", \"daav2\", \"conto2\", \"conto3\", \"daav3\") "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto &row : rows.causali) {
            for (int field = 0; field < 9; ++field)
                bind(insert, field + 1, row[field]);
            step(insert);
        }
        sqlite3_finalize(insert);
        insert = prepare("INSERT INTO \"pianoconti\" (\"mastro\", \"conto\", \"descrizione\", "
                         "\"tipo\") VALUES (?, ?, ?, ?)");
        for (const auto &row : rows.pianoConti) {
            for (int field = 0; field < 4; ++field)
                bind(insert, field + 1, row[field]);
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
    // SQLITE_STATIC makes SQLite read the caller's memory, so the text must stay alive and
    // unchanged until the step is done. The length is in bytes: 30 characters are 60.
    void bind(sqlite3_stmt *statement, int index, QStringView text)
    {
        // mid past the end of a line gives a null view, and a null pointer would bind NULL; the
        // empty literal binds '' instead.
        if (sqlite3_bind_text16(statement, index, text.isNull() ? u"" : text.utf16(),
                                int(text.size() * 2), SQLITE_STATIC) != SQLITE_OK)
            fail("bind");
    }
    void step(sqlite3_stmt *statement)
    {
        // These statements return no rows, so SQLITE_DONE is the only success. The reset must
        // follow, as binding to a statement that was stepped and not reset fails with
        // SQLITE_MISUSE.
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail("step");
        sqlite3_reset(statement);
    }

    sqlite3 *m_db = nullptr;
};

// ---- the floor on PostgreSQL: bare libpq COPY of the same rows, one transaction per table ----

void execOrThrow(PGconn *connection, const char *sql, ExecStatusType expected)
{
    // The message is taken from the connection, so the result can be cleared before the error is
    // thrown.
    PGresult *result = PQexec(connection, sql);
    const bool ok = PQresultStatus(result) == expected;
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
}

void copyInto(PGconn *connection, const char *table, const char *copy, const QByteArray &rows)
{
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
}

void loadThroughCopy(const CutRows &rows)
{
    PGconn *connection = velmora::data::postgreSqlConnection();
    if (!connection)
        throw std::runtime_error("not a PostgreSQL connection");
    execOrThrow(connection, "BEGIN", PGRES_COMMAND_OK);
    copyInto(connection, "causalicoge",
             "COPY causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2, "
             "conto3, daav3) FROM STDIN",
             rows.causaliCopy);
    copyInto(connection, "pianoconti",
             "COPY pianoconti (mastro, conto, descrizione, tipo) FROM STDIN", rows.pianoContiCopy);
    execOrThrow(connection, "COMMIT", PGRES_COMMAND_OK);
}

// The rows that earlier runs removed are cleared away on PostgreSQL, as they are in a database
// that lives for months: each run finds its tables as a desk would, not bloated by the runs before.
void tidyTables()
{
    if (Database::connection().driverName() == u"QPSQL"_s) {
        for (const QString &table : {u"causalicoge"_s, u"pianoconti"_s})
            Database::execute(u"VACUUM \"%1\""_s.arg(table));
    }
}

void emptyTables()
{
    for (const QString &table : {u"causalicoge"_s, u"pianoconti"_s})
        Database::execute(u"DELETE FROM \"%1\""_s.arg(table));
    tidyTables();
}

// `work` timed after `prepare` (not timed).
double secondsAfter(const std::function<void()> &prepare, const std::function<void()> &work)
{
    prepare();
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

void checkRowCounts(int pcnLines, int cauRecords = cauLineCount / 2)
{
    for (const auto &[table, expected] :
         {std::pair{u"causalicoge"_s, cauRecords}, std::pair{u"pianoconti"_s, pcnLines}}) {
        QSqlQuery query = Database::execute(u"SELECT count(*) FROM \"%1\""_s.arg(table));
        if (!query.next() || query.value(0).toInt() != expected)
            throw std::runtime_error("wrong row count in " + table.toStdString());
    }
}

void writeConfig(const QString &path, const QString &text)
{
    writeFile(path, text.toUtf8());
    // The connection is closed last, so that one opened with the former settings is not used for
    // the next database.
    qputenv("VELMORA_CONFIG", path.toUtf8());
    Database::closeConnection();
}

struct Scenario
{
    ImportFiles first;
    ImportFiles changed; // a tenth of the records changed
};

struct Figures
{
    double plain = 1e300;
    double firstLogged = 1e300;
    double reloadLogged = 1e300;
    double floor = 1e300;
};

// Rounds that run each in turn, so that a busy spell of the shared machine falls on all alike.
Figures measure(const Scenario &files, const std::function<void()> &floor, int rounds = 3)
{
    Figures figures;
    const auto filled = [&] {
        loadThroughLoader(files.first, false);
        tidyTables();
    };
    for (int round = 0; round < rounds; ++round) {
        figures.floor = std::min(figures.floor, secondsAfter(emptyTables, floor));
        figures.plain =
            std::min(figures.plain, secondsAfter(filled, [&] { loadThroughLoader(files.first); }));
        figures.firstLogged = std::min(figures.firstLogged, secondsAfter(emptyTables, [&] {
                                           loadThroughLoader(files.first, true, true);
                                       }));
        figures.reloadLogged =
            std::min(figures.reloadLogged,
                     secondsAfter(filled, [&] { loadThroughLoader(files.changed, true, true); }));
    }
    return figures;
}

// "250k lines", "1M lines": the size of a scenario in the benchmarks' names.
std::string sizeName(int pcnLines)
{
    const int lines = cauLineCount + pcnLines;
    return lines >= 1'000'000 ? std::to_string(lines / 1'000'000) + "M lines"
                              : std::to_string(lines / 1000) + "k lines";
}

void reportRun(const std::string &database, const Figures &figures, const std::string &floorName,
               int pcnLines)
{
    // The first size keeps the names the figures have always had.
    const std::string size = pcnLines == pcnLineCount ? "" : ", " + sizeName(pcnLines);
    velmora::bench::report("ostrevo first load with log (" + database + size + ")", floorName,
                           figures.firstLogged, figures.floor, 1.5);
    velmora::bench::report("ostrevo reload with log, a tenth changed (" + database + size + ")",
                           floorName, figures.reloadLogged, figures.floor, 1.5);
    const double lines = cauLineCount + pcnLines;
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s, %s: first load with log %.0f lines/s, floor %.0f lines/s; the load without "
                  "a log %.3f s (%.2fx the floor)",
                  database.c_str(), sizeName(pcnLines).c_str(), lines / figures.firstLogged,
                  lines / figures.floor, figures.plain, figures.plain / figures.floor);
    velmora::bench::note(text);
}

Scenario writeScenario(const QTemporaryDir &folder, int pcnLines)
{
    const QString place = folder.filePath(QString::number(pcnLines));
    QDir().mkpath(place + u"/changed"_s);
    const Scenario files{{place + u"/CAU"_s, place + u"/PCN"_s, pcnLines},
                         {place + u"/changed/CAU"_s, place + u"/changed/PCN"_s, pcnLines}};
    writeFile(files.first.cau, makeCau());
    writeFile(files.first.pcn, makePcn(0, false, pcnLines));
    writeFile(files.changed.cau, makeCau(1));
    writeFile(files.changed.pcn, makePcn(1, false, pcnLines));
    return files;
}

// The subject alone in a process of its own, so that its peak memory is its own: a first load
// into empty tables and a reload, with the log. Prints "PEAK <MiB> BEFORE <MiB>": the peak, and
// what the process held before the files were read (Qt, the open connection).
constexpr auto peakMemoryOption = "--peak-memory";

// VmHWM or VmRSS of this process, in MiB. Not getrusage: Linux carries the parent's peak over
// into a child's ru_maxrss.
double statusMiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    throw std::runtime_error("no " + field.toStdString() + " in /proc/self/status");
}

int runForPeakMemory(const QStringList &arguments)
{
    // <option> <pcn lines> <CAU> <PCN> <changed CAU> <changed PCN>
    const int pcnLines = arguments.at(2).toInt();
    const ImportFiles first{arguments.at(3), arguments.at(4), pcnLines};
    const ImportFiles changed{arguments.at(5), arguments.at(6), pcnLines};
    checkRowCounts(0, 0); // the connection open, the tables empty
    const double before = statusMiB("VmRSS");
    loadThroughLoader(first, true, true);
    loadThroughLoader(changed, true, true);
    checkRowCounts(pcnLines);
    std::printf("PEAK %.1f BEFORE %.1f\n", statusMiB("VmHWM"), before);
    return 0;
}

void measurePeakMemory(const std::string &database, const Scenario &files)
{
    emptyTables(); // here: its own work would count in the child's peak
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(peakMemoryOption), QString::number(files.first.pcnLines),
                 files.first.cau, files.first.pcn, files.changed.cau, files.changed.pcn});
    if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        throw std::runtime_error("the load for its peak memory failed");
    const QStringList figures =
        QString::fromUtf8(child.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    const qsizetype at = figures.indexOf(u"PEAK"_s);
    if (at < 0 || at + 3 >= figures.size())
        throw std::runtime_error("the load for its peak memory printed no figure");
    const double peak = figures.at(at + 1).toDouble();
    const double before = figures.at(at + 3).trimmed().toDouble();
    const double filesMiB =
        double(QFileInfo(files.first.cau).size() + QFileInfo(files.first.pcn).size()) /
        (1024.0 * 1024.0);
    // Figures in MiB where the runner reads seconds: the ratio is what counts.
    velmora::bench::report("ostrevo logged load memory, MiB (" + database + ", " +
                               sizeName(files.first.pcnLines) + ")",
                           "twice the files' size", peak - before, 2 * filesMiB, 1.0);
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s, %s: a process that loads and reloads peaks at %.1f MiB, %.1f MiB above "
                  "what it held before reading the files (Qt, the connection: %.1f MiB); the "
                  "files %.1f MiB",
                  database.c_str(), sizeName(files.first.pcnLines).c_str(), peak, peak - before,
                  before, filesMiB);
    velmora::bench::note(text);
}

// Both sizes on the database the configuration names.
void runAll(const std::string &database, const std::vector<Scenario> &scenarios,
            const std::function<std::function<void()>(const CutRows &)> &makeFloor,
            const std::string &floorName)
{
    for (const Scenario &files : scenarios) {
        const CutRows rows = cutRows(files.first);
        const std::function<void()> floor = makeFloor(rows);
        const Figures figures = measure(files, floor, files.first.pcnLines == pcnLineCount ? 3 : 2);
        floor();
        checkRowCounts(files.first.pcnLines);
        reportRun(database, figures, floorName, files.first.pcnLines);
    }
    for (const Scenario &files : scenarios)
        measurePeakMemory(database, files);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    try {
        if (arguments.size() == 7 && arguments.at(1) == QLatin1StringView(peakMemoryOption))
            return runForPeakMemory(arguments);

        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        const std::vector<Scenario> scenarios{writeScenario(folder, pcnLineCount),
                                              writeScenario(folder, 1'000'000 - cauLineCount)};
        const QString configPath = folder.filePath(u"velmora.ini"_s);
        const QString sqlitePath = folder.filePath(u"Quorvel.sqlite"_s);

        writeConfig(configPath, u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(sqlitePath));
        Database::createSchema();
        SqliteFloor sqliteFloor(sqlitePath);
        runAll(
            "SQLite", scenarios,
            [&](const CutRows &rows) {
                return [&sqliteFloor, &rows] {
                    sqliteFloor.load(rows);
                };
            },
            "sqlite3 C API prepared loop, one transaction, cut rows");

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
            runAll(
                "PostgreSQL", scenarios,
                [](const CutRows &rows) {
                    return [&rows] {
                        loadThroughCopy(rows);
                    };
                },
                "libpq COPY of the cut fields, one transaction");
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_ostrevo_loader: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_ostrevo_loader: %s\n", error.what());
        return 1;
    }
    return 0;
}

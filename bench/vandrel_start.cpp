// SPDX-License-Identifier: GPL-3.0-or-later
// Vandrel's start as a user waits for it, on 1 000 000 accounts and 100 000 posting reasons: from
// the exec of the built program to its first painted frame, against the barest Qt program that
// shows the same (vandrel_start_bare.cpp), on SQLite and on PostgreSQL (when
// VELMORA_TEST_POSTGRESQL names the test configuration).
//
// Both programs write CLOCK_MONOTONIC nanoseconds to the file VELMORA_FIRST_PAINT_FILE names once
// their first frame is painted (Vandrel through its window frame, modulewindow.h); this program
// reads the clock just before it starts them. Vandrel ends by itself without the suite's main
// menu: the menu's title is published here, as the menu does on a desk. Each program starts once
// untimed (files in the page cache, as after any earlier start), then in turns; the best run of
// each counts. The peak resident memory of each at its first paint is printed beside.

#include "appregistry.h"
#include "benchmark.h"
#include "changefeed.h"
#include "database.h"
#include "postgresqlschema.h"
#include "shell.h"
#include "suiteconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::Database;
namespace bench = velmora::bench;

namespace {

constexpr int accountCount = 1'000'000;
constexpr int reasonCount = 100'000;
constexpr int accountsPerMastro = 10'000; // a mastro has two digits
constexpr int runs = 5;
constexpr double limit = 1.3;
constexpr int startTimeoutMs = 120'000;

// ---- The tables ----

QString mastroOf(int account)
{
    return u"%1"_s.arg(account / accountsPerMastro, 2, 10, QLatin1Char('0'));
}

QString contoOf(int account)
{
    return u"%1"_s.arg(account % accountsPerMastro, 6, 10, QLatin1Char('0'));
}

QString accountReference(int account)
{
    return mastroOf(account) + contoOf(account);
}

// As a chart holds them: mostly plain letters, some accented, a few beyond Latin-1.
const QStringList &words()
{
    static const QStringList list = {
        u"CASSA"_s,    u"BANCA"_s,     u"CLIENTI"_s,         u"FORNITORI"_s, u"ERARIO"_s,
        u"RATEI"_s,    u"RISCONTI"_s,  u"MERCI"_s,           u"IMPIANTI"_s,  u"DEBITI"_s,
        u"ATTIVITÀ"_s, u"PASSIVITÀ"_s, u"ARROTONDAMENTI €"_s};
    return list;
}

QString accountDescription(int account)
{
    return u"CONTO %1 %2"_s.arg(account, 7, 10, QLatin1Char('0'))
        .arg(words().at(account % words().size()));
}

// Three characters of 0-9, A-Z, a-z: key order is row order.
QString reasonCode(int reason)
{
    static const QString digits =
        u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s;
    const qsizetype base = digits.size();
    const QChar code[] = {digits.at(reason / (base * base)), digits.at(reason / base % base),
                          digits.at(reason % base)};
    return QString(code, 3);
}

QString reasonDescription(int reason)
{
    return u"CAUSALE %1 %2"_s.arg(reason, 5, 10, QLatin1Char('0'))
        .arg(words().at(reason % words().size()));
}

void execute(QSqlQuery &query)
{
    if (!query.exec())
        throw Database::errorFrom(query.lastError());
}

QSqlQuery prepared(const QString &sql)
{
    QSqlQuery query(Database::connection());
    if (!query.prepare(sql))
        throw Database::errorFrom(query.lastError());
    return query;
}

// Many rows a statement: a million one by one would take minutes on PostgreSQL.
QString insertStatement(const QString &head, int marksPerRow, int rows)
{
    QStringList marks(marksPerRow, u"?"_s);
    const QString row = u'(' + marks.join(u", "_s) + u')';
    return head + QStringList(rows, row).join(u", "_s);
}

void fillTables()
{
    velmora::data::Transaction transaction;
    // As a load fills them: one entry of the change feed for each whole table.
    velmora::data::ChangeFeed::replaceWholeTable(u"pianoconti"_s);
    velmora::data::ChangeFeed::replaceWholeTable(u"causalicoge"_s);
    constexpr int rowsPerStatement = 500;
    QSqlQuery accounts = prepared(
        insertStatement(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "_s, 4,
                        rowsPerStatement));
    for (int first = 0; first < accountCount; first += rowsPerStatement) {
        for (int account = first; account < first + rowsPerStatement; ++account) {
            accounts.addBindValue(mastroOf(account));
            accounts.addBindValue(contoOf(account));
            accounts.addBindValue(accountDescription(account));
            accounts.addBindValue(account % 2 ? u"E"_s : u"P"_s);
        }
        execute(accounts);
    }
    QSqlQuery reasons = prepared(insertStatement(
        u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2, "
        u"conto3, daav3) VALUES "_s,
        9, rowsPerStatement));
    for (int first = 0; first < reasonCount; first += rowsPerStatement) {
        for (int reason = first; reason < first + rowsPerStatement; ++reason) {
            reasons.addBindValue(reasonCode(reason));
            reasons.addBindValue(u"%1"_s.arg(reason % 10, 2, 10, QLatin1Char('0')));
            reasons.addBindValue(reasonDescription(reason));
            reasons.addBindValue(u"D"_s);
            reasons.addBindValue(accountReference(reason * 7 % accountCount));
            reasons.addBindValue(u"A"_s);
            reasons.addBindValue(accountReference((reason * 13 + 1) % accountCount));
            reasons.addBindValue(u""_s);
            reasons.addBindValue(u""_s);
        }
        execute(reasons);
    }
    transaction.commit();
    // As a desk's database stands after a while: its statistics made, PostgreSQL's visibility
    // map set.
    QSqlQuery analyze(Database::connection());
    const QString command = Database::kind() == velmora::data::DatabaseKind::PostgreSql
                                ? u"VACUUM ANALYZE"_s
                                : u"ANALYZE"_s;
    if (!analyze.exec(command))
        throw Database::errorFrom(analyze.lastError());
}

// ---- Starting a program ----

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void pause(int microseconds)
{
    const timespec wait{0, long(microseconds) * 1000};
    nanosleep(&wait, nullptr);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// VmHWM of /proc/<pid>/status, in MiB; 0 when it cannot be read.
double peakMemoryMiBOf(pid_t process)
{
    const QByteArray status = readAll(u"/proc/%1/status"_s.arg(process));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

struct Start
{
    double seconds = 0; // exec to the first painted frame
    double peakMiB = 0; // resident at its most, by then
};

// Starts the program with `arguments`, waits for its first paint, and ends it.
Start timeStart(const QString &program, const QStringList &arguments, const QTemporaryDir &folder)
{
    const QString paintFile = folder.filePath(u"first-paint"_s);
    const QString logFile = folder.filePath(u"program.log"_s);
    QFile::remove(paintFile);
    qputenv("VELMORA_FIRST_PAINT_FILE", QFile::encodeName(paintFile));

    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(logFile);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t process = 0;
    const qint64 started = monotonicNanoseconds();
    const int spawned =
        posix_spawn(&process, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    qunsetenv("VELMORA_FIRST_PAINT_FILE");
    if (spawned != 0)
        throw Error(
            u"cannot start %1: %2"_s.arg(program, QString::fromLocal8Bit(strerror(spawned))));

    const auto failed = [&](const QString &why) {
        return Error(u"%1 %2: %3\n%4"_s.arg(program, arguments.join(u' '), why,
                                            QString::fromLocal8Bit(readAll(logFile))));
    };
    Start start;
    const qint64 deadline = started + qint64(startTimeoutMs) * 1'000'000;
    for (;;) {
        const QByteArray painted = readAll(paintFile);
        if (painted.endsWith('\n')) {
            start.seconds = (painted.trimmed().toLongLong() - started) / 1e9;
            break;
        }
        int status = 0;
        if (waitpid(process, &status, WNOHANG) == process)
            throw failed(u"ended before its first paint"_s);
        if (monotonicNanoseconds() > deadline) {
            kill(process, SIGKILL);
            waitpid(process, &status, 0);
            throw failed(u"no first paint"_s);
        }
        pause(500);
    }
    start.peakMiB = peakMemoryMiBOf(process);
    kill(process, SIGTERM);
    int status = 0;
    waitpid(process, &status, 0);
    return start;
}

std::string mebibytes(double value)
{
    return std::to_string(int(value + 0.5)) + " MiB";
}

void measure(bool onPostgreSql)
{
    QTemporaryDir folder;
    if (!bench::useSqliteIn(folder))
        throw Error(u"no temporary folder"_s);
    bench::keepDesktopIn(folder);

    std::unique_ptr<bench::PostgreSqlSchema> schema;
    if (onPostgreSql)
        schema = std::make_unique<bench::PostgreSqlSchema>(
            qEnvironmentVariable("VELMORA_TEST_POSTGRESQL"));
    const std::string suffix = onPostgreSql ? " (PostgreSQL)" : " (SQLite)";
    Database::createSchema();
    fillTables();
    const velmora::DatabaseSettings settings = velmora::SuiteConfig::load().database();
    Database::closeConnection();

    // The bare program reaches the same database by its settings (PGOPTIONS: the schema).
    QStringList bareArguments{u"--sqlite"_s, settings.sqlitePath};
    if (onPostgreSql)
        bareArguments =
            QStringList{u"--postgresql"_s, settings.host, QString::number(settings.port),
                        settings.databaseName, settings.user};
    const QString vandrel = QString::fromUtf8(VANDREL_FILE);
    const QString bare = QString::fromUtf8(BARE_FILE);

    QStringList floorArguments = bareArguments;
    floorArguments.prepend(u"--first-screen"_s);

    // The suite's main menu, as on a desk: without it Vandrel ends at its first second.
    const auto menu = velmora::ApplicationRegistry().publish(velmora::menuGeneraleTitle.toString());
    const std::vector<std::pair<QString, QStringList>> programs{
        {vandrel, {}}, {bare, bareArguments}, {bare, floorArguments}};
    std::vector<Start> best(programs.size(), Start{1e300, 0});
    for (const auto &[program, arguments] : programs)
        timeStart(program, arguments, folder);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Start start = timeStart(programs[i].first, programs[i].second, folder);
            if (start.seconds < best[i].seconds)
                best[i] = start;
        }
    }
    bench::report("vandrel start, exec to first paint, 1M accounts + 100k reasons" + suffix,
                  "bare Qt program: both tables read forward-only and kept, window, first paint",
                  best[0].seconds, best[1].seconds, limit);
    bench::report("vandrel start, exec to first paint, 1M accounts + 100k reasons" + suffix,
                  "bare Qt program, floor: every value read forward-only, first screen kept",
                  best[0].seconds, best[2].seconds, limit);
    bench::note("peak memory at the first paint: Vandrel " + mebibytes(best[0].peakMiB) +
                ", bare program " + mebibytes(best[1].peakMiB) + ", its floor " +
                mebibytes(best[2].peakMiB));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    bench::note("baseline: a bare Qt program (bench/vandrel_start_bare.cpp): QApplication, "
                "QSqlDatabase on the same database, both tables read in key order with "
                "forward-only QSqlQuery into QStrings in memory, a window of two tabs with a "
                "QTableView over each table (the reasons' tab showing), shown; its floor reads "
                "every value of every row the same way but keeps only the first 64 rows of "
                "each table, what a first frame shows (the same first frame). Each timed "
                "from the exec of the program to its first painted frame, best of " +
                std::to_string(runs) + " runs each, in turns");
    try {
        measure(false);
        if (qEnvironmentVariableIsEmpty("VELMORA_TEST_POSTGRESQL"))
            bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        else
            measure(true);
    } catch (const Error &error) {
        std::fprintf(stderr, "bench_vandrel_start: %s\n", error.what());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of the database at 1 000 000 accounts and 100 000 posting reasons, with the load log of
// the load that put them there: a copy (databasecopy.h) against the database's own tool copying
// the same tables (sqlite3 .backup; pg_dump -Fc), and a restore of that copy against the logged
// load of the same rows from CAU and PCN files, all in the same run, on SQLite and on PostgreSQL
// (when VELMORA_TEST_POSTGRESQL names the test configuration). Rounds run each in turn, so that a
// busy spell of the machine falls on all alike; the best of each counts. On SQLite also the day's
// copy as a program makes it at its start: the longest its event loop waits meanwhile, the worst
// of the rounds, against one frame.

#include "archiveloader.h"
#include "backgrounddailycopy.h"
#include "benchmark.h"
#include "database.h"
#include "databasecopy.h"
#include "importfile.h"
#include "loadlog.h"
#include "postgresqlschema.h"
#include "suiteconfig.h"
#include "syntheticimport.h"
#include "table.h"
#include "useraccount.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace velmora::bench;
using velmora::data::Database;
using namespace velmora::ostrevo;

namespace {

constexpr int accountCount = 1'000'000;
constexpr int reasonCount = 100'000;
constexpr int rounds = 3;
constexpr double limit = 2.0;

struct Files
{
    QString cau;
    QString pcn;
};

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

void emptyTables()
{
    for (const QString &table : {u"causalicoge"_s, u"pianoconti"_s})
        Database::execute(u"DELETE FROM \"%1\""_s.arg(table));
    if (Database::kind() == velmora::data::DatabaseKind::PostgreSql) {
        for (const QString &table : {u"causalicoge"_s, u"pianoconti"_s})
            Database::execute(u"VACUUM \"%1\""_s.arg(table));
    }
}

// The load a desk runs: both files, with the log, into empty tables.
void load(const Files &files)
{
    velmora::data::Table tbCAU(u"CausaliCoge.DB"_s);
    velmora::data::Table tbPCN(u"PianoConti.db"_s);
    CallbackLoadObserver observer;
    WindowMessagePump messagePump;
    observer.onProcessPendingMessages = [&messagePump] {
        messagePump.processIfDue();
    };
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({1, velmora::operatingSystemUser(), u"a:"_s, {}}, 10);
    loader.setLog(&log);
    loader.load(readImportLines(files.cau), readImportLines(files.pcn));
    if (loader.ContaCAU() != reasonCount || loader.ContaPCN() != accountCount)
        throw std::runtime_error("the loader wrote the wrong number of records");
}

void restore(const QString &copy)
{
    velmora::backup::restoreCopy(copy, [&](const velmora::backup::CopyDescription &made) {
        recordCopyRestored({1, velmora::operatingSystemUser(), QString(), {}},
                           copy + u" ("_s + made.source + u')');
    });
}

void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed");
}

// The database's own tool, making a file of the copied tables.
std::function<void(const QString &)> ownTool(const velmora::DatabaseSettings &settings,
                                             const QString &schema)
{
    if (schema.isEmpty()) {
        return [path = settings.sqlitePath](const QString &target) {
            run(u"sqlite3"_s, {path, u".backup '%1'"_s.arg(target)});
        };
    }
    QStringList arguments{u"-Fc"_s};
    if (!settings.host.isEmpty())
        arguments << u"-h"_s << settings.host;
    if (settings.port > 0)
        arguments << u"-p"_s << QString::number(settings.port);
    if (!settings.user.isEmpty())
        arguments << u"-U"_s << settings.user;
    for (const QString &table : velmora::backup::copiedTables())
        arguments << u"-t"_s << schema + u'.' + table;
    if (!settings.databaseName.isEmpty())
        arguments << settings.databaseName;
    return [arguments](const QString &target) {
        run(u"pg_dump"_s, QStringList(arguments) << u"-f"_s << target);
    };
}

std::string rowsText(const velmora::backup::CopyDescription &copy)
{
    QStringList parts;
    for (const auto &[table, rows] : copy.rows)
        parts.append(table + u' ' + QString::number(rows));
    return parts.join(u", "_s).toStdString();
}

std::string mebibytes(const QString &path)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.1f MiB", QFileInfo(path).size() / (1024.0 * 1024.0));
    return text;
}

// The day's copy of `day` made as at a program's start, while a timer ticks every millisecond:
// the longest time between two ticks, in seconds.
double longestWaitDuringDailyCopy(const QDate &day)
{
    const velmora::SuiteConfig config = velmora::SuiteConfig::load();
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    velmora::BackgroundDailyCopy copy(config, day, {1, u"bench"_s});
    QObject::connect(&copy, &velmora::BackgroundDailyCopy::finished, &loop, &QEventLoop::quit);
    sinceTick.start();
    tick.start();
    loop.exec();
    longest = std::max(longest, sinceTick.nsecsElapsed());
    if (copy.madePath().isEmpty())
        throw std::runtime_error("the day's copy was not made");
    return longest / 1e9;
}

void measure(const std::string &database, const Files &files, const QTemporaryDir &folder,
             const QString &schema)
{
    const auto tool = ownTool(velmora::SuiteConfig::load().database(), schema);
    double loaded = 1e300;
    double copied = 1e300;
    double dumped = 1e300;
    double restored = 1e300;
    QString copy;
    QString dump;
    velmora::backup::CopyDescription made;
    for (int round = 0; round < rounds; ++round) {
        emptyTables();
        loaded = std::min(loaded, timed([&] { load(files); }));
        copy = folder.filePath(u"copia-%1-%2.sqlite"_s)
                   .arg(QString::fromStdString(database))
                   .arg(round);
        copied = std::min(copied, timed([&] {
                              made = velmora::backup::writeCopy(copy, {1, u"bench"_s});
                          }));
        dump = folder.filePath(u"own-%1-%2"_s).arg(QString::fromStdString(database)).arg(round);
        dumped = std::min(dumped, timed([&] { tool(dump); }));
        restored = std::min(restored, timed([&] { restore(copy); }));
    }
    const std::string what = " of 1M accounts + 100k reasons (" + database + ")";
    report("copy" + what,
           schema.isEmpty() ? "sqlite3 .backup of the database" : "pg_dump -Fc of the same tables",
           copied, dumped, limit);
    report("restore of that copy (" + database + ")",
           "logged load of the same rows from CAU and PCN", restored, loaded, limit);
    if (schema.isEmpty()) {
        double longest = 0;
        for (int round = 0; round < rounds; ++round)
            longest = std::max(longest, longestWaitDuringDailyCopy(QDate(2027, 1, 3 + round)));
        report("longest wait of the event loop while the day's copy is made (SQLite)",
               "one frame at 60 Hz", longest, 1 / 60.0, 1.0);
    }
    note(database + ": the copy " + mebibytes(copy) + ", the database's own " + mebibytes(dump) +
         "; rows copied: " + rowsText(made));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        const Files files{folder.filePath(u"CAU"_s), folder.filePath(u"PCN"_s)};
        writeFile(files.cau, makeCau(0, false, reasonCount));
        writeFile(files.pcn, makePcn(0, false, accountCount));

        if (!useSqliteIn(folder))
            throw std::runtime_error("cannot write the configuration");
        Database::createSchema();
        measure("SQLite", files, folder, QString());

        const QString postgreSqlConfig = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSqlConfig.isEmpty()) {
            note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        } else {
            Database::closeConnection();
            const PostgreSqlSchema schema(postgreSqlConfig);
            Database::createSchema();
            measure("PostgreSQL", files, folder, schema.name());
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_database_copy: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_database_copy: %s\n", error.what());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Other desks' changes on a chart of 200 000 accounts, as the change feed brings them:
//   1. one changed row applied to a handle holding every row (Table::applyChanges), against the
//      barest read of that row: one prepared SELECT by key;
//   2. twenty desks (real processes of this program holding the chart open, as Vandrel does) while
//      another desk changes two rows a second: the desks' CPU and the server's, against a quarter
//      of one core each; and at rest, against a tenth of a per cent of a core per desk.
// SQLite always; PostgreSQL too when VELMORA_TEST_POSTGRESQL names a [Quorvel] configuration.

#include "benchmark.h"
#include "changefeed.h"
#include "changewatch.h"
#include "database.h"
#include "postgresqlschema.h"
#include "suiteconfig.h"
#include "table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::Table;
namespace bench = velmora::bench;

namespace {

// Rows are numbered 0 to 199 999; mastroOf and contoOf turn each number into its key, which gives
// mastri "00" to "19" with 10 000 conti in each.
constexpr int rowCount = 200'000;
// Has to divide rowCount exactly, because the inner loop of fillChart does not look at rowCount.
// Each statement binds 500 x 3 = 1500 values.
constexpr int rowsPerStatement = 500;
constexpr int appliesPerRun = 200;
constexpr double applyLimit = 2.0;
constexpr int judgedDeskCount = 20;
constexpr int measuredSeconds = 10;
// spin turns it into a pause of 1000 / 2 = 500 ms by integer division. The texts and names of the
// reports spell out the 2, so they change along with it.
constexpr int changesPerSecond = 2;
constexpr double busyShareOfOneCore = 0.25;
constexpr double restShareOfOneCorePerDesk = 0.001;
// One name for the second connection, shared by writerConnection, which adds it, and measure,
// which removes it before the next one is added.
const QString writerName = u"bench-writer"_s;

// With contoOf it splits a row number into quotient and remainder, so no two rows share a key: row
// 123 456 gives mastro "12" and conto "003456".
QString mastroOf(int row)
{
    return u"%1"_s.arg(row / 10'000, 2, 10, QLatin1Char('0'));
}

QString contoOf(int row)
{
    return u"%1"_s.arg(row % 10'000, 6, 10, QLatin1Char('0'));
}

void fillChart()
{
    velmora::data::Transaction transaction;
    // As a load fills it: one entry of the change feed for the whole table.
    velmora::data::ChangeFeed::replaceWholeTable(u"pianoconti"_s);
    Database::execute(u"DELETE FROM pianoconti"_s);
    QStringList marks;
    for (int i = 0; i < rowsPerStatement; ++i)
        marks.append(u"(?, ?, ?, 'P')"_s);
    // Prepared once with 500 groups of marks and run 400 times for the 200 000 rows, which spares
    // parsing a statement for each row.
    QSqlQuery insert(Database::connection());
    if (!insert.prepare(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "_s +
                        marks.join(u", "_s)))
        throw Database::errorFrom(insert.lastError());
    for (int first = 0; first < rowCount; first += rowsPerStatement) {
        for (int row = first; row < first + rowsPerStatement; ++row) {
            // Values are bound by position, so the order has to follow mastro, conto, descrizione;
            // tipo is the literal 'P'. Each exec starts the positions again from the first mark.
            insert.addBindValue(mastroOf(row));
            insert.addBindValue(contoOf(row));
            insert.addBindValue(u"CONTO N. %1"_s.arg(row));
        }
        if (!insert.exec())
            throw Database::errorFrom(insert.lastError());
    }
    transaction.commit();
}

// Another desk's connection: its writes are news to every reader.
QSqlDatabase writerConnection()
{
    const velmora::DatabaseSettings settings = velmora::SuiteConfig::load().database();
    QSqlDatabase db;
    if (settings.driver == velmora::DatabaseSettings::Driver::Sqlite) {
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, writerName);
        db.setDatabaseName(settings.sqlitePath);
        // Waits up to five seconds for a lock held by another connection, where SQLite would
        // otherwise fail at once with a busy error.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    } else {
        db = QSqlDatabase::addDatabase(u"QPSQL"_s, writerName);
        // A setting left empty is not passed on, so that libpq falls back on its own environment
        // and defaults.
        if (!settings.host.isEmpty())
            db.setHostName(settings.host);
        if (settings.port > 0)
            db.setPort(settings.port);
        if (!settings.databaseName.isEmpty())
            db.setDatabaseName(settings.databaseName);
        if (!settings.user.isEmpty())
            db.setUserName(settings.user);
    }
    if (!db.open())
        throw velmora::Error(u"writer: "_s + db.lastError().text());
    return db;
}

// CPU seconds a process has used, from /proc.
double cpuSeconds(qint64 pid)
{
    // The figure counts from the start of the process, so callers take two readings and subtract.
    // A process that has gone, or cannot be read, counts as 0.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the command's closing parenthesis: state, then fields 4 on; utime and stime are 14
    // and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The split begins at field 3, so field 14 is at index 11 and field 15 at index 12, which
    // takes at least 13 pieces. Searching for the last parenthesis matters because a command name
    // may itself hold spaces and parentheses.
    if (fields.size() < 13)
        return 0;
    // The kernel counts in clock ticks: at 100 ticks a second, 150 + 50 ticks make 2.0 seconds.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of every PostgreSQL server process on this machine.
double serverCpuSeconds()
{
    double total = 0;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Tells process folders from the other entries of /proc, such as "self" or "sys", which do
        // not convert to a number.
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(u"/proc/%1/comm"_s.arg(pid));
        // The kernel ends the name with a newline, hence the trim before comparing.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "postgres")
            total += cpuSeconds(pid);
    }
    return total;
}

void spin(int milliseconds, const std::function<void()> &everyHalfSecond = {})
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Zero makes the first call happen at once. The following times are added to the schedule and
    // not to the current time, so a late call does not push back the rest: ten seconds give calls
    // at 0, 500, ... 9500 ms, twenty in all.
    qint64 next = 0;
    while (elapsed.elapsed() < milliseconds) {
        if (everyHalfSecond && elapsed.elapsed() >= next) {
            everyHalfSecond();
            next += 1000 / changesPerSecond;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Keeps the benchmark from taking a whole core while it waits, which would disturb the
        // processes being measured.
        QThread::msleep(10);
    }
}

void measureApply(const std::string &database)
{
    Table chart(u"PianoConti.db"_s);
    chart.open();
    QSqlDatabase writer = writerConnection();
    QSqlQuery change(writer);
    change.prepare(u"UPDATE pianoconti SET descrizione = ? WHERE mastro = ? AND conto = ?"_s);
    // Numbers the descriptions across both timed loops and the ticks below, so that each update
    // writes a text the row did not have.
    int round = 0;
    const auto changeElsewhere = [&](int row) {
        change.addBindValue(u"CAMBIATO %1"_s.arg(++round));
        change.addBindValue(mastroOf(row));
        change.addBindValue(contoOf(row));
        if (!change.exec())
            throw velmora::Error(change.lastError().text());
    };
    double applied = 0;
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        applied = 0;
        for (int i = 0; i < appliesPerRun; ++i) {
            // 7919 shares no factor with 200 000, so the 200 rows of a run are all different and
            // scattered over the chart: in run 0, i = 26 gives 205 894, hence row 5894.
            const int row = (i * 7919 + run) % rowCount;
            changeElsewhere(row);
            // Started after the other connection's write, so that the cost of the update stays out
            // of the figure.
            QElapsedTimer timer;
            timer.start();
            chart.applyChanges({{mastroOf(row), contoOf(row)}});
            applied += timer.nsecsElapsed() / 1e9;
        }
        // The smallest of the five averages is kept, since other work on the machine can only make
        // a run slower.
        best = std::min(best, applied / appliesPerRun);
    }
    if (chart.fieldText(u"Descrizione"_s).isEmpty())
        throw velmora::Error(u"the chart lost its rows"_s);
    QSqlQuery select(Database::connection());
    select.prepare(u"SELECT mastro, conto, descrizione, tipo FROM pianoconti WHERE mastro = ? AND "
                   u"conto = ?"_s);
    // In the same conditions: right after another connection changed the row.
    qint64 sink = 0;
    double selectSeconds = 1e300;
    for (int run = 0; run < 5; ++run) {
        double read = 0;
        for (int i = 0; i < appliesPerRun; ++i) {
            const int row = (i * 7919 + run) % rowCount;
            // On SQLite a write by another connection makes the reader drop its cached pages;
            // without this update the SELECT would read from a warm cache and the comparison would
            // be uneven.
            changeElsewhere(row);
            QElapsedTimer timer;
            timer.start();
            select.bindValue(0, mastroOf(row));
            select.bindValue(1, contoOf(row));
            select.exec();
            if (select.next())
                sink += select.value(2).toString().size();
            // Ends the read, so that an open SELECT neither holds a lock against the writer's next
            // update nor keeps an old snapshot.
            select.finish();
            read += timer.nsecsElapsed() / 1e9;
        }
        selectSeconds = std::min(selectSeconds, read / appliesPerRun);
    }
    bench::report("change_feed_apply_one_row_200k_" + database,
                  "prepared_select_of_that_row_after_its_change_" + database, best, selectSeconds,
                  applyLimit);

    // The whole tick of the watch: wake-up, the feed's entry, the row.
    double bestTick = 1e300;
    for (int i = 0; i < 20; ++i) {
        changeElsewhere(42 + i);
        QThread::msleep(5); // the notification is on its way
        QElapsedTimer tick;
        tick.start();
        velmora::data::ChangeWatch::instance().check();
        bestTick = std::min(bestTick, tick.nsecsElapsed() / 1e9);
    }
    // The updates change descriptions alone, so the handle must still count every row loaded by
    // fillChart.
    if (chart.recordCount() != rowCount)
        throw velmora::Error(u"the chart lost its rows"_s);
    bench::note("a whole tick of the watch after one change elsewhere (wake-up, feed, row): " +
                std::to_string(int(bestTick * 1e6)) + " us" + (sink < 0 ? "" : ""));
    chart.close();
}

// The desks' CPU and the server's, at rest and with changes; judged for twenty desks, noted for
// other counts.
void measureDesks(const std::string &database, bool postgreSql, int deskCount)
{
    // Held by pointer because a QProcess can be neither copied nor moved. Should an error be
    // thrown below, their destructors kill the desks still running.
    std::vector<std::unique_ptr<QProcess>> desks;
    // 3 x 10 + 60 = 90 seconds, well beyond the 2 + 10 + 10 measured here; a desk left behind
    // still ends by itself.
    const int deskSeconds = 3 * measuredSeconds + 60;
    for (int i = 0; i < deskCount; ++i) {
        auto desk = std::make_unique<QProcess>();
        // A desk's errors go straight to this program's stderr, while its stdout stays on the pipe
        // for the "ready" line.
        desk->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desk->start(QCoreApplication::applicationFilePath(),
                    {u"--desk"_s, QString::number(deskSeconds)});
        desks.push_back(std::move(desk));
    }
    // All the desks have been started by now and load side by side; this waits for the line
    // runDesk prints once its chart is open.
    for (const auto &desk : desks) {
        if (!desk->waitForReadyRead(120'000) || !desk->readLine().startsWith("ready"))
            throw velmora::Error(u"a desk did not open the chart"_s);
    }
    spin(2000); // every desk in its event loop
    const auto desksCpu = [&] {
        double total = 0;
        for (const auto &desk : desks)
            total += cpuSeconds(desk->processId());
        return total;
    };

    // Read after the pause, so that loading 200 000 rows in each desk is not counted as rest.
    double desksBefore = desksCpu();
    double serverBefore = serverCpuSeconds();
    spin(measuredSeconds * 1000);
    const double desksAtRest = desksCpu() - desksBefore;
    const double serverAtRest = serverCpuSeconds() - serverBefore;

    QSqlDatabase writer = writerConnection();
    QSqlQuery change(writer);
    change.prepare(u"UPDATE pianoconti SET descrizione = ? WHERE mastro = ? AND conto = ?"_s);
    int round = 0;
    // Fresh readings once the writer is connected and its statement prepared. On PostgreSQL the
    // writer's own server process is still part of the server's figure from here on.
    desksBefore = desksCpu();
    serverBefore = serverCpuSeconds();
    spin(measuredSeconds * 1000, [&] {
        // Scatters the changes over the chart: round 1 changes row 104 729, that is mastro "10",
        // conto "004729".
        const int row = (++round * 104729) % rowCount;
        change.addBindValue(u"DA UN'ALTRA CASSA %1"_s.arg(round));
        change.addBindValue(mastroOf(row));
        change.addBindValue(contoOf(row));
        change.exec();
    });
    const double desksBusy = desksCpu() - desksBefore;
    const double serverBusy = serverCpuSeconds() - serverBefore;

    // Follows the last readings, since the /proc figures vanish with the process. All are killed
    // before any is waited for, so they end together.
    for (const auto &desk : desks)
        desk->kill();
    for (const auto &desk : desks)
        desk->waitForFinished(10'000);

    const auto percent = [](double seconds) {
        return std::to_string(100.0 * seconds / measuredSeconds) + " % of one core";
    };
    if (deskCount != judgedDeskCount) {
        bench::note(std::to_string(deskCount) + " desks: their CPU " + percent(desksBusy) +
                    " with 2 changes a second, " + percent(desksAtRest) + " at rest" +
                    (postgreSql
                         ? "; the server's " + percent(serverBusy) + " and " + percent(serverAtRest)
                         : std::string()));
        return;
    }
    // The budget is for the twenty desks together: 0.25 x 10 s = 2.5 CPU seconds.
    bench::report("change_feed_20_desks_cpu_2_changes_per_s_" + database,
                  "quarter_of_one_core_" + database, desksBusy,
                  busyShareOfOneCore * measuredSeconds, 1.0);
    // Here the budget grows with the desks: 0.001 x 20 x 10 s = 0.2 CPU seconds.
    bench::report("change_feed_20_desks_cpu_at_rest_" + database,
                  "tenth_of_a_percent_of_a_core_per_desk_" + database, desksAtRest,
                  restShareOfOneCorePerDesk * deskCount * measuredSeconds, 2.0);
    if (postgreSql) {
        bench::report("change_feed_server_cpu_2_changes_per_s_" + database,
                      "quarter_of_one_core_" + database, serverBusy,
                      busyShareOfOneCore * measuredSeconds, 1.0);
        bench::note("server CPU at rest: " +
                    std::to_string(100.0 * serverAtRest / measuredSeconds) + " % of one core");
    }
    bench::note("desks' CPU: " + std::to_string(100.0 * desksBusy / measuredSeconds) +
                " % of one core with 2 changes a second, " +
                std::to_string(100.0 * desksAtRest / measuredSeconds) + " % at rest (" +
                std::to_string(deskCount) + " desks, " + std::to_string(rowCount) + " rows each)");
}

void measure(const std::string &database, bool postgreSql)
{
    Database::createSchema();
    fillChart();
    measureApply(database);
    // Done before the desks start, so that this process's own connection is not among those
    // measured with them.
    Database::closeConnection();
    // Comes after measureApply has returned, because Qt wants no QSqlDatabase or QSqlQuery left on
    // a connection when it is removed.
    if (QSqlDatabase::contains(writerName))
        QSqlDatabase::removeDatabase(writerName);
    for (const int desks : {judgedDeskCount, 10, 30}) {
        measureDesks(database, postgreSql, desks);
        if (QSqlDatabase::contains(writerName))
            QSqlDatabase::removeDatabase(writerName);
    }
}

// One desk: the chart open, following the others, until told.
int runDesk(int seconds)
{
    Table chart(u"PianoConti.db"_s);
    chart.open();
    std::printf("ready %d\n", chart.recordCount());
    // Stdout is a pipe here and fully buffered: without the flush the line would stay in this
    // process and measureDesks would give up after 120 seconds.
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    // The event loop is what lets the desk receive changes; measureDesks normally kills it here,
    // before the timer fires.
    const int status = QCoreApplication::exec();
    chart.close();
    Database::closeConnection();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        // Decided before useSqliteIn, so that a desk does not set up a configuration of its own in
        // place of its parent's.
        if (argc == 3 && qstrcmp(argv[1], "--desk") == 0)
            return runDesk(QByteArray(argv[2]).toInt());
        // Deleted with its contents when the block ends, so it has to outlive the measures that
        // use it.
        QTemporaryDir folder;
        if (!bench::useSqliteIn(folder))
            throw velmora::Error(u"cannot write the configuration in "_s + folder.path());
        measure("sqlite", false);
        const QString postgreSql = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSql.isEmpty()) {
            bench::note("postgresql: skipped, VELMORA_TEST_POSTGRESQL is not set");
        } else {
            // A named object, so that it lasts until measure has returned.
            const bench::PostgreSqlSchema schema(postgreSql);
            measure("postgresql", true);
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_change_feed: %s\n", error.what());
        return 1;
    }
    return 0;
}

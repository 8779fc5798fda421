// SPDX-License-Identifier: GPL-3.0-or-later
// Quilmar's Stampa on 100 000 ledger posting reasons: the real window open on them, its Stampa
// button clicked, the list laid out and shown by the real preview program, velmora-anteprima.
//   - from the click (the form created, StampaElenco called) to the first page painted in the
//     preview, against one second;
//   - the peak resident memory of both processes together (this one with its window and table,
//     and the preview's, read from /proc before it ends), against 150 MiB.
// The preview runs with --painted, so that it says when it has painted its first page (the
// monotonic clock is the machine's, the same in both processes) and when it has every page.
// Each database in a process of its own, so that each peak is its own: SQLite, and PostgreSQL
// when VELMORA_TEST_POSTGRESQL names a test configuration (in a throw-away schema).

#include "benchmark.h"
#include "colorbutton.h"
#include "database.h"
#include "frmquilmar.h"
#include "postgresqlschema.h"
#include "preview.h"
#include "recordingservices.h"
#include "table.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::Database;
namespace bench = velmora::bench;

namespace {

constexpr int recordCount = 100'000;
constexpr int rowsPerStatement = 500;
constexpr int runs = 3;
constexpr double firstPageSeconds = 1.0;
constexpr double peakMemoryLimitMiB = 150;
constexpr int processTimeout = 120'000;

std::string databaseSuffix = " (SQLite)";

// Four characters of 0-9A-Z: the key field holds no more.
QString reasonCode(int row)
{
    QString code(4, u'0');
    for (int at = 3; at >= 0; --at, row /= 36)
        code[at] = QChar(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[row % 36]);
    return code;
}

void fillLedgerReasons()
{
    velmora::data::Transaction transaction;
    QStringList marks;
    for (int i = 0; i < rowsPerStatement; ++i)
        marks.append(u"(?, ?, ?, ?)"_s);
    QSqlQuery insert(Database::connection());
    if (!insert.prepare(
            u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES "_s +
            marks.join(u", "_s)))
        throw Database::errorFrom(insert.lastError());
    for (int first = 0; first < recordCount; first += rowsPerStatement) {
        for (int row = first; row < first + rowsPerStatement; ++row) {
            insert.addBindValue(reasonCode(row));
            insert.addBindValue(u"CAUSALE DI MASTRINO N. %1 DI PROVA"_s.arg(row));
            insert.addBindValue(u"%1"_s.arg(row % 100, 4, 10, QLatin1Char('0')));
            insert.addBindValue(0);
        }
        if (!insert.exec())
            throw Database::errorFrom(insert.lastError());
    }
    transaction.commit();
}

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// "key=value" lines of a file the preview wrote.
QHash<QString, QString> readValues(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return values;
}

// Peak resident memory of a running process (VmHWM, which clear_refs resets), in MiB; 0 when it
// cannot be read.
double peakMemoryOfMiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromLatin1(status.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(u"VmHWM:"))
            return line.section(u':', 1).trimmed().section(u' ', 0, 0).toDouble() / 1024;
    }
    return 0;
}

// The peak resident memory from now on starts from what is resident now.
void resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct StampaRun
{
    double firstPageSeconds = 0;
    double previewPeakMiB = 0;
    int pages = 0;
};

// One click on Stampa, timed to the preview's first painted page; closes the preview once it has
// every page.
StampaRun clickStampa(velmora::TFrmQuilmar &window, const QDir &reports)
{
    for (const QString &name : {u"painted"_s, u"received"_s, u"close"_s})
        QFile::remove(reports.filePath(name));
    StampaRun run;
    QString failure;
    qint64 clicked = 0;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (!QFile::exists(reports.filePath(u"received"_s)) ||
            !QFile::exists(reports.filePath(u"painted"_s)))
            return;
        watch.stop();
        const QHash<QString, QString> painted = readValues(reports.filePath(u"painted"_s));
        const QHash<QString, QString> received = readValues(reports.filePath(u"received"_s));
        run.firstPageSeconds = (painted.value(u"painted_ns"_s).toLongLong() - clicked) / 1e9;
        run.pages = received.value(u"pages"_s).toInt();
        run.previewPeakMiB = peakMemoryOfMiB(painted.value(u"pid"_s).toLongLong());
        if (run.previewPeakMiB <= 0)
            failure = u"the preview's peak memory could not be read"_s;
        QFile(reports.filePath(u"close"_s)).open(QIODevice::WriteOnly);
    });
    watch.start();
    clicked = monotonicNanoseconds();
    // Returns when the preview has been closed.
    QTest::mouseClick(window.stampaButton(), Qt::LeftButton);
    if (watch.isActive())
        throw Error(u"the preview closed before it said it had painted"_s);
    if (!failure.isEmpty())
        throw Error(failure);
    return run;
}

int runOnOneDatabase(int argc, char **argv, bool onPostgreSql)
{
    QTemporaryDir folder;
    if (!bench::useSqliteIn(folder))
        return 1;
    bench::keepDesktopIn(folder);
    QDir(folder.path()).mkpath(u"reports"_s);
    bench::useOffscreenQuietly();
    QApplication application(argc, argv);
    // No box shows, and the suite guard records its end instead of ending the process.
    velmora::FrameServicesRecorder recorder;

    try {
        std::unique_ptr<bench::PostgreSqlSchema> schema;
        if (onPostgreSql) {
            databaseSuffix = " (PostgreSQL)";
            schema = std::make_unique<bench::PostgreSqlSchema>(
                qEnvironmentVariable("VELMORA_TEST_POSTGRESQL"));
        }
        Database::createSchema();
        fillLedgerReasons();
        Database::closeConnection();

        const QDir reports(folder.filePath(u"reports"_s));
        velmora::report::PrintPreviewDialogService preview(QStringLiteral(ANTEPRIMA_FILE),
                                                           {u"--painted"_s, reports.path()});
        velmora::report::setPreviewService(&preview);

        resetPeakMemory();
        auto window = std::make_unique<velmora::TFrmQuilmar>();
        window->show();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get()))
            throw Error(u"the window did not become active"_s);
        if (window->tbCausali()->recordCount() != recordCount)
            throw Error(u"the window does not hold every record"_s);
        const double openPeakMiB = peakMemoryOfMiB(QCoreApplication::applicationPid());

        StampaRun best;
        double previewPeakMiB = 0;
        for (int run = 0; run < runs; ++run) {
            const StampaRun done = clickStampa(*window, reports);
            if (run == 0 || done.firstPageSeconds < best.firstPageSeconds)
                best = done;
            previewPeakMiB = std::max(previewPeakMiB, done.previewPeakMiB);
            if (done.pages != best.pages)
                throw Error(u"the runs showed different page counts"_s);
        }
        if (!recorder.messages.requests().isEmpty())
            throw Error(u"a box was shown: "_s + recorder.messages.last().text);
        const double ownPeakMiB = peakMemoryOfMiB(QCoreApplication::applicationPid());
        window.reset();
        velmora::report::setPreviewService(nullptr);

        bench::note("baseline of the first page: the absolute goal, one second from the click on "
                    "Stampa to the preview's first page painted; baseline of the memory: the "
                    "absolute goal, 150 MiB for the peaks of both processes added up");
        bench::report("quilmar Stampa to the preview's first page painted, 100k reasons" +
                          databaseSuffix,
                      "one second", best.firstPageSeconds, firstPageSeconds, 1.0);
        bench::report("quilmar and velmora-anteprima peak memory through Stampa, 100k reasons "
                      "(MiB)" +
                          databaseSuffix,
                      "150 MiB", ownPeakMiB + previewPeakMiB, peakMemoryLimitMiB, 1.0);
        bench::note(std::to_string(best.pages) + " pages; peak memory of Quilmar's window open " +
                    std::to_string(int(openPeakMiB)) + " MiB, of Quilmar through Stampa " +
                    std::to_string(int(ownPeakMiB)) + " MiB, of velmora-anteprima " +
                    std::to_string(int(previewPeakMiB)) + " MiB" + databaseSuffix);
    } catch (const Error &error) {
        std::fprintf(stderr, "bench_quilmar_stampa: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool onPostgreSql = argc > 1 && std::string(argv[1]) == "--postgresql";
    if (argc > 1)
        return runOnOneDatabase(argc, argv, onPostgreSql);
    int status = runOnOneDatabase(argc, argv, false);
    std::fflush(stdout);
    if (qEnvironmentVariableIsEmpty("VELMORA_TEST_POSTGRESQL")) {
        bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        return status;
    }
    const int postgreSql = QProcess::execute(QString::fromLocal8Bit(argv[0]), {u"--postgresql"_s});
    std::fflush(stdout);
    return std::max(status, postgreSql);
}

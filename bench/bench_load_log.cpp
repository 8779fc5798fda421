// SPDX-License-Identifier: GPL-3.0-or-later
// The load log on a synthetic import (50 000 CAU + 200 000 PCN lines) replacing a previous one
// with a tenth of its records changed: the load with its log and kept contents against the same
// load without them; the report of that load (read from the log and laid out in pages) and its
// undo, each against the logged load's own time (the report as the preview gets it, the first
// entries of each kind); and the load again with a hundredth of the records also gone and as many
// new, which the log finds in one more pass on SQLite. SQLite, and PostgreSQL when
// VELMORA_TEST_POSTGRESQL names its configuration. The previous contents of a
// single load are kept, so that every logged load also drops the ones before it, as each load does
// once the configured number is reached.

#include "archiveloader.h"
#include "benchmark.h"
#include "database.h"
#include "importfile.h"
#include "loadlog.h"
#include "loadreport.h"
#include "postgresqlschema.h"
#include "syntheticimport.h"
#include "table.h"
#include "useraccount.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::Table;
using namespace velmora::ostrevo;
using namespace velmora::bench;

namespace {

struct ImportFiles
{
    QString cau;
    QString pcn;
};

// Loads the files as the import window does; with a log, returns its entry's number.
int load(const ImportFiles &files, bool logged)
{
    ImportFileRecord cauRecord;
    ImportFileRecord pcnRecord;
    ImportLines cau = readImportLines(files.cau, u"CAU", cauRecord);
    ImportLines pcn = readImportLines(files.pcn, u"PCN", pcnRecord);
    Table tbCAU(u"CausaliCoge.DB"_s);
    Table tbPCN(u"PianoConti.db"_s);
    CallbackLoadObserver observer;
    WindowMessagePump messagePump;
    observer.onProcessPendingMessages = [&messagePump] {
        messagePump.processIfDue();
    };
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({1, velmora::operatingSystemUser(), u"a:"_s, {cauRecord, pcnRecord}}, 1);
    if (logged)
        loader.setLog(&log);
    loader.load(std::move(cau), std::move(pcn));
    if (loader.ContaCAU() != cauLineCount / 2 || loader.ContaPCN() != pcnLineCount)
        throw std::runtime_error("the loader wrote the wrong number of records");
    return log.number();
}

struct Figures
{
    double plainLoad = 1e300;
    double loggedLoad = 1e300;
    double report = 1e300;
    double undo = 1e300;
    qsizetype reportLines = 0;
    qsizetype reportPages = 0;
    qsizetype wholeReportLines = 0; // the text form's
};

// What the second files change against the first, per table.
struct ExpectedChanges
{
    int changed = 0;
    int added = 0; // and as many removed
};

bool logMatches(const StageEntry &stage, const ExpectedChanges &expected)
{
    return stage.changed == expected.changed && stage.added == expected.added &&
           stage.removed == expected.added;
}

// Each round from the same start: the first files loaded, then the second ones over them.
Figures measure(const ImportFiles &first, const ImportFiles &second, ExpectedChanges causali,
                ExpectedChanges pianoConti, int rounds = 3)
{
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        load(first, false);
        figures.plainLoad =
            std::min(figures.plainLoad, bestSeconds([&] { load(second, false); }, 1));

        load(first, true);
        int number = 0;
        figures.loggedLoad =
            std::min(figures.loggedLoad, bestSeconds([&] { number = load(second, true); }, 1));

        figures.report =
            std::min(figures.report, bestSeconds(
                                         [&] {
                                             // As the preview gets it.
                                             const LoadReport report =
                                                 loadReport(number, ReportLength::Listed);
                                             const auto document = loadReportDocument(report);
                                             figures.reportLines = report.lines.size();
                                             figures.reportPages = document.pages.size();
                                         },
                                         1));
        figures.wholeReportLines = loadReport(number).lines.size();
        const LoadEntry entry = *loadEntry(number);
        if (entry.stages.size() != 2 || !logMatches(entry.stages.at(0), causali) ||
            !logMatches(entry.stages.at(1), pianoConti))
            throw std::runtime_error("the log did not find the changed records");
        figures.undo = std::min(figures.undo, bestSeconds([] { undoLastLoad({}); }, 1));
    }
    return figures;
}

void reportFigures(const std::string &database, const Figures &figures)
{
    report("load with log and kept contents (" + database + ")", "the same load without them",
           figures.loggedLoad, figures.plainLoad, 1.5);
    report("report of that load (" + database + ")", "the logged load", figures.report,
           figures.loggedLoad, 1.0);
    report("undo of that load (" + database + ")", "the logged load", figures.undo,
           figures.loggedLoad, 1.0);
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s: the previewed report holds %lld lines on %lld pages; the text form %lld "
                  "lines",
                  database.c_str(), static_cast<long long>(figures.reportLines),
                  static_cast<long long>(figures.reportPages),
                  static_cast<long long>(figures.wholeReportLines));
    note(text);
}

struct Scenario
{
    ImportFiles first;
    ImportFiles changed;         // a tenth of the records changed
    ImportFiles changedAndMoved; // and a hundredth gone, as many new
};

void measureOn(const std::string &database, const Scenario &files)
{
    constexpr int cauRecords = cauLineCount / 2;
    reportFigures(database, measure(files.first, files.changed, {cauRecords / 10, 0},
                                    {pcnLineCount / 10, 0}));
    const Figures moved =
        measure(files.first, files.changedAndMoved, {cauRecords / 10, cauRecords / 100},
                {pcnLineCount / 10, pcnLineCount / 100}, 2);
    report("load with log, records also new and gone (" + database + ")",
           "the same load without them", moved.loggedLoad, moved.plainLoad, 1.5);
}

void writeConfig(const QString &path, const QString &text)
{
    writeFile(path, text.toUtf8());
    qputenv("VELMORA_CONFIG", path.toUtf8());
    Database::closeConnection();
}

} // namespace

int main(int argc, char **argv)
{
    // The report is laid out with fonts: a GUI application, off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        QTemporaryDir folder;
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        const auto filesIn = [&folder](const QString &name) {
            QDir().mkpath(folder.filePath(name));
            return ImportFiles{folder.filePath(name + u"/CAU"_s),
                               folder.filePath(name + u"/PCN"_s)};
        };
        const Scenario files{filesIn(u"first"_s), filesIn(u"changed"_s), filesIn(u"moved"_s)};
        writeFile(files.first.cau, makeCau());
        writeFile(files.first.pcn, makePcn());
        writeFile(files.changed.cau, makeCau(1));
        writeFile(files.changed.pcn, makePcn(1));
        writeFile(files.changedAndMoved.cau, makeCau(2, true));
        writeFile(files.changedAndMoved.pcn, makePcn(2, true));
        const QString configPath = folder.filePath(u"velmora.ini"_s);

        writeConfig(configPath, u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(
                                    folder.filePath(u"Quorvel.sqlite"_s)));
        Database::createSchema();
        measureOn("SQLite", files);

        const QString postgreSqlConfig = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSqlConfig.isEmpty()) {
            note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        } else {
            QFile config(postgreSqlConfig);
            if (!config.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + postgreSqlConfig.toStdString());
            writeConfig(configPath, QString::fromUtf8(config.readAll()));
            const PostgreSqlSchema schema(configPath);
            Database::createSchema();
            measureOn("PostgreSQL", files);
        }
        char text[100];
        std::snprintf(text, sizeof text, "peak memory %.1f MiB", peakMemoryMiB());
        note(text);
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_load_log: %s\n", error.what());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_load_log: %s\n", error.what());
        return 1;
    }
    return 0;
}

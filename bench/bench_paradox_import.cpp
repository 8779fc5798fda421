// SPDX-License-Identifier: GPL-3.0-or-later
// importa-paradox on 200 000 chart rows from a table file made by pxlib's writer, against the
// CAU/PCN loader writing the same rows from a PCN file, on SQLite in the same run.

#include "archiveloader.h"
#include "benchmark.h"
#include "cp1252.h"
#include "database.h"
#include "importfile.h"
#include "paradoximport.h"
#include "paradoxwriter.h"
#include "schema.h"
#include "table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <stdexcept>

using namespace Qt::StringLiterals;
using velmora::data::Database;

namespace {

// Writes one generated chart of accounts twice, as a Paradox table and as fixed-width PCN text,
// then times two importers that fill the same pianoconti table from them. Generation happens once,
// before any timing, while opening and reading the input files falls inside the timed calls. Both
// importers are checked by their own counter and by a count of the stored rows, so a run that
// drops or duplicates rows ends the program with status 1 instead of giving a figure. The database
// configuration and the schema must be in place before either importer runs.
constexpr int rowCount = 200'000;

struct Account
{
    QString mastro, conto, descrizione, tipo;
};

// Builds row i from its number alone, so both files hold identical rows. Mastro and conto together
// are unique: i = 123456 gives mastro 11 and conto 023456.
Account account(int i)
{
    // The guillemets and the accented letter are outside ASCII, so both paths have to convert
    // text. The longest description is 29 characters, within the field's 40.
    return {QString::number(10 + i / 100'000), u"%1"_s.arg(i % 100'000, 6, 10, QLatin1Char('0')),
            u"Conto di prova «%1» città"_s.arg(i), i % 2 ? u"P"_s : u"E"_s};
}

void writeParadox(const QString &path)
{
    QList<QVariantList> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        const Account a = account(i);
        // Values go by position, so this order must match the field list given to the writer
        // below.
        rows.append({a.mastro, a.conto, a.descrizione, a.tipo});
    }
    using velmora::test::ParadoxType;
    const QString failure =
        velmora::test::writeParadoxFile(path,
                                        {{"Mastro", ParadoxType::Alpha, 2},
                                         {"Conto", ParadoxType::Alpha, 6},
                                         {"Descrizione", ParadoxType::Alpha, 40},
                                         {"Tipo", ParadoxType::Alpha, 1}},
                                        rows);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

// The PCN layout the loader reads: description 40, two blanks, mastro 2, conto 6, tipo 1.
void writePcn(const QString &path)
{
    QByteArray bytes;
    for (int i = 0; i < rowCount; ++i) {
        const Account a = account(i);
        // leftJustified pads but does not cut, so a description over 40 characters would shift
        // every later column. Each line is 40 + 2 + 2 + 6 + 1 = 51 characters.
        const QString line =
            a.descrizione.leftJustified(40, u' ') + u"  "_s + a.mastro + a.conto + a.tipo;
        bytes += velmora::encodeCp1252OrThrow(line) + "\r\n";
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the PCN file");
}

int storedRows()
{
    QSqlQuery query = Database::execute(u"SELECT count(*) FROM pianoconti"_s);
    // -1 can never equal rowCount, so a missing result fails the callers' check.
    return query.next() ? query.value(0).toInt() : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!velmora::bench::useSqliteIn(folder))
        return 1;
    try {
        Database::createSchema();
        const QString paradoxFolder = folder.filePath(u"paradox"_s);
        QDir().mkpath(paradoxFolder);
        writeParadox(QDir(paradoxFolder).filePath(u"PIANOCONTI.DB"_s));
        const QString pcn = folder.filePath(u"PCN"_s);
        writePcn(pcn);
        const velmora::data::TableDefinition &chart =
            *velmora::data::findTableDefinition(u"PianoConti"_s);

        const auto importParadox = [&] {
            const auto result = velmora::paradox::importTable(paradoxFolder, chart, {false, true});
            // The table is not emptied between runs here, so the count also shows that each import
            // replaces the earlier rows.
            if (result.recordsWritten != rowCount || storedRows() != rowCount)
                throw std::runtime_error("the import wrote the wrong number of rows");
        };
        const auto loadPcn = [&] {
            velmora::data::Table tbCAU(u"CausaliCoge.DB"_s);
            velmora::data::Table tbPCN(u"PianoConti.db"_s);
            velmora::ostrevo::CallbackLoadObserver observer;
            velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
            // Only chart lines are passed; the first argument stays empty.
            loader.load(std::nullopt, velmora::ostrevo::readImportLines(pcn));
            if (loader.ContaPCN() != rowCount || storedRows() != rowCount)
                throw std::runtime_error("the loader wrote the wrong number of rows");
        };
        // Larger than any real timing, so the first round always replaces it.
        double subject = 1e300, baseline = 1e300;
        for (int run = 0; run < 3; ++run) { // in turn, so that both see the same machine
            subject = std::min(subject, velmora::bench::bestSeconds(importParadox, 1));
            baseline = std::min(baseline, velmora::bench::bestSeconds(loadPcn, 1));
        }
        velmora::bench::report("paradox_import_200k_chart_rows", "ostrevo_loader_same_rows_pcn",
                               subject, baseline, 2.0);
        // Timed apart from the comparison; only the first flag differs from the import above.
        const double readOnly = velmora::bench::bestSeconds(
            [&] {
                velmora::paradox::importTable(paradoxFolder, chart, {true, true});
            },
            3);
        velmora::bench::note(
            "of which reading and checking (--prova): " + std::to_string(readOnly) + " s");
        velmora::bench::note("rows per second (import): " +
                             std::to_string(int(rowCount / subject)));
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    Database::closeConnection();
    return 0;
}

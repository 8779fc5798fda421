// SPDX-License-Identifier: GPL-3.0-or-later
// The memory a table handle takes to open a chart of accounts of 1 000 000 rows (the whole table
// read into memory), against the size of its rows as text: the growth of the resident peak while
// Table::open runs, on SQLite and on PostgreSQL (VELMORA_TEST_POSTGRESQL). On PostgreSQL the read
// is forward-only, which Qt's driver serves row by row (single-row mode), so the result is never
// held twice. Figures are MiB, not seconds: the ratio is what counts.

#include "benchmark.h"
#include "database.h"
#include "postgresqlschema.h"
#include "table.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <string>

using namespace Qt::StringLiterals;
using velmora::data::Database;

namespace {

constexpr int rowCount = 1'000'000;

// A line of /proc/self/status in kB, as MiB.
double statusMiB(const QByteArray &key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void measure(const std::string &database, const QString &fillSql)
{
    Database::createSchema();
    Database::execute(fillSql);
    QSqlQuery size = Database::execute(
        u"SELECT sum(length(mastro) + length(conto) + length(descrizione) + length(tipo)) "
        u"FROM pianoconti"_s);
    size.next();
    const double textMiB = size.value(0).toDouble() / (1024.0 * 1024.0);
    size.finish();

    // The resident peak starts again from what the process holds now, freed memory given back.
    malloc_trim(0);
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        throw velmora::Error(u"cannot reset the peak of resident memory"_s);
    clearRefs.close();
    const double before = statusMiB("VmRSS:");
    velmora::data::Table chart(u"PianoConti.db"_s);
    chart.open();
    const double growth = statusMiB("VmHWM:") - before;
    if (chart.recordCount() != rowCount)
        throw velmora::Error(u"the chart did not open whole"_s);
    chart.close();
    velmora::bench::report("table open 1 000 000 rows, peak MiB (" + database + ")",
                           "rows as text, MiB", growth, textMiB, 3.0);
    Database::closeConnection();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir folder;
        if (!velmora::bench::useSqliteIn(folder))
            throw velmora::Error(u"cannot write the configuration in "_s + folder.path());
        measure("SQLite",
                u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) SELECT "
                u"printf('%02d', i / 100000), printf('%06d', i), "
                u"printf('%-40s', 'Conto numero ' || i), 'P' FROM n"_s.arg(rowCount - 1));

        const QString postgreSql = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSql.isEmpty()) {
            velmora::bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
            return 0;
        }
        const velmora::bench::PostgreSqlSchema schema(postgreSql);
        measure("PostgreSQL",
                u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) SELECT "
                u"lpad((i / 100000)::text, 2, '0'), lpad(i::text, 6, '0'), "
                u"rpad('Conto numero ' || i, 40), 'P' FROM generate_series(0, %1) i"_s.arg(
                    rowCount - 1));
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_table_memory: %s\n", error.what());
        return 1;
    }
    return 0;
}

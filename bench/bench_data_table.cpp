// SPDX-License-Identifier: GPL-3.0-or-later
// The table engine against the plain SQL that answers the same question, on a chart of accounts
// of 100 000 rows: opening and showing the first record, a partial case-insensitive locate on the
// description, and an exact key lookup. SQLite always; PostgreSQL too when
// VELMORA_TEST_POSTGRESQL names an INI file with a [Quorvel] section (in a schema of its own).

#include "benchmark.h"
#include "database.h"
#include "postgresqlschema.h"
#include "suiteconfig.h"
#include "table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <time.h>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::Table;
namespace bench = velmora::bench;

namespace {

constexpr int rowCount = 100000;
constexpr int rowsPerStatement = 500;
constexpr int lookupsPerRun = 1000;
constexpr int locatesPerRun = 10;
constexpr double limit = 2.0;
constexpr int postsPerRun = 200;
constexpr double postLimit = 1.5;
constexpr int idleSeconds = 5;
constexpr double idleCpuShare = 0.01;

// Mastro "00".."99", Conto "000000".."000999"; the row the searches look for lies near the end.
QString mastroOf(int row)
{
    return u"%1"_s.arg(row / 1000, 2, 10, QLatin1Char('0'));
}

QString contoOf(int row)
{
    return u"%1"_s.arg(row % 1000, 6, 10, QLatin1Char('0'));
}

QString descriptionOf(int row)
{
    if (row == rowCount - 2)
        return u"ZETA FINALE DEL PIANO"_s;
    static const QStringList words = {u"CASSA"_s,    u"BANCA"_s, u"CLIENTI"_s,  u"FORNITORI"_s,
                                      u"ERARIO"_s,   u"RATEI"_s, u"RISCONTI"_s, u"MERCI"_s,
                                      u"IMPIANTI"_s, u"DEBITI"_s};
    return words.at(row % words.size()) + u' ' + words.at((row / 7) % words.size()) + u" N. "_s +
           QString::number(row);
}

void fillChartOfAccounts()
{
    velmora::data::Transaction transaction;
    Database::execute(u"DELETE FROM pianoconti"_s);
    QStringList marks;
    for (int i = 0; i < rowsPerStatement; ++i)
        marks.append(u"(?, ?, ?, ?)"_s);
    QSqlQuery insert(Database::connection());
    if (!insert.prepare(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "_s +
                        marks.join(u", "_s)))
        throw Database::errorFrom(insert.lastError());
    // Written in an order other than the key's, as a real load would.
    for (int first = 0; first < rowCount; first += rowsPerStatement) {
        for (int i = 0; i < rowsPerStatement; ++i) {
            const int row = (first + i) * 7919 % rowCount;
            insert.addBindValue(mastroOf(row));
            insert.addBindValue(contoOf(row));
            insert.addBindValue(descriptionOf(row));
            insert.addBindValue(row % 2 ? u"A"_s : u"P"_s);
        }
        if (!insert.exec())
            throw Database::errorFrom(insert.lastError());
    }
    transaction.commit();
}

void measureOn(const std::string &database, QSqlDatabase db)
{

    // Opening and showing the first record, against reading every row in key order.
    qint64 sink = 0;
    const double openSeconds = bench::bestSeconds([&] {
        Table chart(u"PianoConti.db"_s);
        chart.open();
        sink += chart.fieldText(u"Descrizione"_s).size();
    });
    const double readSeconds = bench::bestSeconds([&] {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(u"SELECT mastro, conto, descrizione, tipo FROM pianoconti "
                   u"ORDER BY mastro, conto"_s);
        while (query.next()) {
            for (int column = 0; column < 4; ++column)
                sink += query.value(column).isNull() ? 0 : 1;
        }
    });
    bench::report("data_open_first_record_" + database, "qsqlquery_read_rows_" + database,
                  openSeconds, readSeconds, limit);

    Table chart(u"PianoConti.db"_s);
    chart.open();

    // Partial, case-insensitive locate on the description, against one LIKE query (which folds
    // ASCII letters only: the cheapest SQL that answers it).
    const double locateSeconds = bench::bestSeconds([&] {
        for (int i = 0; i < locatesPerRun; ++i) {
            chart.first();
            if (!chart.locate(u"Descrizione"_s, u"zeta fin"_s,
                              Table::CaseInsensitive | Table::PartialKey))
                throw velmora::Error(u"locate found nothing"_s);
        }
    });
    QSqlQuery like(db);
    like.prepare(u"SELECT mastro, conto FROM pianoconti WHERE lower(descrizione) LIKE lower(?) "
                 u"ESCAPE '\\' ORDER BY mastro, conto LIMIT 1"_s);
    const double likeSeconds = bench::bestSeconds([&] {
        for (int i = 0; i < locatesPerRun; ++i) {
            like.addBindValue(u"zeta fin%"_s);
            if (!like.exec() || !like.next())
                throw velmora::Error(u"LIKE found nothing: "_s + like.lastError().text());
            sink += like.value(1).toString().size();
        }
    });
    bench::report("data_locate_description_" + database, "sql_like_query_" + database,
                  locateSeconds, likeSeconds, limit);

    // Exact key lookup, against one query on the primary key.
    const QList<QVariantList> keys = {{mastroOf(rowCount - 2), contoOf(rowCount - 2)},
                                      {mastroOf(12345), contoOf(12345)}};
    const double findSeconds = bench::bestSeconds([&] {
        for (int i = 0; i < lookupsPerRun; ++i) {
            if (!chart.findKey(keys.at(i % 2)))
                throw velmora::Error(u"findKey found nothing"_s);
            sink += chart.fieldText(u"Descrizione"_s).size();
        }
    });
    QSqlQuery byKey(db);
    byKey.prepare(u"SELECT mastro, conto, descrizione, tipo FROM pianoconti "
                  u"WHERE mastro = ? AND conto = ?"_s);
    const double keySeconds = bench::bestSeconds([&] {
        for (int i = 0; i < lookupsPerRun; ++i) {
            byKey.addBindValue(keys.at(i % 2).at(0));
            byKey.addBindValue(keys.at(i % 2).at(1));
            if (!byKey.exec() || !byKey.next())
                throw velmora::Error(u"key query found nothing: "_s + byKey.lastError().text());
            sink += byKey.value(2).toString().size();
        }
    });
    bench::report("data_find_key_" + database, "sql_key_query_" + database, findSeconds, keySeconds,
                  limit);

    // A post of an edited row, with its checks for other programs (the row as read, the change
    // counter), against the plain UPDATE by key that a post was before them.
    const double postSeconds = bench::bestSeconds([&] {
        for (int i = 0; i < postsPerRun; ++i) {
            if (!chart.findKey(keys.at(i % 2)))
                throw velmora::Error(u"findKey found nothing"_s);
            chart.edit();
            chart.setFieldText(u"Descrizione"_s, u"POSTATO %1"_s.arg(i));
            chart.post();
        }
    });
    // The post as it was before those checks: one UPDATE of the changed field by key, and the
    // row put back among the handle's rows (taken out and inserted again at its place).
    QList<QVariantList> previousRows;
    previousRows.reserve(chart.recordCount());
    for (int row = 0; row < chart.recordCount(); ++row)
        previousRows.append({chart.displayValue(row, 0), chart.displayValue(row, 1),
                             chart.displayValue(row, 2), chart.displayValue(row, 3)});
    const double previousSeconds = bench::bestSeconds([&] {
        for (int i = 0; i < postsPerRun; ++i) {
            const int at = i % 2 ? 12345 : rowCount - 2;
            QVariantList row = previousRows.at(at);
            row[2] = u"PRIMA %1"_s.arg(i);
            Database::execute(u"UPDATE \"pianoconti\" SET \"descrizione\" = ? WHERE "
                              u"\"pianoconti\".\"mastro\" = ? AND \"pianoconti\".\"conto\" = ?"_s,
                              {row.at(2), keys.at(i % 2).at(0), keys.at(i % 2).at(1)});
            previousRows.remove(at);
            previousRows.insert(at, row);
        }
    });
    bench::report("data_post_edited_row_" + database, "previous_post_update_by_key_" + database,
                  postSeconds, previousSeconds, postLimit);

    // The change watch while nothing happens: its share of one core.
    {
        QElapsedTimer wall;
        timespec before{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        wall.start();
        QEventLoop idle;
        QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        timespec after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const double cpu =
            double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        bench::report("change_watch_idle_cpu_s_" + database, "wall_clock_s", cpu,
                      wall.nsecsElapsed() / 1e9, idleCpuShare);
    }

    bench::note(database + ": " + std::to_string(rowCount) + " rows, peak memory " +
                std::to_string(int(bench::peakMemoryMiB())) + " MiB (checksum " +
                std::to_string(sink % 10) + ")");
}

void measure(const std::string &database)
{
    Database::createSchema();
    fillChartOfAccounts();
    measureOn(database, Database::connection());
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
        measure("sqlite");

        const QString postgreSql = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSql.isEmpty()) {
            bench::note("postgresql: skipped, VELMORA_TEST_POSTGRESQL is not set");
        } else {
            const bench::PostgreSqlSchema schema(postgreSql);
            measure("postgresql");
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_data_table: %s\n", error.what());
        return 1;
    }
    return 0;
}

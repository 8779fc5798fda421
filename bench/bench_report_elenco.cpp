// SPDX-License-Identifier: GPL-3.0-or-later
// The printed list of the Causali Mastrino with 10 000 records, written to PDF through the report
// engine (read the table, lay the list out in millimetres, draw every page), against a bare
// QPainter loop on QPdfWriter that draws the same texts and lines at the same places from rows
// already in memory. Also prints the engine's pages per second. On SQLite, and on PostgreSQL when
// VELMORA_TEST_POSTGRESQL names a test configuration (in a throw-away schema).

#include "benchmark.h"
#include "database.h"
#include "postgresqlschema.h"
#include "qrquilmar.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;
using velmora::data::Database;
namespace bench = velmora::bench;

namespace {

constexpr int recordCount = 10000;
constexpr int rowsPerStatement = 500;
constexpr double limit = 2.0;
constexpr int runs = 3;

struct LedgerReason
{
    QString causale;
    QString descrizione;
    QString zona;
};

// Forty characters at most, as the field holds (PostgreSQL refuses more).
LedgerReason reasonOf(int row)
{
    return {u"%1"_s.arg(row, 4, 10, QLatin1Char('0')),
            u"CAUSALE DI MASTRINO N. %1 PER LA PROVA"_s.arg(row),
            u"%1"_s.arg(row % 100, 4, 10, QLatin1Char('0'))};
}

void fillLedgerReasons()
{
    velmora::data::Transaction transaction;
    Database::execute(u"DELETE FROM quilmar"_s);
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
            const LedgerReason reason = reasonOf(row);
            insert.addBindValue(reason.causale);
            insert.addBindValue(reason.descrizione);
            insert.addBindValue(reason.zona);
            insert.addBindValue(0);
        }
        if (!insert.exec())
            throw Database::errorFrom(insert.lastError());
    }
    transaction.commit();
}

QFont arial(double points, bool bold = false)
{
    QFont font(u"Arial"_s);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A font and the offset from a text's top to its baseline, in pixels.
struct PrintFont
{
    QFont font;
    double ascent = 0;
};

// The same pages as the list, drawn directly: millimetres straight to 1200 dpi pixels, rows
// already in memory, page breaks at the same places.
int drawBareList(const QList<LedgerReason> &rows, const QString &title, const QString &path)
{
    constexpr double px = 1200 / 25.4;
    constexpr double left = 10, top = 10, bottom = 410, width = 277;
    constexpr double titleHeight = 15.08, rowHeight = 7.14;
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setTitle(title);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Portrait, QMarginsF(),
                                     QPageLayout::Millimeter));
    QPainter painter(&writer);
    const auto printFont = [&](double points, bool bold) {
        const QFont font = arial(points, bold);
        return PrintFont{font, QFontMetricsF(font, &writer).ascent()};
    };
    const PrintFont titleFont = printFont(12, true), smallFont = printFont(10, false),
                    headerFont = printFont(11, true), rowFont = printFont(11, false);
    QPen linePen(Qt::black);
    linePen.setWidthF(25.4 / 96 * px);

    const auto text = [&](const PrintFont &font, double x, double y, const QString &value) {
        if (painter.font() != font.font)
            painter.setFont(font.font);
        painter.drawText(QPointF(x * px, y * px + font.ascent), value);
    };
    const auto line = [&](double x1, double y1, double x2, double y2) {
        painter.drawLine(QPointF(x1 * px, y1 * px), QPointF(x2 * px, y2 * px));
    };
    // Column rules and the left, right and bottom sides of a row.
    const auto rule = [&](double y) {
        painter.setPen(linePen);
        line(left + 27.12, y, left + 27.12, y + rowHeight);
        line(left + 257.84, y, left + 257.84, y + rowHeight);
        line(left, y, left, y + rowHeight);
        line(left + width, y, left + width, y + rowHeight);
        line(left, y + rowHeight, left + width, y + rowHeight);
        painter.setPen(Qt::black);
    };
    double y = top;
    const auto header = [&] {
        text(headerFont, left + 1.06, y + 1.06, u"Cod. Causale"_s);
        text(headerFont, left + 29.10, y + 1.06, u"Descrizione dell'operazione"_s);
        text(headerFont, left + 262.47, y + 1.06, u"Zona"_s);
        rule(y);
        painter.setPen(linePen);
        line(left, y, left + width, y);
        painter.setPen(Qt::black);
        y += rowHeight;
    };

    int pages = 1;
    painter.setPen(Qt::black);
    painter.setFont(titleFont.font);
    painter.drawText(QRectF((left + 8.59) * px, (y + 7.94) * px, 259.82 * px, 5.29 * px),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
    text(smallFont, left + 2.65, y + 2.65, u"Data/Ora: 01/01/2025 12:00:00"_s);
    text(smallFont, left + 262.47, y + 2.65, u"Pag.: 1"_s);
    y += titleHeight;
    header();
    for (const LedgerReason &row : rows) {
        if (y + rowHeight > bottom + 1e-6) {
            writer.newPage();
            ++pages;
            y = top;
            header();
        }
        text(rowFont, left + 10, y + 1.06, row.causale);
        text(rowFont, left + 29.37, y + 1.06, row.descrizione);
        text(rowFont, left + 263.5, y + 1.06, row.zona);
        rule(y);
        y += rowHeight;
    }
    return pages;
}

// The list and the bare loop, reading from the database the alias names now.
void measure(const std::string &database, const QTemporaryDir &folder)
{
    Database::createSchema();
    fillLedgerReasons();

    const QString agency = u"Agenzia Benchmark"_s;
    int pages = 0;
    const double listSeconds = bench::bestSeconds(
        [&] { pages = velmora::quilmar::writeElencoPdf(agency, folder.filePath(u"elenco.pdf"_s)); },
        runs);

    QList<LedgerReason> rows;
    for (int row = 0; row < recordCount; ++row)
        rows.append(reasonOf(row));
    int barePages = 0;
    const double bareSeconds = bench::bestSeconds(
        [&] {
            barePages = drawBareList(rows, velmora::quilmar::elencoTitle(agency),
                                     folder.filePath(u"bare.pdf"_s));
        },
        runs);
    if (pages != barePages)
        throw velmora::Error(u"pages differ: %1 and %2"_s.arg(pages).arg(barePages));

    bench::report("report_elenco_pdf_10000 (" + database + ")", "bare_qpainter_pdf_10000",
                  listSeconds, bareSeconds, limit);
    bench::note(database + ": " + std::to_string(pages) + " pages, " +
                std::to_string(int(std::lround(pages / listSeconds))) +
                " pages per second through the report engine, peak memory " +
                std::to_string(int(bench::peakMemoryMiB())) + " MiB");
    Database::closeConnection();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        QTemporaryDir folder;
        if (!velmora::bench::useSqliteIn(folder))
            throw velmora::Error(u"cannot write the configuration in "_s + folder.path());
        measure("SQLite", folder);
        const QString postgreSql = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSql.isEmpty()) {
            bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        } else {
            const bench::PostgreSqlSchema schema(postgreSql);
            measure("PostgreSQL", folder);
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "bench_report_elenco: %s\n", error.what());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The control grid of Causali Mastrino (15 rows x 1 column, three upper-case typed edits) over
// 100 000 records, against the barest code that shows the same: one QPainter drawing the same 45
// texts in their boxes:
//   - a full repaint of the grid (rendered into an image) against rendering the painted rows;
//   - Page Down through the whole table (each page moved and repainted at once) against reading
//     the page's texts and repainting the painted rows.
// The grid paints 14 of its rows as pictures of the one live row: a background kept between
// paints (the panel with the edits' frames) and each row's texts over it. On SQLite, and on
// PostgreSQL when VELMORA_TEST_POSTGRESQL names a test configuration (in a throw-away schema).

#include "benchmark.h"
#include "database.h"
#include "datasource.h"
#include "postgresqlschema.h"
#include "swdbcgrids.h"
#include "table.h"
#include "typededit.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <array>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int recordCount = 100'000;
constexpr int rowCount = 15;
constexpr int panelWidth = 746;
constexpr int panelHeight = 27;
constexpr int rendersPerRun = 40;

struct FieldLayout
{
    const char16_t *field;
    QRect geometry;
};

// The row edits of Causali Mastrino: Causale, Descrizione, Zona.
const std::array<FieldLayout, 3> rowFields = {{{u"Causale", {8, 2, 45, 24}},
                                               {u"Descrizione", {62, 2, 611, 24}},
                                               {u"Zona", {680, 2, 57, 24}}}};

QColor workAreaColor()
{
    return QColor(46, 109, 156);
}

void fillTable()
{
    QSqlDatabase db = velmora::data::Database::connection();
    velmora::data::Transaction transaction;
    QSqlQuery query(db);
    query.prepare(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                  "VALUES (?, ?, ?, 0)"_s);
    for (int index = 0; index < recordCount; ++index) {
        // Four characters of key, as the field allows: base 36.
        query.bindValue(0, QString::number(index, 36).toUpper().rightJustified(4, u'0'));
        query.bindValue(1, u"CAUSALE DEL MASTRINO NUMERO %1"_s.arg(index));
        query.bindValue(2, u"%1"_s.arg(index % 10000, 4, 10, QLatin1Char('0')));
        if (!query.exec())
            throw velmora::data::Database::errorFrom(query.lastError());
    }
    transaction.commit();
}

// The barest code that shows the same: one painter drawing the 45 texts, each on its field's
// silver box with a frame, over the work area's colour.
class PaintedRows : public QWidget
{
public:
    PaintedRows() { resize(panelWidth, panelHeight * rowCount); }

    // Shows the records of the table's display rows from `top` on.
    void showRows(const velmora::data::Table &table, int top)
    {
        m_texts.clear();
        for (int row = 0; row < rowCount; ++row) {
            for (const FieldLayout &layout : rowFields) {
                const int column = table.fieldIndex(QString::fromUtf16(layout.field));
                m_texts.append(table.displayText(top + row, column));
            }
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), workAreaColor());
        painter.setPen(Qt::black);
        qsizetype text = 0;
        for (int row = 0; row < rowCount; ++row) {
            for (const FieldLayout &layout : rowFields) {
                const QRect box = layout.geometry.translated(0, row * panelHeight);
                painter.fillRect(box, QColor(192, 192, 192));
                painter.drawRect(box.adjusted(0, 0, -1, -1));
                painter.drawText(box.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 m_texts.value(text++));
            }
        }
    }

private:
    QStringList m_texts;
};

// The grid and the plain rows on the database the alias names now.
void measure(const std::string &database)
{
    {
        velmora::data::Database::createSchema();
        fillTable();
        velmora::data::Table table(u"Quilmar.DB"_s);
        table.open();
        velmora::data::DataSource source(&table);

        // The grid as Causali Mastrino sets it up.
        QWidget window;
        window.resize(800, 553);
        auto *grid = new velmora::TSWDBCtrlGrid(&window);
        grid->move(18, 24);
        grid->setRowCount(rowCount);
        grid->setPanelWidth(panelWidth);
        grid->setPanelHeight(panelHeight);
        grid->setColor(workAreaColor());
        grid->setAllowInsert(false);
        grid->setAllowDelete(false);
        for (const FieldLayout &layout : rowFields) {
            auto *edit = new velmora::DbTypedEdit;
            edit->setDataField(QString::fromUtf16(layout.field));
            edit->setCharCase(velmora::LineEdit::CharCase::Upper);
            edit->setGeometry(layout.geometry);
            grid->addControl(edit);
        }
        grid->setDataSource(&source);
        window.show();

        PaintedRows plain;
        plain.showRows(table, 0);
        plain.show();
        QApplication::processEvents();

        QImage gridImage(grid->size(), QImage::Format_ARGB32_Premultiplied);
        QImage plainImage(plain.size(), QImage::Format_ARGB32_Premultiplied);
        const double gridPaint = velmora::bench::bestSeconds([&] {
            for (int i = 0; i < rendersPerRun; ++i)
                grid->render(&gridImage);
        });
        const double plainPaint = velmora::bench::bestSeconds([&] {
            for (int i = 0; i < rendersPerRun; ++i)
                plain.render(&plainImage);
        });
        velmora::bench::report(
            "ctrlgrid full repaint 15x1, 3 edits, 100k records (" + database + ")",
            "one QPainter drawing the same 45 texts in their boxes", gridPaint, plainPaint, 2.5);

        // Page Down from the first record to the last, every page repainted at once.
        int pages = 0;
        const double gridPages = velmora::bench::bestSeconds(
            [&] {
                table.first();
                pages = 0;
                while (!table.eof() && pages < recordCount) {
                    grid->doAction(velmora::TSWDBCtrlGrid::GridAction::PageDown);
                    ++pages;
                }
            },
            2);
        const double plainPages = velmora::bench::bestSeconds(
            [&] {
                for (int top = 0; top + rowCount <= recordCount; top += rowCount) {
                    plain.showRows(table, top);
                    plain.repaint();
                }
            },
            2);
        velmora::bench::report("ctrlgrid Page Down through 100k records (" + database + ")",
                               "one QPainter, the 45 texts read and painted per page", gridPages,
                               plainPages, 2.5);
        velmora::bench::note(database + " pages: " + std::to_string(pages) + ", per page " +
                             std::to_string(gridPages / std::max(1, pages) * 1e6) + " us");
        velmora::bench::note(
            database + " peak memory: " + std::to_string(velmora::bench::peakMemoryMiB()) + " MiB");
    }
    velmora::data::Database::closeConnection();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    if (!velmora::bench::useSqliteIn(folder))
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    try {
        measure("SQLite");
        const QString postgreSql = qEnvironmentVariable("VELMORA_TEST_POSTGRESQL");
        if (postgreSql.isEmpty()) {
            velmora::bench::note("PostgreSQL: not run (VELMORA_TEST_POSTGRESQL is not set)");
        } else {
            const velmora::bench::PostgreSqlSchema schema(postgreSql);
            measure("PostgreSQL");
        }
    } catch (const velmora::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

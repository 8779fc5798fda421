// SPDX-License-Identifier: GPL-3.0-or-later
// The barest Qt program that shows what Vandrel's start shows, the baseline of bench_vandrel_start:
// QApplication, QSqlDatabase on the same database, the rows of both tables read in key order
// with forward-only queries into QStrings in memory, a window of two tabs with a QTableView over
// each table (the posting reasons showing), shown. Once its first frame is painted it writes
// CLOCK_MONOTONIC nanoseconds to the file VELMORA_FIRST_PAINT_FILE names, as Vandrel does.
// With --first-screen it keeps only the first rows read of each table, as many as a first frame
// can show, and shows empty cells below them: every value of every row is read all the same, and
// the first frame is the same, but nothing of the rest is kept (the floor of reading and
// showing).
//   vandrel_start_bare [--first-screen] --sqlite <file>
//   vandrel_start_bare [--first-screen] --postgresql <host> <port> <database> <user>
// (PGOPTIONS: the schema)

#include "firstpaintnote.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Rows a first frame of the window can show, and more.
constexpr int firstScreenRows = 64;

struct Rows
{
    int columns = 0;
    int count = 0;               // rows read
    std::vector<QString> values; // of the rows kept, row after row
};

Rows read(const QSqlDatabase &db, const QString &sql, int keptRows)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        std::exit(1);
    }
    Rows rows;
    rows.columns = query.record().count();
    while (query.next()) {
        const bool kept = rows.count++ < keptRows;
        for (int column = 0; column < rows.columns; ++column) {
            const QString value = query.value(column).toString();
            if (kept)
                rows.values.push_back(value);
        }
    }
    return rows;
}

class Model : public QAbstractTableModel
{
public:
    explicit Model(Rows rows)
        : m_rows(std::move(rows))
    {}
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || m_rows.columns == 0 ? 0
                                                       : int(m_rows.values.size() / m_rows.columns);
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows.columns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const std::size_t at = std::size_t(index.row()) * m_rows.columns + index.column();
        if (role != Qt::DisplayRole || at >= m_rows.values.size())
            return {};
        return m_rows.values[at];
    }

private:
    Rows m_rows;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    const bool firstScreen = arguments.removeAll(u"--first-screen"_s) > 0;
    const int keptRows = firstScreen ? firstScreenRows : std::numeric_limits<int>::max();
    QSqlDatabase db;
    if (arguments.value(1) == u"--sqlite" && arguments.size() == 3) {
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s);
        db.setDatabaseName(arguments.at(2));
    } else if (arguments.value(1) == u"--postgresql" && arguments.size() == 6) {
        db = QSqlDatabase::addDatabase(u"QPSQL"_s);
        db.setHostName(arguments.at(2));
        db.setPort(arguments.at(3).toInt());
        db.setDatabaseName(arguments.at(4));
        db.setUserName(arguments.at(5));
    } else {
        std::fprintf(stderr, "usage: vandrel_start_bare [--first-screen] --sqlite FILE | "
                             "--postgresql HOST PORT DATABASE USER\n");
        return 2;
    }
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    Model reasons(read(db,
                       u"SELECT codice, classe, descrizione, daav1, conto1, daav2, conto2, "
                       u"conto3, daav3 FROM causalicoge ORDER BY codice"_s,
                       keptRows));
    Model accounts(read(
        db, u"SELECT mastro, conto, descrizione, tipo FROM pianoconti ORDER BY mastro, conto"_s,
        keptRows));

    QTabWidget window;
    auto *reasonsView = new QTableView;
    reasonsView->setModel(&reasons);
    auto *accountsView = new QTableView;
    accountsView->setModel(&accounts);
    window.addTab(reasonsView, u"Causali"_s);
    window.addTab(accountsView, u"Piano dei Conti"_s);
    window.resize(800, 580);
    new velmora::FirstPaintNote(&window, qEnvironmentVariable("VELMORA_FIRST_PAINT_FILE"));
    window.show();
    return QApplication::exec();
}

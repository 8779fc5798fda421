// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only item model over a table, checked by QAbstractItemModelTester through every kind
// of change a grid sees.

#include "databasefixture.h"
#include "table.h"
#include "tablefixtures.h"
#include "tablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::data::Table;
using velmora::data::TableModel;
using namespace velmora::test;

namespace {

// Reads the display text cell by cell through index() and data(), as a view would, so comparing
// the list checks row order and content together. An empty model gives an empty list.
QStringList modelColumn(const TableModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, column).data().toString());
    return texts;
}

} // namespace

// A slot with a _data twin runs once for each row its twin adds, so both tests repeat in full for
// each of them and build their own table and model each time.
class tst_TableModel : public QObject
{
    Q_OBJECT

private slots:
    void followsEveryChange_data() { addDatabaseRows(); }
    void followsEveryChange();
    void namedColumns_data() { addDatabaseRows(); }
    void namedColumns();
};

void tst_TableModel::followsEveryChange()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Inserted out of key order on purpose: 02/000001, 01/000200, 01/000100 must be shown as
    // CLIENTI, BANCA, CASSA, which insertion order could not produce.
    insertAccounts({{u"02"_s, u"000001"_s, u"CASSA"_s, u"A"_s},
                    {u"01"_s, u"000200"_s, u"BANCA"_s, u"A"_s},
                    {u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    Table table(u"PianoConti.db"_s);
    TableModel model(&table);
    // Attached while the table is still closed, so the tester watches the opening as well. In
    // QtTest mode a broken model rule fails the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy currentRows(&model, &TableModel::currentRowChanged);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);

    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"Descrizione"_s);
    QCOMPARE(modelColumn(model, 2), QStringList({u"CLIENTI"_s, u"BANCA"_s, u"CASSA"_s}));
    QCOMPARE(model.currentRow(), 0);
    QVERIFY(model.index(0, 0).data(TableModel::CurrentRowRole).toBool());

    // Three rows count from 0, so the last is row 2. The signal's argument has to agree with
    // currentRow(); how many times it was emitted is left open.
    table.last();
    QCOMPARE(model.currentRow(), 2);
    QCOMPARE(currentRows.last().at(0).toInt(), 2);

    // The new row shows after the last row while it is filled in...
    table.first();
    // Starting from the first row shows that append() adds at the end wherever the cursor stands:
    // stored rows 0 to 2, new row 3.
    table.append();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.currentRow(), 3);
    QVERIFY(model.index(3, 0).data(TableModel::NewRowRole).toBool());
    table.setFieldText(u"Mastro"_s, u"01"_s);
    // 01/000150 falls between 01/000100 and 01/000200, so posting has to move the row from 3 to 1,
    // and the current row goes with the record.
    table.setFieldText(u"Conto"_s, u"000150"_s);
    table.setFieldText(u"Descrizione"_s, u"FORNITORI"_s);
    QCOMPARE(model.index(3, 2).data().toString(), u"FORNITORI"_s);
    // ...and takes its key-order place once posted.
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(modelColumn(model, 2),
             QStringList({u"CLIENTI"_s, u"FORNITORI"_s, u"BANCA"_s, u"CASSA"_s}));
    QCOMPARE(model.currentRow(), 1);
    QVERIFY(!model.index(1, 0).data(TableModel::NewRowRole).toBool());

    // A changed key moves the row, both ways.
    table.edit();
    // 03 sorts after 02, so FORNITORI goes from row 1 to row 3; 00 then sorts before 01 and brings
    // it back up to row 0.
    table.setFieldText(u"Mastro"_s, u"03"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(modelColumn(model, 2),
             QStringList({u"CLIENTI"_s, u"BANCA"_s, u"CASSA"_s, u"FORNITORI"_s}));
    table.edit();
    table.setFieldText(u"Mastro"_s, u"00"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(model.currentRow(), 0);

    // Inserted before the current row, then cancelled.
    table.next();
    // The cursor is on CLIENTI at row 1. The new row takes that index, making five rows, and
    // cancelling gives row 1 back to CLIENTI.
    table.insert();
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.currentRow(), 1);
    table.cancel();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.currentRow(), 1);

    // A cancelled edit shows the stored values again.
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"PROVVISORIA"_s);
    QCOMPARE(model.index(1, 2).data().toString(), u"PROVVISORIA"_s);
    table.cancel();
    QCOMPARE(model.index(1, 2).data().toString(), u"CLIENTI"_s);

    // With CLIENTI gone, BANCA moves up into row 1: the current index keeps its number but stands
    // for another record.
    VELMORA_VERIFY_NO_ERROR(table.remove());
    QCOMPARE(modelColumn(model, 2), QStringList({u"FORNITORI"_s, u"BANCA"_s, u"CASSA"_s}));
    QCOMPARE(model.currentRow(), 1);

    table.close();
    QCOMPARE(model.rowCount(), 0);
    // A closed table has no current row, which the model gives as -1 and not 0.
    QCOMPARE(model.currentRow(), -1);
}

void tst_TableModel::namedColumns()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertAccounts({{u"01"_s, u"000100"_s, u"CLIENTI"_s, u"P"_s}});
    Table table(u"PianoConti.db"_s);
    TableModel model(&table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Only the named fields become columns, in the order given. Case does not matter:
    // "descrizione" finds the field whose header reads "Descrizione" in the test above.
    model.setFieldNames({u"descrizione"_s, u"TIPO"_s});
    VELMORA_VERIFY_NO_ERROR(table.open());
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.index(0, 0).data().toString(), u"CLIENTI"_s);
    QCOMPARE(model.index(0, 1).data().toString(), u"P"_s);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"TIPO"_s);
    // The mask leaves only the editable bit, so the other flags may have any value.
    QCOMPARE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());
}

// Runs on a QCoreApplication: the model is tested without widgets, so no display is needed.
QTEST_GUILESS_MAIN(tst_TableModel)
#include "tst_tablemodel.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A read-only item model over a Table, for the grids that show a table: one row per display row
// of the table (stored rows in key order; the new row being appended shows after the last row),
// one column per field named in setFieldNames() (all fields of the table when none are named).
// The model follows the table's changes row by row, and says which row is current.

#include "table.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace velmora::data {

class TableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // True on the current row.
    static constexpr int CurrentRowRole = Qt::UserRole + 1;
    // True on the new row being inserted.
    static constexpr int NewRowRole = Qt::UserRole + 2;

    explicit TableModel(Table *table, QObject *parent = nullptr);

    Table *table() const { return m_table; }

    QStringList fieldNames() const { return m_fieldNames; }
    void setFieldNames(const QStringList &fieldNames);

    // Row of the table's current record, -1 when the table is closed or empty.
    int currentRow() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void currentRowChanged(int row);

private:
    bool isCell(const QModelIndex &index) const;
    void resolveColumns();
    void onRowsAboutToChange(Table::RowsChange change, int row, int toRow);
    void onRowsChanged(Table::RowsChange change, int row, int toRow);
    void onFieldChanged(const QString &fieldName);
    void emitRowChanged(int row);
    void updateCurrentRow();

    QPointer<Table> m_table;
    QStringList m_fieldNames;
    QList<int> m_columns; // field index of each column, -1 for a name the table lacks
    int m_rowCount = 0;
    int m_currentRow = -1;
    bool m_moving = false;
};

} // namespace velmora::data

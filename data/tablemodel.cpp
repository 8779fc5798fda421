// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablemodel.h"

namespace velmora::data {

// Turns a table's change signals into the begin/end pairs that Qt item views require. Each change
// arrives twice: onRowsAboutToChange() opens the matching operation while the old row count still
// stands, then onRowsChanged() refreshes the cached count and closes it. Views are answered from
// m_rowCount, m_columns and m_currentRow, so the row and column counts stay in step with what they
// have been told, even while the table itself is already changing. The current row is compared
// last, once the rows are settled.
TableModel::TableModel(Table *table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
    if (m_table) {
        connect(m_table, &Table::rowsAboutToChange, this, &TableModel::onRowsAboutToChange);
        connect(m_table, &Table::rowsChanged, this, &TableModel::onRowsChanged);
        connect(m_table, &Table::fieldChanged, this, &TableModel::onFieldChanged);
        // By the time destroyed fires, the Table part of the object is gone, so this only empties
        // the caches and asks the table nothing.
        connect(m_table, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_columns.clear();
            m_rowCount = 0;
            m_currentRow = -1;
            endResetModel();
        });
    }
    resolveColumns();
    m_rowCount = m_table ? m_table->displayRowCount() : 0;
    m_currentRow = m_table ? m_table->currentDisplayRow() : -1;
}

// A reset, because both the number of columns and their meaning may change. The rows are
// untouched, so their count and the current row stay.
void TableModel::setFieldNames(const QStringList &fieldNames)
{
    beginResetModel();
    m_fieldNames = fieldNames;
    resolveColumns();
    endResetModel();
}

// A name the table lacks still gets its column, holding -1, so that section n keeps matching
// m_fieldNames.at(n) in headerData(). Once views are attached, call it only inside a model reset.
void TableModel::resolveColumns()
{
    m_columns.clear();
    if (!m_table)
        return;
    if (m_fieldNames.isEmpty()) {
        for (int i = 0; i < m_table->fieldCount(); ++i)
            m_columns.append(i);
        return;
    }
    for (const QString &name : m_fieldNames)
        m_columns.append(m_table->fieldIndex(name));
}

// Checks against the cached sizes, not the table's. The model comparison turns away indexes that
// belong to a proxy.
bool TableModel::isCell(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < m_rowCount && index.column() < m_columns.size();
}

int TableModel::currentRow() const
{
    return m_currentRow;
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !isCell(index))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_table->displayText(index.row(), m_columns.at(index.column()));
    case CurrentRowRole:
        return index.row() == m_currentRow;
    case NewRowRole:
        return m_table->isNewDisplayRow(index.row());
    default:
        return QVariant();
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size()) {
        // Names given by the caller are shown as written, even one the table does not have.
        if (!m_fieldNames.isEmpty())
            return m_fieldNames.at(section);
        return m_table ? m_table->fieldName(m_columns.at(section)) : QVariant();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    // No ItemIsEditable: views cannot open an editor here.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TableModel::onRowsAboutToChange(Table::RowsChange change, int row, int toRow)
{
    switch (change) {
    case Table::RowsChange::Reset:
        beginResetModel();
        return;
    case Table::RowsChange::Appended:
    case Table::RowsChange::Inserted:
        beginInsertRows(QModelIndex(), row, row);
        return;
    case Table::RowsChange::Removed:
        beginRemoveRows(QModelIndex(), row, row);
        return;
    // Moving row 2 to 5 passes 6, while moving 5 to 2 passes 2. m_moving records whether Qt
    // accepted the move, since endMoveRows() may only follow an accepted beginMoveRows().
    case Table::RowsChange::Relocated:
        // Qt names the destination by the row it goes before, counted before the move.
        if (row != toRow)
            m_moving = beginMoveRows(QModelIndex(), row, row, QModelIndex(),
                                     toRow > row ? toRow + 1 : toRow);
        return;
    case Table::RowsChange::Refreshed:
        // A new layout rather than a reset: views keep their scroll position.
        emit layoutAboutToBeChanged();
        return;
    case Table::RowsChange::Arrived:
        beginInsertRows(QModelIndex(), row, row);
        return;
    case Table::RowsChange::Left:
        beginRemoveRows(QModelIndex(), row, row);
        return;
    case Table::RowsChange::Moved:
    case Table::RowsChange::Updated:
    case Table::RowsChange::Changed:
        return;
    }
}

void TableModel::onRowsChanged(Table::RowsChange change, int row, int toRow)
{
    switch (change) {
    // Columns are resolved again because the table's fields may differ now. This case returns
    // early: it has already set the current row, and it announces it even when the number is the
    // same.
    case Table::RowsChange::Reset:
        resolveColumns();
        m_rowCount = m_table->displayRowCount();
        m_currentRow = m_table->currentDisplayRow();
        endResetModel();
        emit currentRowChanged(m_currentRow);
        return;
    case Table::RowsChange::Appended:
    case Table::RowsChange::Inserted:
        // The count must be right before endInsertRows(), as views call rowCount() in answer to
        // it.
        m_rowCount = m_table->displayRowCount();
        endInsertRows();
        break;
    case Table::RowsChange::Removed:
        m_rowCount = m_table->displayRowCount();
        endRemoveRows();
        break;
    case Table::RowsChange::Relocated:
        if (m_moving) {
            m_moving = false;
            endMoveRows();
        }
        // Sent even when the row kept its place and no move was opened.
        emitRowChanged(toRow);
        break;
    case Table::RowsChange::Updated:
    case Table::RowsChange::Changed:
        emitRowChanged(row);
        break;
    case Table::RowsChange::Arrived:
        m_rowCount = m_table->displayRowCount();
        endInsertRows();
        break;
    case Table::RowsChange::Left:
        m_rowCount = m_table->displayRowCount();
        endRemoveRows();
        break;
    case Table::RowsChange::Refreshed: {
        // Persistent indexes keep their row number, as far as the rows reach.
        m_rowCount = m_table->displayRowCount();
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        // Both lists must have the same length, so an index that no longer fits is replaced by an
        // invalid one, not left out. With 3 rows remaining, an index on row 2 survives and one on
        // row 4 is dropped.
        for (const QModelIndex &kept : before) {
            after.append(kept.row() < m_rowCount && kept.column() < m_columns.size()
                             ? index(kept.row(), kept.column())
                             : QModelIndex());
        }
        changePersistentIndexList(before, after);
        emit layoutChanged();
        // A kept row number may now show another record, so all cells are announced as changed.
        if (m_rowCount > 0 && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(m_rowCount - 1, int(m_columns.size()) - 1));
        // The grid puts its cursor back on the current row even when its number stayed.
        m_currentRow = -1;
        break;
    }
    // Only the current row differs, which updateCurrentRow() below handles.
    case Table::RowsChange::Moved:
        break;
    }
    updateCurrentRow();
}

// The field name is ignored: the whole current row is announced, and nothing if there is no
// current row.
void TableModel::onFieldChanged(const QString &)
{
    emitRowChanged(m_table->currentDisplayRow());
}

void TableModel::emitRowChanged(int row)
{
    if (row < 0 || row >= m_rowCount || m_columns.isEmpty())
        return;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// Going from row 2 to 5 repaints both, for CurrentRowRole alone, then emits currentRowChanged(5).
void TableModel::updateCurrentRow()
{
    const int current = m_table->currentDisplayRow();
    if (current == m_currentRow)
        return;
    const int previous = m_currentRow;
    // Stored before the signals, because data() compares against it when views ask again.
    m_currentRow = current;
    const QList<int> roles{CurrentRowRole};
    // Either row can be -1, and the previous one can lie past the end after a removal.
    for (const int row : {previous, current}) {
        if (row >= 0 && row < m_rowCount && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1), roles);
    }
    emit currentRowChanged(current);
}

} // namespace velmora::data

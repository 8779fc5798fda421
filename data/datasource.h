// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// DataSource and DataLink: how data-aware controls are bound to a Table.
//
// A control holds a DataLink on a DataSource, which stands for one Table. Through the link the
// control reads the field it shows, learns when the record or the state changes, and writes what
// the user typed: writing into a row in browse state first puts it into edit (the source's
// auto-edit, on by default), as typing into a bound field does.
//
// Record buffer. A link holds a window of bufferCount() consecutive display rows around the
// current one (the display rows of Table: stored rows in order, plus the new row being
// inserted). activeRecord() is the current row's slot in it, recordCount() how many slots hold a
// row. The window moves by these rules, on which a grid of several record panels relies:
//   - opening, or going to the first row: filled from the first row, active slot 0;
//   - going to the last row: the last row in the last slot (or as far down as the rows allow);
//   - a move that stays inside the window changes only the active slot;
//   - a move that leaves it scrolls it just enough that the new current row sits in the last
//     slot (moving forward) or the first slot (moving back);
//   - a new row appended at the end shows after the last row; the window scrolls so that it sits
//     in the last slot when the window is full;
//   - a new row inserted before the current row takes the current slot;
//   - after a post, a cancel or a delete the window is filled again around the current row so
//     that it keeps its slot where the rows allow (a posted row that moved to its key-order place
//     included); the window is always as full as the rows allow, but for placeCurrentAt().

#include "table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace velmora::data {

class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(Table *table, QObject *parent = nullptr);

    Table *table() const { return m_table; }
    void setTable(Table *table);

    // Writing through a link into a row in browse state puts it into edit first (default on).
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    bool isActive() const { return m_table && m_table->isOpen(); }
    Table::State state() const { return m_table ? m_table->state() : Table::State::Closed; }

signals:
    void tableChanged();
    void activeChanged(bool active);
    void stateChanged(velmora::data::Table::State state);
    void rowsChanged(velmora::data::Table::RowsChange change, int row, int toRow);
    void fieldChanged(const QString &fieldName);
    void pendingInputRequested();

private:
    QPointer<Table> m_table;
    bool m_autoEdit = true;
};

class DataLink : public QObject
{
    Q_OBJECT

public:
    explicit DataLink(QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    Table *table() const { return m_source ? m_source->table() : nullptr; }
    bool isActive() const { return m_source && m_source->isActive(); }
    Table::State state() const { return m_source ? m_source->state() : Table::State::Closed; }
    bool isEditing() const;

    // The field a control shows; optional for links that read several fields (grids).
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &fieldName) { m_fieldName = fieldName; }
    int fieldSize() const; // characters of the bound text field; 0 when unknown

    // Record buffer (see the header comment).
    int bufferCount() const { return m_bufferCount; }
    void setBufferCount(int count); // at least 1
    int activeRecord() const { return m_active; }
    int recordCount() const;
    // Display row shown in a slot, -1 when the slot is empty.
    int displayRowOf(int slot) const;
    // Scrolls the window so that the current row sits in `slot`, as far as the rows before it
    // allow; slots past the last row stay empty until the window is filled again (going to the
    // last row, a change of the rows). For a view that keeps a record where the user pointed.
    void placeCurrentAt(int slot);
    bool isNewRecord(int slot) const;

    // The current row (with its pending changes); empty when inactive or without a row.
    QString fieldText() const { return fieldText(m_fieldName); }
    QString fieldText(const QString &fieldName) const;
    QVariant fieldValue(const QString &fieldName) const;
    // Any row of the buffer.
    QString fieldText(int slot, const QString &fieldName) const;
    QVariant fieldValue(int slot, const QString &fieldName) const;

    // Puts a browse row into edit when the source allows it; true when the row can now take
    // writes (edit or insert state).
    bool edit();
    // Writes into the current row, putting it into edit first when it is in browse state.
    // Error when the table refuses (closed, read-only, too long a text, not editable).
    void setFieldText(const QString &text) { setFieldText(m_fieldName, text); }
    void setFieldText(const QString &fieldName, const QString &text);

signals:
    void activeChanged(bool active);
    // The rows held by the buffer, or the active slot, changed.
    void bufferChanged();
    // A field of the current row changed (empty name: the whole row).
    void recordChanged(const QString &fieldName);
    void stateChanged(velmora::data::Table::State state);
    // The table is about to post or finish the row: write what the control holds now.
    void pendingInputRequested();

private:
    void attach();
    void fillFromFirst();
    void keepActiveSlot();
    void followCurrent();
    void setWindow(int top, int active);
    int fieldIndexOf(const QString &fieldName) const;

    void onActiveChanged(bool active);
    void onRowsChanged(Table::RowsChange change, int row, int toRow);

    QPointer<DataSource> m_source;
    QString m_fieldName;
    int m_bufferCount = 1;
    int m_top = 0;    // display row in slot 0
    int m_active = 0; // slot of the current row
};

} // namespace velmora::data

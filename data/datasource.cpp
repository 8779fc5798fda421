// SPDX-License-Identifier: GPL-3.0-or-later
#include "datasource.h"

#include <algorithm>

namespace velmora::data {

// ---- DataSource ----

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{}

DataSource::DataSource(Table *table, QObject *parent)
    : QObject(parent)
{
    setTable(table);
}

void DataSource::setTable(Table *table)
{
    if (m_table == table)
        return;
    // Drops every connection from the old table to this source, the lambda on destroyed included,
    // so that its later signals no longer reach the links.
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    if (m_table) {
        connect(m_table, &Table::activeChanged, this, &DataSource::activeChanged);
        connect(m_table, &Table::stateChanged, this, &DataSource::stateChanged);
        connect(m_table, &Table::rowsChanged, this, &DataSource::rowsChanged);
        connect(m_table, &Table::fieldChanged, this, &DataSource::fieldChanged);
        connect(m_table, &Table::pendingInputRequested, this, &DataSource::pendingInputRequested);
        // destroyed comes from the QObject destructor, when the Table part is already gone, so
        // false is sent as a constant instead of being asked of the table.
        connect(m_table, &QObject::destroyed, this, [this] {
            emit tableChanged();
            emit activeChanged(false);
        });
    }
    // A DataLink answers both signals with onActiveChanged(), so one change of table places its
    // window twice.
    emit tableChanged();
    emit activeChanged(isActive());
}

// ---- DataLink ----

DataLink::DataLink(QObject *parent)
    : QObject(parent)
{}

void DataLink::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &DataSource::activeChanged, this, &DataLink::onActiveChanged);
        connect(m_source, &DataSource::tableChanged, this, [this] { onActiveChanged(isActive()); });
        connect(m_source, &DataSource::stateChanged, this, &DataLink::stateChanged);
        connect(m_source, &DataSource::rowsChanged, this, &DataLink::onRowsChanged);
        connect(m_source, &DataSource::fieldChanged, this, &DataLink::recordChanged);
        connect(m_source, &DataSource::pendingInputRequested, this,
                &DataLink::pendingInputRequested);
        connect(m_source, &QObject::destroyed, this, [this] { onActiveChanged(false); });
    }
    // Runs for a null source too, so that a detached link empties its window and reports itself
    // inactive.
    attach();
}

void DataLink::attach()
{
    // Joining a table that is already open: the current row in the first slot, as far as the
    // rows allow.
    m_active = 0;
    // With m_active at 0 the current row goes to the top if enough rows follow it: row 7 of 10
    // with 5 slots gives top 5 and slot 2.
    if (isActive())
        keepActiveSlot();
    else
        setWindow(0, 0);
    emit activeChanged(isActive());
}

bool DataLink::isEditing() const
{
    const Table::State current = state();
    return current == Table::State::Edit || current == Table::State::Insert;
}

int DataLink::fieldSize() const
{
    Table *linked = table();
    if (!linked || !linked->isOpen() || !linked->hasField(m_fieldName))
        return 0;
    return linked->fieldSize(m_fieldName);
}

void DataLink::setBufferCount(int count)
{
    // At least one slot is kept, so m_bufferCount - 1 cannot go negative. Shrinking to 5 slots
    // with row 7 of 20 in slot 7 gives top 3 and slot 4.
    m_bufferCount = std::max(1, count);
    m_active = std::min(m_active, m_bufferCount - 1);
    if (isActive())
        keepActiveSlot();
    else
        setWindow(0, 0);
}

int DataLink::recordCount() const
{
    if (!isActive())
        return 0;
    // Only the last window can be partly filled: 12 rows from top 9 with 5 slots leave 3 records.
    // The lower bound covers a table that has shrunk above m_top.
    return std::clamp(table()->displayRowCount() - m_top, 0, m_bufferCount);
}

int DataLink::displayRowOf(int slot) const
{
    if (slot < 0 || slot >= recordCount())
        return -1;
    return m_top + slot;
}

bool DataLink::isNewRecord(int slot) const
{
    const int row = displayRowOf(slot);
    // The row test comes first because a row of 0 or more also means that the link is active and
    // table() can be used.
    return row >= 0 && table()->isNewDisplayRow(row);
}

void DataLink::setWindow(int top, int active)
{
    m_top = std::max(0, top);
    m_active = std::max(0, active);
    emit bufferChanged();
}

void DataLink::placeCurrentAt(int slot)
{
    if (!isActive())
        return;
    const int current = table()->currentDisplayRow();
    if (current < 0)
        return;
    const int top = std::max(0, current - std::clamp(slot, 0, m_bufferCount - 1));
    if (top != m_top || current - top != m_active)
        setWindow(top, current - top);
}

void DataLink::fillFromFirst()
{
    setWindow(0, std::max(0, table()->currentDisplayRow()));
}

void DataLink::keepActiveSlot()
{
    const int total = table()->displayRowCount();
    const int current = table()->currentDisplayRow();
    if (current < 0) {
        setWindow(0, 0);
        return;
    }
    // Row 9 of 10 with 5 slots and m_active 2 would want top 7, but the limit is 5, so the row
    // lands in slot 4 and no slot stays empty. The inner max keeps the clamp bounds in order when
    // there are fewer rows than slots.
    const int top = std::clamp(current - m_active, 0, std::max(0, total - m_bufferCount));
    setWindow(top, current - top);
}

// Scrolls no further than needed. With top 3 and 5 slots, row 6 only changes the slot to 3, row 8
// gives top 4 and slot 4, and row 2 gives top 2 and slot 0.
void DataLink::followCurrent()
{
    const int current = table()->currentDisplayRow();
    if (current < 0)
        setWindow(0, 0);
    else if (current < m_top)
        setWindow(current, 0); // moved back past the first slot
    else if (current >= m_top + m_bufferCount)
        setWindow(current - m_bufferCount + 1, m_bufferCount - 1); // forward past the last
    else
        setWindow(m_top, current - m_top);
}

void DataLink::onActiveChanged(bool active)
{
    // Both the signal's value and the link's own state must say active before the table is read.
    if (active && isActive())
        fillFromFirst();
    else
        setWindow(0, 0);
    emit activeChanged(isActive());
}

void DataLink::onRowsChanged(Table::RowsChange change, int row, int)
{
    if (!isActive()) {
        setWindow(0, 0);
        return;
    }
    switch (change) {
    case Table::RowsChange::Reset:
        fillFromFirst();
        return;
    case Table::RowsChange::Moved:
        followCurrent();
        return;
    case Table::RowsChange::Appended: {
        const int total = table()->displayRowCount();
        const int top = std::max(0, total - m_bufferCount);
        setWindow(top, row - top);
        return;
    }
    case Table::RowsChange::Inserted:
        if (row >= m_top && row < m_top + m_bufferCount)
            setWindow(m_top, row - m_top); // the new row takes the current slot
        else
            followCurrent();
        return;
    case Table::RowsChange::Removed:
    case Table::RowsChange::Relocated:
        keepActiveSlot();
        return;
    case Table::RowsChange::Updated:
        emit recordChanged(QString());
        return;
    case Table::RowsChange::Refreshed:
        keepActiveSlot();
        emit recordChanged(QString());
        return;
    case Table::RowsChange::Arrived:
    case Table::RowsChange::Left:
        keepActiveSlot();
        // A row being edited keeps what the controls hold: its buffer did not change.
        if (state() == Table::State::Browse)
            emit recordChanged(QString());
        return;
    case Table::RowsChange::Changed:
        if (row >= m_top && row < m_top + m_bufferCount)
            emit bufferChanged();
        if (state() == Table::State::Browse && row == table()->currentDisplayRow())
            emit recordChanged(QString());
        return;
    }
}

// Does not check for a table, so callers must test isActive() first, as both slot readers do.
int DataLink::fieldIndexOf(const QString &fieldName) const
{
    return table()->requireFieldIndex(fieldName);
}

QString DataLink::fieldText(const QString &fieldName) const
{
    if (!isActive())
        return QString();
    return table()->fieldText(fieldName);
}

QVariant DataLink::fieldValue(const QString &fieldName) const
{
    if (!isActive())
        return QVariant();
    return table()->fieldValue(fieldName);
}

QString DataLink::fieldText(int slot, const QString &fieldName) const
{
    if (!isActive())
        return QString();
    // The field is looked up before the slot, so a wrong name is treated alike on empty and filled
    // slots.
    const int column = fieldIndexOf(fieldName);
    const int row = displayRowOf(slot);
    return row < 0 ? QString() : table()->displayText(row, column);
}

QVariant DataLink::fieldValue(int slot, const QString &fieldName) const
{
    if (!isActive())
        return QVariant();
    const int column = fieldIndexOf(fieldName);
    const int row = displayRowOf(slot);
    return row < 0 ? QVariant() : table()->displayValue(row, column);
}

// The result tells whether the table is now in Edit or Insert, not whether this call began it: it
// is true for a table already being edited and false in browse state with autoEdit off.
bool DataLink::edit()
{
    if (!isActive() || !table()->canModify())
        return false;
    if (state() == Table::State::Browse && m_source->autoEdit())
        table()->edit();
    return isEditing();
}

void DataLink::setFieldText(const QString &fieldName, const QString &text)
{
    Table *linked = table();
    if (!linked)
        throw Error(
            QStringLiteral("Il campo «%1» non è collegato a nessuna tabella.").arg(fieldName));
    // Looked up before edit(), so that a name refused here leaves the table in browse state.
    linked->requireFieldIndex(fieldName);
    if (linked->state() == Table::State::Browse && m_source->autoEdit())
        linked->edit();
    linked->setFieldText(fieldName, text);
}

} // namespace velmora::data

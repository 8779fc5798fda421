// SPDX-License-Identifier: GPL-3.0-or-later
#include "table.h"

#include "changefeed.h"
#include "changewatch.h"
#include "database.h"
#include "rowreader.h"
#include "tableuse.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// This one format serves three ways: textOf() shows dates with it, parseDate() tries it first, and
// setFieldDate() writes it into Text fields, so a date put there can be read back by fieldDate().
QString displayDateFormat()
{
    return u"dd/MM/yyyy"_s;
}

// The view points into the string held by `value`, so it may be used only while that variant lives
// unchanged. A variant that holds no QString, a null one included, gives a null view, which reads
// as empty text.
QStringView textView(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(value.constData());
    return {};
}

// For Text, a NULL and an empty string count as equal, since both end up stored as ''. Other types
// go through compareFieldViews(), the comparison the row order also uses.
bool sameValue(FieldType type, const QVariant &a, const QVariant &b)
{
    if (type == FieldType::Text)
        return textView(a) == textView(b);
    return compareFieldViews(type, FieldView::of(type, a), FieldView::of(type, b)) == 0;
}

QVariant toDatabase(FieldType type, const QVariant &value)
{
    if (type == FieldType::Text) {
        // An empty text is stored as '', never as NULL (key fields may be empty).
        const QString text = textView(value).toString();
        return text.isNull() ? QVariant(u""_s) : QVariant(text);
    }
    // A null of a typed variant becomes a plain empty variant, which is bound as NULL.
    return value.isNull() ? QVariant() : value;
}

// The text shown for a value, with NULL as an empty string. locate() compares against this same
// text on Integer and Date columns, so a change of format here also changes what it finds.
QString textOf(FieldType type, const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (type) {
    case FieldType::Text:
        return textView(value).toString();
    case FieldType::Integer:
        return QString::number(value.toInt());
    case FieldType::Date:
        return value.toDate().toString(displayDateFormat());
    }
    return QString();
}

// `sentence`, then the database's text of `lost` when it has one.
QString withServerText(const QString &sentence, const Error &lost)
{
    // The search starts at the line break before the label, so the break is kept and the
    // database's part stays on its own line under the new sentence.
    const qsizetype server = lost.text().indexOf(u"\nMessaggio del database: "_s);
    return server >= 0 ? sentence + lost.text().sliced(server) : sentence;
}

// A write whose answer never came, with no new connection to look at the row through. The row
// stays as typed: posted again, it is found stored or written.
QString outcomeUnknown(const Error &lost)
{
    return withServerText(u"La connessione al database Quorvel si è interrotta prima della "
                          u"risposta e non è stato possibile ripristinarla: non si sa se il "
                          u"comando è stato eseguito. Il programma si ricollega e lo verifica "
                          u"al prossimo comando."_s,
                          lost);
}

// The same for a new row that only the database's numbering names: nothing can find it again.
QString rowOutcomeUnknown(const Error &lost)
{
    return withServerText(u"La connessione al database Quorvel si è interrotta prima della "
                          u"risposta: non si sa se la riga è stata registrata. Controllare la "
                          u"tabella prima di registrarla di nuovo."_s,
                          lost);
}

// The formats are tried in order and the first valid reading wins: "05/03/2024" and "5/3/2024"
// both mean 5 March, and "2024-03-05" is reached last. An invalid QDate tells the caller that none
// fitted; the callers turn that into an error naming the field.
QDate parseDate(const QString &text)
{
    for (const QString &format : {displayDateFormat(), u"d/M/yyyy"_s, u"yyyy-MM-dd"_s}) {
        const QDate date = QDate::fromString(text, format);
        if (date.isValid())
            return date;
    }
    return QDate();
}

} // namespace

Table::Table(const QString &tableName, QObject *parent)
    : QObject(parent)
    , m_tableName(tableName)
{}

// Closing here takes the object off the change watch and gives back its shared use mark, neither
// of which may outlive it. A row still being edited is discarded, not posted.
Table::~Table()
{
    close();
}

// The definition, the use mark and the prepared statements of an open table all belong to the old
// name, so the name may change only while the table is closed.
void Table::setTableName(const QString &tableName)
{
    if (isOpen())
        throw Error(
            u"Impossibile cambiare il nome della tabella %1 mentre è aperta."_s.arg(m_tableName));
    m_tableName = tableName;
}

// Takes a semicolon-separated list that open() resolves, so a wrong name is reported there and not
// here. An empty list means the order of the primary key.
void Table::setIndexFieldNames(const QString &fieldNames)
{
    if (isOpen())
        throw Error(
            u"Impossibile cambiare l'ordine della tabella %1 mentre è aperta."_s.arg(m_tableName));
    m_indexFieldNames = fieldNames;
}

// ---- opening and closing ----

// Always "table"."column": SQLite takes an unknown double-quoted name alone for a string
// literal, which would hide a missing column.
QString Table::qualifiedColumn(const QString &column) const
{
    return quoteIdentifier(m_definition->physicalName()) + u'.' + quoteIdentifier(column);
}

// Columns come in the order of the definition's fields with the hidden row number last, matching
// m_columnTypes position by position. The ORDER BY must sort as compareOn() does over
// m_orderFields: the binary searches on m_rows and placeInOrder() give wrong places if the two
// ever differ.
QString Table::selectStatement() const
{
    QStringList columns;
    for (const FieldDefinition &field : m_definition->fields)
        columns.append(qualifiedColumn(field.columnName()));
    if (!m_definition->hiddenRowNumber.isEmpty())
        columns.append(qualifiedColumn(m_definition->hiddenRowNumber));

    QStringList order;
    for (const int column : m_orderFields) {
        if (column == m_rowNumberColumn) {
            order.append(qualifiedColumn(m_definition->hiddenRowNumber));
            continue;
        }
        const FieldDefinition &orderField = field(column);
        // Key columns hold no NULL; other index fields put theirs first, as compareFieldViews does.
        const bool isKey = m_definition->primaryKey.contains(orderField.name);
        order.append(qualifiedColumn(orderField.columnName()) +
                     (isKey ? QString() : u" NULLS FIRST"_s));
    }
    return u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
           quoteIdentifier(m_definition->physicalName()) + u" ORDER BY "_s + order.join(u", "_s);
}

// Names are resolved into local variables first, so an unknown table or index field throws before
// a member is changed. Then the members are set, the table is marked in use and watched, the rows
// are read, and only at the end does the state become Browse and the signals go out.
void Table::open()
{
    if (isOpen())
        return;
    QSqlDatabase db = Database::connection();
    const TableDefinition *definition = findTableDefinition(m_tableName);
    if (!definition) {
        // Let the database say what is wrong with a name it does not know.
        QSqlQuery probe(db);
        if (!probe.exec(u"SELECT * FROM "_s + quoteIdentifier(physicalTableName(m_tableName)) +
                        u" WHERE 1 = 0"_s))
            throw Database::errorFrom(probe.lastError());
        // Reached when the probe succeeds: the table exists in the database but has no definition
        // here, so its columns and key are unknown.
        throw Error(u"La tabella %1 non fa parte dell'archivio Quorvel."_s.arg(m_tableName));
    }

    // The handle's order: the index fields, then the key, so that ties fall the same way on
    // both databases.
    QList<int> orderFields;
    // The hidden row number takes the column just past the fields: with fields 0 to 4 it is column
    // 5. It is -1 when the table has none, and that is the test used throughout.
    const int rowNumberColumn =
        definition->hiddenRowNumber.isEmpty() ? -1 : int(definition->fields.size());
    for (const QString &name : m_indexFieldNames.split(u';', Qt::SkipEmptyParts)) {
        const int index = definition->fieldIndex(name.trimmed());
        if (index < 0)
            throw Error(u"Il campo «%1» dell'indice non esiste nella tabella %2."_s.arg(
                name.trimmed(), m_tableName));
        // A field named twice counts once, at its first place: a second comparison on it could not
        // change the order.
        if (!orderFields.contains(index))
            orderFields.append(index);
    }
    // Counted before the key fields are added, because findKey() accepts values for the index
    // fields but not for the tie-breaking ones.
    const int indexFieldCount = int(orderFields.size());
    for (const QString &name : definition->primaryKey) {
        const int index = definition->fieldIndex(name);
        // Key fields already in the index are not repeated: an index on field 2 with key fields 0
        // and 2 gives the order 2, 0.
        if (!orderFields.contains(index))
            orderFields.append(index);
    }
    if (rowNumberColumn >= 0)
        orderFields.append(rowNumberColumn);

    m_definition = definition;
    m_orderFields = orderFields;
    m_keyColumns.clear();
    // A table with a hidden row number is identified by that number alone; its primary key list is
    // not used to find rows.
    if (rowNumberColumn >= 0) {
        m_keyColumns.append(rowNumberColumn);
    } else {
        for (const QString &name : definition->primaryKey)
            m_keyColumns.append(definition->fieldIndex(name));
    }
    // True when the order starts with exactly the key columns, which lets findStoredRow() use a
    // binary search. With key 0, 1 the order 0, 1 qualifies, while an index on field 2 gives 2, 0,
    // 1 and needs a scan.
    m_orderLedByKey = orderFields.mid(0, m_keyColumns.size()) == m_keyColumns;
    // With no index fields given, findKey() searches by the primary key, so its length becomes the
    // limit.
    m_indexFieldCount = indexFieldCount > 0 ? indexFieldCount : int(definition->primaryKey.size());
    m_rowNumberColumn = rowNumberColumn;
    m_columnTypes.clear();
    for (const FieldDefinition &fieldDefinition : definition->fields)
        m_columnTypes.append(fieldDefinition.type);
    if (rowNumberColumn >= 0)
        m_columnTypes.append(FieldType::Integer);

    // Marked in use before reading, so that no other program empties it under the rows read.
    TableUse::acquireShared(definition->physicalName(), m_tableName);
    std::vector<PackedRow> rows;
    try {
        // Watched from before the read: a change committed after it reaches the rows.
        ChangeWatch::instance().watch(this);
        rows = readRows(db);
    } catch (...) {
        // A failed read takes back the watch, the use mark and the definition, in that order since
        // the mark's name comes from the definition. The state was not yet changed, so the table
        // stays closed.
        ChangeWatch::instance().unwatch(this);
        TableUse::releaseShared(definition->physicalName());
        m_definition = nullptr;
        throw;
    }

    emit rowsAboutToChange(RowsChange::Reset, -1, -1);
    m_rows = std::move(rows);
    m_current = m_rows.empty() ? -1 : 0;
    m_newRowPlace = -1;
    m_buffer.clear();
    m_modified = false;
    // The cursor starts on the first row with the beginning flag set; an empty table has both
    // flags set and no current row.
    m_bof = true;
    m_eof = m_rows.empty();
    m_state = State::Browse;
    emit rowsChanged(RowsChange::Reset, -1, -1);
    emit stateChanged(m_state);
    emit activeChanged(true);
    runHandler(m_afterScroll);
}

// Compares by position, so the same rows in another order count as different. The null flags are
// compared too, because the field comparison alone need not tell a NULL from an empty text.
bool Table::sameRows(const std::vector<PackedRow> &a, const std::vector<PackedRow> &b) const
{
    if (a.size() != b.size())
        return false;
    const int columnCount = int(m_columnTypes.size());
    for (std::size_t row = 0; row < a.size(); ++row) {
        for (int column = 0; column < columnCount; ++column) {
            const FieldType type = m_columnTypes.at(column);
            const FieldView left = a[row].view(m_columnTypes, column);
            const FieldView right = b[row].view(m_columnTypes, column);
            if (left.null != right.null || compareFieldViews(type, left, right) != 0)
                return false;
        }
    }
    return true;
}

std::vector<PackedRow> Table::readRows(QSqlDatabase db) const
{
    return readPackedRows(db, selectStatement(), m_columnTypes);
}

// Rereads the whole table, but only in Browse: during an edit or insert it returns false and
// touches nothing, so the typed row is kept. A closed table returns true with nothing to do.
// `changed` is written only when a reread took place.
bool Table::refresh(bool *changed)
{
    if (m_state != State::Browse)
        return m_state == State::Closed;
    std::vector<PackedRow> rows = readRows(Database::connection());

    // The same row stays current, found by its key; a row gone leaves its place to the next.
    int current = rows.empty() ? -1 : std::min(std::max(m_current, 0), int(rows.size()) - 1);
    // Without a match the clamped old position stands: with row 4 current among five, and that row
    // deleted, the four left make row 3 current.
    if (m_current >= 0 && m_current < int(m_rows.size())) {
        QList<int> keyColumns;
        if (m_rowNumberColumn >= 0)
            keyColumns.append(m_rowNumberColumn);
        else
            for (const QString &name : m_definition->primaryKey)
                keyColumns.append(m_definition->fieldIndex(name));
        const PackedRow &before = m_rows.at(m_current);
        const auto sameKey = [&](const PackedRow &row) {
            return std::all_of(keyColumns.cbegin(), keyColumns.cend(), [&](int column) {
                const FieldType type = m_columnTypes.at(column);
                return compareFieldViews(type, before.view(m_columnTypes, column),
                                         row.view(m_columnTypes, column)) == 0;
            });
        };
        const auto found = std::find_if(rows.cbegin(), rows.cend(), sameKey);
        if (found != rows.cend())
            current = int(found - rows.cbegin());
    }
    // Compared before the new rows are moved into m_rows, while both sets still exist.
    if (changed)
        *changed = !sameRows(m_rows, rows);
    const bool wasEmpty = m_rows.empty();
    emit rowsAboutToChange(RowsChange::Refreshed, current, current);
    m_rows = std::move(rows);
    m_current = current;
    // The position flags change only when the table becomes empty or stops being so; otherwise the
    // user's flags survive the refresh.
    if (m_rows.empty()) {
        m_bof = m_eof = true;
    } else if (wasEmpty) {
        m_bof = true; // as after open()
        m_eof = false;
    }
    emit rowsChanged(RowsChange::Refreshed, current, current);
    runHandler(m_afterScroll);
    return true;
}

// A prepared query belongs to the connection it was prepared on, so the queries are dropped with
// it. The SQL text in m_rowByKeySql remains valid and is prepared again on its next use.
void Table::connectionClosing() noexcept
{
    m_statements.clear();
}

// Discards a pending edit without posting it or asking for pending input; a caller that wants the
// row stored must post first.
void Table::close()
{
    if (!isOpen())
        return;
    // The mark is released by the physical name, so this has to come before m_definition is
    // cleared below.
    ChangeWatch::instance().unwatch(this);
    TableUse::releaseShared(m_definition->physicalName());
    m_statements.clear();
    // The lookup text names this table's columns, and the table may be given another name before
    // it is opened again.
    m_rowByKeySql.clear();

    emit rowsAboutToChange(RowsChange::Reset, -1, -1);
    std::vector<PackedRow>().swap(m_rows); // the memory goes back too
    m_buffer.clear();
    m_current = -1;
    m_newRowPlace = -1;
    m_modified = false;
    m_insertMayBeStored = false;
    m_bof = true;
    m_eof = true;
    m_state = State::Closed;
    m_definition = nullptr;
    m_orderFields.clear();
    m_columnTypes.clear();
    emit rowsChanged(RowsChange::Reset, -1, -1);
    emit stateChanged(m_state);
    emit activeChanged(false);
}

// Works on a closed table, hence the physical name from physicalTableName() and not from the
// definition. It opens its own transaction, or joins the one already running, whose commit then
// decides whether the rows really go.
void Table::emptyTable()
{
    requireReplaceable();
    const QString physical = physicalTableName(m_tableName);
    writeInTransaction(
        physical,
        [&] {
            // Held to the end of the transaction: no one opens the table half refilled.
            TableUse::acquireExclusiveForTransaction(physical, m_tableName);
            ChangeFeed::replaceWholeTable(physical);
            Database::execute(u"DELETE FROM "_s + quoteIdentifier(physical));
        },
        WriteScope::Transaction);
}

// Reserves the table for a caller that will replace its contents itself; no rows are deleted here.
// The transaction must already be running because the exclusive mark lasts until it ends, and one
// opened here would end before the caller had written anything.
void Table::takeForReplacement()
{
    requireReplaceable();
    if (!Database::isInTransaction())
        throw Error(
            u"La tabella %1 si sostituisce solo dentro una transazione."_s.arg(m_tableName));
    TableUse::acquireExclusiveForTransaction(physicalTableName(m_tableName), m_tableName);
    ChangeFeed::replaceWholeTable(physicalTableName(m_tableName));
}

// Besides this object, other open tables of the same program count as well, since their loaded
// rows would no longer match an emptied table.
void Table::requireReplaceable() const
{
    if (isOpen())
        throw Error(u"Impossibile svuotare la tabella %1 mentre è aperta."_s.arg(m_tableName));
    if (m_readOnly)
        throw Error(u"La tabella %1 è aperta in sola lettura."_s.arg(m_tableName));
    if (TableUse::sharedCount(physicalTableName(m_tableName)) > 0)
        throw Error(u"Impossibile svuotare la tabella %1: è aperta altrove nel programma."_s.arg(
            m_tableName));
}

// A transaction is opened only for Transaction scope with none running. Otherwise the write runs
// directly, and inside a caller's transaction the commit is left to the caller. An exception from
// `write` skips both the note to the watch and the commit. An empty `keys` list stands for the
// whole table.
void Table::writeInTransaction(const QString &physicalName, const std::function<void()> &write,
                               WriteScope scope, const QList<QStringList> &keys)
{
    // A row's write is one statement, whose triggers write the feed's entries with it.
    const bool ownTransaction = !Database::isInTransaction() && scope == WriteScope::Transaction;
    if (!ownTransaction) {
        write();
        ChangeWatch::noteWrite(physicalName, keys);
        return;
    }
    Transaction transaction;
    write();
    ChangeWatch::noteWrite(physicalName, keys);
    transaction.commit();
}

// Gives the key as texts in the order of m_keyColumns, the form in which applyChanges() receives
// keys and turns them back. An integer 7 and a text "A" give "7", "A".
QStringList Table::keyTexts(const Row &row) const
{
    QStringList texts;
    for (const int column : keyColumns()) {
        const QVariant &value = row.at(column);
        texts.append(m_columnTypes.at(column) == FieldType::Integer ? QString::number(value.toInt())
                                                                    : value.toString());
    }
    return texts;
}

// ---- checks ----

void Table::requireOpen() const
{
    if (!isOpen())
        throw Error(u"Operazione non possibile: la tabella %1 è chiusa."_s.arg(m_tableName));
}

void Table::requireModifiable() const
{
    requireOpen();
    if (m_readOnly)
        throw Error(u"La tabella %1 è aperta in sola lettura."_s.arg(m_tableName));
}

void Table::requireCurrentRow() const
{
    if (m_rows.empty())
        throw Error(u"Operazione non possibile: la tabella %1 è vuota."_s.arg(m_tableName));
}

void Table::requireEditing() const
{
    requireOpen();
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(u"La tabella %1 non è in modifica né in inserimento."_s.arg(m_tableName));
}

// Needs an open table and a real field index. The hidden row number has no FieldDefinition, so
// code walking m_orderFields has to handle m_rowNumberColumn before calling this.
const FieldDefinition &Table::field(int index) const
{
    return m_definition->fields.at(index);
}

// Also serves as the check that the table is open, so the field accessors that start with it need
// no other.
int Table::requireFieldIndex(const QString &fieldName) const
{
    requireOpen();
    const int index = m_definition->fieldIndex(fieldName);
    if (index < 0)
        throw Error(u"Il campo «%1» non esiste nella tabella %2."_s.arg(fieldName, m_tableName));
    return index;
}

// ---- moving ----

int Table::recNo() const
{
    // A new row has no number yet. Otherwise numbers start from 1, and an empty table, where
    // m_current is -1, gives 0.
    if (m_state == State::Insert)
        return -1;
    return m_current + 1;
}

// Callers set m_bof and m_eof first, because the listeners and the scroll handler run inside this
// call and may read them. `row` must be a valid index into m_rows.
void Table::moveTo(int row)
{
    m_current = row;
    emit rowsChanged(RowsChange::Moved, row, row);
    runHandler(m_afterScroll);
}

void Table::first()
{
    requireOpen();
    finishEdit();
    // finishEdit() can run handlers that start another edit or close the table, so the state is
    // checked again before moving. The same check follows it in the other moving methods.
    if (m_state != State::Browse)
        return;
    m_bof = true;
    m_eof = m_rows.empty();
    // The flags are set even when the cursor is already there, but the signal and the handler run
    // only on a real move.
    if (!m_rows.empty() && m_current != 0)
        moveTo(0);
}

void Table::last()
{
    requireOpen();
    finishEdit();
    if (m_state != State::Browse)
        return;
    m_bof = m_rows.empty();
    m_eof = true;
    const int lastRow = int(m_rows.size()) - 1;
    if (lastRow >= 0 && m_current != lastRow)
        moveTo(lastRow);
}

// Returns the distance really covered. From row 2 of 10, moveBy(-5) aims at -3, stops at row 0,
// sets m_bof and returns -2. Landing exactly on the last row leaves m_eof false; one more step
// moves 0 rows and sets it, which is what ends a loop over the rows.
int Table::moveBy(int distance)
{
    requireOpen();
    finishEdit();
    if (m_state != State::Browse || distance == 0)
        return 0;
    const qint64 count = m_rows.size();
    if (count == 0) {
        m_bof = m_eof = true;
        return 0;
    }
    m_bof = m_eof = false;
    // The sum is done in 64 bits, so a very large distance cannot overflow before it is brought
    // into range.
    qint64 target = qint64(m_current) + distance;
    if (target < 0) {
        target = 0;
        m_bof = true;
    } else if (target >= count) {
        target = count - 1;
        m_eof = true;
    }
    const int moved = int(target) - m_current;
    if (moved != 0)
        moveTo(int(target));
    return moved;
}

// Scans from the first row, not from the current one, and stops at the first match. Without a
// match the cursor and its flags stay as they were, though a pending edit has been finished. With
// PartialKey, "12" also finds the integer 123, because numbers and dates are compared by their
// shown text.
bool Table::locate(const QString &fieldName, const QString &text, LocateOptions options)
{
    const int column = requireFieldIndex(fieldName);
    finishEdit();
    if (m_state != State::Browse)
        return false;
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options.testFlag(PartialKey);
    const FieldType type = field(column).type;
    // Generic so that wide and narrow stored texts are both compared in place, without building a
    // QString for each row.
    const auto matchesText = [&](auto candidate) {
        return partial ? candidate.startsWith(text, sensitivity)
                       : candidate.compare(text, sensitivity) == 0;
    };
    for (qsizetype row = 0; row < qsizetype(m_rows.size()); ++row) {
        const PackedRow &stored = m_rows.at(row);
        bool matches = false;
        if (type == FieldType::Text) {
            // In place: a NULL reads as an empty text.
            const FieldView value = stored.view(m_columnTypes, column);
            matches = value.wide ? matchesText(value.wideText) : matchesText(value.narrowText);
        } else {
            matches = matchesText(QStringView(textOf(type, stored.value(m_columnTypes, column))));
        }
        if (matches) {
            m_bof = m_eof = false;
            if (row != m_current)
                moveTo(int(row));
            return true;
        }
    }
    return false;
}

// Takes values for the leading fields of the order, at least one. Fewer values than index fields
// search by prefix: on a two-field index, one value finds the first row that has it. Returns false
// without moving when nothing matches.
bool Table::findKey(const QVariantList &values)
{
    requireOpen();
    if (values.isEmpty() || values.size() > m_indexFieldCount)
        throw Error(u"La chiave cercata nella tabella %1 ha %2 valori: ne sono ammessi da 1 a %3."_s
                        .arg(m_tableName)
                        .arg(values.size())
                        .arg(m_indexFieldCount));
    finishEdit();
    if (m_state != State::Browse || m_rows.empty())
        return false;

    Row probe(m_columnTypes.size());
    QList<int> columns;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int column = m_orderFields.at(i);
        const FieldType type =
            column == m_rowNumberColumn ? FieldType::Integer : field(column).type;
        QVariant value = values.at(i);
        if (type == FieldType::Text) {
            // Turned into text first, so a null value looks for an empty text and the number 12
            // looks for "12".
            value = QVariant(value.toString());
        } else if (!value.isNull()) {
            const QMetaType wanted =
                QMetaType(type == FieldType::Integer ? QMetaType::Int : QMetaType::QDate);
            // A value that cannot become the column's type cannot equal a stored one, so this is
            // "not found" and not an error.
            if (!value.convert(wanted))
                return false;
        }
        columns.append(column);
        probe[column] = value;
    }
    // compareOn() takes the unpacked row first, so "stored row before probe" is written as probe
    // compared with stored being greater than zero. lower_bound gives the first row not before the
    // probe, and the test after it tells a match from a mere insertion point.
    const auto found = std::lower_bound(
        m_rows.cbegin(), m_rows.cend(), probe,
        [&](const PackedRow &a, const Row &b) { return compareOn(columns, b, a) > 0; });
    if (found == m_rows.cend() || compareOn(columns, probe, *found) != 0)
        return false;
    const int row = int(found - m_rows.cbegin());
    m_bof = m_eof = false;
    if (row != m_current)
        moveTo(row);
    return true;
}

// ---- new rows, edits, posting ----

void Table::append()
{
    startNewRow(true);
}

void Table::insert()
{
    startNewRow(false);
}

// The new row is kept out of m_rows: its values live in m_buffer and it is shown at m_newRowPlace.
// With three rows and row 1 current, append uses place 3 and makes row 2 current, while insert
// uses place 1 and leaves m_current alone. On an empty table both use place 0.
void Table::startNewRow(bool atEnd)
{
    requireModifiable();
    finishEdit();
    if (m_state != State::Browse)
        return; // a handler of the post already started a new row
    const int count = int(m_rows.size());
    const int place = atEnd || count == 0 ? count : m_current;
    const RowsChange change = atEnd ? RowsChange::Appended : RowsChange::Inserted;

    emit rowsAboutToChange(change, place, place);
    // The buffer needs a slot for the hidden row number as well, so that its columns line up with
    // m_columnTypes.
    m_buffer = Row(m_definition->fields.size() + (m_rowNumberColumn >= 0 ? 1 : 0));
    m_newRowPlace = place;
    if (atEnd)
        m_current = count - 1;
    m_modified = false;
    m_state = State::Insert;
    if (atEnd) {
        m_bof = false;
        m_eof = true;
    } else {
        m_bof = m_eof = count == 0;
    }
    emit rowsChanged(change, place, place);
    emit stateChanged(m_state);

    try {
        runHandler(m_newRecord);
    } catch (...) {
        // A failing handler takes the new row away again, unless the handler had already posted or
        // cancelled it before throwing.
        if (m_state == State::Insert)
            dropNewRow();
        throw;
    }
    // Default values filled in by the handler do not count as the user's changes, so leaving an
    // otherwise untouched new row cancels it in finishEdit() instead of storing it.
    m_modified = false;
    runHandler(m_afterScroll);
}

// Copies the current row into m_buffer; the row in m_rows keeps its read values until the write
// succeeds, which is what cancel() and the update's check of the stored row depend on. An empty
// table gets a new row instead.
void Table::edit()
{
    requireOpen();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    requireModifiable();
    if (m_rows.empty()) {
        startNewRow(false);
        return;
    }
    m_buffer = unpack(m_rows.at(m_current));
    m_modified = false;
    setState(State::Edit);
}

// Lets the listeners put what they still hold into the fields before the row is judged or written.
// The flag is cleared before the signal and read after it, so a refusal left from earlier does not
// count; a fresh one stops the caller with Abort before the write.
void Table::collectPendingInput()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_pendingInputRefused = false;
    emit pendingInputRequested();
    if (std::exchange(m_pendingInputRefused, false))
        throw Abort();
}

void Table::finishEdit()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    collectPendingInput();
    // Tested after the pending input is collected, because that input may be the first change of
    // the row. An unchanged edit or new row is simply cancelled.
    if (m_modified)
        writeRow();
    else
        cancel();
}

// Unlike finishEdit(), it goes to writeRow() even when nothing was changed: a new row is then
// inserted as it is, while an unchanged edit runs no UPDATE.
void Table::post()
{
    requireEditing();
    collectPendingInput();
    writeRow();
}

// The handler before posting runs once, while the write may be repeated: a post-error action other
// than Abort or Fail goes round the loop again with whatever the handler corrected. The handler
// after posting runs only when the write went through here.
void Table::writeRow()
{
    runHandler(m_beforePost);
    for (;;) {
        // Checked on each round, since both the handler before posting and the error handler can
        // post or cancel the row.
        if (m_state != State::Edit && m_state != State::Insert)
            return; // a handler finished the row itself
        try {
            if (m_state == State::Insert)
                insertStoredRow();
            else
                updateStoredRow();
            break;
        } catch (const RecordChangedElsewhere &) {
            throw; // not a refusal of the row: the handler has nothing to answer
        } catch (const ConnectionLostError &) {
            throw; // neither: the row stays as typed, to be posted again
        } catch (const Error &error) {
            // Without an error handler the error goes to the caller unchanged.
            const PostErrorAction action =
                m_postError ? m_postError(*this, error) : PostErrorAction::Fail;
            if (action == PostErrorAction::Abort)
                throw Abort();
            if (action == PostErrorAction::Fail)
                throw;
        }
    }
    runHandler(m_afterPost);
}

// The values follow the order of the placeholders in keyCondition(), with the row number alone
// when the table has one. Key texts pass through toDatabase(), so a missing text searches for ''.
QVariantList Table::keyValues(const Row &row) const
{
    QVariantList values;
    if (m_rowNumberColumn >= 0) {
        values.append(row.at(m_rowNumberColumn));
        return values;
    }
    for (const QString &name : m_definition->primaryKey) {
        const int column = m_definition->fieldIndex(name);
        values.append(toDatabase(field(column).type, row.at(column)));
    }
    return values;
}

QString Table::keyCondition() const
{
    if (m_rowNumberColumn >= 0)
        return qualifiedColumn(m_definition->hiddenRowNumber) + u" = ?"_s;
    QStringList parts;
    for (const QString &name : m_definition->primaryKey)
        parts.append(qualifiedColumn(name.toLower()) + u" = ?"_s);
    return parts.join(u" AND "_s);
}

// The placeholders are those of the key, then one for each field in definition order, so callers
// must bind keyValues() followed by storedValues(). No match means that the row was changed or
// deleted since it was read.
QString Table::unchangedRowCondition() const
{
    // Both forms treat two NULLs as equal. A plain "=" would yield NULL there, and a row with an
    // empty date or number could not be updated or deleted.
    const QString same =
        Database::kind() == DatabaseKind::PostgreSql ? u" IS NOT DISTINCT FROM ?"_s : u" IS ?"_s;
    QStringList parts{keyCondition()};
    for (const FieldDefinition &definition : m_definition->fields)
        parts.append(qualifiedColumn(definition.columnName()) + same);
    return parts.join(u" AND "_s);
}

QVariantList Table::storedValues(const Row &row) const
{
    // As read: a NULL stays NULL, so that it matches itself.
    QVariantList values;
    // The hidden row number is left out, as keyCondition() already tests it.
    for (qsizetype i = 0; i < m_definition->fields.size(); ++i)
        values.append(row.at(i));
    return values;
}

// Reads the row as the database has it now, without touching m_rows. No value means that the row
// does not exist; a failed read throws instead, so the two cannot be confused.
std::optional<Table::Row> Table::storedRow(const QVariantList &key)
{
    // Built and prepared once: other programs' changes are read row by row.
    if (m_rowByKeySql.isEmpty()) {
        QStringList columns;
        for (const FieldDefinition &definition : m_definition->fields)
            columns.append(qualifiedColumn(definition.columnName()));
        if (m_rowNumberColumn >= 0)
            columns.append(qualifiedColumn(m_definition->hiddenRowNumber));
        m_rowByKeySql = u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
                        quoteIdentifier(m_definition->physicalName()) + u" WHERE "_s +
                        keyCondition();
    }
    QSqlQuery &query = preparedStatement(m_rowByKeySql, key);
    std::optional<Row> fresh;
    if (query.next()) {
        Row row;
        row.reserve(m_columnTypes.size());
        for (qsizetype i = 0; i < m_definition->fields.size(); ++i)
            row.append(
                fieldValueFromDatabase(m_definition->fields.at(i).type, query.value(int(i))));
        if (m_rowNumberColumn >= 0)
            row.append(QVariant(query.value(m_rowNumberColumn).toInt()));
        fresh = std::move(row);
    }
    // The values have been copied out by now. Finishing frees the result, so the cached statement
    // does not stay active between calls.
    query.finish();
    return fresh;
}

const QList<int> &Table::keyColumns() const
{
    return m_keyColumns;
}

// The probe needs values in the key columns only. Returns an index into m_rows, or -1 when the row
// is not held here.
int Table::findStoredRow(const Row &probe) const
{
    const QList<int> &key = m_keyColumns;
    // In the primary order the key leads: a binary search. In an index's order, a scan.
    if (m_orderLedByKey) {
        const auto found = std::lower_bound(
            m_rows.cbegin(), m_rows.cend(), probe,
            [&](const PackedRow &a, const Row &b) { return compareOn(key, b, a) > 0; });
        if (found != m_rows.cend() && compareOn(key, probe, *found) == 0)
            return int(found - m_rows.cbegin());
        return -1;
    }
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (compareOn(key, probe, m_rows[row]) == 0)
            return int(row);
    }
    return -1;
}

// No value and -1 mean different things: no value says that the rows are not sorted by these
// fields, so the caller must search another way, while -1 says that no row matches. It does not
// move the cursor or finish an edit.
std::optional<int> Table::findStoredRow(const QList<int> &fieldIndexes,
                                        const QVariantList &values) const
{
    if (!isOrderedBy(fieldIndexes) || values.size() != fieldIndexes.size())
        return std::nullopt;
    Row probe(m_columnTypes.size());
    for (qsizetype i = 0; i < fieldIndexes.size(); ++i) {
        const int column = fieldIndexes.at(i);
        QVariant value = values.at(i);
        const FieldType type = m_columnTypes.at(column);
        if (type == FieldType::Text) {
            value = QVariant(value.toString());
        } else if (!value.isNull() &&
                   !value.convert(
                       QMetaType(type == FieldType::Integer ? QMetaType::Int : QMetaType::QDate))) {
            return -1;
        }
        probe[column] = value;
    }
    const auto found = std::lower_bound(
        m_rows.cbegin(), m_rows.cend(), probe,
        [&](const PackedRow &a, const Row &b) { return compareOn(fieldIndexes, b, a) > 0; });
    if (found == m_rows.cend() || compareOn(fieldIndexes, probe, *found) != 0)
        return -1;
    return int(found - m_rows.cbegin());
}

// Reads m_rows directly, so during an edit it gives the value as last read, not the one being
// typed, which displayValue() would give. Indexes out of range give a null value.
QVariant Table::storedValue(int storedRow, int fieldIndex) const
{
    if (storedRow < 0 || storedRow >= int(m_rows.size()) || fieldIndex < 0 ||
        fieldIndex >= fieldCount())
        return QVariant();
    return m_rows.at(storedRow).value(m_columnTypes, fieldIndex);
}

// A new row being inserted takes one display line without being in m_rows. With it at place 2,
// stored row 1 is shown at 1 and stored row 2 at 3.
int Table::displayRowOf(int storedRow) const
{
    return m_state == State::Insert && storedRow >= m_newRowPlace ? storedRow + 1 : storedRow;
}

bool Table::sameStoredRow(const PackedRow &held, const Row &fresh) const
{
    for (int column = 0; column < int(m_columnTypes.size()); ++column) {
        const FieldType type = m_columnTypes.at(column);
        const FieldView left = held.view(m_columnTypes, column);
        const FieldView right = FieldView::of(type, fresh.at(column));
        if (left.null != right.null || compareFieldViews(type, left, right) != 0)
            return false;
    }
    return true;
}

// Takes out a row that another writer deleted or moved, keeping the cursor on the same row: with
// row 3 current, removing row 1 makes it row 2. If the current row itself goes, the next one takes
// its place, or the last one when there is no next.
void Table::removeArrivedRow(int storedRow)
{
    // Worked out before the erase, because m_newRowPlace may shift below and listeners need the
    // line as it was shown.
    const int display = displayRowOf(storedRow);
    emit rowsAboutToChange(RowsChange::Left, display, display);
    m_rows.erase(m_rows.begin() + storedRow);
    if (m_state == State::Insert && storedRow < m_newRowPlace)
        --m_newRowPlace;
    if (storedRow < m_current)
        --m_current;
    const int count = int(m_rows.size());
    m_current = count == 0 ? -1 : std::min(m_current, count - 1);
    if (count == 0)
        m_bof = m_eof = true;
    emit rowsChanged(RowsChange::Left, display, display);
}

void Table::insertArrivedRow(const Row &row)
{
    const bool wasEmpty = m_rows.empty();
    const int place = placeInOrder(row, -1);
    // Before a new row being inserted when it comes at its place: the new row stays just before
    // the row it was placed before.
    const bool beforeNewRow = m_state == State::Insert && place <= m_newRowPlace;
    const int display = m_state == State::Insert && !beforeNewRow ? place + 1 : place;
    emit rowsAboutToChange(RowsChange::Arrived, display, display);
    m_rows.insert(m_rows.begin() + place, pack(row));
    if (beforeNewRow)
        ++m_newRowPlace;
    if (wasEmpty && m_state != State::Insert) {
        m_current = 0;
        m_bof = true; // as after open()
        m_eof = false;
    } else if (place <= m_current) {
        // The rows from `place` on have moved down by one, so the index follows the same current
        // row.
        ++m_current;
    }
    emit rowsChanged(RowsChange::Arrived, display, display);
}

// Brings rows changed elsewhere into m_rows one key at a time, reading each from the database. The
// keys returned could not be applied because their row is being edited; the caller has to offer
// them again later. `changed` becomes true only when a held row really differed, came or went.
QList<QStringList> Table::applyChanges(const QList<QStringList> &keys, bool *changed)
{
    QList<QStringList> waiting;
    if (changed)
        *changed = false;
    if (!isOpen())
        return waiting;
    const QList<int> &keyColumnList = m_keyColumns;
    const bool editing = m_state == State::Edit;
    // This points into m_rows, so it goes stale once rows are inserted or erased and is taken
    // again at the end of each applied change.
    const PackedRow *edited = editing ? &m_rows.at(m_current) : nullptr;
    QSet<QStringList> done;
    bool currentTouched = false;
    const bool hadCurrentRow = m_current >= 0 && m_current < int(m_rows.size());
    for (const QStringList &key : keys) {
        // A key with the wrong number of parts cannot name a row here, and a repeated key would
        // only read the same row again.
        if (key.size() != keyColumnList.size() || done.contains(key))
            continue;
        done.insert(key);
        Row probe(m_columnTypes.size());
        QVariantList keyValues;
        for (qsizetype i = 0; i < key.size(); ++i) {
            const int column = keyColumnList.at(i);
            // Reverses keyTexts(): integer parts come back as numbers, so that they compare and
            // bind as the column's type.
            const QVariant value = m_columnTypes.at(column) == FieldType::Integer
                                       ? QVariant(key.at(i).toInt())
                                       : QVariant(key.at(i));
            probe[column] = value;
            keyValues.append(value);
        }
        // The row under edit waits: its post checks it against the stored row.
        if (edited && compareOn(keyColumnList, probe, *edited) == 0) {
            waiting.append(key);
            continue;
        }
        const std::optional<Row> fresh = storedRow(keyValues);
        int held = findStoredRow(probe);
        // A write made through this table also comes back as a changed key; the row held is then
        // the same and no signal is sent. The next test likewise skips a row that is neither held
        // nor stored.
        if (held >= 0 && fresh && sameStoredRow(m_rows.at(held), *fresh))
            continue;
        if (held < 0 && !fresh)
            continue;
        if (changed)
            *changed = true;
        const bool wasCurrent = held >= 0 && held == m_current;
        currentTouched = currentTouched || wasCurrent;
        // If the new values leave the row where it is in the order, it is replaced in place.
        // Otherwise it is removed and inserted again, because the binary searches need m_rows
        // sorted at all times.
        if (held >= 0 && fresh && placeInOrder(*fresh, held) == held) {
            m_rows[held] = pack(*fresh); // in place
            const int display = displayRowOf(held);
            emit rowsChanged(RowsChange::Changed, display, display);
        } else {
            if (held >= 0)
                removeArrivedRow(held);
            if (fresh) {
                insertArrivedRow(*fresh);
                // The current row stays current where its key took it.
                if (wasCurrent && m_state == State::Browse)
                    m_current = findStoredRow(probe);
            }
        }
        if (editing)
            edited = &m_rows.at(m_current);
    }
    // The current row changed, went, or came into an empty table.
    currentTouched = currentTouched || (!hadCurrentRow && m_current >= 0);
    // Announced once after all keys, not for each one. During an edit or insert the cursor's shown
    // values come from m_buffer, so no move is reported.
    if (currentTouched && m_state == State::Browse) {
        emit rowsChanged(RowsChange::Moved, m_current, m_current);
        runHandler(m_afterScroll);
    }
    return waiting;
}

// Compares typed values with a row as read, after the conversion a write would give them, so a
// null text matches a stored ''. The hidden row number is not compared.
bool Table::holdsSameValues(const Row &row, const Row &stored) const
{
    for (qsizetype i = 0; i < m_definition->fields.size(); ++i) {
        const FieldType type = m_definition->fields.at(i).type;
        if (!sameValue(type, toDatabase(type, row.at(i)), stored.at(i)))
            return false;
    }
    return true;
}

// Called when a write has thrown, and returns normally only if the write proves to have been done.
// With `expected`, the row under `key` must hold those values; without it, the write was a delete
// and the row must be gone. In the other cases it throws.
void Table::settleLostWrite(const Error &error, const QVariantList &key,
                            const std::optional<Row> &expected)
{
    // Reset first, because insertStoredRow() reads it after a throw to tell "not known" from
    // "certainly not done".
    m_lastOutcomeUnknown = false;
    if (!Database::isConnectionLost())
        throw error;
    // Inside a transaction the write went with it: certainly not done.
    if (Database::isInTransaction())
        throw ConnectionLostError(error.text());
    std::optional<Row> now;
    try {
        // If either the new connection or the lookup fails, the outcome stays unknown, which the
        // message then says.
        Database::reconnect(Database::checkConnectTimeoutS);
        now = storedRow(key);
    } catch (const Error &) {
        m_lastOutcomeUnknown = true;
        throw ConnectionLostError(outcomeUnknown(error));
    }
    // Past this point the connection is back, so a row that does not show the write means it did
    // not run. The caller still gets a lost-connection error, and an edited row stays as typed.
    const bool done = expected ? now && holdsSameValues(*expected, *now) : !now;
    if (!done)
        throw ConnectionLostError(error.text());
}

void Table::requireConnection()
{
    // A write is only tried on a connection that is there: when it cannot be found again, the
    // write certainly did not run.
    try {
        Database::connection();
    } catch (const ConnectionLostError &) {
        throw;
    } catch (const Error &error) {
        // Reported as a lost connection, so that writeRow() passes it on without asking the error
        // handler, which could not cure it by correcting the row.
        if (Database::isConnectionLost())
            throw ConnectionLostError(error.text());
        throw;
    }
}

// Returns false, with nothing changed here, when the row no longer exists. updateStoredRow() then
// reports it as deleted, while remove() goes on and drops it from m_rows.
bool Table::rereadChangedRow(int row)
{
    const std::optional<Row> stored = storedRow(keyValues(unpack(m_rows.at(row))));
    if (!stored)
        return false;
    const Row &fresh = *stored;

    // The user's changes give way to the stored ones, which the user now sees.
    const bool wasEditing = m_state == State::Edit;
    m_buffer.clear();
    m_modified = false;
    m_state = State::Browse;
    // The new values may belong elsewhere in the order. The place is counted as if the old row
    // were already gone, which is how the erase and insert below use it.
    const int to = placeInOrder(fresh, row);
    emit rowsAboutToChange(RowsChange::Relocated, row, to);
    m_rows.erase(m_rows.begin() + row);
    m_rows.insert(m_rows.begin() + to, pack(fresh));
    m_current = to;
    emit rowsChanged(RowsChange::Relocated, row, to);
    if (wasEditing)
        emit stateChanged(m_state);
    runHandler(m_afterScroll);
    return true;
}

// The sign of the first column that differs, with the unpacked row on the left, or 0 when the
// listed columns agree. Columns not listed are not read, so a probe may leave them empty.
int Table::compareOn(const QList<int> &columns, const Row &row, const PackedRow &stored) const
{
    for (const int column : columns) {
        const FieldType type = m_columnTypes.at(column);
        const int order = compareFieldViews(type, FieldView::of(type, row.at(column)),
                                            stored.view(m_columnTypes, column));
        if (order != 0)
            return order;
    }
    return 0;
}

// The place after any equal rows, as an index into m_rows once `ignoredRow` has been taken out.
// With keys 10, 20, 30 and row 0 becoming 25, the search gives 2 and the result is 1: without the
// 10, the row goes between 20 and 30. With -1 no row is left out.
int Table::placeInOrder(const Row &row, int ignoredRow) const
{
    const auto after = std::upper_bound(
        m_rows.cbegin(), m_rows.cend(), row,
        [this](const Row &a, const PackedRow &b) { return compareOn(m_orderFields, a, b) < 0; });
    const int place = int(after - m_rows.cbegin());
    return ignoredRow >= 0 && ignoredRow < place ? place - 1 : place;
}

// Works on a copy of the buffer and changes the table's state only after the write, so a failed
// post leaves the row as typed, ready to be corrected and posted again.
void Table::insertStoredRow()
{
    Row row = m_buffer;
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (qsizetype i = 0; i < m_definition->fields.size(); ++i) {
        const FieldDefinition &definition = m_definition->fields.at(i);
        // The converted value is both bound and kept in m_rows. Later updates and deletes compare
        // the row with what is stored, so a text kept as NULL here but stored as '' would look
        // like another program's change.
        row[i] = toDatabase(definition.type, row.at(i));
        columns.append(quoteIdentifier(definition.columnName()));
        marks.append(u"?"_s);
        values.append(row.at(i));
    }
    QString sql = u"INSERT INTO "_s + quoteIdentifier(m_definition->physicalName()) + u" ("_s +
                  columns.join(u", "_s) + u") VALUES ("_s + marks.join(u", "_s) + u')';
    // The number given by the database is needed to find this row again for a later edit or
    // delete.
    if (m_rowNumberColumn >= 0)
        sql += u" RETURNING "_s + qualifiedColumn(m_definition->hiddenRowNumber);
    // Outside the try block on purpose: a connection missing beforehand means that the write was
    // not sent, which must not be treated as a lost answer.
    requireConnection();
    try {
        // A row named by the number the database gives it: the whole table for this program's
        // other readers.
        const QList<QStringList> written =
            m_rowNumberColumn >= 0 ? QList<QStringList>() : QList<QStringList>{keyTexts(row)};
        writeInTransaction(
            m_definition->physicalName(),
            [&] {
                QSqlQuery query = Database::execute(sql, values);
                if (m_rowNumberColumn >= 0) {
                    if (!query.next())
                        throw Database::errorFrom(query.lastError());
                    row[m_rowNumberColumn] = QVariant(query.value(0).toInt());
                }
            },
            WriteScope::Statement, written);
    } catch (const Error &error) {
        // A row named only by the number the database gives it cannot be looked for.
        if (m_rowNumberColumn >= 0 && Database::isConnectionLost())
            throw ConnectionLostError(rowOutcomeUnknown(error));
        if (m_insertMayBeStored && !Database::isConnectionLost()) {
            // An earlier post of this row lost its answer: refused now as a duplicate, the
            // row may be that very post.
            const std::optional<Row> now = storedRow(keyValues(row));
            // A missing or different row means that the refusal was genuine and goes to the
            // caller. The same values mean that the earlier post was stored, and the code goes on
            // as after a successful insert.
            if (!now || !holdsSameValues(row, *now))
                throw;
        } else {
            try {
                settleLostWrite(error, keyValues(row), row);
            } catch (const ConnectionLostError &) {
                // Once set, it stays through further failed attempts, until a post succeeds, the
                // new row is dropped or the table is closed.
                m_insertMayBeStored = m_insertMayBeStored || m_lastOutcomeUnknown;
                throw;
            }
        }
    }
    m_insertMayBeStored = false;

    const int from = m_newRowPlace;
    // The new row was not in m_rows, so there is no row to leave out of the count. `from` is the
    // line where it was shown while being typed.
    const int to = placeInOrder(row, -1);
    emit rowsAboutToChange(RowsChange::Relocated, from, to);
    m_rows.insert(m_rows.begin() + to, pack(row));
    m_current = to;
    m_newRowPlace = -1;
    m_buffer.clear();
    m_modified = false;
    m_bof = m_eof = false;
    m_state = State::Browse;
    emit rowsChanged(RowsChange::Relocated, from, to);
    emit stateChanged(m_state);
}

// Sends only the fields that differ from the row as read. With none changed the database is not
// touched, but the edit still ends and the signals still go out.
void Table::updateStoredRow()
{
    const Row stored = unpack(m_rows.at(m_current));
    Row row = m_buffer;
    QStringList assignments;
    QVariantList values;
    for (qsizetype i = 0; i < m_definition->fields.size(); ++i) {
        const FieldDefinition &definition = m_definition->fields.at(i);
        if (sameValue(definition.type, row.at(i), stored.at(i)))
            continue;
        row[i] = toDatabase(definition.type, row.at(i));
        assignments.append(quoteIdentifier(definition.columnName()) + u" = ?"_s);
        values.append(row.at(i));
    }
    if (!assignments.isEmpty()) {
        // Only over the row as this handle read it: a change made meanwhile by another program
        // is never overwritten.
        values.append(keyValues(stored));
        // The binding order must follow the statement: new values, key, then each field as read.
        // Changing 2 of 5 fields under a one-column key binds 2 + 1 + 5 = 8 values.
        values.append(storedValues(stored));
        bool written = false;
        requireConnection();
        try {
            // Both the old and the new key are noted, since an edit of a key field makes one row
            // disappear and another appear for other readers.
            writeInTransaction(
                m_definition->physicalName(),
                [&] {
                    // The statement text depends on which fields changed, so each such combination
                    // gets its own prepared statement.
                    QSqlQuery &query = preparedStatement(
                        u"UPDATE "_s + quoteIdentifier(m_definition->physicalName()) + u" SET "_s +
                            assignments.join(u", "_s) + u" WHERE "_s + unchangedRowCondition(),
                        values);
                    written = query.numRowsAffected() > 0;
                    query.finish();
                },
                WriteScope::Statement, {keyTexts(stored), keyTexts(row)});
        } catch (const Error &error) {
            // Looked up by the new key, under which the row would now be stored. Returning without
            // a throw proves that the update took place.
            settleLostWrite(error, keyValues(row), row);
            written = true;
        }
        if (!written) {
            // The same post again, after its answer was lost: the row holds it already.
            const std::optional<Row> now = storedRow(keyValues(row));
            written = now && holdsSameValues(row, *now);
        }
        if (!written) {
            // A row that still exists is shown with its stored values and the user's edit is
            // dropped; one that is gone is reported as deleted, and the edit stays open.
            if (!rereadChangedRow(m_current))
                throw Error(u"Il record non esiste più nella tabella %1: un altro programma "
                            u"l'ha eliminato."_s.arg(m_tableName));
            throw RecordChangedElsewhere();
        }
    }

    const int from = m_current;
    // The position is counted without the old row, so equal places allow a replacement in place
    // and other places need an erase and an insert.
    const int to = placeInOrder(row, from);
    emit rowsAboutToChange(RowsChange::Relocated, from, to);
    if (to == from) {
        m_rows[from] = pack(row);
    } else {
        m_rows.erase(m_rows.begin() + from);
        m_rows.insert(m_rows.begin() + to, pack(row));
    }
    m_current = to;
    m_buffer.clear();
    m_modified = false;
    m_bof = m_eof = false;
    m_state = State::Browse;
    emit rowsChanged(RowsChange::Relocated, from, to);
    emit stateChanged(m_state);
}

// Binds and runs the statement, and returns a reference into the cache that lasts until the
// statements are dropped. Callers finish() the query once they have its result, so it is ready for
// the next run.
QSqlQuery &Table::preparedStatement(const QString &sql, const QVariantList &values)
{
    // Prepared once per connection: a post or delete is then one round of binding and running.
    // Asking for the connection first finds a lost one again, which drops the statements.
    QSqlDatabase db = Database::connection();
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        auto query = std::make_unique<QSqlQuery>(db);
        if (!query->prepare(sql))
            throw Database::errorFrom(query->lastError());
        // Cached only after a successful prepare, so a failed one is tried afresh next time. The
        // query sits behind a pointer and keeps its address when further statements are added.
        found = m_statements.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = *found->second;
    // Binding by position replaces the values of the previous run, so `values` must hold one entry
    // for each placeholder.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        throw Database::errorFrom(query.lastError());
    return query;
}

// Nothing has to be restored: m_rows still holds the row as read, and dropping the buffer brings
// it back into view. In Browse or on a closed table this does nothing.
void Table::cancel()
{
    if (m_state == State::Insert) {
        dropNewRow();
    } else if (m_state == State::Edit) {
        m_buffer.clear();
        m_modified = false;
        m_state = State::Browse;
        emit rowsChanged(RowsChange::Updated, m_current, m_current);
        emit stateChanged(m_state);
    }
}

void Table::dropNewRow()
{
    // The doubt belonged to this row. Carried over to the next new row, it could make a genuine
    // duplicate be looked up as an earlier post.
    m_insertMayBeStored = false;
    const int place = m_newRowPlace;
    const int count = int(m_rows.size());
    emit rowsAboutToChange(RowsChange::Removed, place, place);
    m_buffer.clear();
    m_newRowPlace = -1;
    m_modified = false;
    // Back to the row beside the dropped one: the last for an appended row, the one it stood
    // before for an inserted row.
    m_current = count == 0 ? -1 : std::clamp(place, 0, count - 1);
    m_bof = m_eof = count == 0;
    m_state = State::Browse;
    emit rowsChanged(RowsChange::Removed, place, place);
    emit stateChanged(m_state);
}

// On a new row it only drops the buffer, with no delete handler and no database access. On a
// stored row, an edit in progress is discarded along with the row.
void Table::remove()
{
    requireOpen();
    if (m_state == State::Insert) {
        dropNewRow();
        return;
    }
    requireModifiable();
    requireCurrentRow();
    runHandler(m_beforeDelete);
    if (!isOpen() || m_rows.empty() || m_state == State::Insert)
        return; // the handler changed the table under us
    const Row stored = unpack(m_rows.at(m_current));
    // Only the row as this handle read it; one deleted meanwhile is just gone.
    bool deleted = false;
    // As with the other writes, checked before the try block so that a connection missing from the
    // start is not taken for a lost answer.
    requireConnection();
    try {
        writeInTransaction(m_definition->physicalName(),
                           [&] {
                               QSqlQuery &query = preparedStatement(
                                   u"DELETE FROM "_s +
                                       quoteIdentifier(m_definition->physicalName()) +
                                       u" WHERE "_s + unchangedRowCondition(),
                                   keyValues(stored) + storedValues(stored));
                               deleted = query.numRowsAffected() > 0;
                               query.finish();
                           },
                           WriteScope::Statement, {keyTexts(stored)});
    } catch (const Error &error) {
        // Passing no expected row makes the absence of the key the proof that the delete ran.
        settleLostWrite(error, keyValues(stored), std::nullopt);
        deleted = true;
    }
    // If the row still exists, another program changed it: its new values are shown and the delete
    // is refused, so the user decides again. If it is gone, the code below removes it here as
    // after a normal delete.
    if (!deleted && rereadChangedRow(m_current))
        throw RecordChangedElsewhere();

    const int gone = m_current;
    const bool wasEditing = m_state == State::Edit;
    emit rowsAboutToChange(RowsChange::Removed, gone, gone);
    m_rows.erase(m_rows.begin() + gone);
    m_buffer.clear();
    m_modified = false;
    // The following row moves into the gap and becomes current; after deleting the last row, the
    // one before it does.
    m_current = m_rows.empty() ? -1 : std::min(gone, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.empty();
    m_state = State::Browse;
    emit rowsChanged(RowsChange::Removed, gone, gone);
    if (wasEditing)
        emit stateChanged(m_state);
    runHandler(m_afterScroll);
}

void Table::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(m_state);
}

// Handlers may post, cancel, move or close the table, and what they throw passes through, so code
// that goes on after this call has to check the state again where it depends on it.
void Table::runHandler(const Handler &handler)
{
    if (handler)
        handler(*this);
}

// ---- fields ----

int Table::fieldCount() const
{
    // Counts the visible fields: the hidden row number is left out, and a closed table has 0.
    return m_definition ? int(m_definition->fields.size()) : 0;
}

QString Table::fieldName(int index) const
{
    if (!m_definition || index < 0 || index >= m_definition->fields.size())
        return QString();
    return m_definition->fields.at(index).name;
}

QStringList Table::fieldNames() const
{
    QStringList names;
    for (int i = 0; i < fieldCount(); ++i)
        names.append(fieldName(i));
    return names;
}

int Table::fieldIndex(const QString &fieldName) const
{
    return m_definition ? m_definition->fieldIndex(fieldName) : -1;
}

FieldType Table::fieldType(const QString &fieldName) const
{
    return field(requireFieldIndex(fieldName)).type;
}

int Table::fieldSize(const QString &fieldName) const
{
    return field(requireFieldIndex(fieldName)).size;
}

// While editing or inserting, the typed values in m_buffer take the place of the stored row. With
// no current row the result is null, so reading a field of an empty table does not fail.
QVariant Table::currentValue(int column) const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return column < m_buffer.size() ? m_buffer.at(column) : QVariant();
    if (m_current >= 0 && m_current < int(m_rows.size()))
        return m_rows.at(m_current).value(m_columnTypes, column);
    return QVariant();
}

QVariant Table::fieldValue(const QString &fieldName) const
{
    return currentValue(requireFieldIndex(fieldName));
}

QString Table::fieldText(const QString &fieldName) const
{
    const int column = requireFieldIndex(fieldName);
    return textOf(field(column).type, currentValue(column));
}

// A NULL number and a blank text both read as 0. Text is trimmed first, so " 12 " gives 12, while
// "12a" throws with the field's name.
int Table::fieldInteger(const QString &fieldName) const
{
    const int column = requireFieldIndex(fieldName);
    const QVariant value = currentValue(column);
    switch (field(column).type) {
    case FieldType::Integer:
        return value.toInt();
    case FieldType::Text: {
        const QString text = textView(value).trimmed().toString();
        if (text.isEmpty())
            return 0;
        bool isNumber = false;
        const int number = text.toInt(&isNumber);
        if (!isNumber)
            throw Error(
                u"«%1» non è un numero intero valido (campo %2)."_s.arg(text, field(column).name));
        return number;
    }
    case FieldType::Date:
        break;
    }
    throw Error(u"Il campo %1 è una data, non un numero."_s.arg(field(column).name));
}

// A NULL date or a blank text gives an invalid QDate without an error; text that is not blank has
// to fit one of the formats of parseDate().
QDate Table::fieldDate(const QString &fieldName) const
{
    const int column = requireFieldIndex(fieldName);
    const QVariant value = currentValue(column);
    switch (field(column).type) {
    case FieldType::Date:
        return value.toDate();
    case FieldType::Text: {
        const QString text = textView(value).trimmed().toString();
        if (text.isEmpty())
            return QDate();
        const QDate date = parseDate(text);
        if (!date.isValid())
            throw Error(u"«%1» non è una data valida (campo %2)."_s.arg(text, field(column).name));
        return date;
    }
    case FieldType::Integer:
        break;
    }
    throw Error(u"Il campo %1 è un numero, non una data."_s.arg(field(column).name));
}

bool Table::fieldIsNull(const QString &fieldName) const
{
    const int column = requireFieldIndex(fieldName);
    const QVariant value = currentValue(column);
    // An empty text counts as null, since a Text field stores '' in place of NULL. Blanks are not
    // trimmed here, so a field holding only spaces is not null.
    return value.isNull() || (field(column).type == FieldType::Text && textView(value).isEmpty());
}

// The field setters end here. The value must already have the field's type, as it goes into the
// buffer unconverted. Setting the same value again still marks the row modified, but
// updateStoredRow() then finds no difference and sends nothing.
void Table::setValue(int fieldIndex, const QVariant &value)
{
    requireEditing();
    m_buffer[fieldIndex] = value;
    m_modified = true;
    emit fieldChanged(field(fieldIndex).name);
}

// Input is checked and converted before setValue(), so a refused text leaves the field as it was.
// Blank input clears a number or a date to NULL; elsewhere " 42 " becomes 42, while Text keeps its
// spaces.
void Table::setFieldText(const QString &fieldName, const QString &text)
{
    const int column = requireFieldIndex(fieldName);
    requireEditing();
    const FieldDefinition &definition = field(column);
    switch (definition.type) {
    case FieldType::Text:
        requireStorableText(definition, text);
        setValue(column, QVariant(text.isNull() ? u""_s : text));
        return;
    case FieldType::Integer: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            setValue(column, QVariant());
            return;
        }
        bool isNumber = false;
        const int number = trimmed.toInt(&isNumber);
        if (!isNumber)
            throw Error(u"«%1» non è un numero intero valido per il campo %2."_s.arg(
                text, definition.name));
        setValue(column, QVariant(number));
        return;
    }
    case FieldType::Date: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            setValue(column, QVariant());
            return;
        }
        const QDate date = parseDate(trimmed);
        if (!date.isValid())
            throw Error(
                u"«%1» non è una data valida per il campo %2."_s.arg(text, definition.name));
        setValue(column, QVariant(date));
        return;
    }
    }
}

void Table::setFieldInteger(const QString &fieldName, int value)
{
    const int column = requireFieldIndex(fieldName);
    switch (field(column).type) {
    case FieldType::Integer:
        requireEditing();
        setValue(column, QVariant(value));
        return;
    case FieldType::Text:
        // Goes through setFieldText() so that the check on what the text field can store applies
        // to numbers too.
        setFieldText(fieldName, QString::number(value));
        return;
    case FieldType::Date:
        break;
    }
    throw Error(u"Il campo %1 è una data, non un numero."_s.arg(field(column).name));
}

void Table::setFieldDate(const QString &fieldName, const QDate &date)
{
    const int column = requireFieldIndex(fieldName);
    switch (field(column).type) {
    case FieldType::Date:
        requireEditing();
        // An invalid date clears the field, to NULL here and to an empty text in a Text field.
        setValue(column, date.isValid() ? QVariant(date) : QVariant());
        return;
    case FieldType::Text:
        setFieldText(fieldName, date.isValid() ? date.toString(displayDateFormat()) : QString());
        return;
    case FieldType::Integer:
        break;
    }
    throw Error(u"Il campo %1 è un numero, non una data."_s.arg(field(column).name));
}

void Table::clearField(const QString &fieldName)
{
    const int column = requireFieldIndex(fieldName);
    requireEditing();
    // Puts a null in the buffer for Text as well; toDatabase() turns it into '' when the row is
    // written.
    setValue(column, QVariant());
}

// ---- display rows ----

int Table::displayRowCount() const
{
    return int(m_rows.size()) + (m_state == State::Insert ? 1 : 0);
}

int Table::currentDisplayRow() const
{
    // During an insert m_current still refers to a stored neighbour, so the line of the new row
    // has to be given instead.
    if (m_state == State::Insert)
        return m_newRowPlace;
    return m_current;
}

bool Table::isNewDisplayRow(int row) const
{
    return m_state == State::Insert && row == m_newRowPlace;
}

QVariant Table::displayValue(int row, int fieldIndex) const
{
    if (!m_definition || fieldIndex < 0 || fieldIndex >= m_definition->fields.size() || row < 0 ||
        row >= displayRowCount())
        return QVariant();
    int stored = row;
    if (m_state == State::Insert) {
        if (row == m_newRowPlace)
            return m_buffer.at(fieldIndex);
        if (row > m_newRowPlace)
            --stored;
    } else if (m_state == State::Edit && stored == m_current) {
        return m_buffer.at(fieldIndex);
    }
    return m_rows.at(stored).value(m_columnTypes, fieldIndex);
}

QString Table::displayText(int row, int fieldIndex) const
{
    if (!m_definition || fieldIndex < 0 || fieldIndex >= m_definition->fields.size())
        return QString();
    return textOf(field(fieldIndex).type, displayValue(row, fieldIndex));
}

} // namespace velmora::data

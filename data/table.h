// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Table: one handle on one table of the alias Quorvel.
//
// States and the operations that move between them:
//
//   closed --open()--> browse            current = first row; bof() true, eof() true when empty
//   browse --edit()--> edit              on an empty table edit() starts an insertion instead
//   browse --append()/insert()--> insert a new row after the last / before the current row
//   edit, insert --post()--> browse      the row is written; a new row takes its key-order place
//                                        and stays current
//   edit, insert --cancel()--> browse    the changes, or the new row, are discarded
//   edit --remove()--> browse            the stored row is deleted (pending changes go with it)
//   insert --remove()--> browse          the new row is just dropped (a cancel: before-delete is
//                                        not consulted, nothing is deleted)
//   any --close()--> closed              pending changes are lost, nothing is posted
//
// Every move (first, last, next, prior, moveBy, locate, findKey), append() and insert() first
// finish the edit: post when something was written into the row, cancel when not (an untouched
// new row is dropped). A failing post stops the operation there, with the row still in edit or
// insert state; when a handler of that post starts a new row (after post appending the next
// one), the operation also ends there, on that new row.
//
// bof() / eof() follow the desktop engine: bof() is true after open() and first(), and after a
// backward move that ran into the first row; eof() after last() and append(), and after a forward
// move that ran past the last row. Any other move clears both; on an empty table both stay true.
//
// Record events (one handler each; set them before use):
//   after scroll   after open(), append(), insert(), remove() of a stored row, and after every
//                  move that made another row current. Not after edit(), post(), cancel(), nor
//                  after dropping a new row with remove().
//   before post    veto by throwing Abort (or Error); the row stays in edit / insert state.
//                  The handler may cancel() first and then throw Abort.
//   after post     the row is stored and current; the handler may start a new row.
//   post error     the database refused the row: the handler gets the database's error and
//                  answers Fail (post() throws that Error), Abort (post() throws Abort) or Retry
//                  (post again, after the handler changed the row).
//                  The row stays in its state unless the handler cancels it.
//   before delete  veto by throwing Abort; the row stays.
//   new record     right after a new row was started (append, insert, edit of an empty table),
//                  to set defaults; values set here do not count as changes. Throwing undoes the
//                  new row.
//
// Rows: open() reads the whole table, in the handle's order, into memory with one forward-only
// query (through the database's own interface, rowreader.h); moves, locate() and findKey() then
// work on those rows, and writes go to the database and into the rows at once.
//
// Several programs share the tables (see tableuse.h and changewatch.h):
//   - an open handle keeps other programs from emptying its table;
//   - a handle in browse state reads the table again when another program changed it
//     (refresh(): the current row stays current by key);
//   - post() and remove() of a stored row write only over the row as the handle read it. When
//     another program changed it meanwhile they throw RecordChangedElsewhere (not offered to the
//     post-error handler), after reading the row again and leaving the edit: nothing of the other
//     program's change is lost, and the user sees it. A row deleted meanwhile cannot be posted
//     (an Error through the post-error handler) and is just gone for remove(). A stored row
//     that already holds what the post of an edit writes is a post done; so is, for a new row
//     whose earlier post lost its answer, a stored row under its key that holds it.
//   - a write whose connection was lost before its answer came may have been done or not: the
//     stored row, read on a new connection, tells, before the post (or remove) fails or succeeds.
//     Only when no new connection can be had is the outcome unknown, and the error says so. A
//     lost connection (ConnectionLostError) is no refusal of the row: the post-error handler
//     never gets it, and the row stays as typed.
//
// Keeping the rows in memory holds opening within a plain read of the rows, and every move,
// search and key lookup far below one database round trip. Searching in memory also keeps the
// search text literal (no LIKE wildcards or escapes) and lets locate() fold case with Unicode
// case folding, which covers every letter of Windows-1252 (à/À, ÿ/Ÿ, œ/Œ, š/Š, ž/Ž), where
// SQLite's LIKE and lower() and PostgreSQL's lower() under COLLATE "C" fold ASCII only. Rows are
// kept in the databases' binary text order (code points), so a posted row finds its place
// without another query.
//
// Fields are named without regard to case and read or written as text, integer or date. A text
// longer than its field, or holding a character outside Windows-1252, is refused with an Error,
// never cut or replaced. An empty date reads as a null QDate.
// Database failures become Error with the database's own text.
//
// Display rows: the stored rows in order, with the new row of the insert state at its place
// (after the last row when appended, before the former current row when inserted). Data links
// and the item model show these.

#include "connectionbound.h"
#include "errors.h"
#include "packedrow.h"
#include "schema.h"

#include <QDate>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;

namespace velmora::data {

// Another program changed the row since this handle read it; the row now shows the stored values.
class RecordChangedElsewhere : public Error
{
public:
    RecordChangedElsewhere()
        : Error(QStringLiteral("Il record è stato modificato da un altro utente: i dati sono stati "
                               "riletti."))
    {}
};

class Table : public QObject, private ConnectionBound
{
    Q_OBJECT

public:
    enum class State { Closed, Browse, Edit, Insert };
    Q_ENUM(State)

    enum class PostErrorAction { Fail, Abort, Retry };

    enum LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
    Q_DECLARE_FLAGS(LocateOptions, LocateOption)

    // What happened to the display rows; `row` and `toRow` are display rows (see above).
    enum class RowsChange {
        Reset,     // opened or closed: everything is new
        Moved,     // another row is current: row = its display row
        Appended,  // a new row after the last: row = its display row
        Inserted,  // a new row before the current one: row = its display row
        Removed,   // a row left (deleted, or a new row dropped): row = where it was
        Relocated, // a posted row went from row to toRow (equal when it kept its place)
        Updated,   // the values of row changed in place (a cancelled edit)
        Refreshed, // read again whole (a whole table replaced elsewhere, a new connection): any
                   // row may have changed, come or gone; row = the current display row (the
                   // same row by key when it stayed)
        // One row changed by another program (applyChanges), the others as they were; the
        // current row stays current by key, and the row being edited is never one of them.
        Arrived, // a stored row came: row = its display row
        Left,    // a stored row went: row = where it was
        Changed  // a stored row's values changed in place: row = its display row
    };
    Q_ENUM(RowsChange)

    using Handler = std::function<void(Table &)>;
    using PostErrorHandler = std::function<PostErrorAction(Table &, const Error &)>;

    explicit Table(const QString &tableName = QString(), QObject *parent = nullptr);
    ~Table() override;

    // Name as the programs write it ("PianoConti.db"); change it only while closed.
    QString tableName() const { return m_tableName; }
    void setTableName(const QString &tableName);

    // Order of the handle: "Mastro;Conto" (fields of an index) or empty for the primary order.
    // Change it only while closed.
    QString indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &fieldNames);

    // A read-only handle refuses edit, append, insert, remove and emptyTable.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool canModify() const { return isOpen() && !m_readOnly; }

    void open();
    void close();
    bool isOpen() const { return m_state != State::Closed; }
    State state() const { return m_state; }

    // Deletes every row; needs this handle, and every other handle of this program on the table,
    // closed, and no other program holding the table open (Error naming the table). Inside a
    // running Transaction, the table stays held until it ends.
    void emptyTable();
    // What emptyTable() checks and takes, without deleting: the table held in exclusive use until
    // the running Transaction ends, for a caller that replaces the rows itself.
    void takeForReplacement();

    // Other programs changed the rows of these keys (the texts of the key fields, or the row
    // number of a table without a key): each is read again by its key and takes its key-order
    // place, or leaves, keeping the current row by key. The row being edited is left alone (its
    // post checks it): its keys are returned, to be applied once the edit is over. `changed`
    // tells whether any row shown changed.
    QList<QStringList> applyChanges(const QList<QStringList> &keys, bool *changed = nullptr);

    // Reads the rows again, keeping the current row by key (or its place, when it is gone).
    // Only in browse state: false while a row is being edited or inserted, true otherwise.
    // `changed`, when given, tells whether the rows read differ from those shown.
    bool refresh(bool *changed = nullptr);

    // Without moving: the stored row (0-based, in the handle's order) whose fields `fieldIndexes`
    // hold `values`, -1 when none; nullopt when the handle's order does not lead with those
    // fields (its rows cannot be searched by them without a scan).
    std::optional<int> findStoredRow(const QList<int> &fieldIndexes,
                                     const QVariantList &values) const;
    // The handle is open in an order led by the fields `fieldIndexes`.
    bool isOrderedBy(const QList<int> &fieldIndexes) const
    {
        return isOpen() && !fieldIndexes.isEmpty() &&
               m_orderFields.mid(0, fieldIndexes.size()) == fieldIndexes;
    }
    // A field of a stored row, as stored (the row being edited shows its stored values).
    QVariant storedValue(int storedRow, int fieldIndex) const;

    // Stored rows, not counting a new row being inserted.
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    // 1-based number of the current row in the handle's order; 0 on an empty table, -1 while a new
    // row is being inserted.
    int recNo() const;
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Moves by up to `distance` rows and returns how far it went (negative backwards).
    int moveBy(int distance);

    // First row, in the handle's order, whose field equals `text` (or begins with it with
    // PartialKey), comparing letters without regard to case with CaseInsensitive. The text is
    // taken literally. Moves there and returns true; false leaves the current row in place.
    bool locate(const QString &fieldName, const QString &text, LocateOptions options = {});
    // Row whose leading index fields equal `values` exactly (one value per field, as many as
    // given, at most the number of index fields). Moves there and returns true; false leaves
    // the current row in place.
    bool findKey(const QVariantList &values);

    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void remove();
    // Post when modified, cancel when not; nothing in browse state.
    void finishEdit();
    // Asks the bound controls to write what they hold into the row (before a post). Abort when
    // the row refused what one of them holds: that control has shown why and keeps its text.
    void collectPendingInput();
    // Told by a bound control, while it answers pendingInputRequested, that the row refused what
    // it holds and that it has shown why.
    void refusePendingInput() { m_pendingInputRefused = true; }
    // Something was written into the row since edit / insert began.
    bool isModified() const { return m_modified; }

    // Fields of the open table.
    int fieldCount() const;
    QString fieldName(int index) const;
    QStringList fieldNames() const;
    // Index of a field by name (any case), -1 when there is none.
    int fieldIndex(const QString &fieldName) const;
    // The same, but an Error naming field and table when there is none (or the table is closed).
    int requireFieldIndex(const QString &fieldName) const;
    bool hasField(const QString &fieldName) const { return fieldIndex(fieldName) >= 0; }
    FieldType fieldType(const QString &fieldName) const;
    int fieldSize(const QString &fieldName) const; // characters of a text field, else 0

    // Values of the current row (the row being edited or inserted, with its pending changes).
    // An unknown field is an Error; reading needs an open table with a current row.
    QVariant fieldValue(const QString &fieldName) const;
    QString fieldText(const QString &fieldName) const;
    int fieldInteger(const QString &fieldName) const; // null reads 0
    QDate fieldDate(const QString &fieldName) const;  // empty reads as a null date
    bool fieldIsNull(const QString &fieldName) const;

    // Writes into the row being edited or inserted (Error in any other state). Text is parsed
    // for integer fields ("12") and date fields ("31/12/2024" or "2024-12-31"); empty text
    // clears the field.
    void setFieldText(const QString &fieldName, const QString &text);
    void setFieldInteger(const QString &fieldName, int value);
    void setFieldDate(const QString &fieldName, const QDate &date);
    void clearField(const QString &fieldName);

    // Display rows: see the header comment.
    int displayRowCount() const;
    int currentDisplayRow() const; // -1 when closed or empty
    bool isNewDisplayRow(int row) const;
    QVariant displayValue(int row, int fieldIndex) const;
    QString displayText(int row, int fieldIndex) const;

    void setOnAfterScroll(Handler handler) { m_afterScroll = std::move(handler); }
    void setOnBeforePost(Handler handler) { m_beforePost = std::move(handler); }
    void setOnAfterPost(Handler handler) { m_afterPost = std::move(handler); }
    void setOnPostError(PostErrorHandler handler) { m_postError = std::move(handler); }
    void setOnBeforeDelete(Handler handler) { m_beforeDelete = std::move(handler); }
    void setOnNewRecord(Handler handler) { m_newRecord = std::move(handler); }

signals:
    // Notifications for data sources and models, emitted after the event handlers' part of the
    // change. Slots must not throw.
    void activeChanged(bool open);
    void stateChanged(velmora::data::Table::State state);
    // Before a change of the display rows (Reset, Appended, Inserted, Removed, Relocated only).
    void rowsAboutToChange(velmora::data::Table::RowsChange change, int row, int toRow);
    void rowsChanged(velmora::data::Table::RowsChange change, int row, int toRow);
    // A field of the current row was written.
    void fieldChanged(const QString &fieldName);
    // collectPendingInput(): bound controls write what they hold now.
    void pendingInputRequested();

private:
    using Row = QList<QVariant>;
    enum class WriteScope { Statement, Transaction };

    void requireOpen() const;
    void requireModifiable() const;
    void requireCurrentRow() const;
    void requireEditing() const;
    const FieldDefinition &field(int index) const;
    // A value of the current row (the edit buffer while editing); null when there is none.
    QVariant currentValue(int column) const;
    void setValue(int fieldIndex, const QVariant &value);

    void startNewRow(bool atEnd);
    void writeRow();
    void insertStoredRow();
    void updateStoredRow();
    int placeInOrder(const Row &row, int ignoredRow) const;
    // Order of `row` against a stored row on `columns` (Row columns: fields, then row number).
    int compareOn(const QList<int> &columns, const Row &row, const PackedRow &stored) const;
    PackedRow pack(const Row &row) const { return PackedRow(m_columnTypes, row); }
    Row unpack(const PackedRow &row) const { return row.unpack(m_columnTypes); }
    QString selectStatement() const;
    std::vector<PackedRow> readRows(QSqlDatabase db) const;
    bool sameRows(const std::vector<PackedRow> &a, const std::vector<PackedRow> &b) const;
    // Error when emptyTable() may not run: this handle open or read-only, another open.
    void requireReplaceable() const;
    // Runs `write`, which changes the rows of `keys` (none: the whole table), as one transaction.
    void writeInTransaction(const QString &physicalName, const std::function<void()> &write,
                            WriteScope scope = WriteScope::Statement,
                            const QList<QStringList> &keys = {});
    // The key of a row as the change feed writes it.
    QStringList keyTexts(const Row &row) const;
    QString unchangedRowCondition() const;
    QVariantList storedValues(const Row &row) const;
    bool rereadChangedRow(int row);
    // The stored row of `key` as it is now, empty when there is none.
    std::optional<Row> storedRow(const QVariantList &key);
    // The key fields' columns of a Row: the key, or the hidden row number.
    const QList<int> &keyColumns() const;
    // The stored row (index in m_rows) holding `key`, -1 when none does.
    int findStoredRow(const Row &probe) const;
    int displayRowOf(int storedRow) const;
    // The pieces of applyChanges(), each with its signals.
    void removeArrivedRow(int storedRow);
    void insertArrivedRow(const Row &row);
    bool sameStoredRow(const PackedRow &held, const Row &fresh) const;
    // After a write failed: whether its connection was lost, and then whether the database holds
    // `expected` under `key` (nullopt: no row). Throws the lost connection's error, saying
    // whether the write ran, unless it did; rethrows `error` when the connection is fine.
    void settleLostWrite(const Error &error, const QVariantList &key,
                         const std::optional<Row> &expected);
    bool holdsSameValues(const Row &row, const Row &stored) const;
    // ConnectionLostError when the connection is lost and cannot be found again.
    void requireConnection();
    void connectionClosing() noexcept override;
    // Runs `sql` with `values`, prepared on first use and kept while the handle is open.
    QSqlQuery &preparedStatement(const QString &sql, const QVariantList &values);
    QString qualifiedColumn(const QString &column) const;
    QVariantList keyValues(const Row &row) const;
    QString keyCondition() const;

    void moveTo(int row);
    void setState(State state);
    void runHandler(const Handler &handler);
    void leaveToBrowse();
    void dropNewRow();

    QString m_tableName;
    QString m_indexFieldNames;
    bool m_readOnly = false;

    const TableDefinition *m_definition = nullptr;
    QList<int> m_orderFields;       // field indexes of the handle's order (index fields, then key)
    QList<int> m_keyColumns;        // of a Row: the key fields, or the hidden row number
    bool m_orderLedByKey = false;   // the order begins with the key: rows found by a search
    int m_indexFieldCount = 0;      // leading fields of m_orderFields that findKey() matches
    int m_rowNumberColumn = -1;     // position of the hidden row number in a Row, -1 when none
    QList<FieldType> m_columnTypes; // of a Row: the fields, then the row number when there is one

    State m_state = State::Closed;
    std::vector<PackedRow> m_rows; // compact: a million rows cost little more than their text
    int m_current = -1;     // stored row; while inserting, the row the new one was placed before
    int m_newRowPlace = -1; // display row of the new row while inserting
    Row m_buffer;           // the row being edited or inserted
    bool m_modified = false;
    bool m_pendingInputRefused = false;
    // A post of the new row lost its answer and no new connection could tell: the row may be
    // stored, and a duplicate key on the next post may be that post.
    bool m_insertMayBeStored = false;
    bool m_lastOutcomeUnknown = false; // the last settleLostWrite() could not tell
    bool m_bof = true;
    bool m_eof = true;

    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    QString m_rowByKeySql; // SELECT of one row by its key, built at its first use

    Handler m_afterScroll;
    Handler m_beforePost;
    Handler m_afterPost;
    PostErrorHandler m_postError;
    Handler m_beforeDelete;
    Handler m_newRecord;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Table::LocateOptions)

} // namespace velmora::data

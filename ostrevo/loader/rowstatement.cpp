// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowstatement.h"

#include "database.h"
#include "errors.h"
#include "schema.h"
#include "sqliteconnection.h"

#include <QSqlError>
#include <vector>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Builds a parameterised INSERT or UPDATE for one table and runs it repeatedly with different text
// values. The table and field names are resolved against the schema first, so only names found
// there enter the SQL, and the values travel as bound parameters. The constructor prepares the
// statement once, directly on the SQLite handle when the connection gives one, otherwise through
// QSqlQuery. Each run checks its values and then takes whichever path was prepared. After
// connectionClosing, a run throws.
const data::TableDefinition &requireTable(const QString &tableName)
{
    const data::TableDefinition *table = data::findTableDefinition(tableName);
    if (!table)
        throw Error(u"La tabella %1 non fa parte dell'archivio Quorvel."_s.arg(tableName));
    return *table;
}

// Only text fields are accepted because both execution paths bind every value as text. The
// reference points into the table's own field list, and the statement keeps its address, so the
// definition must outlive the statement.
const data::FieldDefinition &requireTextField(const data::TableDefinition &table,
                                              const QString &fieldName)
{
    const int index = table.fieldIndex(fieldName);
    if (index < 0)
        throw Error(u"Il campo «%1» non esiste nella tabella %2."_s.arg(fieldName, table.name));
    const data::FieldDefinition &field = table.fields.at(index);
    if (field.type != data::FieldType::Text)
        throw Error(
            u"Il campo %1 della tabella %2 non è un campo di testo."_s.arg(field.name, table.name));
    return field;
}

QString columnOf(const data::FieldDefinition &field)
{
    return data::quoteIdentifier(field.columnName());
}

// Named marks: binding by name is a lookup, binding by position builds the position's name on
// every call.
QString markOf(qsizetype index)
{
    return u":v"_s + QString::number(index);
}

} // namespace

void RowStatement::SqliteStatementDeleter::operator()(sqlite3_stmt *statement) const noexcept
{
    sqlite3_finalize(statement);
}

// Values are later given to run in the order of fieldNames. The mark is taken before the field is
// appended, so mark and position agree: two fields end in VALUES (:v0, :v1).
RowStatement RowStatement::insertInto(const QString &tableName, const QStringList &fieldNames)
{
    const data::TableDefinition &table = requireTable(tableName);
    QList<const data::FieldDefinition *> fields;
    QStringList columns;
    QStringList marks;
    for (const QString &name : fieldNames) {
        marks.append(markOf(fields.size()));
        fields.append(&requireTextField(table, name));
        columns.append(columnOf(*fields.last()));
    }
    const QString sql = u"INSERT INTO "_s + data::quoteIdentifier(table.physicalName()) + u" ("_s +
                        columns.join(u", "_s) + u") VALUES ("_s + marks.join(u", "_s) + u')';
    return RowStatement(table, sql, fields);
}

// The numbering continues from the assignments into the conditions, so run expects the new values
// first and the key values after them. With one field and two keys, :v0 is set and :v1 and :v2
// select the row. A field named in both lists gets two marks, which lets a key be changed from its
// old value.
RowStatement RowStatement::update(const QString &tableName, const QStringList &fieldNames,
                                  const QStringList &keyFieldNames)
{
    const data::TableDefinition &table = requireTable(tableName);
    QList<const data::FieldDefinition *> fields;
    QStringList assignments;
    for (const QString &name : fieldNames) {
        const QString mark = markOf(fields.size());
        fields.append(&requireTextField(table, name));
        assignments.append(columnOf(*fields.last()) + u" = "_s + mark);
    }
    QStringList conditions;
    for (const QString &name : keyFieldNames) {
        const QString mark = markOf(fields.size());
        fields.append(&requireTextField(table, name));
        conditions.append(columnOf(*fields.last()) + u" = "_s + mark);
    }
    const QString sql = u"UPDATE "_s + data::quoteIdentifier(table.physicalName()) + u" SET "_s +
                        assignments.join(u", "_s) + u" WHERE "_s + conditions.join(u" AND "_s);
    return RowStatement(table, sql, fields);
}

RowStatement::RowStatement(const data::TableDefinition &table, const QString &sql,
                           QList<const data::FieldDefinition *> fields)
    : m_query(data::Database::connection())
    , m_tableName(table.name)
    , m_fields(std::move(fields))
{
    for (qsizetype index = 0; index < m_fields.size(); ++index)
        m_marks.append(markOf(index));
    const QSqlDatabase db = data::Database::connection();
    if (sqlite3 *handle = data::sqliteHandle(db)) {
        // The marks ":v0", ":v1", ... are SQLite's parameters 1, 2, ... in that order.
        sqlite3_stmt *statement = nullptr;
        // The length is in bytes, hence the multiplication. The persistent flag tells SQLite that
        // the statement will be kept and reused many times.
        if (sqlite3_prepare16_v3(handle, sql.utf16(), int(sql.size() * sizeof(char16_t)),
                                 SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw data::Database::errorFrom(
                data::sqliteError(handle, u"Unable to execute statement"_s));
        }
        m_sqlite.reset(statement);
        // The QSqlQuery stays unprepared here; run uses it only when m_sqlite is empty.
        return;
    }
    if (!m_query.prepare(sql))
        throw data::Database::errorFrom(m_query.lastError());
}

// Finalizes the statement while its connection still exists, since SQLite does not fully close a
// connection that has unfinalized statements. The flag stops a later run from falling through to
// the emptied query.
void RowStatement::connectionClosing() noexcept
{
    m_sqlite.reset();
    m_query = QSqlQuery();
    m_connectionGone = true;
}

void RowStatement::runOnSqlite(std::span<const QStringView> values)
{
    sqlite3_stmt *statement = m_sqlite.get();
    int parameter = 1;
    // A null view has no address, and SQLite would bind a null pointer as NULL; the empty literal
    // with length 0 stores '' instead.
    for (const QStringView value : values) {
        // The texts live until the step below; the next run binds every parameter again.
        if (sqlite3_bind_text16(statement, parameter,
                                value.isNull() ? static_cast<const void *>(u"") : value.utf16(),
                                int(value.size() * sizeof(char16_t)), SQLITE_STATIC) != SQLITE_OK)
            throw data::Database::errorFrom(
                data::sqliteError(sqlite3_db_handle(statement), u"Unable to bind parameters"_s));
        ++parameter;
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
        // The error is read before the reset, because later calls on the handle can replace it.
        const QSqlError error =
            data::sqliteError(sqlite3_db_handle(statement), u"Unable to fetch row"_s);
        sqlite3_reset(statement);
        throw data::Database::errorFrom(error);
    }
    // SQLite refuses new bindings on a stepped statement until it is reset, so the next run
    // depends on this.
    sqlite3_reset(statement);
}

// Applies run's test to a single value ahead of writing. The index counts as the marks do, so in
// an update the keys follow the assigned fields; it must be in range.
void RowStatement::check(qsizetype fieldIndex, QStringView value) const
{
    data::requireStorableText(*m_fields.at(fieldIndex), value);
}

void RowStatement::run(std::initializer_list<QString> values)
{
    std::vector<QStringView> views(values.begin(), values.end());
    run(std::span<const QStringView>(views));
}

// An update that matches no row ends normally, and the caller is not told.
void RowStatement::run(std::span<const QStringView> values)
{
    if (m_connectionGone)
        throw data::Database::connectionLostError();
    if (qsizetype(values.size()) != m_fields.size())
        throw Error(u"Scrittura nella tabella %1: attesi %2 valori, ricevuti %3."_s.arg(m_tableName)
                        .arg(m_fields.size())
                        .arg(values.size()));
    // All values are checked before the first is bound, so a refused one leaves the table
    // untouched.
    int field = 0;
    for (const QStringView value : values)
        data::requireStorableText(*m_fields.at(field++), value);
    if (m_sqlite) {
        runOnSqlite(values);
        return;
    }
    int mark = 0;
    for (const QStringView value : values) {
        // A null text would be stored as NULL; the tables keep '' for an empty value.
        m_query.bindValue(m_marks.at(mark), value.isNull() ? u""_s : value.toString());
        ++mark;
    }
    if (!m_query.exec())
        throw data::Database::errorFrom(m_query.lastError());
}

} // namespace velmora::ostrevo

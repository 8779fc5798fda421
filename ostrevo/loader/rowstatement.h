// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One INSERT or UPDATE of a suite table, prepared once and run for many rows. A load stage writes
// tens of thousands of rows inside one transaction, where preparing the statement anew for each
// row would cost more than writing it. Fields are named as the programs name them, without regard
// to case; values are texts checked as a table handle checks them (requireStorableText: the code
// page and the field's size): a text that breaks either is refused with an Error, never cut, and
// an empty text is stored as ''.
//
// Only for text fields (the import tables have no others). Errors carry the database's own text.
// A statement outlives no connection: after one was lost, run() is an error.
//
// On SQLite the statement runs through SQLite's own interface, on the connection of Qt's driver
// (one library in the process, Debian's): Qt's layer of values around each row costs as much as
// the row's write. Its errors read as those of Qt's driver.

#include "connectionbound.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <memory>
#include <span>

struct sqlite3_stmt;

namespace velmora::data {
struct FieldDefinition;
struct TableDefinition;
} // namespace velmora::data

namespace velmora::ostrevo {

class RowStatement : private data::ConnectionBound
{
public:
    // INSERT INTO table (fields) VALUES (...): run() takes one value per field.
    static RowStatement insertInto(const QString &tableName, const QStringList &fieldNames);
    // UPDATE table SET fields WHERE keyFields: run() takes the fields' values, then the keys'.
    static RowStatement update(const QString &tableName, const QStringList &fieldNames,
                               const QStringList &keyFieldNames);

    RowStatement(RowStatement &&) = default;
    RowStatement &operator=(RowStatement &&) = default;

    // Error when value does not fit the field at fieldIndex, as run() would refuse it.
    void check(qsizetype fieldIndex, QStringView value) const;
    void run(std::initializer_list<QString> values);
    // Texts that stay valid until run() returns, such as slices of a file's line.
    void run(std::span<const QStringView> values);

private:
    RowStatement(const data::TableDefinition &table, const QString &sql,
                 QList<const data::FieldDefinition *> fields);

    void connectionClosing() noexcept override;
    void runOnSqlite(std::span<const QStringView> values);

    struct SqliteStatementDeleter
    {
        void operator()(sqlite3_stmt *statement) const noexcept;
    };

    QSqlQuery m_query;
    std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter> m_sqlite; // else through m_query
    bool m_connectionGone = false; // prepared on a connection that was lost
    QString m_tableName;
    QList<const data::FieldDefinition *> m_fields; // in the order of the statement's marks
    QStringList m_marks;                           // ":v0", ":v1", ...
};

} // namespace velmora::ostrevo

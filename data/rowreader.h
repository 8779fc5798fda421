// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a whole table into packed rows, as a table handle opens: one query, every row in order,
// straight from the database's own interface into PackedRow (packedrow.h), with no QVariant or
// QString per value on the way.
//
//   SQLite      the sqlite3 C interface on the connection of Qt's driver (its handle), one
//               statement stepped to the end;
//   PostgreSQL  libpq on the connection of Qt's driver, the query's rows taken one by one as
//               the server streams them (single-row mode), the connection left idle. It measured
//               faster than a cursor fetched in blocks of any size (each fetch a round trip
//               during which the server waits), and holds no more in memory.
//
// The rows are exactly those a forward-only QSqlQuery gives, converted as the table handle
// converts Qt's values (RowReadPath::QtSql reads them that way, for comparison and for other
// drivers). Errors are the database's own, as Qt's driver reports them (Database::errorFrom).

#include "packedrow.h"

#include <QList>
#include <QString>
#include <vector>

class QSqlDatabase;

namespace velmora::data {

enum class RowReadPath {
    Native, // the database's own interface where there is one, else QtSql
    QtSql,  // a forward-only QSqlQuery
};

// Every row `sql` (a SELECT without parameters whose columns are those of `types`, in order)
// gives on `db`.
std::vector<PackedRow> readPackedRows(const QSqlDatabase &db, const QString &sql,
                                      const QList<FieldType> &types,
                                      RowReadPath path = RowReadPath::Native);

// A value of the database as the table handle keeps it: Qt's value of a column of `type`,
// converted (text for text, int for integers, QDate for dates; SQLite's ISO text read as a date).
QVariant fieldValueFromDatabase(FieldType type, const QVariant &value);

} // namespace velmora::data

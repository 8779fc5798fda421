// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SQLite's own connection under Qt's driver (one library in the process, Debian's), for the bulk
// reads and writes where Qt's layer of values around each row costs as much as the row.

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

namespace velmora::data {

// The SQLite connection of `db`, or none on another database.
inline sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// As Qt's driver reports a failed statement: the database's text and its extended code.
inline QSqlError sqliteError(sqlite3 *db, const QString &driverText)
{
    return QSqlError(driverText, QString(reinterpret_cast<const QChar *>(sqlite3_errmsg16(db))),
                     QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
}

} // namespace velmora::data

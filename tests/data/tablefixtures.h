// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Rows put straight into the database, and read back from it, around the table handles under test.

#include "database.h"
#include "databasefixture.h"
#include "table.h"

#include <QSqlQuery>
#include <QStringList>

namespace velmora::test {

// Quilmar.DB rows: Causale, Descrizione (Zona "0000", Modificabile 0).
inline void insertLedgerReasons(const QList<QStringList> &rows)
{
    for (const QStringList &row : rows) {
        data::Database::execute(
            QStringLiteral("INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                           "VALUES (?, ?, ?, ?)"),
            {row.value(0), row.value(1), QStringLiteral("0000"), 0});
    }
}

// Keys "K002", "K004", ... (even numbers, so that a new key can fall between two).
inline QString ledgerKey(int index)
{
    return QStringLiteral("K%1").arg(index * 2 + 2, 3, 10, QLatin1Char('0'));
}

inline void insertNumberedLedgerReasons(int count)
{
    for (int i = 0; i < count; ++i) {
        data::Database::execute(
            QStringLiteral("INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                           "VALUES (?, ?, ?, ?)"),
            {ledgerKey(i), QStringLiteral("CAUSALE %1").arg(i), QStringLiteral("0000"), 0});
    }
}

// PianoConti.db rows: Mastro, Conto, Descrizione, Tipo.
inline void insertAccounts(const QList<QStringList> &rows)
{
    for (const QStringList &row : rows) {
        data::Database::execute(
            QStringLiteral(
                "INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, ?)"),
            {row.value(0), row.value(1), row.value(2), row.value(3)});
    }
}

// One column of a query, as text, in the query's order.
inline QStringList storedTexts(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = data::Database::execute(sql, values);
    QStringList texts;
    while (query.next())
        texts.append(query.value(0).toString());
    return texts;
}

// The values of one field of every row of an open table, in the handle's order.
inline QStringList tableColumn(data::Table &table, const QString &fieldName)
{
    QStringList texts;
    const int column = table.requireFieldIndex(fieldName);
    for (int row = 0; row < table.displayRowCount(); ++row)
        texts.append(table.displayText(row, column));
    return texts;
}

} // namespace velmora::test

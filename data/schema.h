// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The four tables of the alias Quorvel: fields, sizes, keys, and how they are stored.
//
// Logical names are those the programs use ("PianoConti.db"); they resolve without regard to
// case and with or without the extension ".db", so "PianoConti.db" and "PIANOCONTI.DB" are one
// table. Physical SQL names are the lower-case logical names without the extension ("pianoconti",
// column "mastro"), always quoted, so that plain SQL typed by a person works on both databases.
//
// Capacities the tables leave open, chosen here:
//   CausaliCoge.DB  Conto3 text 8 (an account reference), DaAv3 text 1 (a side flag);
//   Quilmar.DB      Causale text 4, Descrizione text 40, Zona text 4 (what the window accepts).
//
// Keys: CausaliCoge.DB is keyed by Codice (unique), PianoConti.db by (Mastro, Conto),
// Quilmar.DB by Causale. IntestazioneAgenzia.DB has no key of its own: it carries a hidden row
// number "riga" (never a field of a table handle) that orders its rows by arrival and names a row
// for updates. Key columns are NOT NULL; an empty text is stored as ''.
//
// Text order is the binary order of the text on both databases (SQLite's default collation,
// COLLATE "C" on PostgreSQL), i.e. Unicode code point order.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QSqlDatabase;

namespace velmora::data {

enum class FieldType { Text, Integer, Date };

struct FieldDefinition
{
    QString name; // as the programs spell it, e.g. "Mastro"
    FieldType type = FieldType::Text;
    int size = 0; // Text: most characters it holds; 0 for the other types
    QString columnName() const { return name.toLower(); }
};

// What every write of a text into a text field checks, whoever writes it: the tables hold
// Windows-1252 text of at most the field's size. Error naming the field (and the character that
// does not fit, or the size) when the text breaks either; never cut or replaced.
void requireStorableText(const FieldDefinition &field, QStringView text);

struct TableDefinition
{
    QString name;                  // logical name without extension, e.g. "PianoConti"
    QList<FieldDefinition> fields; // in declaration order
    QStringList primaryKey;        // field names; empty: rows are named by hiddenRowNumber
    QString hiddenRowNumber;       // column of a key-less table, e.g. "riga"; else empty

    QString physicalName() const { return name.toLower(); }
    // Index of the field called `fieldName` (any case), -1 when there is none.
    int fieldIndex(QStringView fieldName) const;
};

// "PianoConti.db", "PIANOCONTI.DB", "pianoconti" -> "pianoconti".
QString physicalTableName(const QString &tableName);

// The definition of a table of the suite, nullptr when the name is none of the four.
const TableDefinition *findTableDefinition(const QString &tableName);

// All four, in the order IntestazioneAgenzia, CausaliCoge, PianoConti, Quilmar.
const QList<TableDefinition> &suiteTables();

// "CREATE TABLE IF NOT EXISTS ..." for one table in the dialect of `driverName` ("QSQLITE" or
// "QPSQL").
QString createTableStatement(const TableDefinition &table, const QString &driverName);

// The same table made temporary: seen by this connection only and dropped with its transaction's
// rollback; its unqualified name resolves to it, not to the stored table, until it is dropped
// (both databases look in the connection's temporary schema first). Refusals of its rows read as
// those of the stored table: same name, same keys.
QString createTemporaryTableStatement(const TableDefinition &table, const QString &driverName);
// The schema of this connection's temporary tables: "temp", "pg_temp".
QString temporarySchema(const QString &driverName);

// The channel on which PostgreSQL's statement trigger on each table of the suite notifies
// "schema.table": a cheap wake-up for the readers of the change feed (changefeed.h).
QString changeChannel();

// One table the database holds: its physical name and the statements that create it, with
// whatever belongs to it (indexes, triggers), in the dialect of a driver. The statements may run
// again on a database that has the table ("IF NOT EXISTS", "OR REPLACE").
struct StoredTable
{
    QString physicalName;
    std::function<QStringList(const QString &driverName)> createStatements;
};

// The shape of the stored tables (their columns and keys) as a copy of the database records it:
// raised whenever a table of storedTables() changes, so that an older suite refuses a newer copy.
inline constexpr int schemaVersion = 1;

// Every table of the database: the suite's four and the internal ones. velmora-db init creates
// them all (Database::createSchema) and every connection checks that they are all there, so a
// new table is added here and nowhere else.
const QList<StoredTable> &storedTables();

// A table an earlier form of the database held and this one does without: velmora-db init runs
// its statements, the last of which drops it, when the database holds it; nothing otherwise.
struct RetiredTable
{
    QString physicalName;
    QStringList retireStatements;
};
const QList<RetiredTable> &retiredTables();

// The load log of the import (see the loader's loadlog.h): what every load and undo did, and
// the previous contents of the tables it replaced, created with the tables.
//   caricamentiarchivi     one row per load or undo ("numero", "tipo", when, desk, user, folder)
//   caricamentifile        the files a load read, with size, time and SHA-256
//   caricamentifasi        one row per table a load or undo replaced, or failed to
//   caricamentiavvisi      what the files held that deserves a look
//   caricamentiprecedenticausali,
//   caricamentiprecedenticonti
//                          the previous contents: every row a load (or an undo) added, changed
//                          or removed, with its values before and after, under the entry's
//                          number; they are also the differences its report lists
// "CausaliCoge.DB" -> "caricamentiprecedenticausali"
QString keptContentsTable(const QString &tableName);
QStringList loadLogTables();

// Quotes an SQL identifier ("a""b").
QString quoteIdentifier(const QString &identifier);

} // namespace velmora::data

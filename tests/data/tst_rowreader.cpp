// SPDX-License-Identifier: GPL-3.0-or-later
// Reading whole tables into packed rows through the databases' own interfaces (sqlite3, libpq):
// the same rows, byte for byte, as a forward-only QSqlQuery gives them, on every configured
// database; errors as Qt's driver reports them, and the connection usable after them.

#include "database.h"
#include "databasefixture.h"
#include "postgresqlconnection.h"
#include "rowreader.h"
#include "schema.h"
#include "table.h"

#include <QDate>
#include <QSqlQuery>
#include <QtTest/QTest>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::FieldType;
using velmora::data::PackedRow;
using velmora::data::RowReadPath;
using velmora::data::Table;
using velmora::data::TableDefinition;
using namespace velmora::test;

using Rows = QList<QVariantList>;

// Lets a list of field types serve as a test data column, as oddValuesAsQtSql_data() adds it and
// QFETCH reads it back.
Q_DECLARE_METATYPE(QList<FieldType>)

namespace {

// The name must be one that findTableDefinition() knows; an unknown one stops at the assertion.
const TableDefinition &definition(const QString &tableName)
{
    const TableDefinition *table = velmora::data::findTableDefinition(tableName);
    Q_ASSERT(table);
    return *table;
}

// The fields, and the hidden row number of a table without a key.
QList<FieldType> columnTypes(const TableDefinition &table)
{
    // The order must stay that of the columns in selectAll(), fields first and row number last,
    // because the readers match types to columns by position.
    QList<FieldType> types;
    for (const auto &field : table.fields)
        types.append(field.type);
    if (!table.hiddenRowNumber.isEmpty())
        types.append(FieldType::Integer);
    return types;
}

// Builds the query that both readers run. The ORDER BY matters because rows are later compared by
// index, with each other and with the rows written. The table needs a primary key or a hidden row
// number, or the ORDER BY would have no column to name.
QString selectAll(const TableDefinition &table)
{
    QStringList columns;
    for (const auto &field : table.fields)
        columns.append(velmora::data::quoteIdentifier(field.columnName()));
    QStringList order;
    // Key names are lower-cased here to name the stored columns, while the fields give theirs
    // through columnName().
    for (const QString &key : table.primaryKey)
        order.append(velmora::data::quoteIdentifier(key.toLower()));
    if (!table.hiddenRowNumber.isEmpty()) {
        columns.append(velmora::data::quoteIdentifier(table.hiddenRowNumber));
        order.append(velmora::data::quoteIdentifier(table.hiddenRowNumber));
    }
    return u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
           velmora::data::quoteIdentifier(table.physicalName()) + u" ORDER BY "_s +
           order.join(u", "_s);
}

// Each row's values for the table's fields, in order; a null QVariant is NULL.
void insertRows(const TableDefinition &table, const Rows &rows)
{
    // Only the table's own fields are named, so a hidden row number is left for the database to
    // fill in. Values are bound by position: each row needs exactly one value per field, in the
    // definition's order.
    QStringList columns;
    QStringList marks;
    for (const auto &field : table.fields) {
        columns.append(velmora::data::quoteIdentifier(field.columnName()));
        marks.append(u"?"_s);
    }
    const QString sql = u"INSERT INTO "_s + velmora::data::quoteIdentifier(table.physicalName()) +
                        u" ("_s + columns.join(u", "_s) + u") VALUES ("_s + marks.join(u", "_s) +
                        u')';
    // One transaction covers all the rows, so even the 30,000 of the largest case take a single
    // commit. Leaving the scope before commit() rolls back, which readsInsideTransaction() relies
    // on.
    velmora::data::Transaction transaction;
    for (const QVariantList &row : rows)
        Database::execute(sql, row);
    transaction.commit();
}

// Text for failure messages. The type name before each value tells an empty text, shown as
// "QString:", from a NULL, shown as "<NULL>".
QString shown(const QList<FieldType> &types, const PackedRow &row)
{
    QStringList values;
    for (const QVariant &value : row.unpack(types))
        values.append(value.isNull() ? u"<NULL>"_s
                                     : u"%1:%2"_s.arg(QString::fromLatin1(value.typeName()),
                                                      value.toString()));
    return values.join(u" | "_s);
}

// Both ways of reading give the same rows, byte for byte.
void compareWithQtSql(const QString &sql, const QList<FieldType> &types,
                      std::vector<PackedRow> *nativeRows = nullptr)
{
    // The checks below return from this helper only, not from the test that called it. After a
    // failure nativeRows is left as it was, so a caller must ask QTest::currentTestFailed() or
    // check the number of rows before using them.
    const QSqlDatabase db = Database::connection();
    std::vector<PackedRow> native;
    std::vector<PackedRow> qt;
    VELMORA_VERIFY_NO_ERROR(native = readPackedRows(db, sql, types, RowReadPath::Native));
    VELMORA_VERIFY_NO_ERROR(qt = readPackedRows(db, sql, types, RowReadPath::QtSql));
    // Equal sizes come first: the loop runs over the native rows and indexes the others with the
    // same number.
    QCOMPARE(native.size(), qt.size());
    for (std::size_t row = 0; row < native.size(); ++row) {
        QVERIFY2(native[row].isSameAs(types, qt[row]),
                 qPrintable(u"row %1: %2\n   QSqlQuery: %3"_s.arg(row).arg(
                     shown(types, native[row]), shown(types, qt[row]))));
    }
    if (nativeRows)
        *nativeRows = std::move(native);
}

// Repeats the text and cuts it to exactly length UTF-16 units: "CASSA " with length 7 grows to 12
// and is cut to "CASSA C". The text must not be empty, or the loop would never end for a length
// above 0; manyAccounts() adds a space to each word for that reason.
QString repeated(const QString &text, int length)
{
    QString result = u""_s; // an empty text, never NULL
    while (result.size() < length)
        result += text;
    return result.left(length);
}

// Accounts with every kind of text a chart holds, in key order: plain, accented, beyond
// Latin-1 (which makes the whole row wide), empty, NULL, and of every length up to the field's.
Rows manyAccounts(int count)
{
    const QStringList words{u"CASSA"_s,  u"CITTÀ"_s,     u"€ ARROTONDAMENTI"_s,
                            u"perché"_s, u"ŒUVRE Š ž"_s, u""_s};
    Rows rows;
    for (int i = 0; i < count; ++i) {
        // Since 7 and 41 have no common factor, any 41 rows in a row go through every length from
        // 0 to 40. Row 1, for example, takes "CITTÀ " at length 7 and gives "CITTÀ C"; row 41 is
        // back at length 0, an empty text.
        const QString description = repeated(words.at(i % words.size()) + u' ', (i * 7) % 41);
        // Zero padding makes the order of the texts that of the numbers: row 12345 becomes "01"
        // and "002345". This holds up to a count of 1,000,000, after which the first part needs a
        // third digit. Other tests count on it: row 3000 has conto "003000", and row 1999 has
        // "001999".
        rows.append({u"%1"_s.arg(i / 10000, 2, 10, QLatin1Char('0')),
                     u"%1"_s.arg(i % 10000, 6, 10, QLatin1Char('0')),
                     i % 11 == 0 ? QVariant() : QVariant(description),
                     i % 13 == 0 ? QVariant() : QVariant(i % 2 ? u"E"_s : u"P"_s)});
    }
    return rows;
}

} // namespace

// Qt Test calls each _data() slot before the test of the same name. Four tests need no more than
// addDatabaseRows(); the two with tables of their own add a database column themselves, since
// their rows also carry contents or SQL.
class tst_RowReader : public QObject
{
    Q_OBJECT

private slots:
    void sameRowsAsQtSql_data();
    void sameRowsAsQtSql();
    void oddValuesAsQtSql_data();
    void oddValuesAsQtSql();
    void refusedQueryAsQtSql_data() { addDatabaseRows(); }
    void refusedQueryAsQtSql();
    void failureAfterSomeRowsLeavesConnectionUsable_data() { addDatabaseRows(); }
    void failureAfterSomeRowsLeavesConnectionUsable();
    void readsInsideTransaction_data() { addDatabaseRows(); }
    void readsInsideTransaction();
    void readsBesidePendingQuery_data() { addDatabaseRows(); }
    void readsBesidePendingQuery();
};

void tst_RowReader::sameRowsAsQtSql_data()
{
    // The columns are filled in the order they are added, so the database name must come first in
    // every row below.
    addDatabaseColumn();
    QTest::addColumn<QString>("table");
    QTest::addColumn<Rows>("rows");

    const QDate day(2024, 12, 31);
    // A null that still has the type QDate, beside the untyped QVariant() used elsewhere; both
    // stand for NULL in the rows.
    const QVariant noDate{QMetaType(QMetaType::QDate)};
    // Rows must be listed in the order selectAll() returns them, because sameRowsAsQtSql() looks
    // up the written value by row index. Some accented texts have their first accented letter
    // right after 16 plain ones, where a conversion working in blocks would cross from one block
    // to the next. The integers reach 2147483647, the largest that 32 bits hold.
    const QList<std::pair<const char *, std::pair<QString, Rows>>> cases{
        {"empty table", {u"PianoConti.db"_s, {}}},
        {"NULLs and empty texts",
         {u"CausaliCoge.DB"_s,
          {{u""_s, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant()},
           {u"A01"_s, QVariant(), u"DESCRIZIONE"_s, QVariant(), u"01000001"_s, u""_s, QVariant(),
            u""_s, QVariant()},
           {u"A02"_s, u""_s, QVariant(), u"D"_s, u""_s, QVariant(), u""_s, QVariant(), u""_s}}}},
        {"accented letters (Latin-1)",
         {u"PianoConti.db"_s,
          {{u"01"_s, u"000001"_s, u"CITTÀ È PERCHÉ àèéìòù"_s, u"E"_s},
           {u"01"_s, u"000002"_s, u"ÿ ß ñ ç ° «» § ² µ ¿ ¡ ¤"_s, u"P"_s},
           {u"01"_s, u"000003"_s, u"ABCDEFGHIJKLMNOPÈ ABCDEFGHà"_s, u"P"_s},
           {u"01"_s, u"000004"_s, u"ABCDEFGH"_s, u"A"_s},
           {u"01"_s, u"000005"_s, u"ABCDEFGHIJKLMNOPü"_s, u"ü"_s},
           {u"0À"_s, u"ÇÑÉ"_s, u"\u00a0non separabile\u00a0"_s, u"é"_s}}}},
        {"beyond Latin-1 (the whole row wide)",
         {u"PianoConti.db"_s,
          {{u"01"_s, u"000001"_s, u"ARROTONDAMENTI €"_s, u"E"_s},
           {u"01"_s, u"000002"_s, u"œuvre Šž Ÿ ™ ‰ … – — ‘’ “” •"_s, QVariant()},
           {u"01"_s, u"000003"_s, u"plain"_s, u"€"_s},
           {u"€1"_s, u"0000Œ"_s, QVariant(), u""_s}}}},
        {"odd characters",
         {u"PianoConti.db"_s,
          {{u"01"_s, u"000001"_s, u"tab\there, new\nline, cr\r, back\\slash"_s, u"\\"_s},
           {u"01"_s, u"000002"_s, u"'quotes' \"double\" % _ ; --"_s, u"'"_s},
           {u"01"_s, u"000003"_s, u"\u0001\u001f\u007f controls"_s, u"\t"_s},
           {u"01"_s, u"000004"_s, u"\U0001F600 beyond the BMP, \uFFFD"_s, u"\U0001F600"_s},
           {u"01"_s, u"000005"_s, u"\u0100\u07ff\u0800\ufffc"_s, u"x"_s}}}},
        {"integers, dates, hidden row number",
         {u"IntestazioneAgenzia.DB"_s,
          {{u"0101"_s,  u"2024"_s,    3,
            u"AG1"_s,   u"AGENZIA"_s, QVariant(),
            u"CITTÀ"_s, u"00100"_s,   u"RM"_s,
            QVariant(), QVariant(),   u"S"_s,
            0,          u"N"_s,       1,
            -5,         2147483647,   day,
            noDate,     QVariant(),   day.addDays(-400),
            -2147483647},
           {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), noDate,
            noDate,     QVariant(), noDate,     QVariant()}}}},
        {"integer field",
         {u"Quilmar.DB"_s,
          {{u"K1"_s, u"UNO"_s, u"0000"_s, 0},
           {u"K2"_s, u"DUE"_s, QVariant(), QVariant()},
           {u"K3"_s, QVariant(), u"Z€"_s, -1}}}},
        {"many rows", {u"PianoConti.db"_s, manyAccounts(30'000)}},
    };
    // Every case runs once on each database, and the database name in the row's title keeps the
    // titles apart.
    for (const QString &database : testDatabaseNames()) {
        for (const auto &[name, content] : cases)
            QTest::addRow("%s: %s", qPrintable(database), name)
                << database << content.first << content.second;
    }
}

void tst_RowReader::sameRowsAsQtSql()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, table);
    QFETCH(Rows, rows);

    const TableDefinition &stored = definition(table);
    VELMORA_VERIFY_NO_ERROR(insertRows(stored, rows));
    const QList<FieldType> types = columnTypes(stored);
    std::vector<PackedRow> native;
    compareWithQtSql(selectAll(stored), types, &native);
    // A failed check in compareWithQtSql() has only left that function, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    // Agreement alone is not enough: two readers that both lost rows would still match, so the
    // count is held against the rows written.
    QCOMPARE(qsizetype(native.size()), rows.size());

    // And a handle opened on the table holds those rows, with the values written (each case's
    // rows are in key order).
    Table handle(table);
    VELMORA_VERIFY_NO_ERROR(handle.open());
    QCOMPARE(handle.recordCount(), int(rows.size()));
    for (int row = 0; row < handle.recordCount(); ++row) {
        // Goes over the declared fields only; a hidden row number has no written value to compare
        // with.
        for (int field = 0; field < int(stored.fields.size()); ++field) {
            const QVariant written = rows.at(row).at(field);
            const QVariant read = handle.storedValue(row, field);
            // Nullness is compared on its own first, so an empty text read as NULL fails, while a
            // NULL passes whatever type its QVariant has. Values are compared only when something
            // was written.
            QVERIFY2(read.isNull() == written.isNull() && (written.isNull() || read == written),
                     qPrintable(u"row %1 %2: read %3, written %4"_s.arg(row).arg(
                         stored.fields.at(field).name, read.toString(), written.toString())));
        }
    }
}

void tst_RowReader::oddValuesAsQtSql_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QList<FieldType>>("types");

    // The count must equal the number of columns in the row's SELECT, as each type belongs to one
    // column.
    const auto all = [](FieldType type, int count) {
        return QList<FieldType>(count, type);
    };
    // Values a column of the suite's tables does not hold as the table says, written by a program
    // outside the suite, and expressions.
    QTest::addRow("SQLite: numbers and bytes read as text")
        << u"SQLite"_s << u"SELECT 12, -7, 1.5, 0.1, 1e20, x'41c3a8', NULL, '', 'testo'"_s
        << all(FieldType::Text, 9);
    // CAST from a blob to TEXT keeps the bytes as they are, so SQLite can hand over text that is
    // not valid UTF-8. Both readers must then come to the same characters.
    QTest::addRow("SQLite: malformed UTF-8 read as text")
        << u"SQLite"_s
        << u"SELECT CAST(x'C328' AS TEXT), CAST(x'E282' AS TEXT), CAST(x'C0AF' AS TEXT), "
           u"CAST(x'C3' AS TEXT), CAST(x'41004243' AS TEXT), CAST(x'F09F9880' AS TEXT), "
           u"CAST(x'4142434445464748C328' AS TEXT), CAST(x'41424344454647484950C3' AS TEXT), "
           u"CAST(x'4142434445464748494A4B4C4D4E4F50C3A8' AS TEXT)"_s
        << all(FieldType::Text, 9);
    // No result is fixed here, only that both readers agree. 9999999999 is in the list because it
    // does not fit in 32 bits.
    QTest::addRow("SQLite: texts and numbers read as integers")
        << u"SQLite"_s << u"SELECT '12', ' 42', 'abc', 3.7, x'3132', NULL, 9999999999, ''"_s
        << all(FieldType::Integer, 8);
    QTest::addRow("SQLite: texts and numbers read as dates")
        << u"SQLite"_s
        << u"SELECT '2024-12-31', '2024-12-31T10:00:00', 'not a date', 20241231, NULL, ''"_s
        << all(FieldType::Date, 6);
    // The casts give each result column its PostgreSQL type, so numbers, dates and blank-padded
    // text all arrive where text is asked for.
    QTest::addRow("PostgreSQL: numbers and dates read as text")
        << u"PostgreSQL"_s
        << u"SELECT 12::int4, -7::int2, 9999999999::int8, '2024-12-31'::date, NULL::varchar, "
           u"''::text, 'x  '::char(3), 'nome'::name"_s
        << all(FieldType::Text, 8);
    QTest::addRow("PostgreSQL: texts and numbers read as integers")
        << u"PostgreSQL"_s
        << u"SELECT '12'::varchar, ' 42'::text, 'abc'::varchar, 12::int4, -5::int8, "
           u"9999999999::int8, NULL::int4"_s
        << all(FieldType::Integer, 7);
    // Infinity, a year BC and a year of five digits are valid PostgreSQL dates whose text is not a
    // plain YYYY-MM-DD.
    QTest::addRow("PostgreSQL: dates, and texts read as dates")
        << u"PostgreSQL"_s
        << u"SELECT '2024-12-31'::date, NULL::date, '2024-12-31'::varchar, 'infinity'::date, "
           u"'0044-03-15 BC'::date, '10000-01-01'::date"_s
        << all(FieldType::Date, 6);
    // The server's own text need not be what Qt's driver gives: PostgreSQL writes true as "t", for
    // instance. The native reader has to follow the driver.
    QTest::addRow("PostgreSQL: types Qt's driver reads its own way")
        << u"PostgreSQL"_s << u"SELECT 1.5::float8, true, 2.25::numeric, 'testo'::varchar"_s
        << all(FieldType::Text, 4);
}

void tst_RowReader::oddValuesAsQtSql()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, sql);
    QFETCH(QList<FieldType>, types);

    std::vector<PackedRow> native;
    compareWithQtSql(sql, types, &native);
    // Each SELECT has no FROM and so yields one row; this keeps two empty results from passing as
    // equal.
    QCOMPARE(native.size(), std::size_t(1));
}

void tst_RowReader::refusedQueryAsQtSql()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QString sql = u"SELECT \"mastro\" FROM \"nessunatabella\""_s;
    const QList<FieldType> types{FieldType::Text};
    const QString native =
        errorOf([&] { readPackedRows(Database::connection(), sql, types, RowReadPath::Native); });
    const QString qt =
        errorOf([&] { readPackedRows(Database::connection(), sql, types, RowReadPath::QtSql); });
    // Checked before the comparison, since two empty messages would also be equal. The table's
    // name shows that the query was refused for the expected reason.
    QVERIFY2(native.contains(u"nessunatabella"_s), qPrintable(native));
    QCOMPARE(native, qt);

    // The connection goes on.
    insertRows(definition(u"PianoConti.db"_s), manyAccounts(3));
    // Both refused reads used this same connection, so writing and reading here shows that neither
    // left it in a failed state.
    compareWithQtSql(selectAll(definition(u"PianoConti.db"_s)),
                     columnTypes(definition(u"PianoConti.db"_s)));
}

void tst_RowReader::failureAfterSomeRowsLeavesConnectionUsable()
{
    VELMORA_USE_TEST_DATABASE(db);
    const TableDefinition &accounts = definition(u"PianoConti.db"_s);
    // Accounts are numbered from 0, so conto "003000" is the 3001st row, with 1999 more after it
    // that the reader never gets to.
    insertRows(accounts, manyAccounts(5000));
    // A failure at the 3001st row, after the first rows came: division by zero on PostgreSQL,
    // an integer overflow on SQLite (whose division by zero gives NULL).
    const QString failing =
        db.isPostgreSql()
            ? u"SELECT mastro, conto, CAST(1 / (CAST(conto AS integer) - 3000) AS varchar), tipo "
              u"FROM pianoconti ORDER BY mastro, conto"_s
            : u"SELECT mastro, conto, CASE WHEN conto = '003000' THEN "
              u"abs(-9223372036854775802 - length(conto)) ELSE descrizione END, tipo "
              u"FROM pianoconti ORDER BY mastro, conto"_s;
    // On PostgreSQL, conto "003000" makes the divisor 3000 - 3000 = 0, while its neighbours give
    // -1 and 1. On SQLite, length(conto) is 6, so abs() gets -9223372036854775802 - 6 =
    // -9223372036854775808, which has no positive counterpart in 64 bits.
    const QString error = errorOf([&] {
        readPackedRows(Database::connection(), failing, columnTypes(accounts), RowReadPath::Native);
    });
    QVERIFY2(error.contains(db.isPostgreSql() ? u"division by zero"_s : u"integer overflow"_s),
             qPrintable(error));
    // Idle means that no command is still running and no transaction block is open, so the failed
    // read has left neither behind.
    if (db.isPostgreSql())
        QCOMPARE(PQtransactionStatus(velmora::data::postgreSqlConnection()), PQTRANS_IDLE);

    std::vector<PackedRow> rows;
    compareWithQtSql(selectAll(accounts), columnTypes(accounts), &rows);
    QCOMPARE(rows.size(), std::size_t(5000));
}

void tst_RowReader::readsInsideTransaction()
{
    VELMORA_USE_TEST_DATABASE(db);
    const TableDefinition &accounts = definition(u"PianoConti.db"_s);
    insertRows(accounts, manyAccounts(10));
    {
        velmora::data::Transaction transaction;
        Database::execute(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) "
                          u"VALUES (?, ?, ?, ?)"_s,
                          {u"99"_s, u"000001"_s, u"NON ANCORA CONFERMATO"_s, u"E"_s});
        std::vector<PackedRow> rows;
        // Both readers must use the connection that holds the open transaction, or they would miss
        // the uncommitted row and find 10 rows, not 11.
        compareWithQtSql(selectAll(accounts), columnTypes(accounts), &rows);
        QCOMPARE(rows.size(), std::size_t(11));
        // The new account is the last row because its mastro "99" sorts after the "00" of the ten
        // others; column 2 is descrizione.
        QCOMPARE(rows.back().value(columnTypes(accounts), 2).toString(),
                 u"NON ANCORA CONFERMATO"_s);
        // PQTRANS_INTRANS means a transaction block that is open and has not failed: the native
        // read must neither end it nor break it.
        if (db.isPostgreSql())
            QCOMPARE(PQtransactionStatus(velmora::data::postgreSqlConnection()), PQTRANS_INTRANS);
        // The transaction is the caller's still: its rollback takes the row away.
    }
    // The scope ended without commit(), so only the ten accounts committed by insertRows() remain.
    QCOMPARE(db.rows(u"SELECT count(*) FROM pianoconti"_s), (QList<QStringList>{{u"10"_s}}));
}

void tst_RowReader::readsBesidePendingQuery()
{
    VELMORA_USE_TEST_DATABASE(db);
    const TableDefinition &accounts = definition(u"PianoConti.db"_s);
    insertRows(accounts, manyAccounts(2000));
    // A forward-only query of Qt's left halfway: the rows are read all the same.
    QSqlQuery pending(Database::connection());
    // Must be set before the query runs. Qt's PostgreSQL driver can then fetch rows as they arrive
    // instead of all at once, so after one next() the rest of the result may still be waiting on
    // the connection.
    pending.setForwardOnly(true);
    QVERIFY_SQL(pending, exec(u"SELECT conto FROM pianoconti ORDER BY conto"_s));
    QVERIFY(pending.next());
    std::vector<PackedRow> rows;
    // No path is named, unlike in the other tests, so readPackedRows() decides for itself how to
    // read beside the open query.
    VELMORA_VERIFY_NO_ERROR(
        rows = readPackedRows(Database::connection(), selectAll(accounts), columnTypes(accounts)));
    QCOMPARE(rows.size(), std::size_t(2000));
    // Of 2000 accounts numbered from 0 the last is 1999, so the final row shows that the read went
    // through to the end.
    QCOMPARE(rows.back().value(columnTypes(accounts), 1).toString(), u"001999"_s);
}

// A main without a GUI application is enough, as these tests need only Qt's core and SQL parts.
QTEST_GUILESS_MAIN(tst_RowReader)
#include "tst_rowreader.moc"

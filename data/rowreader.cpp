// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowreader.h"

#include "database.h"
#include "errors.h"
#include "postgresqlconnection.h"
#include "sqliteconnection.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <exception>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// ---- QtSql ----

std::vector<PackedRow> readWithQtSql(const QSqlDatabase &db, const QString &sql,
                                     const QList<FieldType> &types)
{
    const int columnCount = int(types.size());
    std::vector<PackedRow> rows;
    QSqlQuery query(db);
    // Has to precede exec(): it lets the driver skip caching rows that are read only once.
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw Database::errorFrom(query.lastError());
    PackedRowBuilder builder(types);
    while (query.next()) {
        for (int column = 0; column < columnCount; ++column)
            builder.setValue(column, fieldValueFromDatabase(types.at(column), query.value(column)));
        rows.push_back(builder.build());
    }
    // next() returns false at the end and on a failure alike. Only the error tells them apart;
    // without this test a read broken off midway would pass for a whole table.
    if (query.lastError().isValid())
        throw Database::errorFrom(query.lastError());
    return rows;
}

// ---- SQLite ----

struct SqliteStatementDeleter
{
    void operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }
};

// The value Qt's driver makes of a column that is not NULL.
QVariant sqliteQtValue(sqlite3_stmt *statement, int column, int storage)
{
    // The switch follows the storage class of this one value, not the declared type of the column,
    // since SQLite may store different classes in the same column from row to row.
    switch (storage) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    default: {
        // The text is fetched before its length: this call converts the value to UTF-16, and the
        // byte count below then refers to that form. Ten bytes make five QChars.
        const auto *text = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
        return QVariant(QString(text, sqlite3_column_bytes16(statement, column) / 2));
    }
    }
}

std::vector<PackedRow> readOnSqlite(sqlite3 *db, const QString &sql, const QList<FieldType> &types)
{
    sqlite3_stmt *prepared = nullptr;
    // The length is given in bytes, two for each UTF-16 unit, and not in characters.
    if (sqlite3_prepare16_v3(db, sql.utf16(), int(sql.size() * sizeof(char16_t)), 0, &prepared,
                             nullptr) != SQLITE_OK) {
        // A failed prepare leaves the pointer null, for which finalize does nothing.
        sqlite3_finalize(prepared);
        throw Database::errorFrom(sqliteError(db, u"Unable to execute statement"_s));
    }
    const std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter> statement(prepared);
    const int columnCount = int(types.size());
    // Checked before the first step, so a mismatch is reported even for an empty table, and the
    // loop below never asks for a column the statement lacks.
    if (sqlite3_column_count(prepared) != columnCount)
        throw Error(
            u"La lettura delle righe attende %1 colonne, la query ne dà %2."_s.arg(columnCount)
                .arg(sqlite3_column_count(prepared)));

    std::vector<PackedRow> rows;
    PackedRowBuilder builder(types);
    for (;;) {
        const int step = sqlite3_step(prepared);
        if (step == SQLITE_DONE)
            break;
        // Anything but a row or the end is a failure. The rows packed so far are dropped with the
        // exception, and the unique_ptr finalizes the statement.
        if (step != SQLITE_ROW)
            throw Database::errorFrom(sqliteError(db, u"Unable to fetch row"_s));
        for (int column = 0; column < columnCount; ++column) {
            // The storage class must be asked before any of the column reads below, as SQLite
            // leaves it undefined once a value has been converted.
            const int storage = sqlite3_column_type(prepared, column);
            if (storage == SQLITE_NULL) {
                builder.setNull(column);
                continue;
            }
            if (types.at(column) == FieldType::Text && storage == SQLITE_TEXT) {
                const auto *text =
                    reinterpret_cast<const char *>(sqlite3_column_text(prepared, column));
                // The text pointer was fetched in its own statement, so the byte count asked here
                // is that of the UTF-8 form. A text with "è" (U+00E8) is accepted; one with "€"
                // (U+20AC) is refused and goes on to the UTF-16 read.
                if (builder.setUtf8Text(column, text, sqlite3_column_bytes(prepared, column)))
                    continue;
                // Beyond Latin-1: decoded by SQLite itself, as Qt's driver reads it.
                const auto *wide =
                    static_cast<const char16_t *>(sqlite3_column_text16(prepared, column));
                builder.setText(column,
                                QStringView(wide, sqlite3_column_bytes16(prepared, column) / 2));
                continue;
            }
            // The remaining pairs of field type and storage class go through a QVariant, such as
            // ISO text for a date field, or the integer 12 stored in a text field, which becomes
            // "12".
            builder.setValue(
                column,
                fieldValueFromDatabase(types.at(column), sqliteQtValue(prepared, column, storage)));
        }
        rows.push_back(builder.build());
    }
    return rows;
}

// ---- PostgreSQL ----

// Type numbers of the columns read here: texts, and those whose values Qt's driver makes of
// their text in ways of its own. A column of any other type (a float, a boolean) is read through
// Qt's driver.
constexpr Oid nameOid = 19;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid textOid = 25;
constexpr Oid bpcharOid = 1042;
constexpr Oid varcharOid = 1043;
constexpr Oid dateOid = 1082;

// Values of these types can go to the builder as the bytes libpq delivers, with no conversion in
// between.
bool isTextType(Oid type)
{
    return type == textOid || type == varcharOid || type == bpcharOid || type == nameOid;
}

// Judges the server's type alone, not the field it will fill: a date column read into a text field
// still passes and is converted in take().
bool isReadHere(Oid type)
{
    return isTextType(type) || type == int2Oid || type == int4Oid || type == int8Oid ||
           type == dateOid;
}

struct ResultDeleter
{
    void operator()(PGresult *result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// As Qt's driver reports a failure: its words, libpq's text with the state, and the state.
QSqlError postgreSqlError(PGconn *connection, const PGresult *result, const QString &driverText)
{
    QString text = QString::fromUtf8(PQerrorMessage(connection));
    QString state;
    // Without a result, as when the query could not even be sent, there is no state to add and the
    // text stays as libpq gives it.
    if (result) {
        const char *field = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        state = QString::fromLatin1(field ? field : "");
        text += u'(' + state + u')';
    }
    return QSqlError(u"QPSQL: "_s + driverText, text, QSqlError::StatementError, state);
}

// The value Qt's driver makes of a column that is not NULL (client encoding UTF-8, ISO dates).
QVariant postgreSqlQtValue(Oid type, const char *text, int size)
{
    switch (type) {
    case int2Oid:
    case int4Oid:
        // atoi needs a terminating zero, which libpq puts after every value; two and four byte
        // integers both fit an int.
        return QVariant(std::atoi(text));
    case int8Oid: {
        const QByteArray digits = QByteArray::fromRawData(text, size);
        // The sign picks the variant's type: "-5" becomes a signed 64-bit value, "5" an unsigned
        // one. The digits are not copied, so they must not outlive `text`.
        return text[0] == '-' ? QVariant(digits.toLongLong()) : QVariant(digits.toULongLong());
    }
    case dateOid:
        return QVariant(QDate::fromString(QString::fromLatin1(text, size), Qt::ISODate));
    default:
        return QVariant(QString::fromUtf8(text, size));
    }
}

// Gathers the rows of many results into one list, reusing a single builder. The order of use is
// readsColumnsOf() on the first result, take() on each one that holds rows, and rows() once at the
// end.
class PostgreSqlReader
{
public:
    explicit PostgreSqlReader(const QList<FieldType> &types)
        : m_types(types)
        , m_builder(types)
    {}

    // Whether every column of the result is of a type read here (see isReadHere).
    bool readsColumnsOf(const PGresult *result) const
    {
        // The column types come with the result's description, so this works on a result without
        // rows too.
        const int columnCount = PQnfields(result);
        for (int column = 0; column < columnCount; ++column) {
            if (!isReadHere(PQftype(result, column)))
                return false;
        }
        return true;
    }

    // The rows of one result, appended.
    void take(const PGresult *result)
    {
        const int columnCount = int(m_types.size());
        // In single-row mode each row arrives as a result of its own, followed by an empty one
        // that closes the query; that last one passes this check and adds nothing.
        if (PQnfields(result) != columnCount)
            throw Error(
                u"La lettura delle righe attende %1 colonne, la query ne dà %2."_s.arg(columnCount)
                    .arg(PQnfields(result)));
        const int rowCount = PQntuples(result);
        for (int row = 0; row < rowCount; ++row) {
            for (int column = 0; column < columnCount; ++column) {
                if (PQgetisnull(result, row, column)) {
                    m_builder.setNull(column);
                    continue;
                }
                const char *text = PQgetvalue(result, row, column);
                const int size = PQgetlength(result, row, column);
                const Oid type = PQftype(result, column);
                if (m_types.at(column) == FieldType::Text && isTextType(type)) {
                    // A refused text leaves the column unset, so it is decoded to UTF-16 and set
                    // again here.
                    if (!m_builder.setUtf8Text(column, text, size))
                        m_builder.setText(column, QString::fromUtf8(text, size));
                    continue;
                }
                m_builder.setValue(column,
                                   fieldValueFromDatabase(m_types.at(column),
                                                          postgreSqlQtValue(type, text, size)));
            }
            m_rows.push_back(m_builder.build());
        }
    }

    // Moves the rows out, so it is to be called once, after the last take().
    std::vector<PackedRow> rows() { return std::move(m_rows); }

private:
    // A reference to the caller's list, which must outlive the reader.
    const QList<FieldType> &m_types;
    PackedRowBuilder m_builder;
    std::vector<PackedRow> m_rows;
};

// One query whose rows libpq hands over one by one as they arrive (single-row mode): the server
// streams them without waiting for the client, and no more than one row is held besides the
// packed ones. Empty when Qt's driver has a command of its own in progress on the connection,
// or when a column is of a type not read here: the rows are then read through Qt's driver.
std::optional<std::vector<PackedRow>> readOnPostgreSql(PGconn *connection, const QString &sql,
                                                       const QList<FieldType> &types)
{
    if (PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return std::nullopt;
    // When sending fails no result is pending, so throwing here leaves nothing to take off the
    // connection.
    if (!PQsendQuery(connection, sql.toUtf8().constData()))
        throw Database::errorFrom(
            postgreSqlError(connection, nullptr, u"Unable to create query"_s));
    // Takes effect only between sending the query and the first PQgetResult. Were it refused, the
    // rows would come in one large result, which take() handles just as well.
    PQsetSingleRowMode(connection);
    PostgreSqlReader reader(types);
    // Every result is taken, after a failure too: the connection is left idle.
    bool first = true;
    bool foreignTypes = false;
    std::optional<QSqlError> failure;
    std::exception_ptr thrown;
    // PQgetResult gives null only once the command is finished. Leaving the loop before that would
    // keep the connection busy, and the next command on it would fail.
    while (PGresult *raw = PQgetResult(connection)) {
        const Result result(raw);
        // Once the outcome is settled, the remaining results are only freed.
        if (failure || thrown || foreignTypes)
            continue;
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            // Tested on the first result alone, as all rows of a query share their columns. For an
            // empty table that is the closing result, which still describes them.
            if (std::exchange(first, false) && !reader.readsColumnsOf(raw)) {
                foreignTypes = true;
                continue;
            }
            // An exception let through here would skip the results still to come, so it is kept
            // and rethrown after the loop.
            try {
                reader.take(raw);
            } catch (...) {
                thrown = std::current_exception();
            }
        } else {
            // Built at once, because the message belongs to the connection and later calls may
            // replace it.
            failure = postgreSqlError(connection, raw, u"Unable to create query"_s);
        }
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (failure)
        throw Database::errorFrom(*failure);
    // The rows streamed meanwhile were discarded; the caller runs the query a second time through
    // Qt's driver.
    if (foreignTypes)
        return std::nullopt;
    return reader.rows();
}

} // namespace

// Shared by the QtSql path and both native ones, which is what keeps their rows alike. A NULL of
// whatever type becomes an invalid QVariant.
QVariant fieldValueFromDatabase(FieldType type, const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Text:
        return value.metaType().id() == QMetaType::QString ? value : QVariant(value.toString());
    case FieldType::Integer:
        // Text that is not a number gives 0, not NULL.
        return QVariant(value.toInt());
    case FieldType::Date: {
        if (value.metaType().id() == QMetaType::QDate)
            return value;
        // SQLite keeps dates as ISO text.
        const QDate date = QDate::fromString(value.toString().left(10), Qt::ISODate);
        // Ten characters cover the date part, so "2024-03-05 10:20:00" reads as 5 March 2024. Text
        // that holds no valid date, an empty one included, becomes NULL.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    }
    return QVariant();
}

std::vector<PackedRow> readPackedRows(const QSqlDatabase &db, const QString &sql,
                                      const QList<FieldType> &types, RowReadPath path)
{
    std::vector<PackedRow> rows;
    // An explicit request for QtSql is honoured before any native handle is looked for.
    if (path == RowReadPath::QtSql) {
        rows = readWithQtSql(db, sql, types);
    } else if (sqlite3 *handle = sqliteHandle(db)) {
        rows = readOnSqlite(handle, sql, types);
    } else if (PGconn *connection = postgreSqlConnectionOf(db)) {
        std::optional<std::vector<PackedRow>> read = readOnPostgreSql(connection, sql, types);
        // The optional is tested, not the number of rows: an empty table read natively is a full
        // answer and must not be queried again.
        rows = read ? std::move(*read) : readWithQtSql(db, sql, types);
    } else {
        rows = readWithQtSql(db, sql, types);
    }
    // Growing by push_back can leave much spare capacity, which would otherwise be held for as
    // long as the rows are kept.
    rows.shrink_to_fit();
    return rows;
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#include "storedrows.h"

#include "copytext.h"
#include "cp1252.h"
#include "database.h"
#include "errors.h"
#include "postgresqlconnection.h"
#include "schema.h"
#include "sqliteconnection.h"

#include <QHashFunctions>
#include <QSqlError>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <libpq-fe.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Reads a stored table into a sorted list of packed keys, with a digest of the values beside each,
// and then tells for each row of a file whether the table already holds it. read() fills the lists
// through addStored() and finishReading(), from SQLite or from a PostgreSQL COPY stream.
// setRowFields() must come before classifyRow(), which packs the row's key, looks it up with
// findStored() and compares digests only at the key's first appearance; name() marks a key without
// looking at values. m_keys, m_digests and m_seen share one row index, so whatever reorders one
// must reorder the others.
constexpr int packedKeyBytes = 8;
// Both sides of a comparison, the stored row and the file's row, are hashed with these same two
// seeds; digestOf() takes its three words from the two results.
constexpr size_t digestSeeds[2] = {0x9e3779b97f4a7c15u, 0xc2b2ae3d27d4eb4fu};

// The byte of a character in Windows-1252; none for one outside it and for NUL, which pads the
// packed key.
std::optional<uchar> packedByte(QChar character)
{
    const char16_t unit = character.unicode();
    if (unit == 0)
        return std::nullopt;
    // In these ranges Unicode and Windows-1252 give a character the same number, so the encoder is
    // not needed. The code page differs between 0x80 and 0x9f: the euro sign, U+20AC, goes through
    // encodeCp1252() and comes back as 0x80.
    if (unit < 0x80 || (unit >= 0xa0 && unit <= 0xff))
        return uchar(unit);
    const std::optional<QByteArray> encoded = encodeCp1252(QStringView(&character, 1));
    // A character has exactly one byte of room in the key, so an encoding of any other length
    // counts as none.
    if (!encoded || encoded->size() != 1)
        return std::nullopt;
    return uchar(encoded->at(0));
}

// Where the byte at `position` of a packed key lies: the first byte highest, so that packed keys
// sort as their texts do, field by field, and a file in key order finds each key right after the
// one before.
constexpr int bitsBefore(int position)
{
    // Position 0 is shifted by 56 bits and position 7 by 0. With key fields of 3 and 4 characters,
    // the second field begins at position 3, a shift of 32. A position above 7 would give a
    // negative shift, which read() rules out by refusing wider keys.
    return 8 * (7 - position);
}

void appendJsonString(QByteArray &json, QStringView text)
{
    json.append('"');
    // The text is converted one UTF-16 unit at a time. That holds for texts decoded from
    // Windows-1252, whose characters each take one unit; half of a surrogate pair could not be
    // converted alone.
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'"' || unit == u'\\') {
            json.append('\\').append(char(unit));
        } else if (unit < 0x20) {
            json.append("\\u00")
                .append("0123456789abcdef"[unit >> 4])
                .append("0123456789abcdef"[unit & 0xf]);
        } else {
            json.append(QStringView(&character, 1).toUtf8());
        }
    }
    json.append('"');
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Runs one statement and throws unless it ends in the expected status. The result is owned from
// the start, so it is freed on the throwing path too. PQexec() may return null, for instance when
// memory runs out; the message is then the connection's and there is no SQLSTATE.
Result execute(PGconn *connection, const char *sql, ExecStatusType expected)
{
    Result result(PQexec(connection, sql), &PQclear);
    if (!result || PQresultStatus(result.get()) != expected) {
        const QString message = QString::fromUtf8(result ? PQresultErrorMessage(result.get())
                                                         : PQerrorMessage(connection));
        const QString state =
            result ? QString::fromLatin1(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE))
                   : QString();
        throw data::Database::errorFrom(QSqlError(u"Unable to fetch row"_s, message.trimmed(),
                                                  QSqlError::StatementError, state));
    }
    return result;
}

} // namespace

// Lays the key fields end to end in the order of the primary key: sizes 3 and 4 give offsets 0 and
// 3. The remaining fields become the values, in the definition's order, which is also the order in
// which they are selected and hashed. Whether the key fits eight bytes is left to read().
StoredRows::StoredRows(const data::TableDefinition &definition)
    : m_tableName(definition.name)
{
    int offset = 0;
    for (const QString &keyName : definition.primaryKey) {
        const data::FieldDefinition &field = definition.fields.at(definition.fieldIndex(keyName));
        m_keyFields.push_back({offset, field.size});
        m_keyFieldNames.append(field.name);
        offset += field.size;
    }
    for (const data::FieldDefinition &field : definition.fields) {
        if (!definition.primaryKey.contains(field.name))
            m_valueFieldNames.append(field.name);
    }
    m_valueCount = int(m_valueFieldNames.size());
}

// Ends in one of three ways: the rows, nothing, or an Error from the database. Nothing is also the
// answer for a table without a key, for two rows with the same packed key, and when the connection
// is neither SQLite nor PostgreSQL.
std::optional<StoredRows> StoredRows::read(const QString &sqlTable,
                                           const data::TableDefinition &definition,
                                           Contents contents, qsizetype expectedRows)
{
    StoredRows rows(definition);
    rows.m_keys.reserve(size_t(expectedRows));
    if (contents == Contents::KeysAndValues)
        rows.m_digests.reserve(size_t(expectedRows));
    // The value fields are dropped before the column list is built, so they are not even selected,
    // and addStored() then stops after the key.
    if (contents == Contents::KeysOnly) {
        rows.m_keysOnly = true;
        rows.m_valueFieldNames.clear();
        rows.m_valueCount = 0;
    }
    int keyBytes = 0;
    for (const KeyField &field : rows.m_keyFields)
        keyBytes += field.size;
    // Tested before any statement runs, since a ninth byte would have no place in the 64-bit key:
    // fields of 5 and 4 characters end here.
    if (rows.m_keyFields.empty() || keyBytes > packedKeyBytes)
        return std::nullopt;

    // Key columns come first, so that column - keyCount below is the index of a value. The
    // statement asks for no order; finishReading() sorts where the rows did not come sorted.
    QStringList columns;
    for (const QString &name : rows.m_keyFieldNames + rows.m_valueFieldNames)
        columns.append(data::quoteIdentifier(name.toLower()));
    const QString sql = u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s + sqlTable;
    const int keyCount = int(rows.m_keyFields.size());
    const int columnCount = int(columns.size());
    std::vector<QStringView> keys(keyCount);
    std::vector<QStringView> values(rows.m_valueCount);
    // A plain array, because addStored() takes a pointer to bool and std::vector<bool> cannot give
    // one.
    std::unique_ptr<bool[]> valueIsNull(new bool[std::max(rows.m_valueCount, 1)]);

    const QSqlDatabase db = data::Database::connection();
    if (sqlite3 *handle = data::sqliteHandle(db)) {
        sqlite3_stmt *raw = nullptr;
        // The length is in bytes, not characters: a statement of 100 characters passes 200.
        if (sqlite3_prepare16_v3(handle, sql.utf16(), int(sql.size() * sizeof(char16_t)), 0, &raw,
                                 nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw data::Database::errorFrom(
                data::sqliteError(handle, u"Unable to execute statement"_s));
        }
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(
            raw, &sqlite3_finalize);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
            for (int column = 0; column < columnCount; ++column) {
                // The order of these three calls matters. The type is asked before the text call
                // can convert the column, and the byte count after it, so that it counts UTF-16
                // bytes. The views point into SQLite's own memory, which the next step may reuse;
                // addStored() has to be done with the row before then.
                const bool isNull = sqlite3_column_type(raw, column) == SQLITE_NULL;
                const auto *text = static_cast<const QChar *>(sqlite3_column_text16(raw, column));
                const QStringView view(text, sqlite3_column_bytes16(raw, column) / 2);
                if (column < keyCount) {
                    if (isNull)
                        return std::nullopt;
                    keys[column] = view;
                } else {
                    values[column - keyCount] = view;
                    valueIsNull[column - keyCount] = isNull;
                }
            }
            if (!rows.addStored(keys.data(), values.data(), valueIsNull.get()))
                return std::nullopt;
        }
        // The loop also ends on an error. Without this test a read broken off halfway would pass
        // for the whole table, and the rows not reached would be taken for new ones.
        if (step != SQLITE_DONE)
            throw data::Database::errorFrom(data::sqliteError(handle, u"Unable to fetch row"_s));
    } else if (PGconn *connection = data::postgreSqlConnection()) {
        // One COPY stream: no round trip per batch of rows, no result held whole. It is read to
        // its end whatever the rows hold, so that the connection is left idle.
        const QByteArray copy = "COPY (" + sql.toUtf8() + ") TO STDOUT";
        // The result only says that the stream has begun; the rows come through PQgetCopyData().
        execute(connection, copy.constData(), PGRES_COPY_OUT);
        QStringDecoder decoder(QStringDecoder::Utf8);
        // Holds all the texts of one line, each decoded right behind the one before; keys and
        // values are views into it.
        std::vector<QChar> texts;
        QByteArray field;
        bool packs = true;
        for (;;) {
            char *raw = nullptr;
            // A length of -1 is the end of the stream and -2 an error. Both leave the loop, and
            // the result fetched after it tells them apart.
            const int length = PQgetCopyData(connection, &raw, 0);
            if (length < 0)
                break;
            const std::unique_ptr<char, decltype(&PQfreemem)> line(raw, &PQfreemem);
            if (!packs)
                continue;
            // Resized before the line's first column is decoded: a resize between columns could
            // move the buffer and leave the earlier views pointing at freed memory.
            texts.resize(size_t(std::max(length, 1)));
            QChar *end = texts.data();
            const char *at = raw;
            const char *const lineEnd =
                raw + (length > 0 && raw[length - 1] == '\n' ? length - 1 : length);
            // COPY escapes a tab inside a value, so a bare tab always separates columns and the
            // line must be split before it is unescaped. NULL is likewise looked for in the raw
            // bytes: it is the two bytes \N, while a text that reads \N arrives with its backslash
            // doubled, as three bytes.
            for (int column = 0; column < columnCount; ++column) {
                const char *fieldEnd = std::find(at, lineEnd, '\t');
                const bool isNull = fieldEnd - at == 2 && at[0] == '\\' && at[1] == 'N';
                field.clear();
                if (!isNull)
                    data::unescapeCopyText(at, fieldEnd, field);
                QChar *const start = end;
                end = decoder.appendToBuffer(start, field);
                const QStringView text(start, end);
                if (column < keyCount) {
                    if (isNull)
                        packs = false;
                    keys[column] = text;
                } else {
                    values[column - keyCount] = text;
                    valueIsNull[column - keyCount] = isNull;
                }
                at = fieldEnd == lineEnd ? lineEnd : fieldEnd + 1;
            }
            if (packs && !rows.addStored(keys.data(), values.data(), valueIsNull.get()))
                packs = false;
        }
        // The first result after the stream is the verdict on the COPY. The ones after it must be
        // fetched until null, or libpq takes the next command on this connection for one sent too
        // early.
        const Result verdict(PQgetResult(connection), &PQclear);
        while (PGresult *more = PQgetResult(connection))
            PQclear(more);
        if (!verdict || PQresultStatus(verdict.get()) != PGRES_COMMAND_OK) {
            throw data::Database::errorFrom(QSqlError(
                u"Unable to fetch row"_s,
                QString::fromUtf8(verdict ? PQresultErrorMessage(verdict.get())
                                          : PQerrorMessage(connection))
                    .trimmed(),
                QSqlError::StatementError,
                verdict ? QString::fromLatin1(PQresultErrorField(verdict.get(), PG_DIAG_SQLSTATE))
                        : QString()));
        }
        // Looked at only after the verdict, so that a database error is thrown and not mistaken
        // for keys that do not pack.
        if (!packs)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!rows.finishReading())
        return std::nullopt;
    return rows;
}

namespace {

// Length (two units; all ones for NULL) and units of each value, hashed twice.
void appendValue(std::vector<char16_t> &buffer, QStringView value, bool isNull)
{
    // The length in front keeps neighbouring values apart: without it "ab", "c" and "a", "bc"
    // would hash alike. The text "ab" adds 0, 2, a, b; an empty text adds 0, 0; a NULL adds two
    // units of 0xffff and nothing more.
    const std::uint32_t length = isNull ? 0xffffffffu : std::uint32_t(value.size());
    buffer.push_back(char16_t(length >> 16));
    buffer.push_back(char16_t(length & 0xffff));
    buffer.insert(buffer.end(), value.utf16(), value.utf16() + value.size());
}

// A table whose fields are all in its key hashes an empty buffer for each row, so there an equal
// key alone makes a row unchanged.
void digestOf(const std::vector<char16_t> &buffer, std::array<std::uint32_t, 3> &digest)
{
    const size_t bytes = buffer.size() * sizeof(char16_t);
    const std::uint64_t first = qHashBits(buffer.data(), bytes, digestSeeds[0]);
    const std::uint64_t second = qHashBits(buffer.data(), bytes, digestSeeds[1]);
    digest = {std::uint32_t(first), std::uint32_t(first >> 32), std::uint32_t(second)};
}

} // namespace

// Adds one field's bytes to the key so far. Callers start from 0 and pass the result on, in any
// order of fields, since each has its own place: "AB" in a field at offset 3 sets 0x41 at bit 32
// and 0x42 at bit 24. The rest of a short field stays zero, so "A" and "A " are different keys.
std::optional<std::uint64_t> StoredRows::packedKey(QStringView value, int keyField,
                                                   std::uint64_t key) const
{
    const KeyField &field = m_keyFields[keyField];
    // A longer text would run into the bytes of the next field.
    if (value.size() > field.size)
        return std::nullopt;
    for (qsizetype at = 0; at < value.size(); ++at) {
        const std::optional<uchar> byte = packedByte(value.at(at));
        if (!byte)
            return std::nullopt;
        key |= std::uint64_t(*byte) << bitsBefore(field.offset + at);
    }
    return key;
}

qsizetype StoredRows::findStored(std::uint64_t key)
{
    // Files come in key order, as the tables are read: the row after the last one found is
    // nearly always the one.
    if (m_nextHint < m_keys.size() && m_keys[m_nextHint] == key)
        return qsizetype(m_nextHint++);
    // A miss leaves the hint where it was, so a new row does not break the run: with 10, 20 and 30
    // stored and 10, 15, 20 in the file, 20 is still found at once.
    const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (found == m_keys.end() || *found != key)
        return -1;
    m_nextHint = size_t(found - m_keys.begin()) + 1;
    return qsizetype(found - m_keys.begin());
}

// Takes the key texts in the order of the primary key. The row is marked Written although nothing
// was compared, so classifyRow() would answer Write for it; forgetNames() has to come between
// naming and classifying.
void StoredRows::name(std::span<const QStringView> keyValues)
{
    std::uint64_t key = 0;
    for (size_t field = 0; field < keyValues.size(); ++field) {
        const std::optional<std::uint64_t> packed = packedKey(keyValues[field], int(field), key);
        if (!packed)
            return; // none of the stored keys
        key = *packed;
    }
    if (const qsizetype row = findStored(key); row >= 0)
        m_seen[size_t(row)] = Seen::Written;
}

// The search also starts again from the first row, as the file is about to be read from its top.
// The count of written rows is kept.
void StoredRows::forgetNames()
{
    m_seen.assign(m_keys.size(), Seen::No);
    m_nextHint = 0;
}

// The whole key is packed before anything is stored, so a row that fails leaves the keys and
// digests of equal length.
bool StoredRows::addStored(const QStringView *keys, const QStringView *values,
                           const bool *valueIsNull)
{
    std::uint64_t packed = 0;
    for (size_t field = 0; field < m_keyFields.size(); ++field) {
        const std::optional<std::uint64_t> key = packedKey(keys[field], int(field), packed);
        if (!key)
            return false;
        packed = *key;
    }
    m_keys.push_back(packed);
    if (m_keysOnly)
        return true;
    m_digestBuffer.clear();
    for (int value = 0; value < m_valueCount; ++value)
        appendValue(m_digestBuffer, values[value], valueIsNull[value]);
    Digest digest;
    digestOf(m_digestBuffer, digest);
    m_digests.push_back(digest);
    return true;
}

bool StoredRows::finishReading()
{
    // Tables are mostly read in key order already; otherwise both sides follow one permutation.
    if (!std::is_sorted(m_keys.begin(), m_keys.end())) {
        // Each entry is the old place of the row that belongs there: keys 30, 10, 20 give the
        // order 1, 2, 0. Keys and digests are both rebuilt from it and so stay paired.
        std::vector<std::uint32_t> order(m_keys.size());
        for (size_t row = 0; row < order.size(); ++row)
            order[row] = std::uint32_t(row);
        std::sort(order.begin(), order.end(), [this](std::uint32_t left, std::uint32_t right) {
            return m_keys[left] < m_keys[right];
        });
        std::vector<std::uint64_t> keys(order.size());
        for (size_t row = 0; row < order.size(); ++row)
            keys[row] = m_keys[order[row]];
        m_keys = std::move(keys);
        if (!m_keysOnly) {
            std::vector<Digest> digests(order.size());
            for (size_t row = 0; row < order.size(); ++row)
                digests[row] = m_digests[order[row]];
            m_digests = std::move(digests);
        }
    }
    // Once sorted, equal keys lie side by side. A key held twice could not be tied to a single
    // digest, so the table is given up.
    if (std::adjacent_find(m_keys.begin(), m_keys.end()) != m_keys.end())
        return false;
    m_seen.assign(m_keys.size(), Seen::No);
    return true;
}

void StoredRows::setRowFields(const QStringList &fieldNames)
{
    // Once this passes, a row field without a key slot has a value slot, and classifyRow() uses
    // that one without testing it.
    m_keySlotOfRowField.assign(fieldNames.size(), -1);
    m_valueSlotOfRowField.assign(fieldNames.size(), -1);
    int matched = 0;
    for (qsizetype index = 0; index < fieldNames.size(); ++index) {
        for (qsizetype key = 0; key < m_keyFieldNames.size(); ++key) {
            if (fieldNames.at(index).compare(m_keyFieldNames.at(key), Qt::CaseInsensitive) == 0) {
                m_keySlotOfRowField[index] = int(key);
                ++matched;
            }
        }
        for (qsizetype value = 0; value < m_valueFieldNames.size(); ++value) {
            if (fieldNames.at(index).compare(m_valueFieldNames.at(value), Qt::CaseInsensitive) ==
                0) {
                m_valueSlotOfRowField[index] = int(value);
                ++matched;
            }
        }
    }
    // With 7 fields in the table, a list of 6 known names matches 6 and is refused for the missing
    // one; 7 known names and an unknown one match 7 out of 8 and are refused for the extra one.
    if (matched != m_keyFieldNames.size() + m_valueFieldNames.size() ||
        fieldNames.size() != matched) {
        throw Error(
            u"I campi scritti nella tabella %1 non sono quelli della tabella."_s.arg(m_tableName));
    }
}

// Answers Write as soon as the key is known not to be stored. Values are hashed only for a stored
// key met for the first time.
StoredRows::Verdict StoredRows::classifyRow(std::span<const QStringView> values)
{
    std::uint64_t key = 0;
    std::vector<QStringView> &ordered = m_orderedValues;
    ordered.resize(m_valueCount);
    for (size_t index = 0; index < values.size(); ++index) {
        const QStringView value = values[index];
        if (const int slot = m_keySlotOfRowField[index]; slot >= 0) {
            // A key the table cannot hold packed is none of its stored ones: a new row.
            const std::optional<std::uint64_t> packed = packedKey(value, slot, key);
            if (!packed)
                return Verdict::Write;
            key = *packed;
        } else {
            // The digest depends on the order of the values, so they are put in the order in which
            // the stored ones were hashed, whatever order the file's fields have.
            ordered[m_valueSlotOfRowField[index]] = value;
        }
    }
    const qsizetype found = findStored(key);
    if (found < 0)
        return Verdict::Write;
    Seen &seen = m_seen[size_t(found)];
    if (seen == Seen::Unchanged)
        return Verdict::WriteTwice;
    if (seen == Seen::Written)
        return Verdict::Write;
    m_digestBuffer.clear();
    for (const QStringView value : ordered)
        appendValue(m_digestBuffer, value, false); // the loader writes '' for an empty value
    Digest digest;
    digestOf(m_digestBuffer, digest);
    // A stored NULL has another length mark than an empty text, so a row holding one counts as
    // changed even when the file's value is empty.
    if (digest == m_digests[size_t(found)]) {
        seen = Seen::Unchanged;
        return Verdict::Unchanged;
    }
    seen = Seen::Written;
    return Verdict::Write;
}

qsizetype StoredRows::unnamedCount() const
{
    return std::count(m_seen.begin(), m_seen.end(), Seen::No);
}

// Turns the packed keys back into texts. With fields of 3 and 4 characters, one unnamed key "AB",
// "10" gives [["AB","10"]]; with no unnamed key the result is [].
QByteArray StoredRows::unnamedKeysJson() const
{
    QByteArray json("[");
    bool first = true;
    for (size_t row = 0; row < m_keys.size(); ++row) {
        if (m_seen[row] != Seen::No)
            continue;
        json.append(first ? "[" : ",[");
        first = false;
        for (size_t field = 0; field < m_keyFields.size(); ++field) {
            QByteArray bytes;
            for (int at = 0; at < m_keyFields[field].size; ++at) {
                const char byte = char(m_keys[row] >> bitsBefore(m_keyFields[field].offset + at));
                // packedByte() gives no zero byte, so a zero here is the padding after the text.
                // An empty field still writes "", which keeps one text for each key field.
                if (byte == 0)
                    break;
                bytes.append(byte);
            }
            if (field > 0)
                json.append(',');
            appendJsonString(json, decodeCp1252(bytes));
        }
        json.append(']');
    }
    json.append(']');
    return json;
}

} // namespace velmora::ostrevo

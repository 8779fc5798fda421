// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows a table holds when a logged load begins, as a reload compares them: each by its exact
// key and a 96-bit digest of its values. A file row that the table already holds as it is need
// not be written anywhere: in a reload most rows are such, and writing them to the stand-in only
// to find them equal there costs more than the whole load into an empty table.
//
// The key is packed exactly, a byte per Windows-1252 character at its field's place, so two keys
// are the same row exactly when their packs are equal. A table whose stored keys do not all pack
// (a NULL, a text longer than its field or outside the code page, keys wider than eight bytes) is
// not read into one: read() gives nothing and the stage compares every row in the database.
//
// Each key is told apart once: a row whose key was seen before in the same file is written, and
// one whose key's first row was found unchanged is written twice, so that the stand-in refuses
// the duplicate key exactly as the table would.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::data {
struct TableDefinition;
}

namespace velmora::ostrevo {

class StoredRows
{
public:
    enum class Verdict {
        Unchanged,  // the table holds the row as it is: write nothing
        Write,      // new or changed: write it to the stand-in
        WriteTwice, // its key came before in the file: write it twice, to be refused
    };

    enum class Contents { KeysAndValues, KeysOnly };

    // Every row of `sqlTable` (quoted, with its schema: the stored table, not the stand-in) of
    // the table `definition`, read inside the running transaction. Nothing when a key does not
    // pack. Error when the rows cannot be read. KeysOnly: for name() alone.
    // `expectedRows`: about how many there are, so that the rows are kept in one allocation.
    static std::optional<StoredRows> read(const QString &sqlTable,
                                          const data::TableDefinition &definition,
                                          Contents contents = Contents::KeysAndValues,
                                          qsizetype expectedRows = 0);

    // A key the file gives, one text per field of the table's primary key: its stored row, if
    // any, is no longer unnamed.
    void name(std::span<const QStringView> keyValues);
    // Every stored row unnamed again, as read: the rows counted for a question, then classified.
    void forgetNames();

    // The fields of the rows classify() takes, in their order, as the loader names them. Error
    // when they are not each of the table's fields once.
    void setRowFields(const QStringList &fieldNames);

    // A row the stage is about to write: one text per field of setRowFields(), empty for ''.
    Verdict classify(std::span<const QStringView> values)
    {
        const Verdict verdict = classifyRow(values);
        if (verdict != Verdict::Unchanged)
            ++m_writtenCount;
        return verdict;
    }
    // How many rows classify() sent to the stand-in.
    qsizetype writtenCount() const { return m_writtenCount; }

    qsizetype size() const { return qsizetype(m_keys.size()); }
    // How many stored rows no file row has named so far.
    qsizetype unnamedCount() const;
    // Their keys, as a JSON array of arrays of texts (the key fields in the order of the table's
    // primary key), for a statement to take as one value.
    QByteArray unnamedKeysJson() const;

private:
    // 96 bits: a change goes unseen only when the changed values hash alike, one chance in 2^96;
    // a million stored rows then take 20 MiB with their keys.
    using Digest = std::array<std::uint32_t, 3>;
    enum class Seen : std::uint8_t { No, Unchanged, Written };

    StoredRows(const data::TableDefinition &definition);
    Verdict classifyRow(std::span<const QStringView> values);
    // The packed key, or nothing when it cannot be one of the stored keys.
    std::optional<std::uint64_t> packedKey(QStringView value, int keyField,
                                           std::uint64_t key) const;
    // The stored row of the key, or -1.
    qsizetype findStored(std::uint64_t key);
    bool addStored(const QStringView *keys, const QStringView *values, const bool *valueIsNull);
    bool finishReading();

    struct KeyField
    {
        int offset;
        int size;
    };
    std::vector<KeyField> m_keyFields;
    int m_valueCount = 0;
    bool m_keysOnly = false;
    std::vector<int> m_keySlotOfRowField;   // per row field: key field index, or -1
    std::vector<int> m_valueSlotOfRowField; // per row field: value field index, or -1
    std::vector<std::uint64_t> m_keys;      // sorted
    std::vector<Digest> m_digests;          // of the same rows; none with keys only
    std::vector<Seen> m_seen;               // of the same rows
    qsizetype m_writtenCount = 0;
    size_t m_nextHint = 0; // where the next key is looked for first
    std::vector<char16_t> m_digestBuffer;
    std::vector<QStringView> m_orderedValues;
    QString m_tableName;
    QStringList m_keyFieldNames;
    QStringList m_valueFieldNames;
};

} // namespace velmora::ostrevo

#pragma once

// PackedRow: one row of a table handle in one small allocation, so that a table of a million rows
// read into memory costs little more than its text. Layout:
//
//   flags (1 byte) | null bits (1 per column) | end offset of each column (uint32) | values
//
// Text is kept as Latin-1 when every text field of the row fits (one byte a character), else as
// UTF-16; integers as 4 bytes, dates as their Julian day (8 bytes). A NULL is a set null bit, so
// it stays distinct from an empty text. Values are decoded on demand, and FieldView reads them in
// place for comparisons and searches without a copy.
//
// The column types are the owner's (one per column, the same for every row), passed in on each
// call.

#include "schema.h"

#include <QLatin1StringView>
#include <QList>
#include <QStringView>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

namespace velmora::data {

// A value read in place: from a PackedRow, or from a QVariant the caller keeps alive.
struct FieldView
{
    bool null = true;
    bool wide = false; // text in `wideText`, else in `narrowText`
    QLatin1StringView narrowText;
    QStringView wideText;
    qint64 number = 0; // an integer, or a date's Julian day

    static FieldView of(FieldType type, const QVariant &value);
};

// Order of two values as the databases sort them: NULLs first, text by Unicode code points.
int compareFieldViews(FieldType type, const FieldView &a, const FieldView &b);

class PackedRowBuilder;

class PackedRow
{
public:
    PackedRow() = default;
    PackedRow(const QList<FieldType> &types, const QList<QVariant> &values);

    QList<QVariant> unpack(const QList<FieldType> &types) const;
    QVariant value(const QList<FieldType> &types, int column) const;
    FieldView view(const QList<FieldType> &types, int column) const;

    // Byte for byte the same row (the same values, kept the same way), however it was built.
    bool isSameAs(const QList<FieldType> &types, const PackedRow &other) const;

private:
    friend class PackedRowBuilder;
    explicit PackedRow(std::unique_ptr<unsigned char[]> data)
        : m_data(std::move(data))
    {}

    static qsizetype headerSize(qsizetype columnCount);
    qsizetype byteSize(qsizetype columnCount) const;
    quint32 columnStart(const QList<FieldType> &types, int column) const;
    quint32 columnEnd(const QList<FieldType> &types, int column) const;
    bool isNull(int column) const;
    bool isWide() const;

    std::unique_ptr<unsigned char[]> m_data;
};

// Builds packed rows one after another from values as a database hands them over, without a
// QVariant on the way: text as the bytes it came in, integers and dates as numbers. Every column
// is set once per row (one not set is NULL); build() packs the row and starts the next.
class PackedRowBuilder
{
public:
    explicit PackedRowBuilder(const QList<FieldType> &types);

    void setNull(int column);
    // A text field. UTF-8 holding a character beyond U+00FF, or malformed, is refused: false,
    // and the column is left as it was, for the caller to give as UTF-16, decoded as the
    // database itself decodes it.
    bool setUtf8Text(int column, const char *text, qsizetype size);
    void setText(int column, QStringView text);
    // An integer field, or a date field as its Julian day.
    void setNumber(int column, qint64 number);
    // Any field, as a QVariant holding what PackedRow(types, values) takes.
    void setValue(int column, const QVariant &value);

    PackedRow build();

private:
    enum class Kind : unsigned char { Null, Narrow, Wide, Number };
    struct Column
    {
        Kind kind = Kind::Null;
        qsizetype start = 0; // in m_narrow or m_wide
        qsizetype size = 0;  // characters
        qint64 number = 0;
    };

    QList<FieldType> m_types;
    std::vector<Column> m_columns;
    std::vector<char> m_narrow; // Latin-1 text of this row's narrow columns, m_narrowSize bytes
    qsizetype m_narrowSize = 0;
    std::u16string m_wide;    // UTF-16 text of this row's wide columns
    bool m_needsWide = false; // a wide column holds a character beyond U+00FF
};

} // namespace velmora::data

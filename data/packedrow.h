// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora::data {

// The case foldings of the 256 Latin-1 characters, as Qt folds one UTF-16 unit.
extern const std::array<char16_t, 256> latin1CaseFolds;

// Latin-1 text read in place. Its prefix test without regard to case gives what
// QLatin1StringView's gives, folding its own characters through latin1CaseFolds: a search reads
// one field of every row, and Qt looks up each character's folding apart.
class Latin1FieldText : public QLatin1StringView
{
public:
    constexpr Latin1FieldText() noexcept = default;
    constexpr Latin1FieldText(QLatin1StringView text) noexcept
        : QLatin1StringView(text)
    {}

    using QLatin1StringView::startsWith;
    bool startsWith(QStringView prefix, Qt::CaseSensitivity cs = Qt::CaseSensitive) const noexcept
    {
        if (cs == Qt::CaseSensitive || prefix.size() > size())
            return QLatin1StringView::startsWith(prefix, cs);
        const auto *text = reinterpret_cast<const unsigned char *>(data());
        for (qsizetype i = 0; i < prefix.size(); ++i) {
            const char16_t wanted = prefix[i].unicode();
            if (wanted == text[i])
                continue;
            const char16_t foldedWanted = wanted < latin1CaseFolds.size()
                                              ? latin1CaseFolds[wanted]
                                              : char16_t(QChar::toCaseFolded(char32_t(wanted)));
            if (latin1CaseFolds[text[i]] != foldedWanted)
                return false;
        }
        return true;
    }
};

// A value read in place: from a PackedRow, or from a QVariant the caller keeps alive.
struct FieldView
{
    bool null = true;
    bool wide = false; // text in `wideText`, else in `narrowText`
    Latin1FieldText narrowText;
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
    static constexpr unsigned char wideFlag = 0x1;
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

// Inline: searches read a field of every row, and a call per row would cost more than the read.

inline qsizetype PackedRow::headerSize(qsizetype columnCount)
{
    // Even, so that UTF-16 text (and every value before it, all of even size) stays aligned.
    const qsizetype size = 1 + (columnCount + 7) / 8 + columnCount * qsizetype(sizeof(quint32));
    return size + (size % 2);
}

inline bool PackedRow::isWide() const
{
    return m_data && (m_data[0] & wideFlag);
}

inline bool PackedRow::isNull(int column) const
{
    return !m_data || (m_data[1 + column / 8] & (1u << (column % 8)));
}

inline quint32 PackedRow::columnEnd(const QList<FieldType> &types, int column) const
{
    quint32 end = 0;
    std::memcpy(&end, m_data.get() + 1 + (types.size() + 7) / 8 + column * sizeof(quint32),
                sizeof end);
    return end;
}

inline quint32 PackedRow::columnStart(const QList<FieldType> &types, int column) const
{
    return column == 0 ? quint32(headerSize(types.size())) : columnEnd(types, column - 1);
}

inline FieldView PackedRow::view(const QList<FieldType> &types, int column) const
{
    FieldView view;
    if (isNull(column))
        return view;
    view.null = false;
    const quint32 start = columnStart(types, column);
    const quint32 size = columnEnd(types, column) - start;
    const unsigned char *data = m_data.get() + start;
    switch (types.at(column)) {
    case FieldType::Text:
        view.wide = isWide();
        if (view.wide)
            view.wideText =
                QStringView(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
        else
            view.narrowText =
                QLatin1StringView(reinterpret_cast<const char *>(data), qsizetype(size));
        break;
    case FieldType::Integer: {
        qint32 number = 0;
        std::memcpy(&number, data, sizeof number);
        view.number = number;
        break;
    }
    case FieldType::Date:
        std::memcpy(&view.number, data, sizeof view.number);
        break;
    }
    return view;
}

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

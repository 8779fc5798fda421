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

class PackedRow
{
public:
    PackedRow() = default;
    PackedRow(const QList<FieldType> &types, const QList<QVariant> &values);

    QList<QVariant> unpack(const QList<FieldType> &types) const;
    QVariant value(const QList<FieldType> &types, int column) const;
    FieldView view(const QList<FieldType> &types, int column) const;

private:
    static qsizetype headerSize(qsizetype columnCount);
    quint32 columnStart(const QList<FieldType> &types, int column) const;
    quint32 columnEnd(const QList<FieldType> &types, int column) const;
    bool isNull(int column) const;
    bool isWide() const;

    std::unique_ptr<unsigned char[]> m_data;
};

} // namespace velmora::data

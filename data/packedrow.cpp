// SPDX-License-Identifier: GPL-3.0-or-later
#include "packedrow.h"

#include <QDate>
#include <algorithm>
#include <cstring>

namespace velmora::data {

// Packs the values of a row into one block of bytes and reads or compares them again by column
// type. A block holds a flag byte, a bit per column for nulls, the end offset of each column, then
// the values without gaps. PackedRowBuilder collects the columns in two text buffers, and build()
// lays them out, with one byte per character for the whole row or two as soon as a text needs
// them. The block does not record the types, so reading takes the same type list as building.
// FieldView gives values from variants and from packed rows one form for comparing.
const std::array<char16_t, 256> latin1CaseFolds = [] {
    std::array<char16_t, 256> folds{};
    // The entries are 16 bits wide because a fold can leave Latin-1: the micro sign U+00B5 folds
    // to U+03BC.
    for (char16_t c = 0; c < folds.size(); ++c)
        folds[c] = char16_t(QChar::toCaseFolded(char32_t(c)));
    return folds;
}();

namespace {

// The view points into the variant's own string, so the variant must outlive it. Nothing is
// converted: a variant of another type gives an empty view.
QStringView textView(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(value.constData());
    return {};
}

bool fitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// Binary order of the text, as the databases sort it: Unicode code points, not UTF-16 units.
template <typename A, typename B>
int compareCodePoints(A a, B b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800..U+DFFF) stand for code points above every other UTF-16 unit.
        const auto order = [](char16_t unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF)
                return int(unit) + 0x2000;
            if (unit >= 0xE000)
                return int(unit) - 0x800;
            return int(unit);
        };
        // Surrogates move up to 0xF800..0xFFFF and the units from 0xE000 down to 0xD800..0xF7FF.
        // U+FFFD becomes 0xF7FD and the first unit of U+1F600, 0xD83D, becomes 0xF83D, so U+FFFD
        // sorts first, as its code point does; the plain units would sort the other way.
        return order(x) < order(y) ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareTexts(const FieldView &a, const FieldView &b)
{
    if (a.wide)
        return b.wide ? compareCodePoints(a.wideText, b.wideText)
                      : compareCodePoints(a.wideText, b.narrowText);
    return b.wide ? compareCodePoints(a.narrowText, b.wideText)
                  : compareCodePoints(a.narrowText, b.narrowText);
}

} // namespace

// A text view borrows from the variant, which must stay alive and unchanged. Dates become Julian
// day numbers, so they compare as plain integers.
FieldView FieldView::of(FieldType type, const QVariant &value)
{
    FieldView view;
    view.null = value.isNull();
    if (view.null)
        return view;
    switch (type) {
    case FieldType::Text:
        view.wide = true;
        view.wideText = textView(value);
        break;
    case FieldType::Integer:
        view.number = value.toInt();
        break;
    case FieldType::Date:
        view.number = value.toDate().toJulianDay();
        break;
    }
    return view;
}

// Nulls are equal to each other and sort before every value, so sorting gets a total order, unlike
// the NULL of SQL.
int compareFieldViews(FieldType type, const FieldView &a, const FieldView &b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (type == FieldType::Text)
        return compareTexts(a, b);
    return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
}

// Columns without a value stay null: three types and two values give a null third column.
PackedRow::PackedRow(const QList<FieldType> &types, const QList<QVariant> &values)
{
    PackedRowBuilder builder(types);
    for (qsizetype column = 0; column < types.size() && column < values.size(); ++column)
        builder.setValue(int(column), values.at(column));
    *this = builder.build();
}

// The end of the last column is the size of the block. With 10 columns it lies at 1 + 2 + 9 * 4 =
// 39, an address not aligned for a quint32, hence the memcpy.
qsizetype PackedRow::byteSize(qsizetype columnCount) const
{
    if (columnCount == 0)
        return headerSize(0);
    quint32 end = 0;
    std::memcpy(&end,
                m_data.get() + 1 + (columnCount + 7) / 8 + (columnCount - 1) * sizeof(quint32),
                sizeof end);
    return end;
}

// Both rows must have been built with these types. Whether a text came through setUtf8Text() or
// setText() leaves no trace in the bytes. A row without data equals only another one without data.
bool PackedRow::isSameAs(const QList<FieldType> &types, const PackedRow &other) const
{
    if (!m_data || !other.m_data)
        return !m_data && !other.m_data;
    const qsizetype size = byteSize(types.size());
    return size == other.byteSize(types.size()) &&
           std::memcmp(m_data.get(), other.m_data.get(), size_t(size)) == 0;
}

PackedRowBuilder::PackedRowBuilder(const QList<FieldType> &types)
    : m_types(types)
    , m_columns(std::size_t(types.size()))
{}

void PackedRowBuilder::setNull(int column)
{
    m_columns[std::size_t(column)] = Column{};
}

// Returns false at the first character above U+00FF or malformed sequence. m_narrowSize and the
// column are then unchanged, so the next text overwrites the bytes copied here. Columns keep
// offsets, not pointers, because growing the buffer can move it.
bool PackedRowBuilder::setUtf8Text(int column, const char *text, qsizetype size)
{
    // Room for the text at most (Latin-1 takes no more bytes than UTF-8): the buffer only grows.
    const qsizetype start = m_narrowSize;
    if (std::size_t(start + size) > m_narrow.size())
        m_narrow.resize(std::max(std::size_t(start + size), 2 * m_narrow.size()));
    auto *out = reinterpret_cast<unsigned char *>(m_narrow.data() + start);
    if (size > 0)
        std::memcpy(out, text, size_t(size));
    // Mostly ASCII, which is Latin-1 already: eight bytes at a time up to the first that is not.
    qsizetype read = 0;
    for (quint64 word = 0; read + 8 <= size; read += 8) {
        std::memcpy(&word, out + read, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    while (read < size && out[read] < 0x80)
        ++read;
    // The rest decoded in place: each character takes no more bytes than it came in.
    qsizetype written = read;
    for (; read < size; ++read) {
        const unsigned char byte = out[read];
        if (byte < 0x80) {
            out[written++] = byte;
            continue;
        }
        // U+0080..U+00FF: C2 or C3 and one continuation byte.
        if ((byte == 0xC2 || byte == 0xC3) && read + 1 < size && (out[read + 1] & 0xC0) == 0x80) {
            // For example C3 A8 gives (3 << 6) | 0x28 = 0xE8, "è". Two bytes read make one
            // written, so the output never overtakes the input in the shared buffer.
            out[written++] =
                static_cast<unsigned char>(((byte & 0x1F) << 6) | (out[read + 1] & 0x3F));
            ++read;
            continue;
        }
        return false;
    }
    m_narrowSize = start + written;
    m_columns[std::size_t(column)] = Column{Kind::Narrow, start, written, 0};
    return true;
}

// Kept as UTF-16 even when it fits Latin-1; build() narrows it if no text of the row needs more.
// One character above U+00FF makes every text of the row wide.
void PackedRowBuilder::setText(int column, QStringView text)
{
    const qsizetype start = qsizetype(m_wide.size());
    m_wide.append(text.utf16(), std::size_t(text.size()));
    m_needsWide = m_needsWide || !fitsLatin1(text);
    m_columns[std::size_t(column)] = Column{Kind::Wide, start, text.size(), 0};
}

void PackedRowBuilder::setNumber(int column, qint64 number)
{
    m_columns[std::size_t(column)] = Column{Kind::Number, 0, 0, number};
}

void PackedRowBuilder::setValue(int column, const QVariant &value)
{
    if (value.isNull()) {
        setNull(column);
        return;
    }
    switch (m_types.at(column)) {
    case FieldType::Text:
        setText(column, textView(value));
        return;
    case FieldType::Integer:
        setNumber(column, value.toInt());
        return;
    case FieldType::Date:
        setNumber(column, value.toDate().toJulianDay());
        return;
    }
}

PackedRow PackedRowBuilder::build()
{
    const qsizetype columnCount = m_types.size();
    const bool wide = m_needsWide;
    // The texts "caffè" and an integer and a date take 5, 4 and 8 bytes, so the ends are header +
    // 5, + 9 and + 17. In a wide row the text takes 10 bytes and the numbers stay as they are.
    const auto storedSize = [&](qsizetype column) -> qsizetype {
        const Column &value = m_columns[std::size_t(column)];
        switch (value.kind) {
        case Kind::Null:
            return 0;
        case Kind::Narrow:
        case Kind::Wide:
            return value.size * (wide ? 2 : 1);
        case Kind::Number:
            return m_types.at(column) == FieldType::Date ? qsizetype(sizeof(qint64))
                                                         : qsizetype(sizeof(qint32));
        }
        return 0;
    };
    const qsizetype header = PackedRow::headerSize(columnCount);
    qsizetype total = header;
    for (qsizetype column = 0; column < columnCount; ++column)
        total += storedSize(column);

    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(size_t(total));
    unsigned char *data = bytes.get();
    // Only the header needs zeros, since null bits are set by OR; the loop below writes every byte
    // after it.
    std::memset(data, 0, size_t(header));
    data[0] = wide ? PackedRow::wideFlag : 0;
    unsigned char *nullBits = data + 1;
    unsigned char *ends = nullBits + (columnCount + 7) / 8;
    quint32 end = quint32(header);
    for (qsizetype column = 0; column < columnCount; ++column) {
        const Column &value = m_columns[std::size_t(column)];
        unsigned char *out = data + end;
        switch (value.kind) {
        case Kind::Null:
            nullBits[column / 8] |= (1u << (column % 8));
            break;
        case Kind::Narrow: {
            const char *text = m_narrow.data() + value.start;
            if (wide) {
                for (qsizetype i = 0; i < value.size; ++i) {
                    // Through unsigned char, as a signed char would turn 0xE8 into 0xFFE8.
                    const char16_t unit = static_cast<unsigned char>(text[i]);
                    std::memcpy(out + 2 * i, &unit, 2);
                }
            } else if (value.size > 0) { // an empty buffer may have no data at all
                std::memcpy(out, text, size_t(value.size));
            }
            break;
        }
        case Kind::Wide: {
            const char16_t *text = m_wide.data() + value.start;
            if (wide) {
                if (value.size > 0)
                    std::memcpy(out, text, size_t(value.size) * 2);
            } else {
                // Nothing is lost in the cut to one byte: m_needsWide is false only when every
                // text given fits Latin-1.
                for (qsizetype i = 0; i < value.size; ++i)
                    out[i] = static_cast<unsigned char>(text[i]);
            }
            break;
        }
        case Kind::Number:
            if (m_types.at(column) == FieldType::Date) {
                std::memcpy(out, &value.number, sizeof value.number);
            } else {
                const qint32 number = qint32(value.number);
                std::memcpy(out, &number, sizeof number);
            }
            break;
        }
        end += quint32(storedSize(column));
        // Each column starts where the one before ends, so a null column repeats the previous end
        // and takes no room.
        std::memcpy(ends + column * sizeof(quint32), &end, sizeof end);
    }

    // Leaves the builder ready for the next row of the same types. The narrow buffer keeps its
    // room and only its used size returns to zero; a leftover m_needsWide would make the next row
    // wide without need.
    for (Column &value : m_columns)
        value = Column{};
    m_narrowSize = 0;
    m_wide.clear();
    m_needsWide = false;
    return PackedRow(std::move(bytes));
}

QVariant PackedRow::value(const QList<FieldType> &types, int column) const
{
    const FieldView field = view(types, column);
    if (field.null)
        return QVariant();
    switch (types.at(column)) {
    case FieldType::Text:
        if (field.wide ? field.wideText.isEmpty() : field.narrowText.isEmpty())
            return QVariant(QStringLiteral(""));
        return QVariant(field.wide ? field.wideText.toString() : QString(field.narrowText));
    case FieldType::Integer:
        return QVariant(int(field.number));
    case FieldType::Date:
        return QVariant(QDate::fromJulianDay(field.number));
    }
    return QVariant();
}

// Nulls are kept as null variants, so position i is column i and the list can go back into the
// constructor with the same types.
QList<QVariant> PackedRow::unpack(const QList<FieldType> &types) const
{
    QList<QVariant> values;
    values.reserve(types.size());
    for (int column = 0; column < types.size(); ++column)
        values.append(value(types, column));
    return values;
}

} // namespace velmora::data

#include "packedrow.h"

#include <QDate>
#include <algorithm>
#include <cstring>

namespace velmora::data {

const std::array<char16_t, 256> latin1CaseFolds = [] {
    std::array<char16_t, 256> folds{};
    for (char16_t c = 0; c < folds.size(); ++c)
        folds[c] = char16_t(QChar::toCaseFolded(char32_t(c)));
    return folds;
}();

namespace {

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

qsizetype storedSize(FieldType type, const QVariant &value, bool wide)
{
    if (value.isNull())
        return 0;
    switch (type) {
    case FieldType::Text:
        return textView(value).size() * (wide ? 2 : 1);
    case FieldType::Integer:
        return sizeof(qint32);
    case FieldType::Date:
        return sizeof(qint64);
    }
    return 0;
}

} // namespace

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

int compareFieldViews(FieldType type, const FieldView &a, const FieldView &b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (type == FieldType::Text)
        return compareTexts(a, b);
    return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
}

PackedRow::PackedRow(const QList<FieldType> &types, const QList<QVariant> &values)
{
    const qsizetype columnCount = types.size();
    bool wide = false;
    for (qsizetype column = 0; column < columnCount && !wide; ++column) {
        if (types.at(column) == FieldType::Text && column < values.size())
            wide = !fitsLatin1(textView(values.at(column)));
    }
    const qsizetype header = headerSize(columnCount);
    qsizetype total = header;
    for (qsizetype column = 0; column < columnCount; ++column)
        total += column < values.size() ? storedSize(types.at(column), values.at(column), wide) : 0;

    m_data = std::make_unique_for_overwrite<unsigned char[]>(size_t(total));
    unsigned char *data = m_data.get();
    std::memset(data, 0, size_t(header));
    data[0] = wide ? wideFlag : 0;
    unsigned char *nullBits = data + 1;
    unsigned char *ends = nullBits + (columnCount + 7) / 8;
    quint32 end = quint32(header);
    for (qsizetype column = 0; column < columnCount; ++column) {
        const QVariant value = column < values.size() ? values.at(column) : QVariant();
        unsigned char *out = data + end;
        if (value.isNull()) {
            nullBits[column / 8] |= (1u << (column % 8));
        } else {
            switch (types.at(column)) {
            case FieldType::Text: {
                const QStringView text = textView(value);
                if (wide) {
                    std::memcpy(out, text.utf16(), size_t(text.size()) * 2);
                } else {
                    for (qsizetype i = 0; i < text.size(); ++i)
                        out[i] = static_cast<unsigned char>(text[i].unicode());
                }
                break;
            }
            case FieldType::Integer: {
                const qint32 number = value.toInt();
                std::memcpy(out, &number, sizeof number);
                break;
            }
            case FieldType::Date: {
                const qint64 day = value.toDate().toJulianDay();
                std::memcpy(out, &day, sizeof day);
                break;
            }
            }
            end += quint32(storedSize(types.at(column), value, wide));
        }
        std::memcpy(ends + column * sizeof(quint32), &end, sizeof end);
    }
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

QList<QVariant> PackedRow::unpack(const QList<FieldType> &types) const
{
    QList<QVariant> values;
    values.reserve(types.size());
    for (int column = 0; column < types.size(); ++column)
        values.append(value(types, column));
    return values;
}

} // namespace velmora::data

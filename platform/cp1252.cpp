// SPDX-License-Identifier: GPL-3.0-or-later
#include "cp1252.h"

#include "errors.h"

#include <QList>
#include <array>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Bytes 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> charactersOfBytes80To9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // € . ‚ ƒ „ … † ‡
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // ˆ ‰ Š ‹ Œ . Ž .
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // . ‘ ’ “ ” • – —
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // ˜ ™ š › œ . ž Ÿ
};

// Fills the table at compile time: each byte first maps to itself, which is right for ASCII and
// 0xA0-0xFF, then the 32 entries from 0x80 on are overwritten. Byte 0x80 ends as U+20AC, byte 0x81
// stays U+0081.
constexpr std::array<char16_t, 256> makeDecodeTable()
{
    std::array<char16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<char16_t>(byte);
    for (unsigned i = 0; i < charactersOfBytes80To9F.size(); ++i)
        table[0x80 + i] = charactersOfBytes80To9F[i];
    return table;
}

constexpr std::array<char16_t, 256> decodeTable = makeDecodeTable();

// The byte for a UTF-16 unit, or -1.
int byteFor(char16_t unit)
{
    // U+0080 to U+009F must not pass here: byte 0x80 means U+20AC, so U+0080 has no byte and ends
    // at -1.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    // Searches the table backwards, from character to byte: U+2014 sits at index 23 and gives 0x80
    // + 23 = 0x97.
    for (unsigned i = 0; i < charactersOfBytes80To9F.size(); ++i) {
        if (charactersOfBytes80To9F[i] == unit)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

} // namespace

QString decodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    // char may be signed; without the cast to unsigned char, byte 0xE0 would become a negative
    // index.
    for (const char byte : bytes)
        *out++ = QChar(decodeTable[static_cast<unsigned char>(byte)]);
    return text;
}

void decodeCp1252(QByteArrayView bytes, QString &text)
{
    text.resize(bytes.size());
    // Taken after resize, which may move the memory; data() also detaches a shared string, so
    // other holders of it keep their text.
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(decodeTable[static_cast<unsigned char>(byte)]);
}

qsizetype firstNonCp1252Index(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (byteFor(text[i].unicode()) < 0)
            return i;
    }
    return -1;
}

bool isCp1252(QChar character)
{
    return byteFor(character.unicode()) >= 0;
}

QString firstNonCp1252Shown(QStringView text)
{
    const qsizetype index = firstNonCp1252Index(text);
    if (index < 0)
        return QString();
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return text.sliced(index, 2).toString();
    if (first.isPrint() && !first.isMark())
        return QString(first);
    return u"U+%1"_s.arg(uint(first.unicode()), 4, 16, QChar(u'0')).toUpper();
}

QString nonCp1252Message(QStringView text, const QString &fieldName)
{
    const QString where = fieldName.isEmpty() ? QString() : u" nel campo "_s + fieldName;
    // Both values go into one arg call, so a "%1" inside the field name is not taken for a
    // placeholder.
    return u"Il carattere «%1» non è ammesso%2: il testo deve stare nel set Windows-1252."_s.arg(
        firstNonCp1252Shown(text), where);
}

std::optional<QByteArray> encodeCp1252(QStringView text)
{
    // One byte per UTF-16 unit is exact, since a surrogate half has no byte and ends the loop; the
    // part already filled is then dropped.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar character : text) {
        const int byte = byteFor(character.unicode());
        if (byte < 0)
            return std::nullopt;
        *out++ = static_cast<char>(byte);
    }
    return bytes;
}

QByteArray encodeCp1252OrThrow(QStringView text)
{
    if (std::optional<QByteArray> bytes = encodeCp1252(text))
        return *std::move(bytes);

    // Cannot be -1 here: encodeCp1252 failed on the same byteFor test.
    const qsizetype index = firstNonCp1252Index(text);
    char32_t codePoint = text[index].unicode();
    // Stays empty for a lone surrogate, which cannot be displayed; the message then gives the code
    // alone.
    QString shown;
    if (text[index].isHighSurrogate() && index + 1 < text.size() &&
        text[index + 1].isLowSurrogate()) {
        codePoint = QChar::surrogateToUcs4(text[index], text[index + 1]);
        shown = text.sliced(index, 2).toString();
    } else if (!text[index].isSurrogate()) {
        shown = text[index];
    }
    // Counted from 1 for the reader: in "ab☃" the index is 2 and the position 3.
    const qsizetype position = text.first(index).toUcs4().size() + 1;
    const QString code = u"U+%1"_s.arg(static_cast<uint>(codePoint), 4, 16, QChar(u'0')).toUpper();
    const QString character = shown.isEmpty() ? code : u"\"%1\" (%2)"_s.arg(shown, code);
    throw Error(u"Il carattere %1 in posizione %2 non si può scrivere in Windows-1252."_s.arg(
        character, QString::number(position)));
}

} // namespace velmora

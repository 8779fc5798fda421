// SPDX-License-Identifier: GPL-3.0-or-later
#include "versionblock.h"

#include <stdexcept>

namespace velmora::versioninfogen {

namespace {

// Serialises a VersionDeclaration into one nested binary block. The append helpers write
// little-endian values at the end of a buffer, and node() wraps a key, a value and finished
// children into one length-prefixed node. versionBlock() builds the tree from the leaves up,
// because a node's length is known only once its children are in it.
enum class ValueType : quint16 { Binary = 0, Text = 1 };

void appendWord(QByteArray &out, quint16 word)
{
    out.append(char(word & 0xFF));
    out.append(char(word >> 8));
}

void appendDword(QByteArray &out, quint32 dword)
{
    appendWord(out, quint16(dword & 0xFFFF));
    appendWord(out, quint16(dword >> 16));
}

void appendText(QByteArray &out, const QString &text)
{
    for (const QChar c : text)
        appendWord(out, c.unicode());
    appendWord(out, 0);
}

// Counts from the start of out. This also holds for nested nodes: each child is appended at a
// multiple of four, so its inner offsets stay aligned in the parent.
void alignToDword(QByteArray &out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

void putWord(QByteArray &out, qsizetype at, quint16 word)
{
    out[at] = char(word & 0xFF);
    out[at + 1] = char(word >> 8);
}

// One node: wLength, wValueLength, wType, szKey, padding, value, then each child on a 32-bit
// boundary. wValueLength counts bytes for binary values and UTF-16 units for texts.
QByteArray node(const QString &key, ValueType type, const QByteArray &value, quint16 valueLength,
                const QList<QByteArray> &children = {})
{
    // Room for the three header words, filled in below once the total size is known.
    QByteArray out(6, '\0');
    appendText(out, key);
    alignToDword(out);
    out.append(value);
    for (const QByteArray &child : children) {
        // Padding goes before a child, so it counts in the parent's length and not in that of the
        // child before it.
        alignToDword(out);
        out.append(child);
    }
    if (out.size() > 0xFFFF)
        throw std::length_error("version information block larger than 65535 bytes");
    putWord(out, 0, quint16(out.size()));
    putWord(out, 2, valueLength);
    putWord(out, 4, quint16(type));
    return out;
}

QByteArray textNode(const QString &key, const QString &value)
{
    QByteArray text;
    appendText(text, value);
    // Checked before the cast below could wrap. The count includes the terminating zero: "1.0"
    // gives 4.
    if (text.size() / 2 > 0xFFFF)
        throw std::length_error("version string too long");
    return node(key, ValueType::Text, text, quint16(text.size() / 2));
}

QString tableId(LanguageCodePage id)
{
    return QStringLiteral("%1%2")
        .arg(id.language, 4, 16, QLatin1Char('0'))
        .arg(id.codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// For version {1, 2, 3, 4}, first = 0 gives 0x00010002 and first = 2 gives 0x00030004. The value
// of first must not exceed 2.
quint32 highLow(const std::array<quint16, 4> &version, int first)
{
    return quint32(version[first]) << 16 | version[first + 1];
}

// Thirteen dwords, 52 bytes. FixedFileInfo::fromBytes() reads them back by position, so order and
// number must stay the same.
QByteArray fixedFileInfo(const VersionDeclaration &declaration)
{
    QByteArray out;
    appendDword(out, 0xFEEF04BD); // dwSignature
    appendDword(out, 0x00010000); // dwStrucVersion 1.0
    appendDword(out, highLow(declaration.fileVersion, 0));
    appendDword(out, highLow(declaration.fileVersion, 2));
    appendDword(out, highLow(declaration.productVersion, 0));
    appendDword(out, highLow(declaration.productVersion, 2));
    appendDword(out, declaration.fileFlagsMask);
    appendDword(out, declaration.fileFlags);
    appendDword(out, declaration.fileOs);
    appendDword(out, declaration.fileType);
    appendDword(out, 0); // dwFileSubtype
    appendDword(out, 0); // dwFileDateMS: no date, so that builds are reproducible
    appendDword(out, 0); // dwFileDateLS
    return out;
}

} // namespace

QByteArray versionBlock(const VersionDeclaration &declaration)
{
    QList<QByteArray> strings;
    for (const auto &[name, value] : declaration.strings)
        strings.append(textNode(name, value));
    const QByteArray stringTable =
        node(tableId(declaration.stringTable), ValueType::Text, {}, 0, strings);
    const QByteArray stringFileInfo =
        node(QStringLiteral("StringFileInfo"), ValueType::Text, {}, 0, {stringTable});

    QByteArray translations;
    for (const LanguageCodePage &translation : declaration.translations) {
        appendWord(translations, translation.language);
        appendWord(translations, translation.codePage);
    }
    // A binary value, so its length is in bytes: two translations give 8. A list too long for the
    // cast makes node() throw.
    const QByteArray translationVar = node(QStringLiteral("Translation"), ValueType::Binary,
                                           translations, quint16(translations.size()));
    const QByteArray varFileInfo =
        node(QStringLiteral("VarFileInfo"), ValueType::Text, {}, 0, {translationVar});

    const QByteArray fixed = fixedFileInfo(declaration);
    return node(QStringLiteral("VS_VERSION_INFO"), ValueType::Binary, fixed, quint16(fixed.size()),
                {stringFileInfo, varFileInfo});
}

} // namespace velmora::versioninfogen

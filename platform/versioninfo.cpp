// SPDX-License-Identifier: GPL-3.0-or-later
#include "versioninfo.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <iterator>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Far above any real program: a damaged header must not make us read a whole large file.
constexpr quint64 maxTableBytes = 16 * 1024 * 1024;
// The root block's length is a 16-bit word.
constexpr quint64 maxBlockBytes = 0xFFFF;
// A version resource nests four levels; anything deeper is damage, and would cost stack.
constexpr int maxNodeDepth = 8;

constexpr quint32 sectionTypeNoBits = 8;       // SHT_NOBITS: occupies no bytes in the file
constexpr quint16 sectionIndexEscape = 0xFFFF; // SHN_XINDEX: the real index is in section 0

// Does no bounds check, like dword() and qword() below: the caller must know that the bytes from
// at onwards exist.
quint16 word(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 dword(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint64 qword(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

// Rounds up to the next multiple of four: 5 gives 8, and 8 stays 8.
qsizetype alignedToDword(qsizetype offset)
{
    return (offset + 3) & ~qsizetype(3);
}

// Reads byte ranges of a file, refusing any range that does not lie wholly inside it.
class BoundedFile
{
public:
    explicit BoundedFile(QFile &file)
        : m_file(file)
        , m_size(quint64(file.size()))
    {}

    quint64 size() const { return m_size; }

    std::optional<QByteArray> bytes(quint64 offset, quint64 length)
    {
        // The order matters: once offset is known to be within the file, m_size - offset cannot
        // wrap, and offset + length, which could overflow, is not formed. In a file of 100 bytes,
        // offset 90 with length 20 fails because 20 > 10.
        if (offset > m_size || length > m_size - offset || length > maxTableBytes)
            return std::nullopt;
        if (!m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray out = m_file.read(qint64(length));
        // A short read, for instance of a file that shrank after its size was taken, counts as
        // failure, so callers can index up to the length they asked for.
        if (quint64(out.size()) != length)
            return std::nullopt;
        return out;
    }

private:
    // Not owned: the QFile must stay open and outlive this object.
    QFile &m_file;
    quint64 m_size;
};

// The fields needed here, with offset and size wide enough for both ELF classes.
struct SectionHeader
{
    quint32 nameOffset = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// The section header table of an ELF file, little-endian, 32 or 64 bits.
class SectionTable
{
public:
    // Works from the identification bytes to the file header, then to the entry table and finally
    // to the section names. Each step checks the numbers that the next one uses as offsets or
    // sizes, and the first failure ends the load with an empty result.
    static std::optional<SectionTable> load(BoundedFile &file)
    {
        const auto ident = file.bytes(0, 16);
        // The literal is split because a hexadecimal escape takes in every hex digit that follows,
        // and the E would become part of it.
        if (!ident || !ident->startsWith("\x7F"
                                         "ELF"))
            return std::nullopt;
        const char elfClass = ident->at(4);
        const char byteOrder = ident->at(5);
        if ((elfClass != 1 && elfClass != 2) || byteOrder != 1) // ELFCLASS32/64, ELFDATA2LSB
            return std::nullopt;

        SectionTable table;
        table.m_is64 = elfClass == 2;
        // These sizes cover the fixed offsets read below: the last field ends at 0x3E + 2 = 64 or
        // 0x32 + 2 = 52.
        const auto header = file.bytes(0, table.m_is64 ? 64 : 52);
        if (!header)
            return std::nullopt;
        quint64 tableOffset = 0;
        quint16 entrySize = 0;
        quint64 count = 0;
        quint64 namesIndex = 0;
        if (table.m_is64) {
            tableOffset = qword(*header, 0x28);
            entrySize = word(*header, 0x3A);
            count = word(*header, 0x3C);
            namesIndex = word(*header, 0x3E);
        } else {
            tableOffset = dword(*header, 0x20);
            entrySize = word(*header, 0x2E);
            count = word(*header, 0x30);
            namesIndex = word(*header, 0x32);
        }
        // Entries may be larger than the minimum, and the table is then walked with the stored
        // size. The minimum also keeps entrySize from being zero in the division below.
        if (tableOffset == 0 || entrySize < table.minimumEntrySize())
            return std::nullopt;

        // More sections than fit the header's fields: the real numbers are in section 0.
        if (count == 0 || namesIndex == sectionIndexEscape) {
            // Read on its own, because the size of the whole table is not known until count is
            // settled.
            const auto first = file.bytes(tableOffset, table.minimumEntrySize());
            if (!first)
                return std::nullopt;
            const SectionHeader zero = table.decode(*first, 0);
            if (count == 0)
                count = zero.size;
            if (namesIndex == sectionIndexEscape)
                namesIndex = zero.link;
        }
        // Dividing avoids an overflow in count * entrySize. With entries of 64 bytes, at most
        // 262144 sections are accepted.
        if (count == 0 || namesIndex >= count || count > maxTableBytes / entrySize)
            return std::nullopt;
        const auto entries = file.bytes(tableOffset, count * entrySize);
        if (!entries)
            return std::nullopt;
        table.m_entries = *entries;
        table.m_entrySize = entrySize;
        table.m_count = qsizetype(count);

        // header() reads m_entries and m_entrySize, so both must be set before this call.
        const SectionHeader names = table.header(qsizetype(namesIndex));
        if (names.type == sectionTypeNoBits)
            return std::nullopt;
        const auto nameBytes = file.bytes(names.offset, names.size);
        if (!nameBytes)
            return std::nullopt;
        table.m_names = *nameBytes;
        return table;
    }

    // The first section with this name that has bytes in the file.
    std::optional<SectionHeader> find(const char *name) const
    {
        const qsizetype length = qsizetype(std::strlen(name));
        for (qsizetype i = 0; i < m_count; ++i) {
            const SectionHeader section = header(i);
            // A name offset outside the name table skips this section only; the search goes on
            // with the rest.
            if (section.type == sectionTypeNoBits || section.nameOffset >= m_names.size())
                continue;
            const qsizetype at = section.nameOffset;
            // Strictly greater, so that the zero after the name is also inside the table: a name
            // of 16 characters needs 17 bytes. Testing that zero keeps a longer name with the same
            // beginning from matching.
            if (m_names.size() - at > length &&
                std::memcmp(m_names.constData() + at, name, size_t(length)) == 0 &&
                m_names.at(at + length) == '\0')
                return section;
        }
        return std::nullopt;
    }

private:
    qsizetype minimumEntrySize() const { return m_is64 ? 64 : 40; }

    // The index must be below m_count, since nothing is checked here.
    SectionHeader header(qsizetype index) const { return decode(m_entries, index * m_entrySize); }

    // The two ELF classes place these fields at different offsets. The furthest read ends 44 bytes
    // into a 64-bit entry and 28 into a 32-bit one, within minimumEntrySize().
    SectionHeader decode(const QByteArray &bytes, qsizetype at) const
    {
        SectionHeader section;
        section.nameOffset = dword(bytes, at);
        section.type = dword(bytes, at + 4);
        if (m_is64) {
            section.offset = qword(bytes, at + 24);
            section.size = qword(bytes, at + 32);
            section.link = dword(bytes, at + 40);
        } else {
            section.offset = dword(bytes, at + 16);
            section.size = dword(bytes, at + 20);
            section.link = dword(bytes, at + 24);
        }
        return section;
    }

    bool m_is64 = false;
    QByteArray m_entries;
    qsizetype m_entrySize = 0;
    qsizetype m_count = 0;
    QByteArray m_names;
};

std::optional<QByteArray> versionSection(const QString &filePath)
{
    // Only regular files: opening a FIFO or a device may block or never end.
    if (!QFileInfo(filePath).isFile())
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    BoundedFile bounded(file);
    const auto table = SectionTable::load(bounded);
    if (!table)
        return std::nullopt;
    const auto section = table->find(VersionInfo::sectionName);
    if (!section)
        return std::nullopt;
    // The section may end with alignment padding after the block.
    return bounded.bytes(section->offset, qMin(section->size, maxBlockBytes));
}

// Stops at the first zero unit or at the end of the range, whichever comes first, and ignores an
// odd last byte. The range must lie inside data, which parseNode() has checked for node values.
QString textAt(const QByteArray &data, qsizetype offset, qsizetype size)
{
    QString text;
    for (qsizetype at = offset; at + 1 < offset + size; at += 2) {
        const quint16 unit = word(data, at);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

// MS 0x00010002 with LS 0x00030004 gives 1.2.3.4. All four numbers are kept, so trailing zeros
// show up in the text form.
QVersionNumber FixedFileInfo::fileVersion() const
{
    return QVersionNumber({int(fileVersionMS >> 16), int(fileVersionMS & 0xFFFF),
                           int(fileVersionLS >> 16), int(fileVersionLS & 0xFFFF)});
}

QVersionNumber FixedFileInfo::productVersion() const
{
    return QVersionNumber({int(productVersionMS >> 16), int(productVersionMS & 0xFFFF),
                           int(productVersionLS >> 16), int(productVersionLS & 0xFFFF)});
}

std::optional<FixedFileInfo> FixedFileInfo::fromBytes(const QByteArray &bytes)
{
    // The exact size is tested first, so the signature and the thirteen dwords below can be read
    // without further checks.
    if (bytes.size() != byteSize || dword(bytes, 0) != expectedSignature)
        return std::nullopt;
    FixedFileInfo info;
    // Listed in stored order: the position in this array times four is the byte offset, so entries
    // must not be reordered.
    quint32 *const fields[] = {
        &info.signature,        &info.structVersion,    &info.fileVersionMS, &info.fileVersionLS,
        &info.productVersionMS, &info.productVersionLS, &info.fileFlagsMask, &info.fileFlags,
        &info.fileOS,           &info.fileType,         &info.fileSubtype,   &info.fileDateMS,
        &info.fileDateLS,
    };
    for (qsizetype i = 0; i < qsizetype(std::size(fields)); ++i)
        *fields[i] = dword(bytes, i * 4);
    return info;
}

QString Translation::tableId() const
{
    return u"%1%2"_s.arg(language, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// The offsets in the nodes refer to data, so root must have been parsed from these same bytes.
VersionInfo::VersionInfo(QByteArray data, Node root)
    : m_data(std::move(data))
    , m_root(std::move(root))
{}

// Reads and parses the whole block, and gives the length stored in its root, not the size of the
// section.
quint32 VersionInfo::size(const QString &filePath)
{
    const auto info = read(filePath);
    return info ? quint32(info->data().size()) : 0;
}

std::optional<VersionInfo> VersionInfo::read(const QString &filePath)
{
    const auto section = versionSection(filePath);
    if (!section)
        return std::nullopt;
    return fromData(*section);
}

// Takes the stored length of the root as the size of the block. A block shorter than that length
// is refused, while bytes after it are dropped.
std::optional<VersionInfo> VersionInfo::fromData(const QByteArray &block)
{
    if (block.size() < 6)
        return std::nullopt;
    const qsizetype length = word(block, 0);
    if (length > block.size())
        return std::nullopt;
    QByteArray data = block.left(length);
    auto root = parseNode(data, 0, length, 0);
    if (!root || root->key != u"VS_VERSION_INFO")
        return std::nullopt;
    // A root without a value is accepted, but one that has a value must hold a valid fixed
    // structure.
    if (root->valueSize != 0 &&
        !FixedFileInfo::fromBytes(data.mid(root->valueOffset, root->valueSize)))
        return std::nullopt;
    return VersionInfo(std::move(data), std::move(*root));
}

// A node: wLength, wValueLength, wType (0 binary, 1 text), the key in UTF-16 with its zero,
// padding, the value (wValueLength counts bytes, or UTF-16 units for a text), padding, then the
// children, each on a 32-bit boundary. Offsets count from the start of the block.
std::optional<VersionInfo::Node> VersionInfo::parseNode(const QByteArray &data, qsizetype offset,
                                                        qsizetype end, int depth)
{
    // The header's six bytes must be there before the words are read. The root has depth 0.
    if (depth > maxNodeDepth || end - offset < 6)
        return std::nullopt;
    const qsizetype length = word(data, offset);
    const qsizetype valueLength = word(data, offset + 2);
    const quint16 type = word(data, offset + 4);
    // A length of at least 6 also guarantees that the child loop below advances, so a zero length
    // cannot make it spin.
    if (length < 6 || length > end - offset || type > 1)
        return std::nullopt;
    const qsizetype nodeEnd = offset + length;

    Node node;
    node.size = length;
    node.isText = type == 1;
    qsizetype at = offset + 6;
    for (;;) {
        // A key whose terminating zero does not come before the end of the node is damage.
        if (nodeEnd - at < 2)
            return std::nullopt;
        const quint16 unit = word(data, at);
        at += 2;
        if (unit == 0)
            break;
        node.key.append(QChar(unit));
    }

    // A node may end right after its key, without padding. With the key and the node both ending
    // at 38, alignment gives 40, and the clamp brings it back to 38 with no room for a value.
    node.valueOffset = qMin(alignedToDword(at), nodeEnd);
    // The stored length of a text counts UTF-16 units, so 4 units become 8 bytes.
    node.valueSize = node.isText ? valueLength * 2 : valueLength;
    if (node.valueSize > nodeEnd - node.valueOffset)
        return std::nullopt;

    // Children are parsed against nodeEnd, so none can run past its parent. A start at or beyond
    // nodeEnd means there are no more.
    for (qsizetype childOffset = alignedToDword(node.valueOffset + node.valueSize);
         childOffset < nodeEnd;) {
        auto child = parseNode(data, childOffset, nodeEnd, depth + 1);
        if (!child)
            return std::nullopt;
        // The stored size leaves out the padding after a child: one at 40 with size 30 ends at 70,
        // and the next starts at 72.
        childOffset = alignedToDword(childOffset + child->size);
        node.children.push_back(std::move(*child));
    }
    return node;
}

// The first match wins when keys repeat. The pointer leads into the parent's children, so it is
// valid only as long as that tree is.
const VersionInfo::Node *VersionInfo::child(const Node &parent, QStringView key)
{
    for (const Node &node : parent.children) {
        if (QStringView(node.key).compare(key, Qt::CaseInsensitive) == 0)
            return &node;
    }
    return nullptr;
}

// Walks down from the root one key at a time. A path without keys, such as "\", gives the root
// itself.
const VersionInfo::Node *VersionInfo::find(const QString &subBlock) const
{
    const Node *node = &m_root;
    for (const QStringView key : QStringView(subBlock).split(u'\\', Qt::SkipEmptyParts)) {
        node = child(*node, key);
        if (!node)
            return nullptr;
    }
    return node;
}

std::optional<QByteArray> VersionInfo::query(const QString &subBlock) const
{
    const Node *node = find(subBlock);
    if (!node)
        return std::nullopt;
    return m_data.mid(node->valueOffset, node->valueSize);
}

std::optional<QString> VersionInfo::queryText(const QString &subBlock) const
{
    const Node *node = find(subBlock);
    // A binary node without a value passes and gives an empty text, not a missing one.
    if (!node || (!node->isText && node->valueSize != 0))
        return std::nullopt;
    return textAt(m_data, node->valueOffset, node->valueSize);
}

std::optional<FixedFileInfo> VersionInfo::fixedFileInfo() const
{
    return FixedFileInfo::fromBytes(m_data.mid(m_root.valueOffset, m_root.valueSize));
}

QList<Translation> VersionInfo::translations() const
{
    QList<Translation> list;
    const auto bytes = query(u"\\VarFileInfo\\Translation"_s);
    if (!bytes)
        return list;
    // Fewer than 4 bytes left over at the end are ignored.
    for (qsizetype at = 0; at + 4 <= bytes->size(); at += 4)
        list.append({word(*bytes, at), word(*bytes, at + 2)});
    return list;
}

// Goes down with child() instead of building a path for find(), so a backslash inside name is part
// of the key and not a separator.
std::optional<QString> VersionInfo::stringValue(const QString &tableId, const QString &name) const
{
    const Node *node = child(m_root, u"StringFileInfo");
    node = node ? child(*node, tableId) : nullptr;
    node = node ? child(*node, name) : nullptr;
    if (!node || (!node->isText && node->valueSize != 0))
        return std::nullopt;
    return textAt(m_data, node->valueOffset, node->valueSize);
}

} // namespace velmora

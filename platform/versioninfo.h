// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVersionNumber>
#include <optional>
#include <vector>

namespace velmora {

// The fixed part of a file's version information (VS_FIXEDFILEINFO, 52 bytes little-endian).
struct FixedFileInfo
{
    static constexpr quint32 expectedSignature = 0xFEEF04BD;
    static constexpr qsizetype byteSize = 52;

    // Bits of fileFlags (VS_FF_*).
    enum Flag : quint32 {
        Debug = 0x01,
        PreRelease = 0x02,
        Patched = 0x04,
        PrivateBuild = 0x08,
        InfoInferred = 0x10,
        SpecialBuild = 0x20,
    };

    quint32 signature = 0;
    quint32 structVersion = 0;
    quint32 fileVersionMS = 0; // high word: first number, low word: second
    quint32 fileVersionLS = 0; // third and fourth number
    quint32 productVersionMS = 0;
    quint32 productVersionLS = 0;
    quint32 fileFlagsMask = 0;
    quint32 fileFlags = 0; // as stored: the mask is not applied
    quint32 fileOS = 0;
    quint32 fileType = 0;
    quint32 fileSubtype = 0;
    quint32 fileDateMS = 0;
    quint32 fileDateLS = 0;

    QVersionNumber fileVersion() const;
    QVersionNumber productVersion() const;

    // Decodes the bytes of the root block "\"; empty when they are not exactly one structure
    // with the right signature.
    static std::optional<FixedFileInfo> fromBytes(const QByteArray &bytes);
};

// One entry of "\VarFileInfo\Translation".
struct Translation
{
    quint16 language = 0;
    quint16 codePage = 0;

    // The id of its string table: language and code page as eight upper-case hexadecimal
    // digits ("041004E4" for Italian, code page 1252).
    QString tableId() const;

    friend bool operator==(const Translation &, const Translation &) = default;
};

// The version information of a program file, as the build embeds it (cmake/VersionInfo.cmake):
// a VS_VERSIONINFO block, the layout of a Windows version resource, in the ELF section
// ".velmora.version". size(), read() and query() answer what GetFileVersionInfoSize,
// GetFileVersionInfo and VerQueryValue answer on Windows; a program finds its own file with
// QCoreApplication::applicationFilePath().
// Reads ELF files of 32 and 64 bits, little-endian. Any other file, a missing or unreadable one,
// anything but a regular file (never opened: a pipe could block), and a file whose section or
// block is damaged has no version information. Every length read from the file is checked.
class VersionInfo
{
public:
    static constexpr char sectionName[] = ".velmora.version";

    // Bytes of the version information of the file; 0 when it has none or cannot be read.
    static quint32 size(const QString &filePath);

    // The version information of the file; empty when it has none or cannot be read.
    static std::optional<VersionInfo> read(const QString &filePath);

    // The version information in a VS_VERSIONINFO block; empty when the block is damaged.
    static std::optional<VersionInfo> fromData(const QByteArray &block);

    // The whole block, as stored in the file.
    const QByteArray &data() const { return m_data; }

    // The value of the block named by subBlock, a path of keys separated by "\"; empty when a key
    // is not found. Keys are compared without regard to case, as Windows does, and empty keys
    // (leading, doubled or trailing "\") are skipped. The bytes are those stored:
    //  "\"                               the fixed file information (FixedFileInfo::byteSize bytes,
    //                                    or none when the file stores none);
    //  "\VarFileInfo\Translation"        4 bytes per translation: language, then code page;
    //  "\StringFileInfo\<table>\<name>"  the text in UTF-16LE with its terminating zero;
    //  any other block                   its value, usually none.
    std::optional<QByteArray> query(const QString &subBlock) const;

    // query() for a text: the value without its terminating zero. Empty when the block is missing
    // or holds binary data.
    std::optional<QString> queryText(const QString &subBlock) const;

    // The root block decoded; empty when the file stores no fixed file information.
    std::optional<FixedFileInfo> fixedFileInfo() const;

    // "\VarFileInfo\Translation" decoded, in stored order; empty when missing.
    QList<Translation> translations() const;

    // "\StringFileInfo\<tableId>\<name>".
    std::optional<QString> stringValue(const QString &tableId, const QString &name) const;

private:
    // One node of the block: where its value lies in m_data, and its children.
    struct Node
    {
        QString key;
        qsizetype size = 0; // the whole node, children included
        qsizetype valueOffset = 0;
        qsizetype valueSize = 0; // in bytes
        bool isText = false;
        std::vector<Node> children;
    };

    VersionInfo(QByteArray data, Node root);
    static std::optional<Node> parseNode(const QByteArray &data, qsizetype offset, qsizetype end,
                                         int depth);
    static const Node *child(const Node &parent, QStringView key);
    const Node *find(const QString &subBlock) const;

    QByteArray m_data;
    Node m_root;
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <utility>

namespace velmora::versioninfogen {

// A language identifier and a code page, as the translation list and string table ids pair them.
struct LanguageCodePage
{
    quint16 language = 0;
    quint16 codePage = 0;
};

// What one program file declares about itself.
struct VersionDeclaration
{
    std::array<quint16, 4> fileVersion{};
    std::array<quint16, 4> productVersion{};
    quint32 fileFlags = 0;
    quint32 fileFlagsMask = 0x3F; // every VS_FF_* flag
    quint32 fileOs = 0;           // VOS_UNKNOWN: no Windows value fits an ELF program
    quint32 fileType = 1;         // VFT_APP
    LanguageCodePage stringTable;
    QList<LanguageCodePage> translations;
    QList<std::pair<QString, QString>> strings; // name, value; in this order in the table
};

// The VS_VERSIONINFO block of the declaration, laid out as Windows lays out a version resource:
// little-endian, UTF-16 keys and texts, every node on a 32-bit boundary.
// Throws std::length_error when the block would not fit its 16-bit lengths.
QByteArray versionBlock(const VersionDeclaration &declaration);

} // namespace velmora::versioninfogen

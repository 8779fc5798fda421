// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace velmora {

// Windows-1252, the code page of the legacy files and tables. Text inside the programs is
// QString; these convert at the file boundary only.
//
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the C1
// controls of the same value (U+0081 ...), as the Windows conversion functions do, so every
// byte string survives decode and encode unchanged.

// Every byte becomes one character; never fails.
QString decodeCp1252(QByteArrayView bytes);
// The same into `text`, whose memory is reused when it is not shared: a loop over many lines
// allocates once.
void decodeCp1252(QByteArrayView bytes, QString &text);

// The bytes of text, or nothing when a character has no Windows-1252 byte (nothing is ever
// replaced by '?'). firstNonCp1252Index tells which one.
[[nodiscard]] std::optional<QByteArray> encodeCp1252(QStringView text);

// Index in text of the first character Windows-1252 cannot hold (for a surrogate pair, its
// first half), or -1 when all of them fit.
[[nodiscard]] qsizetype firstNonCp1252Index(QStringView text);

// As encodeCp1252, but a character that does not fit throws Error naming it and its position.
QByteArray encodeCp1252OrThrow(QStringView text);

// Whether Windows-1252 has a byte for the character (a surrogate half never has one).
[[nodiscard]] bool isCp1252(QChar character);
// Whether every character of text has one; the check every input and write of a table makes.
[[nodiscard]] inline bool fitsCp1252(QStringView text)
{
    return firstNonCp1252Index(text) < 0;
}

// The first character of text that Windows-1252 cannot hold, as a person can read it: the
// character itself ("☃", "😀"), or its code ("U+0301") when it shows nothing on its own (a
// combining mark, a format or control character, a lone surrogate). Empty when all of them fit.
QString firstNonCp1252Shown(QStringView text);

// Why text cannot go into a table: "Il carattere «☃» non è ammesso nel campo Descrizione: il
// testo deve stare nel set Windows-1252." Without a field name the field is not mentioned.
QString nonCp1252Message(QStringView text, const QString &fieldName = QString());

} // namespace velmora

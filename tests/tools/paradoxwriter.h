// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes table files of the desktop engine with pxlib's own writer, for the import's tests: the
// tests never use a file of the original system.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

namespace velmora::test {

enum class ParadoxType { Alpha, Short, Long, Number, Date, Logical, AutoIncrement };

struct ParadoxFieldSpec
{
    QByteArray name;
    ParadoxType type = ParadoxType::Alpha;
    int length = 0; // alpha only; the others take their type's length
};

// A field of every type the reader decodes, as the reader's tests and the fuzzer's seeds use them.
const QList<ParadoxFieldSpec> &everyParadoxType();

// One value per field: QString (encoded in `codePage`, 1252 or another that iconv knows),
// QByteArray (bytes as they are), int/qlonglong, double, QDate (or an int: the day count as it is),
// bool; a null QVariant leaves the field empty. Returns an empty string on success, else what
// failed.
QString writeParadoxFile(const QString &path, const QList<ParadoxFieldSpec> &fields,
                         const QList<QVariantList> &rows, int codePage = 1252);

} // namespace velmora::test

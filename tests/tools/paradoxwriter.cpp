// SPDX-License-Identifier: GPL-3.0-or-later
#include "paradoxwriter.h"

#include "cp1252.h"

#include <QDate>
#include <QFile>
#include <QStringEncoder>
#include <iconv.h>

extern "C" {
#include <paradox.h>
}

namespace velmora::test {

namespace {

// Writes a Paradox table through pxlib from field descriptions and rows of QVariants.
// writeParadoxFile() turns each description into a pxlib field, creates the file, then packs one
// row at a time into a fixed-size record buffer and appends it. The field lengths chosen at the
// start also decide where each value lands in that buffer, so both must come from the same list.
// Text is converted to the table's code page on the way.
constexpr long dayBeforeYearOne = 1721425;

int pxType(ParadoxType type)
{
    switch (type) {
    case ParadoxType::Alpha:
        return pxfAlpha;
    case ParadoxType::Short:
        return pxfShort;
    case ParadoxType::Long:
        return pxfLong;
    case ParadoxType::Number:
        return pxfNumber;
    case ParadoxType::Date:
        return pxfDate;
    case ParadoxType::Logical:
        return pxfLogical;
    case ParadoxType::AutoIncrement:
        return pxfAutoInc;
    }
    return pxfAlpha;
}

// The result serves both as the length declared in the table and as the number of bytes the value
// takes in a record. Only Alpha uses the length given by the caller.
int lengthOf(const ParadoxFieldSpec &field)
{
    switch (field.type) {
    case ParadoxType::Alpha:
        return field.length;
    case ParadoxType::Short:
        return 2;
    case ParadoxType::Long:
    case ParadoxType::Date:
    case ParadoxType::AutoIncrement:
        return 4;
    case ParadoxType::Number:
        return 8;
    case ParadoxType::Logical:
        return 1;
    }
    return 0;
}

QByteArray encoded(const QString &text, int codePage)
{
    if (codePage == 1252)
        return encodeCp1252OrThrow(text);
    const QByteArray to = "CP" + QByteArray::number(codePage);
    iconv_t converter = iconv_open(to.constData(), "UTF-8");
    if (converter == iconv_t(-1))
        return QByteArray();
    QByteArray input = text.toUtf8();
    // A character of a single-byte code page needs at least as many bytes in UTF-8, so the input's
    // size is enough room. For "è" in code page 850 the buffer has 6 bytes, iconv writes 1 and
    // leaves outLeft at 5, and the truncation below keeps that 1 byte.
    QByteArray output(input.size() + 4, '\0');
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    output.truncate(output.size() - qsizetype(outLeft));
    return output;
}

} // namespace

const QList<ParadoxFieldSpec> &everyParadoxType()
{
    static const QList<ParadoxFieldSpec> fields = {{"Testo", ParadoxType::Alpha, 20},
                                                   {"Corto", ParadoxType::Short},
                                                   {"Lungo", ParadoxType::Long},
                                                   {"Numero", ParadoxType::Number},
                                                   {"Data", ParadoxType::Date},
                                                   {"Logico", ParadoxType::Logical},
                                                   {"Contatore", ParadoxType::AutoIncrement}};
    return fields;
}

QString writeParadoxFile(const QString &path, const QList<ParadoxFieldSpec> &fields,
                         const QList<QVariantList> &rows, int codePage)
{
    // A function's static is initialised once, so pxlib is booted on the first call only, however
    // many files are written.
    static const bool booted = [] {
        PX_boot();
        return true;
    }();
    Q_UNUSED(booted);
    QFile::remove(path);
    pxdoc_t *document = PX_new();
    // pxlib takes the field list and frees it with the document.
    auto *pxFields = static_cast<pxfield_t *>(
        document->malloc(document, sizeof(pxfield_t) * size_t(fields.size()), "fields"));
    int recordSize = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        pxFields[i].px_fname = PX_strdup(document, fields.at(i).name.constData());
        pxFields[i].px_ftype = char(pxType(fields.at(i).type));
        pxFields[i].px_flen = lengthOf(fields.at(i));
        pxFields[i].px_fdc = 0;
        recordSize += pxFields[i].px_flen;
    }
    if (PX_create_file(document, pxFields, int(fields.size()), QFile::encodeName(path).constData(),
                       pxfFileTypNonIndexDB) < 0) {
        PX_delete(document);
        return QStringLiteral("PX_create_file failed");
    }
    PX_set_value(document, "codepage", float(codePage));
    QByteArray data(recordSize, '\0');
    for (const QVariantList &row : rows) {
        // The buffer is reused for every row, so without this a field left empty would keep the
        // previous row's value. All zero bytes are also how Paradox marks an empty field.
        data.fill('\0');
        int offset = 0;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const int length = pxFields[i].px_flen;
            char *at = data.data() + offset;
            // Advanced before the null check, so that an empty field still takes up its place. The
            // fields of everyParadoxType() start at 0, 20, 22, 26, 34, 38 and 39, in a record of
            // 43 bytes.
            offset += length;
            // A row shorter than the field list leaves its remaining fields empty; values beyond
            // the list are ignored.
            const QVariant value = i < row.size() ? row.at(i) : QVariant();
            if (value.isNull())
                continue;
            switch (fields.at(i).type) {
            case ParadoxType::Alpha: {
                // Bytes given as a QByteArray skip the conversion, so a test can store text that
                // is not valid in the code page.
                QByteArray bytes = value.metaType().id() == QMetaType::QByteArray
                                       ? value.toByteArray()
                                       : encoded(value.toString(), codePage);
                PX_put_data_alpha(document, at, length, bytes.data());
                break;
            }
            case ParadoxType::Short:
                PX_put_data_short(document, at, length, short(value.toInt()));
                break;
            case ParadoxType::Long:
            case ParadoxType::AutoIncrement:
                PX_put_data_long(document, at, length, value.toInt());
                break;
            case ParadoxType::Number:
                PX_put_data_double(document, at, length, value.toDouble());
                break;
            case ParadoxType::Date: {
                // A number is written as the day count itself, for dates no calendar holds.
                if (value.metaType().id() != QMetaType::QDate) {
                    PX_put_data_long(document, at, length, value.toInt());
                    break;
                }
                // Paradox counts days from 1 January of the year 1, which is day 1, while pxlib's
                // function returns a serial day number. For 1 January 2000 that is 2451545, less
                // 1721425, so 730120 is stored.
                const QDate date = value.toDate();
                PX_put_data_long(document, at, length,
                                 int(PX_GregorianToSdn(date.year(), date.month(), date.day()) -
                                     dayBeforeYearOne));
                break;
            }
            case ParadoxType::Logical:
                PX_put_data_byte(document, at, length, value.toBool() ? 1 : 0);
                break;
            }
        }
        // On failure the document is closed and freed as after a success, but the file stays on
        // disk with the records written before.
        if (PX_put_record(document, data.data()) < 0) {
            PX_close(document);
            PX_delete(document);
            return QStringLiteral("PX_put_record failed");
        }
    }
    PX_close(document);
    PX_delete(document);
    return QString();
}

} // namespace velmora::test

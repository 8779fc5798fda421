// SPDX-License-Identifier: GPL-3.0-or-later
#include "paradoxfile.h"

#include "cp1252.h"
#include "errors.h"
#include "posixio.h"
#include "systemerror.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>

// pxlib's header does not declare C linkage itself.
extern "C" {
#include <paradox.h>
#include <unistd.h>
}

using namespace Qt::StringLiterals;

namespace velmora::paradox {

namespace {

// Larger than any table of an agency; the file is read into memory whole.
constexpr qint64 largestFileBytes = qint64(512) * 1024 * 1024;

// The Gregorian serial day number of 1 January of year 1: Paradox counts its dates from there.
constexpr long dayBeforeYearOne = 1721425;

quint16 word(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | quint8(bytes.at(offset + 1)) << 8);
}

quint32 doubleWord(const QByteArray &bytes, int offset)
{
    return quint32(word(bytes, offset)) | quint32(word(bytes, offset + 2)) << 16;
}

Error fileError(const QString &path, const QString &message)
{
    return Error(recordErrorText(path, 0, QString(), message));
}

bool isPxlibFieldType(int type)
{
    switch (type) {
    case pxfAlpha:
    case pxfDate:
    case pxfShort:
    case pxfLong:
    case pxfCurrency:
    case pxfNumber:
    case pxfLogical:
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
    case pxfTime:
    case pxfTimestamp:
    case pxfAutoInc:
    case pxfBCD:
    case pxfBytes:
        return true;
    default:
        return false;
    }
}

// The field list of the header, which pxlib reads as it stands: a type and a length per field
// (from 0x78, or 0x58 before version 4.0), then, from 4.0 on, the table name and the field names,
// each ending in NUL inside the header. pxlib frees its field list twice when it meets a field it
// cannot take, so such a file never reaches it.
void checkFieldDescriptors(const QString &path, const QByteArray &bytes, int headerSize,
                           int version, int fieldCount, int recordSize)
{
    const QString damaged = u"l'elenco dei campi nell'intestazione è danneggiato."_s;
    const bool extendedHeader = version >= 5;
    const qint64 typesStart = extendedHeader ? 0x78 : 0x58;
    if (typesStart + qint64(fieldCount) * 2 > qMin<qint64>(headerSize, bytes.size()))
        throw fileError(path, damaged);
    qint64 total = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const int type = quint8(bytes.at(typesStart + 2 * i));
        const int length = quint8(bytes.at(typesStart + 2 * i + 1));
        if (!isPxlibFieldType(type) || length == 0)
            throw fileError(path, damaged);
        total += length;
    }
    if (total != recordSize)
        throw fileError(path, u"i campi (%1 byte) non corrispondono alla lunghezza dei record "
                              u"(%2 byte)."_s.arg(total)
                                  .arg(recordSize));
    if (!extendedHeader)
        return;
    // After the types: a pointer to the table name and one per field, then the name itself.
    const qint64 tableNameLength = version >= 12 ? 261 : 79;
    qint64 name =
        typesStart + qint64(fieldCount) * 2 + 4 + qint64(fieldCount) * 4 + tableNameLength;
    const qint64 end = qMin<qint64>(headerSize, bytes.size());
    for (int i = 0; i < fieldCount; ++i) {
        const qint64 nul = name < end ? bytes.indexOf('\0', name) : -1;
        if (nul < 0 || nul >= end)
            throw fileError(path, damaged);
        name = nul + 1;
    }
}

// What pxlib would trust: the header's sizes against the file's, and the chain of data blocks
// (each block once, inside the file, holding together the records the header counts).
// Returns where each record starts, in chain order.
QList<qint64> checkHeader(const QString &path, const QByteArray &bytes)
{
    const qint64 fileSize = bytes.size();
    const QByteArray header = bytes.left(0x78);
    const QString notParadox = u"non è una tabella Paradox."_s;
    if (header.size() < 0x78)
        throw fileError(path, notParadox);
    const int recordSize = word(header, 0x00);
    const int headerSize = word(header, 0x02);
    const int fileType = quint8(header.at(0x04));
    const int blockKilobytes = quint8(header.at(0x05));
    const quint32 recordCount = doubleWord(header, 0x06);
    const int fileBlocks = word(header, 0x0C);
    const int firstBlock = word(header, 0x0E);
    const int fieldCount = word(header, 0x21);
    const int version = quint8(header.at(0x39));
    if ((fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) || recordSize == 0 ||
        fieldCount == 0 || headerSize < 0x78 || version < 3 || version > 12)
        throw fileError(path, notParadox);
    // A table with a password: pxlib would decrypt its blocks, which the checks below read as
    // they are. Neither "no password" mark (0, or FF00FF00 from 4.0 on) means one is set.
    const quint32 encryption = doubleWord(header, 0x25);
    const quint32 extendedEncryption = version >= 5 ? doubleWord(header, 0x5C) : 0;
    if ((encryption != 0 && encryption != 0xFF00FF00u) || extendedEncryption != 0)
        throw fileError(path, u"la tabella è protetta da password: toglierne la protezione con "
                              u"il programma d'origine prima di importarla."_s);
    if (blockKilobytes < 1 || blockKilobytes > 32 ||
        (blockKilobytes > 4 && blockKilobytes % 2 != 0))
        throw fileError(path,
                        u"la dimensione dei blocchi nell'intestazione (%1 KB) non è valida."_s.arg(
                            blockKilobytes));
    const qint64 blockSize = qint64(blockKilobytes) * 1024;
    if (recordSize > blockSize - 6)
        throw fileError(
            path, u"la lunghezza dei record (%1 byte) non sta in un blocco."_s.arg(recordSize));
    const qint64 blocksInFile = fileSize < headerSize ? 0 : (fileSize - headerSize) / blockSize;
    if (fileSize < headerSize || blocksInFile < fileBlocks)
        throw fileError(path, u"il file è troncato: l'intestazione dice %1 blocchi, il file ne "
                              u"contiene %2."_s.arg(fileBlocks)
                                  .arg(blocksInFile));

    // The chain of data blocks, from the first: numbers from 1, each block once.
    quint64 recordsInChain = 0;
    QList<qint64> recordOffsets;
    QSet<int> seen;
    for (int block = firstBlock; block != 0;) {
        if (block > fileBlocks || seen.contains(block))
            throw fileError(path, u"la catena dei blocchi è danneggiata (blocco %1)."_s.arg(block));
        seen.insert(block);
        const qint64 blockStart = headerSize + (block - 1) * blockSize;
        if (blockStart + 6 > fileSize)
            throw fileError(path, u"il file è troncato."_s);
        const QByteArray blockHeader = bytes.mid(blockStart, 6);
        const int next = word(blockHeader, 0);
        const int addedDataSize = qint16(word(blockHeader, 4));
        if (addedDataSize >= 0) {
            if (addedDataSize % recordSize != 0 || addedDataSize + recordSize > blockSize - 6)
                throw fileError(path, u"il blocco %1 dichiara più dati di quanti ne possa "
                                      u"contenere."_s.arg(block));
            const int records = addedDataSize / recordSize + 1;
            recordsInChain += quint64(records);
            if (recordsInChain > recordCount)
                break; // the header's count is wrong: said below
            for (int k = 0; k < records; ++k)
                recordOffsets.append(blockStart + 6 + qint64(k) * recordSize);
        }
        block = next;
    }
    if (recordsInChain != recordCount)
        throw fileError(
            path, u"l'intestazione dice %1 record, i blocchi ne contengono %2."_s.arg(recordCount)
                      .arg(recordsInChain));
    checkFieldDescriptors(path, bytes, headerSize, version, fieldCount, recordSize);
    return recordOffsets;
}

FieldType fieldTypeOf(int pxlibType)
{
    switch (pxlibType) {
    case pxfAlpha:
        return FieldType::Alpha;
    case pxfShort:
        return FieldType::Short;
    case pxfLong:
        return FieldType::Long;
    case pxfNumber:
        return FieldType::Number;
    case pxfDate:
        return FieldType::Date;
    case pxfLogical:
        return FieldType::Logical;
    case pxfAutoInc:
        return FieldType::AutoIncrement;
    default:
        return FieldType::Unsupported;
    }
}

// The length each type of ours has in a record; pxlib reads exactly that many bytes.
bool lengthFits(FieldType type, int length)
{
    switch (type) {
    case FieldType::Alpha:
        return length >= 1 && length <= 255;
    case FieldType::Short:
        return length == 2;
    case FieldType::Long:
    case FieldType::Date:
    case FieldType::AutoIncrement:
        return length == 4;
    case FieldType::Number:
        return length == 8;
    case FieldType::Logical:
        return length == 1;
    case FieldType::Unsupported:
        return length >= 1;
    }
    return false;
}

void rememberError(pxdoc_t *, int, const char *message, void *data)
{
    *static_cast<QString *>(data) = QString::fromLocal8Bit(message);
}

QString decodeWithIconv(const QByteArray &bytes, int codePage, bool *ok)
{
    *ok = false;
    const QByteArray from = "CP" + QByteArray::number(codePage);
    iconv_t converter = iconv_open("UTF-8", from.constData());
    if (converter == iconv_t(-1))
        return QString();
    QByteArray input = bytes;
    QByteArray output(bytes.size() * 4 + 4, '\0');
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == size_t(-1))
        return QString();
    *ok = true;
    return QString::fromUtf8(output.constData(), output.size() - qsizetype(outLeft));
}

} // namespace

QString recordErrorText(const QString &path, int recordNumber, const QString &field,
                        const QString &message)
{
    QString where = u"Nel file "_s + path;
    if (recordNumber > 0)
        where += u", record %1"_s.arg(recordNumber);
    if (!field.isEmpty())
        where += u", campo "_s + field;
    return where + u": "_s + message;
}

struct ParadoxFile::Document
{
    QByteArray bytes; // the whole file: pxlib reads it through a memory stream
    FILE *stream = nullptr;
    pxdoc_t *document = nullptr;
    QString lastError;
    ~Document()
    {
        if (document) {
            PX_close(document);
            PX_delete(document);
        }
        if (stream)
            std::fclose(stream);
    }
};

ParadoxFile::ParadoxFile(const QString &path)
    : m_path(path)
    , m_document(std::make_unique<Document>())
{
    static const bool booted = [] {
        PX_boot();
        return true;
    }();
    Q_UNUSED(booted);
    {
        // Read with the system's own calls, so that a failure says its cause in Italian.
        const auto unreadable = [&](int error) {
            return fileError(path,
                             u"impossibile leggere il file (%1)."_s.arg(systemErrorText(error)));
        };
        const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            throw unreadable(errno);
        const auto closeFile = qScopeGuard([file] { ::close(file); });
        if (!posix::readAtMost(file, largestFileBytes, m_document->bytes))
            throw unreadable(errno);
        if (m_document->bytes.size() > largestFileBytes)
            throw fileError(path, u"il file è più grande di %1 MB."_s.arg(largestFileBytes >> 20));
    }
    m_recordOffsets = checkHeader(path, m_document->bytes);

    // Read from memory: pxlib seeks before every record, which on a file costs a system call.
    m_document->stream = fmemopen(m_document->bytes.data(), size_t(m_document->bytes.size()), "rb");
    m_document->document = PX_new();
    if (!m_document->stream || !m_document->document)
        throw fileError(path, u"memoria insufficiente."_s);
    m_document->document->errorhandler = rememberError;
    m_document->document->errorhandler_user_data = &m_document->lastError;
    if (PX_open_fp(m_document->document, m_document->stream) < 0) {
        PX_delete(m_document->document);
        m_document->document = nullptr;
        throw fileError(path,
                        u"non è una tabella Paradox leggibile (%1)."_s.arg(m_document->lastError));
    }
    const pxhead_t *header = m_document->document->px_head;
    m_recordCount = header->px_numrecords;
    m_recordSize = header->px_recordsize;
    m_codePage = header->px_doscodepage;
    int total = 0;
    for (int i = 0; i < header->px_numfields; ++i) {
        const pxfield_t &pxField = header->px_fields[i];
        Field field{QString::fromLatin1(pxField.px_fname), fieldTypeOf(pxField.px_ftype),
                    pxField.px_flen};
        if (!lengthFits(field.type, field.length))
            throw fileError(path,
                            u"il campo %1 ha una lunghezza non valida (%2 byte)."_s.arg(field.name)
                                .arg(field.length));
        total += field.length;
        m_fields.append(field);
    }
    if (total != m_recordSize)
        throw fileError(path, u"i campi (%1 byte) non corrispondono alla lunghezza dei record "
                              u"(%2 byte)."_s.arg(total)
                                  .arg(m_recordSize));
}

ParadoxFile::~ParadoxFile() = default;

int ParadoxFile::fieldIndex(QStringView name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (name.compare(m_fields.at(i).name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QVariantList ParadoxFile::record(int index) const
{
    QVariantList values;
    readRecord(index, values);
    return values;
}

void ParadoxFile::readRecord(int index, QVariantList &values) const
{
    pxdoc_t *document = m_document->document;
    if (index < 0 || index >= m_recordCount || index >= m_recordOffsets.size())
        throw Error(
            recordErrorText(m_path, index + 1, QString(), u"impossibile leggere il record."_s));
    // Straight from the checked chain of blocks: pxlib would look the record's block up and seek
    // to it, for every record. Its value readers take a writable copy.
    QVarLengthArray<char, 1024> data(m_recordSize);
    std::memcpy(data.data(), m_document->bytes.constData() + m_recordOffsets.at(index),
                size_t(m_recordSize));
    values.resize(0); // keeps the capacity, as clear() does not before Qt 6.5
    values.reserve(m_fields.size());
    int offset = 0;
    for (const Field &field : m_fields) {
        char *bytes = data.data() + offset;
        offset += field.length;
        // All zero is an empty field of any type; pxlib would read a number from it.
        if (field.type != FieldType::Alpha &&
            std::all_of(bytes, bytes + field.length, [](char byte) { return byte == 0; })) {
            values.append(QVariant());
            continue;
        }
        const auto fail = [&](const QString &message) {
            return Error(recordErrorText(m_path, index + 1, field.name, message));
        };
        switch (field.type) {
        case FieldType::Alpha: {
            // The text runs to the first NUL (pxlib's reading, without its copy); none is empty.
            const QByteArrayView raw(bytes, qstrnlen(bytes, uint(field.length)));
            if (raw.isEmpty()) {
                values.append(QVariant());
                break;
            }
            if (m_codePage == 0 || m_codePage == 1252) {
                values.append(decodeCp1252(raw));
            } else {
                bool ok = false;
                const QString decoded = decodeWithIconv(raw.toByteArray(), m_codePage, &ok);
                if (!ok)
                    throw fail(u"testo non convertibile dalla code page %1."_s.arg(m_codePage));
                values.append(decoded);
            }
            break;
        }
        case FieldType::Short: {
            short value = 0;
            const int result = PX_get_data_short(document, bytes, field.length, &value);
            values.append(result > 0 ? QVariant(qlonglong(value)) : QVariant());
            break;
        }
        case FieldType::Long:
        case FieldType::AutoIncrement: {
            long value = 0;
            const int result = PX_get_data_long(document, bytes, field.length, &value);
            values.append(result > 0 ? QVariant(qlonglong(value)) : QVariant());
            break;
        }
        case FieldType::Number: {
            double value = 0;
            const int result = PX_get_data_double(document, bytes, field.length, &value);
            values.append(result > 0 ? QVariant(value) : QVariant());
            break;
        }
        case FieldType::Logical: {
            char value = 0;
            const int result = PX_get_data_byte(document, bytes, field.length, &value);
            values.append(result > 0 ? QVariant(value != 0) : QVariant());
            break;
        }
        case FieldType::Date: {
            long days = 0;
            const int result = PX_get_data_long(document, bytes, field.length, &days);
            if (result <= 0) {
                values.append(QVariant());
                break;
            }
            int year = 0, month = 0, day = 0;
            if (days > 0 && days < 3652060) // up to 31/12/9999
                PX_SdnToGregorian(days + dayBeforeYearOne, &year, &month, &day);
            const QDate date(year, month, day);
            if (year < 1 || !date.isValid())
                throw fail(u"data non valida (giorno %1)."_s.arg(days));
            values.append(date);
            break;
        }
        case FieldType::Unsupported:
            values.append(QVariant());
            break;
        }
    }
}

} // namespace velmora::paradox

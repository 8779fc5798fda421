// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One table file of the desktop engine (".DB"), read with pxlib.
//
// pxlib trusts the header it reads, so the header is checked here first against the file's own
// size: a truncated file, a block size or record count the blocks cannot hold, a file of another
// kind are refused with an error that names the file, before pxlib sees it.
//
// Values come back by field type: alpha as QString (decoded from the header's code page: 1252,
// or 0 for "not said", through our own table; any other through iconv), short, long and
// autoincrement as qlonglong, number as double, date as QDate, logical as bool, an empty field as
// a null QVariant. Alpha text keeps its blanks: only the file's NUL padding is dropped.

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

namespace velmora::paradox {

enum class FieldType { Alpha, Short, Long, Number, Date, Logical, AutoIncrement, Unsupported };

struct Field
{
    QString name;
    FieldType type = FieldType::Unsupported;
    int length = 0; // bytes in the record
};

class ParadoxFile
{
public:
    // Opens and checks the file; Error naming the file when it is not a readable table.
    explicit ParadoxFile(const QString &path);
    ~ParadoxFile();
    ParadoxFile(const ParadoxFile &) = delete;
    ParadoxFile &operator=(const ParadoxFile &) = delete;

    const QString &path() const { return m_path; }
    const QList<Field> &fields() const { return m_fields; }
    int recordCount() const { return m_recordCount; }
    int codePage() const { return m_codePage; }
    // Index of the field called `name` (any case), -1 when the file has none.
    int fieldIndex(QStringView name) const;

    // The values of record `index` (from 0), one per field. Error naming the file, the record
    // (from 1) and the field when a value cannot be read.
    QVariantList record(int index) const;
    // The same into `values` (cleared first), which keeps its storage from record to record.
    void readRecord(int index, QVariantList &values) const;

private:
    struct Document;
    QString m_path;
    std::unique_ptr<Document> m_document;
    QList<Field> m_fields;
    QList<qint64> m_recordOffsets; // where each record starts in the file
    int m_recordCount = 0;
    int m_recordSize = 0;
    int m_codePage = 0;
};

// "Nel file X, record N, campo F: message" (record 0: the file as a whole).
QString recordErrorText(const QString &path, int recordNumber, const QString &field,
                        const QString &message);

} // namespace velmora::paradox

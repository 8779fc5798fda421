// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The import files CAU and PCN: where they lie and how their bytes become lines.
//
// The source folder `Percorso` has no trailing backslash: "a:" (the floppy drive, the default),
// a drive root such as "c:", a Windows folder "c:\import", or a folder of this machine
// "/home/x/import". A file is Percorso + "\CAU" (or "\PCN") mapped through the drive letters of
// the suite configuration; in a folder of this machine it is Percorso + "/CAU", and a backslash
// there belongs to a folder's name. The removable media the files come on ignore the case of
// names, so a file "cau" or "Pcn" is taken too, the exact upper-case name first.
//
// Lines: a line ends at CR LF, at a lone CR or at a lone LF; the last line counts without an end
// mark, and an end mark at the very end adds no empty line. A NUL byte ends the text. The bytes
// are Windows-1252 and each becomes exactly one character, so a column of a line is a byte
// position in the file. Nothing is trimmed or filled.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace velmora {
class SuiteConfig;
}

namespace velmora::ostrevo {

inline constexpr QStringView causaliFileName = u"CAU";
inline constexpr QStringView pianoContiFileName = u"PCN";

// Import files are a few megabytes; anything far larger is not one, and reading it whole would
// only exhaust the memory.
inline constexpr qint64 largestImportFileBytes = qint64(256) * 1024 * 1024;

// Real path of `fileName` ("CAU", "PCN") in the source folder `percorso`: the file of that name
// in any case, the exact spelling first; the exact path when there is none.
QString importFilePath(const SuiteConfig &config, const QString &percorso, QStringView fileName);
// The same with the suite configuration of this process (SuiteConfig::load()).
QString importFilePath(const QString &percorso, QStringView fileName);

// A file, not a folder (nor a device or pipe), is found at `path`; a symbolic link counts as
// what it points to.
bool importFileExists(const QString &path);

// The lines of a file's bytes, by the rule above.
QStringList splitImportLines(QByteArrayView bytes);

// The lines of an import file, by the rule above: the file's bytes kept once, and each line
// decoded when it is read. A list of decoded lines beside the bytes would take three times the
// file: at a million lines, more than the load itself. Lines given as texts are kept as they are.
class ImportLines
{
public:
    ImportLines() = default;
    // Lines that are texts already (a caller that made them).
    ImportLines(QStringList lines);
    // The lines of a file's bytes.
    static ImportLines fromBytes(QByteArray bytes);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The line at `index` (from 0), decoded.
    QString at(qsizetype index) const;
    // The same into `line`, reusing its memory: for a loop over every line.
    void read(qsizetype index, QString &line) const;
    QStringList toStringList() const;

    class const_iterator
    {
    public:
        using value_type = QString;
        using difference_type = qsizetype;
        const_iterator(const ImportLines *lines, qsizetype index)
            : m_lines(lines)
            , m_index(index)
        {}
        QString operator*() const { return m_lines->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }

    private:
        const ImportLines *m_lines;
        qsizetype m_index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    QByteArray m_bytes;
    // Where each line starts in m_bytes, when read from bytes: a line ends where the next one
    // starts, less its end mark, or where the text ends.
    std::vector<quint32> m_starts;
    quint32 m_textEnd = 0;
    QStringList m_texts; // else
    bool m_fromBytes = false;
};

// Reads the file at `path` whole and splits it into lines. Error, in Italian and naming the file,
// when it cannot be read: missing, a folder, no permission, a read failure, or larger than
// largestImportFileBytes.
ImportLines readImportLines(const QString &path);

struct ImportFileRecord;
// The same, and what the load log records of the file `name` ("CAU"): its size, time and the
// SHA-256 of the very bytes read.
ImportLines readImportLines(const QString &path, QStringView name, ImportFileRecord &record);

} // namespace velmora::ostrevo

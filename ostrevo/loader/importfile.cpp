// SPDX-License-Identifier: GPL-3.0-or-later
#include "importfile.h"

#include "cp1252.h"
#include "errors.h"
#include "loadlog.h"
#include "suiteconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Finds an import file in its source folder, reads it whole and gives its text as decoded lines,
// or throws an Error with the path and the cause. A path found by importFilePath goes to
// readImportLines, which loads the bytes through readImportBytes and hands them to
// ImportLines::fromBytes. That object keeps the bytes with an index of line starts and decodes a
// line when it is asked for. forEachLine holds the splitting rule, and ImportLines::read strips
// the same end marks again, so the two must change together.
QString reasonOf(const QFile &file)
{
    const QFileInfo info(file.fileName());
    // The path is examined before the QFile error, because readImportBytes refuses a missing file
    // or a folder without calling open(), and file.error() then still says NoError.
    if (!info.exists())
        return u"il file non esiste"_s;
    if (info.isDir())
        return u"è una cartella, non un file"_s;
    if (!info.isFile())
        return u"non è un file"_s;
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return u"accesso negato"_s;
    case QFileDevice::ReadError:
        return u"errore di lettura"_s;
    case QFileDevice::ResourceError:
        return u"risorse del sistema esaurite"_s;
    case QFileDevice::TimeOutError:
        return u"tempo scaduto"_s;
    case QFileDevice::AbortError:
        return u"lettura interrotta"_s;
    default:
        break;
    }
    return info.isReadable() ? u"impossibile aprire il file"_s : u"accesso negato"_s;
}

// "a:", "C:\\Import": a path that starts with a drive letter.
bool isDrivePath(QStringView path)
{
    if (path.size() < 2 || path.at(1) != u':')
        return false;
    const char16_t letter = path.at(0).unicode();
    return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

[[noreturn]] void throwReadError(const QFile &file)
{
    throw Error(u"Impossibile leggere il file %1: %2."_s.arg(file.fileName(), reasonOf(file)));
}

} // namespace

QString importFilePath(const SuiteConfig &config, const QString &percorso, QStringView fileName)
{
    // Only a Windows path is written with backslashes: in a folder of this machine a backslash is
    // part of a name.
    const QString exact = isDrivePath(percorso) ? config.mapPath(percorso + u'\\' + fileName)
                                                : percorso + u'/' + fileName;
    if (importFileExists(exact))
        return exact;
    const QFileInfo place(exact);
    const QDir folder(place.path());
    // Sorted by name, so that with both "Cau" and "cau" in the folder repeated calls pick the same
    // one.
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (name.compare(fileName, Qt::CaseInsensitive) == 0 &&
            importFileExists(folder.filePath(name)))
            return folder.filePath(name);
    }
    // Nothing was found: the exact path goes back all the same, so that the read error which
    // follows names the expected file.
    return exact;
}

QString importFilePath(const QString &percorso, QStringView fileName)
{
    return importFilePath(SuiteConfig::load(), percorso, fileName);
}

bool importFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

namespace {

// Calls take(start, end) for each line of the bytes, by the rule of the header.
template <typename Take>
void forEachLine(QByteArrayView bytes, Take take)
{
    const char *const begin = bytes.data();
    const char *const end = std::find(begin, begin + bytes.size(), '\0');
    const char *lineStart = begin;
    for (const char *at = begin; at != end; ++at) {
        if (*at != '\r' && *at != '\n')
            continue;
        take(lineStart, at);
        // The LF of a CR LF is skipped here, or it would end a second, empty line. "a\r\nb" gives
        // "a" and "b"; "a\n\rb" gives "a", an empty line and "b".
        if (*at == '\r' && at + 1 != end && at[1] == '\n')
            ++at;
        lineStart = at + 1;
    }
    if (lineStart != end)
        take(lineStart, end);
}

} // namespace

QStringList splitImportLines(QByteArrayView bytes)
{
    QStringList lines;
    forEachLine(bytes, [&](const char *start, const char *end) {
        lines.append(decodeCp1252(QByteArrayView(start, end)));
    });
    return lines;
}

ImportLines::ImportLines(QStringList lines)
    : m_texts(std::move(lines))
{}

ImportLines ImportLines::fromBytes(QByteArray bytes)
{
    ImportLines lines;
    lines.m_fromBytes = true;
    lines.m_bytes = std::move(bytes);
    const char *const base = lines.m_bytes.constData();
    // Offsets are kept in 32 bits: readImportBytes refuses files above 256 MB, and bytes from
    // elsewhere must stay below 4 GB.
    lines.m_textEnd = quint32(std::find(base, base + lines.m_bytes.size(), '\0') - base);
    qsizetype count = 0;
    // Lines are counted in a first pass so that the index is allocated once at its final size,
    // without the spare room a growing vector leaves.
    forEachLine(lines.m_bytes, [&](const char *, const char *) { ++count; });
    lines.m_starts.reserve(size_t(count));
    forEachLine(lines.m_bytes, [&](const char *start, const char *) {
        lines.m_starts.push_back(quint32(start - base));
    });
    return lines;
}

qsizetype ImportLines::size() const
{
    return m_fromBytes ? qsizetype(m_starts.size()) : m_texts.size();
}

QString ImportLines::at(qsizetype index) const
{
    QString line;
    read(index, line);
    return line;
}

void ImportLines::read(qsizetype index, QString &line) const
{
    if (!m_fromBytes) {
        line = m_texts.at(index);
        return;
    }
    const char *const bytes = m_bytes.constData();
    const quint32 start = m_starts.at(size_t(index));
    quint32 end = size_t(index) + 1 < m_starts.size() ? m_starts[size_t(index) + 1] : m_textEnd;
    // A line holds no CR or LF: one before the end is its end mark, CR LF counting as one.
    if (end > start && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) {
        const bool crLf = bytes[end - 1] == '\n' && end - 1 > start && bytes[end - 2] == '\r';
        end -= crLf ? 2 : 1;
    }
    decodeCp1252(QByteArrayView(bytes + start, end - start), line);
}

QStringList ImportLines::toStringList() const
{
    if (!m_fromBytes)
        return m_texts;
    QStringList lines;
    lines.reserve(size());
    for (const QString &line : *this)
        lines.append(line);
    return lines;
}

namespace {

constexpr qint64 bytesPerMegabyte = qint64(1024) * 1024;

// Whole megabytes, rounded up: a file just over the limit must not read as the limit itself.
QString megabytesText(qint64 bytes)
{
    // One byte over 256 MB reads "257 MB".
    return u"%1 MB"_s.arg((bytes + bytesPerMegabyte - 1) / bytesPerMegabyte);
}

QByteArray readImportBytes(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    // Opening a folder or a pipe could succeed or block; neither is an import file.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throwReadError(file);
    // Checked before readAll(), so that an oversized file is never brought into memory.
    if (file.size() > largestImportFileBytes) {
        throw Error(u"Impossibile leggere il file %1: è troppo grande per un archivio da caricare "
                    u"(%2, al massimo %3)."_s.arg(path, megabytesText(file.size()),
                                                  megabytesText(largestImportFileBytes)));
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure; only the error state tells a cut file
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        throwReadError(file);
    return bytes;
}

} // namespace

ImportLines readImportLines(const QString &path)
{
    return ImportLines::fromBytes(readImportBytes(path));
}

ImportLines readImportLines(const QString &path, QStringView name, ImportFileRecord &record)
{
    QByteArray bytes = readImportBytes(path);
    // The record is made before the bytes are moved away, and from the same bytes that become the
    // lines.
    record = describeImportFile(name.toString(), path, bytes);
    return ImportLines::fromBytes(std::move(bytes));
}

} // namespace velmora::ostrevo

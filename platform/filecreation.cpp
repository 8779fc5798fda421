// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecreation.h"

#include "errors.h"
#include "posixio.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Creates files in two ways, both through an open descriptor of the parent folder, so that the
// checks and the creation act on the same folder even if its path changes meanwhile.
// createFileBelow walks down from the base one folder at a time, creates the file exclusively and
// writes it in place, removing it on failure. fillWholeFile lets a callback fill a temporary file,
// syncs it and then renames it to the final name; writeWholeFile is the same with a QFile around
// the descriptor. Failures leave as Error, with texts built by the small helpers.
QString isALink()
{
    return u"è un collegamento simbolico, che per sicurezza non viene seguito"_s;
}

Error fileError(const QString &file, const QString &why)
{
    return Error(u"Impossibile creare il file %1: %2."_s.arg(QDir::toNativeSeparators(file), why));
}

// A folder on the way to `file` is at fault.
Error folderError(const QString &file, const QString &folder, const QString &why)
{
    return fileError(file, QDir::toNativeSeparators(folder) + u' ' + why);
}

QString unusable(int error)
{
    return u"non è utilizzabile (%1)"_s.arg(systemErrorText(error));
}

// Like mkdir -p, with folderMode for the folders it makes.
void makeBaseFolder(const QString &folder, const QString &forFile)
{
    // Makes each prefix in turn: "/srv/dati" gives "/srv", then, when no further slash is found,
    // the whole path. The search starts at 1 to skip the root slash.
    qsizetype next = 0;
    while (next >= 0) {
        next = folder.indexOf(u'/', next + 1);
        const QString prefix = next < 0 ? folder : folder.first(next);
        // EEXIST also comes back for a plain file; the next mkdir, or the caller's open with
        // O_DIRECTORY, then fails.
        if (::mkdir(QFile::encodeName(prefix).constData(), folderMode) != 0 && errno != EEXIST)
            throw folderError(forFile, prefix, unusable(errno));
    }
}

} // namespace

FileCreation createFileBelow(const QString &baseFolder, const QString &relativePath,
                             const QByteArray &content, unsigned mode)
{
    const QString base = QDir::cleanPath(QDir(baseFolder).absolutePath());
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    const QString target = base + u'/' + parts.join(u'/');
    // Checked before anything is created, because ".." would lead out of the base folder.
    if (parts.isEmpty() || parts.contains(u".."_s) || parts.contains(u"."_s))
        throw fileError(target, u"percorso non valido"_s);

    makeBaseFolder(base, target);
    int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        throw folderError(target, base,
                          errno == ENOTDIR ? u"non è una cartella"_s : unusable(errno));
    }
    // Captures by reference, since the loop below replaces folder at each level: the guard closes
    // the deepest one reached.
    const auto closeFolder = qScopeGuard([&folder] { ::close(folder); });

    QString path = base;
    // Stops before the last part, which is the file: "a/b/c.txt" enters a, then b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += u'/' + parts.at(i);
        const QByteArray name = QFile::encodeName(parts.at(i));
        if (::mkdirat(folder, name.constData(), folderMode) != 0 && errno != EEXIST)
            throw folderError(target, path, unusable(errno));
        // A link already under this name makes mkdirat report EEXIST; O_NOFOLLOW is what refuses
        // it here.
        const int below =
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0) {
            // Saved because fstatat may change errno. The call only picks the message; the folder
            // has already been refused.
            const int error = errno;
            struct stat status;
            if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                throw folderError(target, path, isALink());
            throw folderError(target, path,
                              error == ENOTDIR ? u"non è una cartella"_s : unusable(error));
        }
        ::close(folder);
        folder = below;
    }

    const QByteArray name = QFile::encodeName(parts.last());
    // O_EXCL with O_CREAT never follows a link, dangling or not: it fails with EEXIST.
    const int file = ::openat(folder, name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file < 0) {
        const int error = errno;
        struct stat status;
        if (error == EEXIST &&
            ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(status.st_mode))
                throw fileError(target, isALink());
            if (S_ISREG(status.st_mode))
                return FileCreation::AlreadyThere;
            throw fileError(target, u"c'è già qualcosa che non è un file"_s);
        }
        throw fileError(target, systemErrorText(error));
    }
    bool written = posix::writeWhole(file, content) && ::fsync(file) == 0;
    // Read before close can overwrite it, so that the first failure is the one reported.
    int error = errno;
    if (::close(file) != 0 && written) {
        written = false;
        error = errno;
    }
    // A partial file left here would count as AlreadyThere on the next call and never be
    // completed.
    if (!written) {
        ::unlinkat(folder, name.constData(), 0);
        throw fileError(target, systemErrorText(error));
    }
    return FileCreation::Created;
}

void writeWholeFile(const QString &path, unsigned mode, ExistingFile existing,
                    const std::function<void(QIODevice &)> &write, const QString &whenThere)
{
    fillWholeFile(
        path, mode, existing,
        [&](int file, const QString &) {
            QFile device;
            const QString shown = QFileInfo(path).absoluteFilePath();
            // The descriptor stays open after the QFile is gone, because fillWholeFile still has
            // to sync and close it.
            if (!device.open(file, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
                throw fileError(shown, device.errorString());
            write(device);
            // QFile buffers its output, so a full disk may show only now; throwing keeps the
            // incomplete file from taking the name.
            if (!device.flush())
                throw fileError(shown, device.errorString());
        },
        whenThere);
}

void fillWholeFile(const QString &path, unsigned mode, ExistingFile existing,
                   const std::function<void(int file, const QString &temporaryPath)> &fill,
                   const QString &whenThere)
{
    const QFileInfo target(path);
    const QString shown = target.absoluteFilePath();
    const QByteArray name = QFile::encodeName(target.fileName());
    if (target.fileName().isEmpty())
        throw fileError(shown, u"manca il nome del file"_s);
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw folderError(shown, target.absolutePath(), unusable(errno));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });

    // Returns quietly when the name is free. A link is refused in both modes, so that test comes
    // first.
    const auto requireReplaceable = [&] {
        struct stat status;
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (S_ISLNK(status.st_mode))
            throw fileError(shown, isALink());
        if (existing == ExistingFile::Refused)
            throw Error(u"Impossibile creare il file %1: esiste già.%2"_s.arg(
                QDir::toNativeSeparators(shown), whenThere));
        if (!S_ISREG(status.st_mode))
            throw fileError(shown, u"c'è già qualcosa che non è un file"_s);
    };
    requireReplaceable();

    // Beside the final name, so that the rename stays on one file system.
    QByteArray temporary;
    int file = -1;
    // Only a name collision is worth another try; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary = '.' + name + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        file = ::openat(folder, temporary.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file < 0 && errno != EEXIST)
            break;
    }
    if (file < 0)
        throw fileError(shown, systemErrorText(errno));
    bool renamed = false;
    // Covers every exit by exception, those from fill included. Declared after closeFolder, it
    // runs before the folder descriptor is closed.
    const auto dropTemporary = qScopeGuard([&] {
        if (!renamed)
            ::unlinkat(folder, temporary.constData(), 0);
    });
    {
        const auto closeFile = qScopeGuard([file] { ::close(file); });
        fill(file, target.absolutePath() + u'/' + QFile::decodeName(temporary));
        // The content must reach the disk before the rename, or a power cut could leave the final
        // name on an incomplete file.
        if (::fsync(file) != 0)
            throw fileError(shown, systemErrorText(errno));
    }
    // Repeated because something may have appeared under the name while fill was running.
    requireReplaceable();
    // With RENAME_NOREPLACE the kernel itself refuses a name taken since the check, with EEXIST;
    // with 0 the old file is replaced in one step.
    const unsigned flags = existing == ExistingFile::Refused ? RENAME_NOREPLACE : 0;
    if (::renameat2(folder, temporary.constData(), folder, name.constData(), flags) != 0) {
        if (errno == EEXIST)
            requireReplaceable();
        throw fileError(shown, systemErrorText(errno));
    }
    renamed = true;
    // The new name itself survives a power cut.
    ::fsync(folder);
}

} // namespace velmora

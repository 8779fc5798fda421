// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files and folders that the suite creates.
//
// Never through a symbolic link: a link where a new file or folder goes, dangling or not, is
// refused, so that a link planted in a folder other users can write (a shared drive folder) can
// never make us create or fill its target. Never open to other users: the modes below have no
// bits for others, and the umask may take away more.

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace velmora {

// The database file: read and written by the programs of every user of the suite's group, so
// the group may write it (SQLite gives its -wal and -shm files the database file's mode).
inline constexpr unsigned databaseFileMode = 0660;
// Files the programs only read: the help file, sample import files.
inline constexpr unsigned readOnlyFileMode = 0640;
// Folders made on the way: the group creates files in the database's folder (-wal, -shm).
inline constexpr unsigned folderMode = 0770;

enum class FileCreation { Created, AlreadyThere };

// Creates the file `relativePath` ('/'-separated, no "..") below `baseFolder`, holding `content`,
// with the permission bits `mode`. Missing folders are made with folderMode: the base folder's
// own path as given (it comes from the configuration), every folder below it without following a
// link. A regular file already there is left untouched (AlreadyThere). Throws Error naming the
// path when the file or a folder below the base is a symbolic link or no file/folder, or when
// something cannot be created or written; a file left half-written is removed.
FileCreation createFileBelow(const QString &baseFolder, const QString &relativePath,
                             const QByteArray &content, unsigned mode);

enum class ExistingFile { Refused, Replaced };

// Writes the file `path` (its folder must be there) with what `write` puts into the device it is
// given, as a whole or not at all: the content goes to a new file beside it, with the permission
// bits `mode`, and takes the name only once complete, so that no half-written file is ever left
// under it. Something already under the name is refused (Error naming the path, with `whenThere`
// appended), or, with ExistingFile::Replaced, replaced when it is a regular file; a symbolic link
// there is always refused, never followed. An Error thrown by `write` passes through, with
// nothing left behind.
void writeWholeFile(const QString &path, unsigned mode, ExistingFile existing,
                    const std::function<void(QIODevice &)> &write,
                    const QString &whenThere = QString());

// The same for a file that another library writes by its path (a database): `fill` gets the new
// file, created empty, as an open descriptor and by its temporary path; whatever it leaves there
// is flushed to the disk and takes the name `path`.
void fillWholeFile(const QString &path, unsigned mode, ExistingFile existing,
                   const std::function<void(int file, const QString &temporaryPath)> &fill,
                   const QString &whenThere = QString());

} // namespace velmora

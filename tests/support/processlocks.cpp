// SPDX-License-Identifier: GPL-3.0-or-later
#include "processlocks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace velmora::test {

namespace {

bool sameFile(const QString &path, const struct stat &file)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

} // namespace

int posixLocksHeld(qint64 processId, const QString &filePath)
{
    struct stat file;
    if (::stat(QFile::encodeName(filePath).constData(), &file) != 0)
        return 0;

    // /proc/locks is read a page at a time, each page from the start of a list that other
    // processes' locks change meanwhile: on a busy machine it lists a lock twice or not at all.
    // The process's own descriptor of the file lists its locks on it in one consistent read:
    // "lock:\t1: POSIX  ADVISORY  READ 1234 fe:00:10952705 128 128".
    const QString process = QStringLiteral("/proc/%1/").arg(processId);
    const QStringList descriptors =
        QDir(process + QStringLiteral("fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        if (!sameFile(process + QStringLiteral("fd/") + descriptor, file))
            continue;
        QFile information(process + QStringLiteral("fdinfo/") + descriptor);
        if (!information.open(QIODevice::ReadOnly))
            continue; // closed meanwhile: another descriptor of the file may follow
        int held = 0;
        const QList<QByteArray> lines = information.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 3 && fields.at(0) == "lock:" && fields.at(2) == "POSIX")
                ++held;
        }
        return held;
    }
    return 0;
}

} // namespace velmora::test

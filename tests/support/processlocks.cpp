#include "processlocks.h"

#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace velmora::test {

int posixLocksHeld(qint64 processId, const QString &filePath)
{
    struct stat status;
    if (::stat(QFile::encodeName(filePath).constData(), &status) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;

    // "1: POSIX  ADVISORY  READ 1234 fe:00:10952705 128 128"; a waiter's line has "->" after
    // the number. The file is major:minor (hexadecimal) and inode.
    int held = 0;
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields.at(1) != "POSIX" || fields.at(4).toLongLong() != processId)
            continue;
        const QList<QByteArray> file = fields.at(5).split(':');
        if (file.size() == 3 && file.at(0).toUInt(nullptr, 16) == major(status.st_dev) &&
            file.at(1).toUInt(nullptr, 16) == minor(status.st_dev) &&
            file.at(2).toULongLong() == status.st_ino)
            ++held;
    }
    return held;
}

} // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives.h"

#include "suiteconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

QList<Drive> availableDrives(const SuiteConfig &config)
{
    // A default-constructed configuration gives the root each letter has when nothing is set; a
    // root that differs from it counts as configured. Both sides go through cleanPath, so a
    // trailing slash alone makes no difference.
    const SuiteConfig defaults;
    QList<Drive> drives;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString root = QDir::cleanPath(config.driveRoot(QChar(letter)));
        const bool configured = root != QDir::cleanPath(defaults.driveRoot(QChar(letter)));
        // A configured letter stays in the list even when its folder is missing; a default one
        // must exist on disk.
        if (letter != u'A' && !configured && !QFileInfo(root).isDir())
            continue;
        drives.append(
            {QChar(letter), root, QString(QChar(letter).toLower()) + u": ["_s + root + u']'});
    }

    QList<Drive> volumes;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = QDir::cleanPath(volume.rootPath());
        if (!volume.isValid() || !volume.isReady() || !QFileInfo(root).isDir())
            continue;
        // Several mounts can share one root; the first one met is kept.
        const bool known = std::any_of(volumes.cbegin(), volumes.cend(),
                                       [&](const Drive &drive) { return drive.rootPath == root; });
        if (known)
            continue;
        const QString name =
            volume.name().isEmpty() ? QString::fromLocal8Bit(volume.device()) : volume.name();
        volumes.append({QChar(), root, root + u" ["_s + name + u']'});
    }
    // Only the volumes are sorted. The letters stay in front, which driveIndexOf relies on when a
    // letter and a volume have the same root.
    std::sort(volumes.begin(), volumes.end(),
              [](const Drive &a, const Drive &b) { return a.rootPath < b.rootPath; });
    return drives + volumes;
}

bool isInsideFolder(const QString &folder, const QString &root)
{
    if (root.isEmpty())
        return false;
    // The general test below would look for a slash at index 1, and "/home" has an "h" there.
    if (root == u"/")
        return folder.startsWith(u'/');
    // The slash test keeps "/srv/data2" out of "/srv/data". The index is in range, since a folder
    // that starts with root and differs from it is longer.
    return folder == root || (folder.startsWith(root) && folder.at(root.size()) == u'/');
}

qsizetype driveIndexOf(const QList<Drive> &drives, const QString &folder)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < drives.size(); ++i) {
        const QString &root = drives.at(i).rootPath;
        // Strictly longer, so on equal roots the earlier drive wins.
        if (isInsideFolder(folder, root) &&
            (found < 0 || root.size() > drives.at(found).rootPath.size()))
            found = i;
    }
    return found;
}

QString folderAsResult(const QList<Drive> &drives, const QString &folder)
{
    const Drive *best = nullptr;
    for (const Drive &drive : drives) {
        if (!drive.letter.isNull() && isInsideFolder(folder, drive.rootPath) &&
            (!best || drive.rootPath.size() > best->rootPath.size()))
            best = &drive;
    }
    // A name holding a backslash cannot be written in the Windows form.
    if (!best || folder.contains(u'\\'))
        return folder;
    // Skips the root and its slash; "/" is its own slash, so one character goes. With root
    // "/media/floppy", "/media/floppy/dati/2024" leaves "dati/2024", and the root itself leaves
    // nothing, giving "a:\".
    QString below = folder.mid(best->rootPath == u"/" ? 1 : best->rootPath.size() + 1);
    below.replace(u'/', u'\\');
    return QString(best->letter.toLower()) + u":\\"_s + below;
}

} // namespace velmora::ostrevo

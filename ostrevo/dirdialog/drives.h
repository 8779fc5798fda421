// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The drives the folder dialog offers: the drive letters of the suite configuration, each standing
// for a folder of this machine, and the machine's mounted volumes.
//
// A folder chosen inside the folder of a drive letter is returned in that drive's Windows form
// ("a:\" for its root, "a:\dati\2024" below it), which the suite maps back to the same folder;
// any other folder is returned as its absolute path ("/home/x/import"), which the suite takes
// unchanged.

#include <QChar>
#include <QList>
#include <QString>

namespace velmora {
class SuiteConfig;
}

namespace velmora::ostrevo {

struct Drive
{
    QChar letter;     // 'A'..'Z' for a drive letter of the suite; null for a mounted volume
    QString rootPath; // its folder, absolute and clean
    QString label;    // as the drive list shows it: "a: [/media/floppy]", "/ [sda1]"
};

// The drive letters first: A (the floppy drive of the imports) always, every other letter that
// the configuration names, and the default letters whose folder exists; then the mounted volumes
// that are ready, by path.
QList<Drive> availableDrives(const SuiteConfig &config);

// True when `folder` is `root` or lies below it (both absolute and clean).
bool isInsideFolder(const QString &folder, const QString &root);

// The drive on which `folder` lies (the deepest root that holds it; a drive letter before a
// volume with the same root), -1 when none does.
qsizetype driveIndexOf(const QList<Drive> &drives, const QString &folder);

// `folder` (absolute, clean) as the dialog returns it: see the header comment.
QString folderAsResult(const QList<Drive> &drives, const QString &folder);

} // namespace velmora::ostrevo

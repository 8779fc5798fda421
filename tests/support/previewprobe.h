// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the preview program's probe reports (velmora-anteprima --probe): "key=value" lines, and
// "file=<name>" once per entry that its print dialog listed.

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

namespace velmora::test {

struct PreviewProbeListing
{
    QHash<QString, QString> values;
    QStringList files;
};

inline PreviewProbeListing readPreviewProbeListing(const QString &path)
{
    PreviewProbeListing listing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return listing;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString key = line.section(u'=', 0, 0);
        if (key == u"file")
            listing.files.append(line.section(u'=', 1));
        else
            listing.values.insert(key, line.section(u'=', 1));
    }
    return listing;
}

} // namespace velmora::test

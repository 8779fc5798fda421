// SPDX-License-Identifier: GPL-3.0-or-later
// A program file with version information, for the version-information tests. It prints the
// FileVersion it reads from its own file, under its first translation, the way the windows do;
// "-" when there is none.

#include "versioninfo.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString text = u"-"_s;
    if (const auto info = velmora::VersionInfo::read(QCoreApplication::applicationFilePath())) {
        const QList<velmora::Translation> translations = info->translations();
        if (!translations.isEmpty()) {
            text = info->queryText(u"\\StringFileInfo\\"_s + translations.first().tableId() +
                                   u"\\FileVersion"_s)
                       .value_or(u"-"_s);
        }
    }
    std::printf("%s\n", text.toUtf8().constData());
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "versionoption.h"

#include "versioninfo.h"

#include <QFileInfo>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace velmora {

std::optional<QString> versionText(const QString &programFile)
{
    const std::optional<VersionInfo> info = VersionInfo::read(programFile);
    if (!info)
        return std::nullopt;
    const QList<Translation> translations = info->translations();
    // Only the table of the first translation is searched, so strings stored under another id are
    // not found.
    const QString table = translations.isEmpty() ? u"041004E4"_s : translations.first().tableId();
    const auto text = [&](const QString &name) {
        // Missing and empty strings become the same, so one isEmpty() test covers both.
        return info->stringValue(table, name).value_or(QString());
    };

    QString name = text(u"InternalName"_s);
    if (name.isEmpty())
        name = QFileInfo(programFile).fileName();
    QString version = text(u"FileVersion"_s);
    if (version.isEmpty()) {
        const std::optional<FixedFileInfo> fixed = info->fixedFileInfo();
        if (!fixed)
            return std::nullopt;
        version = fixed->fileVersion().toString();
    }
    QString result = name + u' ' + version + u'\n';
    if (const QString copyright = text(u"LegalCopyright"_s); !copyright.isEmpty())
        result += copyright + u'\n';
    return result;
}

std::optional<int> answerVersionRequest(int argc, char *argv[])
{
    bool asked = false;
    // Starts after the program name and stops at the first match.
    for (int i = 1; i < argc && !asked; ++i)
        asked = std::strcmp(argv[i], "--version") == 0;
    if (!asked)
        return std::nullopt;

    // No application object yet: the kernel names the running file.
    const QString programFile = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    const std::optional<QString> text = versionText(programFile);
    if (!text) {
        std::fprintf(stderr, "%s: informazioni di versione mancanti nel file del programma\n",
                     argv[0]);
        return 1;
    }
    std::fputs(text->toUtf8().constData(), stdout);
    return 0;
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "italianlocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmora {

// Sets the process to Italian in two independent steps: the default QLocale for formats, and a
// translator for the texts of Qt's own dialogs.
void installItalianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

bool loadQtTranslations()
{
    // One translator for the process, installed once.
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto loaded = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!loaded->load(QLocale(QLocale::Italian, QLocale::Italy), u"qtbase"_s, u"_"_s,
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Kept only after a successful load, so a failed call leaves the pointer null and a later one
    // tries again.
    translator = loaded.release();
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace velmora

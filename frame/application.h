// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Start-up of the three programs and what it leaves for the rest of the process: the
// application title (which other programs of the suite find this one by), the help file, the
// Italian locale and the Italian texts of Qt's standard dialogs.

#include "italianlocale.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace velmora {

struct ModuleSettings
{
    // The title other programs find this one by; empty: taken from the program file's name.
    QString applicationTitle;
    // Windows-style path of the help file, mapped through the configuration's drives when opened.
    QString helpFile;
    // The program's desktop entry without ".desktop" ("velmora-quilmar"): the windows take its
    // icon, and the desktop ties them to the entry. Empty: neither.
    QString desktopEntry;
};

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Runs a program on the QApplication that main() created, in this order: Italian locale and
// Qt's Italian translations; the desktop entry and its icon; the application title, published in
// the application registry for the rest of the process; the help file; the suite configuration; the
// one window, created by createWindow and shown; the event loop until the window is closed. A
// malformed configuration or a failure while the window is created (a database that cannot be
// opened) is shown in the standard error box and ends the program with 1.
int runModule(const ModuleSettings &settings, const WindowFactory &createWindow);

// The application title: caption of the question and plain boxes and of the error box.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// The title a program takes from its own file: the name without its folder, cut at its first
// ".", first character as it is and every following character in lower case
// ("C:\Suite\QUILMAR.EXE" -> "Quilmar").
QString titleFromProgramFile(const QString &programFilePath);

// The application's help file (Windows-style path); empty until start-up sets it.
QString applicationHelpFile();
void setApplicationHelpFile(const QString &helpFile);

// Dates in the system's short format, dd/MM/yyyy.
QString shortDateFormat();
QString shortDateText(const QDate &date);

} // namespace velmora

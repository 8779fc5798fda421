// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

class QWidget;

namespace velmora {

class SuiteConfig;

// The help files the programs name: Vandrel's, and the one of Ostrevo and Quilmar.
inline constexpr QStringView helpFileProgetto = u"C:\\Progetti\\Marvessa\\Progetto\\VELMORA.HLP";
inline constexpr QStringView helpFileEseguibili =
    u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP";

// Help is shown in one small window of the process's own, created at the first request and
// reused by every later one (it needs the QApplication and goes with it). A help file is HTML in
// UTF-8; topic N starts at the anchor <a name="topic-N"> and runs to the next topic's anchor. A
// file or topic that cannot be shown is told in the window itself.

// Opens the help file (a Windows-style path, mapped through the configuration's drives) at the
// topic.
void showHelp(const SuiteConfig &config, const QString &windowsHelpPath, int topic);
// The same for a real path.
void showHelpTopic(const QString &filePath, int topic);

// What the help window shows.
struct HelpViewerState
{
    QString filePath;        // real path of the last request; empty before any
    int topic = 0;           // topic of the last request
    bool topicShown = false; // false while a message stands in for the topic
    QString text;            // the window's text, as plain text
    QString windowTitle;
};
HelpViewerState helpViewerState();

// The help window (objectName "FinestraGuida", its text browser "TestoGuida"), or null before
// the first request.
QWidget *helpViewerWindow();

// Writes the help file shipped with the programs to helpFileProgetto and helpFileEseguibili,
// mapped through the configuration's drives, where no file is there yet (folders are created;
// see createFileBelow: never through a link, never readable by others). Throws Error when one
// cannot be written or a link stands in the way.
void installHelpFiles(const SuiteConfig &config);

} // namespace velmora

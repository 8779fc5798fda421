// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the programs ask of the system around them: starting programs, finding running programs
// by their application title, the help viewer, and the immediate end of the suite guard.
// Starting programs, help and the immediate end go through replaceable services, so that tests
// observe them (recordingservices.h) instead of starting, showing or ending anything.

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace velmora {

// Starts programs: the real one through velmora::startProgram (launcher.h).
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;
    // Result codes as startProgram's: above 32 means started. startedProcessId, when given,
    // receives the started program's process id, 0 when none is known.
    virtual int start(const QString &file, const QString &parameters, const QString &folder,
                      int showCommand, qint64 *startedProcessId) = 0;
};

// Shows help: the real one opens the file, mapped through the suite configuration's drives, in
// the help viewer (helpviewer.h).
class HelpService
{
public:
    virtual ~HelpService() = default;
    virtual void showHelp(const QString &windowsHelpFile, int topic) = 0;
};

// Ends the process at once: the real one with _Exit, so no handler, close event or pending
// post runs; the system releases files, locks and the database connection.
class ProcessTerminator
{
public:
    virtual ~ProcessTerminator() = default;
    virtual void terminate(int exitCode) = 0;
};

// The services in use, and their replacement (not owned; nullptr puts the real one back; the
// one installed before is returned, nullptr when that was the real one).
ProgramLauncher &programLauncher();
ProgramLauncher *setProgramLauncher(ProgramLauncher *launcher);
HelpService &helpService();
HelpService *setHelpService(HelpService *service);
ProcessTerminator &processTerminator();
ProcessTerminator *setProcessTerminator(ProcessTerminator *terminator);

// The main menu of the suite, which Vandrel watches.
inline constexpr QStringView menuGeneraleTitle = u"Velmora - Menu Generale";

// Starts the file with the parameters in the folder (the working folder) through the launcher;
// returns its result and shows nothing. Texts longer than the old 79 characters are passed whole.
// startedProcessId, when given, receives the started program's process id (0: none known).
int EseguiFile(const QString &file, const QString &parameters, const QString &folder,
               int showCommand, qint64 *startedProcessId = nullptr);
// Starts a program from this program's own folder with the parameter text "" (two double
// quotes) and show command 0; the started program shows its window all the same.
// startedProcessId as for EseguiFile.
int AvviaProgramma(const QString &programFile, qint64 *startedProcessId = nullptr);
// True when no program titled "Velmora - Menu Generale" is running.
bool MenuGeneraleAssente();
// True when a program with this application title is running; then shows the message, when not
// empty, with MsgSemplice.
bool FinestraAttiva(const QString &title, const QString &message);
// True when the process with this id publishes this application title itself; another program
// under the same title does not count. For waiting on a program just started, until its
// window is up (together with isProcessRunning, launcher.h, to notice that it ended first).
bool isTitlePublishedBy(const QString &title, qint64 processId);

// Opens the application's help file (application.h) at the topic, through the help service.
void showApplicationHelp(int topic);

} // namespace velmora

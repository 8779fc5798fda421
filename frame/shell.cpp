// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell.h"

#include "application.h"
#include "appregistry.h"
#include "helpviewer.h"
#include "launcher.h"
#include "messages.h"
#include "suiteconfig.h"

#include <cstdlib>
#include <utility>

namespace velmora {

namespace {

// Routes program starts, help and process end through one replaceable slot per service, and
// answers questions about running programs from the application registry. Each getter returns the
// installed replacement, or its own static real service while the slot is null. AvviaProgramma
// goes through EseguiFile, which asks programLauncher() anew on every call, so a replacement takes
// effect from the next start.
class SystemLauncher : public ProgramLauncher
{
public:
    int start(const QString &file, const QString &parameters, const QString &folder,
              int showCommand, qint64 *startedProcessId) override
    {
        return startProgram(file, parameters, folder, showCommand, startedProcessId);
    }
};

class HelpViewerService : public HelpService
{
public:
    void showHelp(const QString &windowsHelpFile, int topic) override
    {
        // The qualifier is needed: a plain showHelp would find this two-argument member and hide
        // the free function. The configuration is loaded again for each request.
        velmora::showHelp(SuiteConfig::load(), windowsHelpFile, topic);
    }
};

class ExitTerminator : public ProcessTerminator
{
public:
    // Only this implementation never returns; the interface does not promise it, so callers must
    // cope with a replacement that comes back.
    [[noreturn]] void terminate(int exitCode) override { std::_Exit(exitCode); }
};

template <typename Service>
Service *&installed()
{
    // Each Service type gets its own static pointer. It is returned by reference so that the
    // setters can exchange it in place.
    static Service *service = nullptr;
    return service;
}

} // namespace

ProgramLauncher &programLauncher()
{
    static SystemLauncher real;
    ProgramLauncher *launcher = installed<ProgramLauncher>();
    return launcher ? *launcher : real;
}

ProgramLauncher *setProgramLauncher(ProgramLauncher *launcher)
{
    return std::exchange(installed<ProgramLauncher>(), launcher);
}

HelpService &helpService()
{
    static HelpViewerService real;
    HelpService *service = installed<HelpService>();
    return service ? *service : real;
}

HelpService *setHelpService(HelpService *service)
{
    return std::exchange(installed<HelpService>(), service);
}

ProcessTerminator &processTerminator()
{
    static ExitTerminator real;
    ProcessTerminator *terminator = installed<ProcessTerminator>();
    return terminator ? *terminator : real;
}

ProcessTerminator *setProcessTerminator(ProcessTerminator *terminator)
{
    return std::exchange(installed<ProcessTerminator>(), terminator);
}

int EseguiFile(const QString &file, const QString &parameters, const QString &folder,
               int showCommand, qint64 *startedProcessId)
{
    return programLauncher().start(file, parameters, folder, showCommand, startedProcessId);
}

int AvviaProgramma(const QString &programFile, qint64 *startedProcessId)
{
    // The parameter text is two quote characters, not an empty string.
    return EseguiFile(programFile, QStringLiteral("\"\""), ownProgramFolder(), ShowCommand::Hide,
                      startedProcessId);
}

bool MenuGeneraleAssente()
{
    return !ApplicationRegistry().isRunning(menuGeneraleTitle.toString());
}

bool FinestraAttiva(const QString &title, const QString &message)
{
    if (!ApplicationRegistry().isRunning(title))
        return false;
    // An empty message makes this a silent check; the result is true either way.
    if (!message.isEmpty())
        MsgSemplice(message);
    return true;
}

bool isTitlePublishedBy(const QString &title, qint64 processId)
{
    return ApplicationRegistry().isPublishedBy(title, processId);
}

void showApplicationHelp(int topic)
{
    helpService().showHelp(applicationHelpFile(), topic);
}

} // namespace velmora

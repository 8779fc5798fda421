// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace velmora {

// Result codes of startProgram, after the shell convention the suite was written against:
// above 32 means started, small numbers name the failure.
namespace StartResult {
inline constexpr int OutOfResources = 0; // any other failure of the system
inline constexpr int FileNotFound = 2;   // ERROR_FILE_NOT_FOUND: no such program
inline constexpr int PathNotFound = 3;   // ERROR_PATH_NOT_FOUND: its folder or the working folder
inline constexpr int AccessDenied = 5;   // ERROR_ACCESS_DENIED: not executable by this user
inline constexpr int BadFormat = 11;     // ERROR_BAD_FORMAT: not a regular file, or exec failed
inline constexpr int Started = 42;       // any value above 32 means success

constexpr bool succeeded(int result)
{
    return result > 32;
}
} // namespace StartResult

// Show commands callers pass; startProgram accepts and ignores them (see there).
namespace ShowCommand {
inline constexpr int Hide = 0;   // SW_HIDE
inline constexpr int Normal = 1; // SW_SHOWNORMAL
} // namespace ShowCommand

// Starts a program, detached, the way the suite's shell start did. Never goes through a shell.
//
// - file: a program file. A Windows-style name ending in ".exe" (any case) stands for the
//   executable without that ending, in the same folder ("Ostrevo.exe" -> "Ostrevo"; the rest of
//   the name keeps its case); the name as given is tried when that does not exist. A relative
//   name is resolved against workingFolder. The target must be a regular executable file.
// - parameters: one command-line text, split into arguments by the Windows rules (see
//   splitWindowsCommandLine): "\"\"" gives one empty argument.
// - workingFolder: the started program's working folder; empty means the current one.
// - showCommand: ignored. The started programs are interactive and always show their window,
//   even when the caller asks for ShowCommand::Hide.
// Each text had room for 79 characters on the old system; longer texts are passed whole.
//
// Returns StartResult::Started, or the failure code; shows nothing. When startedProcessId is
// given, it receives the process id of the started program itself (not of a go-between), or 0
// when nothing was started.
int startProgram(const QString &file, const QString &parameters, const QString &workingFolder,
                 int showCommand, qint64 *startedProcessId = nullptr);

// True while the process exists and has not ended. A process that has ended but is not yet
// reaped by its parent (a zombie: in containers the adopting process 1 may never reap) counts
// as ended. False for a process id <= 0.
bool isProcessRunning(qint64 processId);

// Splits a command-line text as Windows programs do: arguments are separated by spaces or tabs;
// double quotes group (and are dropped), so "" is one empty argument; inside quotes, "" is one
// literal quote; backslashes are literal except before a quote, where 2n backslashes give n and
// the quote groups, 2n+1 give n and a literal quote.
QStringList splitWindowsCommandLine(const QString &commandLine);

// The folder that holds the running program's own file, with the final separator.
QString ownProgramFolder();

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora {
namespace {

int resultForSystemError(int error)
{
    switch (error) {
    case ENOENT:
        return StartResult::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return StartResult::PathNotFound;
    case EACCES:
    case EPERM:
        return StartResult::AccessDenied;
    default:
        return StartResult::OutOfResources;
    }
}

// 0 when the folder exists, else the result code that says why not.
int checkFolder(const QString &folder)
{
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0) {
        const int result = resultForSystemError(errno);
        // stat reports a missing folder as ENOENT, which the shared table turns into FileNotFound
        // (2). For a folder the answer has to be PathNotFound (3), as FileNotFound is kept for the
        // program itself.
        return result == StartResult::FileNotFound ? StartResult::PathNotFound : result;
    }
    return S_ISDIR(status.st_mode) ? 0 : StartResult::PathNotFound;
}

// The files that the given name may stand for, in the order they are tried.
QStringList programCandidates(const QString &path)
{
    const QString exeSuffix = u".exe"_s;
    const QString name = QFileInfo(path).fileName();
    // A file called just ".exe" is not shortened, since nothing but its folder would be left of
    // the path.
    if (name.size() > exeSuffix.size() && name.endsWith(exeSuffix, Qt::CaseInsensitive))
        return {path.chopped(exeSuffix.size()), path};
    return {path};
}

bool isBlank(QChar character)
{
    return character == u' ' || character == u'\t';
}

} // namespace

int startProgram(const QString &file, const QString &parameters, const QString &workingFolder,
                 int showCommand, qint64 *startedProcessId)
{
    // A started program is interactive and shows its own window whatever the caller asked.
    Q_UNUSED(showCommand);
    // Cleared before the first check, so that the early returns below all leave 0.
    if (startedProcessId)
        *startedProcessId = 0;

    const QString folder = workingFolder.isEmpty()
                               ? QDir::currentPath()
                               : QDir::current().absoluteFilePath(workingFolder);
    if (const int problem = checkFolder(folder); problem != 0)
        return problem;
    if (file.isEmpty())
        return StartResult::FileNotFound;

    // An absolute file name passes through unchanged; the working folder counts only for a
    // relative one.
    const QString givenPath = QDir(folder).absoluteFilePath(file);
    if (const int problem = checkFolder(QFileInfo(givenPath).path()); problem != 0)
        return problem;

    QString program;
    struct stat status;
    int firstError = 0;
    for (const QString &candidate : programCandidates(givenPath)) {
        if (::stat(QFile::encodeName(candidate).constData(), &status) == 0) {
            program = candidate;
            break;
        }
        // The first candidate's error is the one reported; a later candidate does not replace it.
        if (firstError == 0)
            firstError = errno;
    }
    if (program.isEmpty())
        return resultForSystemError(firstError);
    // status still describes the chosen program, because the loop stops right after the stat that
    // found it.
    if (!S_ISREG(status.st_mode))
        return StartResult::BadFormat;
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
        return resultForSystemError(errno);

    // An argument list, never a shell command line. QProcess reports -1 when exec fails.
    qint64 processId = 0;
    if (!QProcess::startDetached(program, splitWindowsCommandLine(parameters), folder, &processId))
        return StartResult::BadFormat;
    if (startedProcessId)
        *startedProcessId = processId;
    return StartResult::Started;
}

bool isProcessRunning(qint64 processId)
{
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return false;
    // Gone, once it has been reaped.
    QFile status(u"/proc/%1/stat"_s.arg(processId));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<name>) <state> ...": the name may hold anything, parentheses too, and the fields
    // after it are numbers, so the state follows the last closing parenthesis.
    const QByteArray line = status.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    // The state stands two places after the parenthesis, past one space: in "7 (a) b) S 1" the
    // last ')' is at 7 and the state S at 9. The size test comes first, so a shorter line counts
    // as not running.
    if (nameEnd < 0 || nameEnd + 2 >= line.size())
        return false;
    const char state = line.at(nameEnd + 2);
    // Z: zombie; X (x on older kernels): dead, being removed.
    return state != 'Z' && state != 'X' && state != 'x';
}

QStringList splitWindowsCommandLine(const QString &commandLine)
{
    QStringList arguments;
    const qsizetype length = commandLine.size();
    qsizetype at = 0;
    for (;;) {
        while (at < length && isBlank(commandLine[at]))
            ++at;
        if (at == length)
            break;

        QString argument;
        bool quoted = false;
        while (at < length) {
            qsizetype backslashes = 0;
            while (at < length && commandLine[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            // Example: a\\"b c" d holds two backslashes before a quote. They give one backslash,
            // the quote opens a group that keeps the space, and the result is the two arguments
            // a\b c and d.
            if (at < length && commandLine[at] == u'"') {
                argument.append(QString(backslashes / 2, u'\\'));
                if (backslashes % 2 == 1) {
                    argument.append(u'"');
                } else if (quoted && at + 1 < length && commandLine[at + 1] == u'"') {
                    // The group stays open here: "a""b" gives a"b. This step skips the first quote
                    // of the pair and the one below skips the second.
                    argument.append(u'"');
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
                continue;
            }
            // Added before the end test, so that backslashes at the very end of the text, as in
            // C:\dir\, are not lost.
            argument.append(QString(backslashes, u'\\'));
            if (at == length || (!quoted && isBlank(commandLine[at])))
                break;
            argument.append(commandLine[at]);
            ++at;
        }
        // Appended even when empty, which is how "" becomes an argument. A group that is never
        // closed runs to the end of the text.
        arguments.append(argument);
    }
    return arguments;
}

QString ownProgramFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the process tests.
//
//   titlepublisher --publish <title> [--start-child]
//       Publishes the title in the application registry; with --start-child it then starts
//       itself again through the launcher (as "titlepublisher.exe" from its own folder, with the
//       parameter text "") and prints "child <process id>". Prints "ready" and waits until its
//       standard input closes or it is killed.
//   titlepublisher --publish <title> --until-killed
//       Publishes the title, prints nothing and waits until it is killed, whatever its input
//       does: for tests that start it detached, sharing their own input and output.
//   With TITLEPUBLISHER_REPORT set: writes its process id, working folder and arguments as JSON
//   to that file and ends.
//   Otherwise: publishes nothing and waits like above.

#include "appregistry.h"
#include "errors.h"
#include "launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Written whole or not at all, so that the test never reads half a report.
bool writeReport(const QString &reportFile, const QStringList &arguments)
{
    const QJsonObject report{{u"processId"_s, QCoreApplication::applicationPid()},
                             {u"workingFolder"_s, QDir::currentPath()},
                             {u"arguments"_s, QJsonArray::fromStringList(arguments)}};
    QSaveFile file(reportFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(report).toJson());
    return file.commit();
}

void waitUntilInputCloses()
{
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The raw arguments, before the application object could take any for itself.
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    QCoreApplication application(argc, argv);

    if (const QString reportFile = qEnvironmentVariable("TITLEPUBLISHER_REPORT");
        !reportFile.isEmpty())
        return writeReport(reportFile, arguments) ? 0 : 1;

    std::unique_ptr<velmora::ApplicationRegistry::Publication> publication;
    const qsizetype publishAt = arguments.indexOf(u"--publish"_s);
    if (publishAt >= 0 && publishAt + 1 < arguments.size()) {
        try {
            publication = velmora::ApplicationRegistry().publish(arguments.at(publishAt + 1));
        } catch (const velmora::Error &error) {
            std::printf("publish-failed %s\n", error.what());
            return 1;
        }
    }

    if (arguments.contains(u"--start-child"_s)) {
        qint64 childId = 0;
        const int result =
            velmora::startProgram(u"titlepublisher.exe"_s, u"\"\""_s, velmora::ownProgramFolder(),
                                  velmora::ShowCommand::Hide, &childId);
        if (!velmora::StartResult::succeeded(result)) {
            std::printf("child-failed %d\n", result);
            return 1;
        }
        std::printf("child %lld\n", static_cast<long long>(childId));
    }

    if (arguments.contains(u"--until-killed"_s)) {
        for (;;)
            ::pause();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    waitUntilInputCloses();
    return 0;
}

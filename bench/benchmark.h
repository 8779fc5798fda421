// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Benchmarks measure a subject against a named baseline in the same run and print one line each
// that bench/run reads:
//   BENCH name=<subject> baseline=<baseline> subject_s=<seconds> baseline_s=<seconds> limit=<ratio>
// Extra facts (rows per second, peak memory) go on lines starting with "NOTE ".

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageLogContext>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace velmora::bench {

// Best wall-clock time of `runs` runs of fn, in seconds: the best run is the least disturbed one.
inline double bestSeconds(const std::function<void()> &fn, int runs = 5)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

inline void report(const std::string &name, const std::string &baseline, double subjectSeconds,
                   double baselineSeconds, double limit)
{
    std::printf("BENCH name=%s baseline=%s subject_s=%.6f baseline_s=%.6f limit=%.2f\n",
                name.c_str(), baseline.c_str(), subjectSeconds, baselineSeconds, limit);
    std::fflush(stdout);
}

inline void note(const std::string &text)
{
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

// Points the alias at the SQLite file "Quorvel.sqlite" in the folder for the rest of the process:
// writes the configuration "velmora.ini" there and sets VELMORA_CONFIG to it. False when it cannot.
// The database is not created here: the caller runs Database::createSchema().
inline bool useSqliteIn(const QTemporaryDir &folder)
{
    if (!folder.isValid())
        return false;
    const QString config = folder.filePath(QStringLiteral("velmora.ini"));
    const QByteArray ini = (QStringLiteral("[Quorvel]\ndriver=sqlite\npath=") +
                            folder.filePath(QStringLiteral("Quorvel.sqlite")) + QLatin1Char('\n'))
                               .toUtf8();
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ini) != ini.size())
        return false;
    qputenv("VELMORA_CONFIG", QFile::encodeName(config));
    return true;
}

// Everything a program of the suite looks at, for this process and the programs it starts, in
// the folder: its runtime folder, the desktop's runtime, data and configuration folders (made
// here, the runtime ones private).
inline void keepDesktopIn(const QTemporaryDir &folder)
{
    for (const QString &name : {QStringLiteral("runtime"), QStringLiteral("xdg-runtime"),
                                QStringLiteral("data"), QStringLiteral("config")})
        QDir(folder.path()).mkpath(name);
    for (const QString &name : {QStringLiteral("runtime"), QStringLiteral("xdg-runtime")})
        QFile::setPermissions(folder.filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VELMORA_RUNTIME_DIR", QFile::encodeName(folder.filePath(QStringLiteral("runtime"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.filePath(QStringLiteral("xdg-runtime"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
}

// Before the QApplication: the offscreen platform unless another is asked for, and its warning
// for every fixed-size window silenced; nothing else is.
inline void useOffscreenQuietly()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (message.contains(QLatin1StringView("does not support propagateSizeHints")))
                return;
            if (previous)
                previous(type, context, message);
        });
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Peak resident memory of this process so far, in MiB.
inline double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace velmora::bench

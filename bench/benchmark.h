#pragma once

// Benchmarks measure a subject against a named baseline in the same run and print one line each
// that bench/run reads:
//   BENCH name=<subject> baseline=<baseline> subject_s=<seconds> baseline_s=<seconds> limit=<ratio>
// Extra facts (rows per second, peak memory) go on lines starting with "NOTE ".

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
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

// Peak resident memory of this process so far, in MiB.
inline double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace velmora::bench

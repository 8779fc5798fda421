// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace velmora::fuzz {

namespace {

std::unique_ptr<QCoreApplication> application;
std::unique_ptr<QTemporaryDir> folder;

} // namespace

void initialize(int *argc, char ***argv)
{
    // A second call returns here, so the process keeps one application object and one folder, and
    // the exit handler is registered once.
    if (application)
        return;
    application = std::make_unique<QCoreApplication>(*argc, *argv);
    folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    if (!folder->isValid()) {
        qCritical("fuzz: no temporary folder");
        std::abort();
    }
    // Removed at exit, as libFuzzer ends with exit() after its run.
    std::atexit([] {
        // Both are released while exit() runs, the folder first, so its files are removed while
        // the application object still exists.
        folder.reset();
        application.reset();
    });
}

QString workFolder()
{
    return folder->path();
}

QString writeInputFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = folder->filePath(name);
    QFile file(path);
    // A short write counts as a failure too. The file is closed on return, which flushes the bytes
    // before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        qCritical("fuzz: cannot write %s", qPrintable(path));
        std::abort();
    }
    return path;
}

} // namespace velmora::fuzz

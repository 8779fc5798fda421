// SPDX-License-Identifier: GPL-3.0-or-later
#include "dailycopy.h"

#include "errors.h"
#include "suiteconfig.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::backup {

namespace {

// Keeps one dated copy of a SQLite database per day and thins out the old ones. makeDailyCopy
// looks for the day's file, creates the folder, takes a lock file in it, looks again, writes the
// copy and then prunes, with the lock held until it returns. The file name is the only record that
// a day is done. The prefix and date form used in dailyCopyPath are repeated in the patterns of
// dropOldDailyCopies, so they must change together.
const QString dailyPrefix = u"giornaliera-"_s;

// Held while a program makes the day's copy; the system lets it go when the program dies.
class DailyCopyLock
{
public:
    explicit DailyCopyLock(const QString &folder)
    {
        const QByteArray path = QFile::encodeName(folder + u"/.giornaliera.lock"_s);
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and with it
        // the lock. O_NOFOLLOW makes a symbolic link at this path an error.
        m_file = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (m_file < 0) {
            throw Error(u"Impossibile aprire il file %1: %2."_s.arg(
                QDir::toNativeSeparators(QFile::decodeName(path)), systemErrorText(errno)));
        }
        // Does not wait: when another program has the lock, the caller learns it from held() and
        // gives up.
        m_held = ::flock(m_file, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor releases the lock; the empty lock file stays in the folder for the
    // next time.
    ~DailyCopyLock() { ::close(m_file); }
    DailyCopyLock(const DailyCopyLock &) = delete;
    DailyCopyLock &operator=(const DailyCopyLock &) = delete;

    bool held() const { return m_held; }

private:
    int m_file = -1;
    bool m_held = false;
};

// Past daily copies beyond the newest `kept`, and files a killed daily copy left.
void dropOldDailyCopies(const QString &folder, int kept)
{
    static const QRegularExpression dailyName(u"^giornaliera-\\d{4}-\\d{2}-\\d{2}\\.sqlite$"_s);
    static const QRegularExpression leftOver(
        u"^\\.giornaliera-\\d{4}-\\d{2}-\\d{2}\\.sqlite\\.[0-9a-z]+\\.tmp$"_s);
    const QDir dir(folder);
    QStringList daily;
    // QDir::Hidden is needed because the left-over files begin with a dot.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        if (dailyName.match(name).hasMatch())
            daily.append(name);
        else if (leftOver.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
    // The names sort as their dates.
    for (qsizetype index = 0; index + kept < daily.size(); ++index) {
        // The oldest come first: with 10 copies and 7 to keep, indexes 0, 1 and 2 are removed.
        if (!QFile::remove(dir.filePath(daily.at(index)))) {
            throw Error(u"Impossibile eliminare la copia giornaliera %1."_s.arg(
                QDir::toNativeSeparators(dir.filePath(daily.at(index)))));
        }
    }
}

} // namespace

QString dailyCopyPath(const QString &folder, const QDate &day)
{
    return QDir(folder).filePath(dailyPrefix + day.toString(u"yyyy-MM-dd"_s) + u".sqlite"_s);
}

bool makesDailyCopies(const SuiteConfig &config)
{
    return config.database().driver == DatabaseSettings::Driver::Sqlite && config.keptCopies() > 0;
}

QString madeCopiesFolder(const SuiteConfig &config)
{
    const QString folder = config.copiesFolder();
    if (!QDir().mkpath(folder)) {
        throw Error(u"Impossibile creare la cartella delle copie %1."_s.arg(
            QDir::toNativeSeparators(folder)));
    }
    return folder;
}

QString makeDailyCopy(const SuiteConfig &config, const QDate &day, const CopyOrigin &origin)
{
    if (!makesDailyCopies(config))
        return QString();
    const QString path = dailyCopyPath(config.copiesFolder(), day);
    // Most starts of the day find it made: nothing to create, not even the lock.
    if (QFileInfo::exists(path))
        return QString();
    // The folder has to exist before the lock, whose file lies in it.
    const QString folder = madeCopiesFolder(config);
    const DailyCopyLock lock(folder);
    // Looked for again under the lock: another program may have finished the copy after the first
    // look.
    if (!lock.held() || QFileInfo::exists(path))
        return QString();
    writeCopyOfSqliteFile(config, path, origin);
    // Pruned after the new copy is in place, so that it counts among those kept and a failed copy
    // costs no old one.
    dropOldDailyCopies(folder, config.keptCopies());
    return path;
}

} // namespace velmora::backup

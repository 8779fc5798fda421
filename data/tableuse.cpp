// SPDX-License-Identifier: GPL-3.0-or-later
#include "tableuse.h"

#include "database.h"
#include "systemerror.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// How long opening waits for another program's emptying transaction, as long as SQLite's busy
// timeout and PostgreSQL's lock timeout.
constexpr int openWaitMs = 5000;
constexpr int retryMs = 20;
// First key of our advisory locks ("VELM"), so they never meet another application's.
constexpr int advisoryLockSpace = 0x56454C4D;

struct Mark
{
    int fd = -1; // SQLite: the table's lock file
    int shared = 0;
    bool exclusive = false;
    QString tableName; // as the program that opened it wrote it
};

QHash<QString, Mark> &marks()
{
    static QHash<QString, Mark> all;
    return all;
}

bool onPostgreSql()
{
    return Database::kind() == DatabaseKind::PostgreSql;
}

// The file the connection really opened, however its name was written; empty in memory.
QString databaseFilePath()
{
    QSqlQuery query = Database::execute(u"PRAGMA database_list"_s);
    while (query.next()) {
        if (query.value(1).toString() == u"main")
            return query.value(2).toString();
    }
    return QString();
}

// A lock file root made would keep every other user out: it takes the database's owner and group.
void giveToDatabaseOwner(int fd, const QString &lockPath, const QString &databasePath)
{
    struct stat database;
    if (::geteuid() != 0 || ::stat(QFile::encodeName(databasePath).constData(), &database) != 0)
        return;
    if (::fchown(fd, database.st_uid, database.st_gid) != 0) {
        const int error = errno;
        ::close(fd);
        // Left as root's, it would keep the desk's own programs out.
        ::unlink(QFile::encodeName(lockPath).constData());
        throw Error(u"Impossibile assegnare il file di blocco %1 al proprietario del database: "
                    u"%2."_s.arg(lockPath, systemErrorText(error)));
    }
}

// Opens the table's lock file; -1 for a database without a file (in memory), where no other
// process can share the table.
int openLockFile(const QString &physicalName)
{
    const QString databasePath = databaseFilePath();
    if (databasePath.isEmpty())
        return -1;
    const QString path = databasePath + u'-' + physicalName + u".lock"_s;
    const QByteArray encoded = QFile::encodeName(path);
    int fd = ::open(encoded.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // flock() takes its locks on a descriptor open for reading alone just as well.
    if (fd < 0 && errno == EACCES)
        fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd >= 0)
            giveToDatabaseOwner(fd, path, databasePath);
        else if (errno == EEXIST) // another program made it meanwhile
            return openLockFile(physicalName);
    }
    if (fd < 0) {
        const int error = errno;
        QString advice;
        if (error == EACCES || error == EPERM)
            advice = u" Il file appartiene a un altro utente: con tutti i programmi della suite "
                     u"chiusi, chi amministra la postazione può cancellarlo."_s;
        else if (error == ELOOP)
            advice = u" È un collegamento simbolico, che per sicurezza non viene seguito."_s;
        throw Error(u"Impossibile aprire il file di blocco %1: %2.%3"_s.arg(
            QDir::toNativeSeparators(path), systemErrorText(error), advice));
    }
    return fd;
}

bool tryFlock(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool tryAdvisory(const char *function, const QString &physicalName)
{
    QSqlQuery query = Database::execute(
        u"SELECT %1(?, hashtext(current_schema() || '.' || ?))"_s.arg(QLatin1StringView(function)),
        {advisoryLockSpace, physicalName});
    return query.next() && query.value(0).toBool();
}

Error beingLoaded(const QString &tableName)
{
    return Error(u"La tabella %1 è in corso di caricamento in un altro programma: riprovare fra "
                 u"qualche istante."_s.arg(tableName));
}

Error heldElsewhere(const QString &tableName)
{
    return Error(u"La tabella %1 è aperta in un altro programma, su questa o su un'altra "
                 u"postazione: chiuderlo e riprovare."_s.arg(tableName));
}

void forget(const QString &physicalName, Mark &mark)
{
    if (mark.fd >= 0)
        ::close(mark.fd); // drops its flock
    marks().remove(physicalName);
}

} // namespace

void TableUse::acquireShared(const QString &physicalName, const QString &tableName)
{
    if (marks().value(physicalName).shared > 0) {
        ++marks()[physicalName].shared;
        return;
    }
    const bool postgreSql = onPostgreSql();
    Mark &mark = marks()[physicalName];
    if (!postgreSql && mark.fd < 0)
        mark.fd = openLockFile(physicalName);
    // SQLite: our own exclusive lock covers the handle. PostgreSQL: the session's shared lock
    // does not conflict with its own transaction's exclusive one, and outlives it.
    const bool coveredByOwnExclusive = !postgreSql && mark.exclusive;
    const int fd = mark.fd;
    QDeadlineTimer deadline(openWaitMs);
    while (!coveredByOwnExclusive) {
        const bool taken = postgreSql ? tryAdvisory("pg_try_advisory_lock_shared", physicalName)
                                      : fd < 0 || tryFlock(fd, LOCK_SH);
        if (taken)
            break;
        if (deadline.hasExpired()) {
            Mark &refused = marks()[physicalName];
            if (!refused.exclusive)
                forget(physicalName, refused);
            throw beingLoaded(tableName);
        }
        QThread::msleep(retryMs);
    }
    Mark &taken = marks()[physicalName];
    taken.shared = 1;
    taken.tableName = tableName;
}

void TableUse::releaseShared(const QString &physicalName)
{
    auto found = marks().find(physicalName);
    if (found == marks().end() || found->shared == 0)
        return;
    if (--found->shared > 0)
        return;
    const bool exclusive = found->exclusive;
    if (Database::isConnected() && onPostgreSql()) {
        try {
            tryAdvisory("pg_advisory_unlock_shared", physicalName);
        } catch (const Error &) {
            // A connection that is gone has dropped its locks already.
        }
    }
    if (!exclusive)
        forget(physicalName, marks()[physicalName]);
}

int TableUse::sharedCount(const QString &physicalName)
{
    return marks().value(physicalName).shared;
}

void TableUse::acquireExclusiveForTransaction(const QString &physicalName, const QString &tableName)
{
    Mark &mark = marks()[physicalName];
    if (mark.exclusive)
        return;
    if (onPostgreSql()) {
        // Our own session's shared lock does not stand in the way; other sessions' do.
        if (!tryAdvisory("pg_try_advisory_xact_lock", physicalName)) {
            if (mark.shared == 0)
                marks().remove(physicalName);
            throw heldElsewhere(tableName);
        }
    } else {
        if (mark.fd < 0)
            mark.fd = openLockFile(physicalName);
        if (mark.fd >= 0 && !tryFlock(mark.fd, LOCK_EX)) {
            // A refused conversion may have dropped our shared lock: take it back.
            if (mark.shared > 0)
                tryFlock(mark.fd, LOCK_SH);
            else
                forget(physicalName, mark);
            throw heldElsewhere(tableName);
        }
    }
    marks()[physicalName].exclusive = true;
}

void TableUse::transactionEnded()
{
    const QStringList names = marks().keys();
    for (const QString &name : names) {
        Mark &mark = marks()[name];
        if (!mark.exclusive)
            continue;
        mark.exclusive = false;
        if (mark.shared == 0) {
            forget(name, mark); // PostgreSQL: the transaction's lock ended with it
        } else if (mark.fd >= 0) {
            tryFlock(mark.fd, LOCK_SH);
        }
    }
}

void TableUse::connectionLost()
{
    if (Database::kind() != DatabaseKind::PostgreSql)
        return;
    // The session's locks and its transaction's went with it.
    for (auto it = marks().begin(); it != marks().end();) {
        it->exclusive = false;
        it = it->shared > 0 ? std::next(it) : marks().erase(it);
    }
}

void TableUse::takeBackShared(bool wait)
{
    if (Database::kind() != DatabaseKind::PostgreSql)
        return;
    const QStringList names = marks().keys();
    for (const QString &name : names) {
        if (marks().value(name).shared == 0)
            continue;
        QDeadlineTimer deadline(wait ? openWaitMs : 0);
        while (!tryAdvisory("pg_try_advisory_lock_shared", name)) {
            if (deadline.hasExpired())
                throw beingLoaded(marks().value(name).tableName);
            QThread::msleep(retryMs);
        }
    }
}

void TableUse::releaseAll()
{
    for (auto it = marks().begin(); it != marks().end(); ++it) {
        if (it->fd >= 0)
            ::close(it->fd);
    }
    marks().clear();
}

} // namespace velmora::data

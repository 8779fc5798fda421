// SPDX-License-Identifier: GPL-3.0-or-later
#include "appregistry.h"

#include "errors.h"
#include "posixio.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora {
namespace {

constexpr QByteArrayView EntrySuffix = ".entry";
constexpr int NameAttempts = 8;

// Entries are named "<process id>-<random>.entry".
QByteArray entryNamePrefix(qint64 processId)
{
    return QByteArray::number(processId) + '-';
}

// Owns one file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept
        : m_descriptor(other.release())
    {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    int release() { return std::exchange(m_descriptor, -1); }
    void reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

int lockWaitingThroughSignals(int descriptor, int operation)
{
    int result;
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Reads one byte more than the wanted title, so that a longer title does not compare equal.
bool entryHoldsTitle(int entry, const QByteArray &wantedTitle)
{
    QByteArray held(wantedTitle.size() + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < held.size()) {
        const ssize_t chunk =
            ::pread(entry, held.data() + filled, static_cast<size_t>(held.size() - filled),
                    static_cast<off_t>(filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk < 0)
            return false;
        if (chunk == 0)
            break;
        filled += chunk;
    }
    held.truncate(filled);
    return held == wantedTitle;
}

bool isOurRegularFile(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid();
}

// Publishers create and lock their entry while holding the folder lock, so under that lock an
// entry that can still be locked is surely abandoned. Never waits: a busy folder means a
// publisher is at work, and the entry is looked at again on the next query.
void removeIfAbandoned(int folder, const char *name, int entry)
{
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0)
        return;
    if (::flock(entry, LOCK_SH | LOCK_NB) == 0) {
        struct stat byName;
        struct stat byDescriptor;
        if (::fstatat(folder, name, &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::fstat(entry, &byDescriptor) == 0 && byName.st_dev == byDescriptor.st_dev &&
            byName.st_ino == byDescriptor.st_ino)
            ::unlinkat(folder, name, 0);
        ::flock(entry, LOCK_UN);
    }
    ::flock(folder, LOCK_UN);
}

// The entry, open for reading, when a live process holds it; closed when the entry is not a
// regular file of ours or is abandoned (then it is removed).
Descriptor openLiveEntry(int folder, const char *name)
{
    // O_NONBLOCK: a FIFO under an entry's name must not hang the query.
    Descriptor entry(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!entry.isOpen() || !isOurRegularFile(entry.get()))
        return Descriptor();
    if (::flock(entry.get(), LOCK_SH | LOCK_NB) == 0) {
        // Let go before waiting for anything else: a publisher may be about to lock it.
        ::flock(entry.get(), LOCK_UN);
        removeIfAbandoned(folder, name, entry.get());
        return Descriptor();
    }
    if (errno != EWOULDBLOCK)
        return Descriptor();
    return entry;
}

QString unusableFolderText(const QString &folder, const QString &reason)
{
    return u"La cartella %1 non è utilizzabile per i programmi in esecuzione: %2."_s.arg(
        QDir::toNativeSeparators(folder), reason);
}

// Where the folder problem lies, for an open descriptor of a folder we use.
QString privateFolderProblem(int folder)
{
    struct stat status;
    if (::fstat(folder, &status) != 0)
        return systemErrorText(errno);
    if (!S_ISDIR(status.st_mode))
        return u"non è una cartella"_s;
    if (status.st_uid != ::geteuid())
        return u"appartiene a un altro utente"_s;
    if ((status.st_mode & 077) != 0)
        return u"è accessibile ad altri utenti"_s;
    return {};
}

bool isPrivateFolderOfOurs(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

struct FolderPlan
{
    QString trustedParent;
    QStringList ownFolders;

    QString path() const { return QDir::cleanPath(trustedParent + u'/' + ownFolders.join(u'/')); }
};

FolderPlan planForFolder(const QString &folder)
{
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
    return {info.path(), {info.fileName()}};
}

FolderPlan defaultPlan()
{
    const QString applications = u"applications"_s;
    const QString runtime = qEnvironmentVariable("VELMORA_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        FolderPlan plan = planForFolder(runtime);
        plan.ownFolders.append(applications);
        return plan;
    }
    const QString xdgRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(xdgRuntime) && isPrivateFolderOfOurs(xdgRuntime))
        return {xdgRuntime, {u"velmora"_s, applications}};
    // Fixed /tmp rather than $TMPDIR: every program of the user must land on the same folder.
    return {u"/tmp"_s, {u"velmora-%1"_s.arg(::geteuid()), applications}};
}

} // namespace

ApplicationRegistry::Publication::Publication(int folderDescriptor, int entryDescriptor,
                                              QByteArray entryName, QString title)
    : m_folderDescriptor(folderDescriptor)
    , m_entryDescriptor(entryDescriptor)
    , m_entryName(std::move(entryName))
    , m_title(std::move(title))
{}

ApplicationRegistry::Publication::~Publication()
{
    // Removed while still locked: no prober can take it for abandoned and remove it twice.
    ::unlinkat(m_folderDescriptor, m_entryName.constData(), 0);
    ::close(m_entryDescriptor);
    ::close(m_folderDescriptor);
}

ApplicationRegistry::ApplicationRegistry()
{
    const FolderPlan plan = defaultPlan();
    m_folder = plan.path();
    m_trustedParent = plan.trustedParent;
    m_ownFolders = plan.ownFolders;
}

ApplicationRegistry::ApplicationRegistry(const QString &folder)
{
    const FolderPlan plan = planForFolder(folder);
    m_folder = plan.path();
    m_trustedParent = plan.trustedParent;
    m_ownFolders = plan.ownFolders;
}

QString ApplicationRegistry::defaultFolder()
{
    return defaultPlan().path();
}

int ApplicationRegistry::openFolder(MissingFolders missing, QString *reason) const
{
    const auto fail = [&](const QString &folder, const QString &why) {
        if (reason)
            *reason = unusableFolderText(folder, why);
        return -1;
    };

    Descriptor current(
        ::open(QFile::encodeName(m_trustedParent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.isOpen())
        return fail(m_trustedParent, systemErrorText(errno));

    QString path = m_trustedParent;
    for (const QString &name : m_ownFolders) {
        path = QDir::cleanPath(path + u'/' + name);
        const QByteArray encodedName = QFile::encodeName(name);
        bool created = false;
        if (missing == MissingFolders::Create) {
            created = ::mkdirat(current.get(), encodedName.constData(), 0700) == 0;
            if (!created && errno != EEXIST)
                return fail(path, systemErrorText(errno));
        }
        Descriptor next(::openat(current.get(), encodedName.constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            if (errno == ELOOP)
                return fail(path, u"è un collegamento simbolico"_s);
            if (errno == ENOTDIR)
                return fail(path, u"non è una cartella"_s);
            return fail(path, systemErrorText(errno));
        }
        if (created)
            ::fchmod(next.get(), 0700); // the umask may have taken away more
        if (const QString problem = privateFolderProblem(next.get()); !problem.isEmpty())
            return fail(path, problem);
        current.reset(next.release());
    }
    return current.release();
}

std::unique_ptr<ApplicationRegistry::Publication>
ApplicationRegistry::publish(const QString &title) const
{
    QString reason;
    Descriptor folder(openFolder(MissingFolders::Create, &reason));
    if (!folder.isOpen())
        throw Error(reason);

    const auto failure = [&](int error) {
        return Error(u"Impossibile registrare il programma \"%1\" nella cartella %2: %3."_s.arg(
            title, QDir::toNativeSeparators(m_folder), systemErrorText(error)));
    };

    // The folder lock spans creating and locking the entry, so that a prober never judges a
    // half-made entry abandoned (see removeIfAbandoned). Closing the folder releases it too.
    if (lockWaitingThroughSignals(folder.get(), LOCK_EX) != 0)
        throw failure(errno);

    Descriptor entry;
    QByteArray entryName;
    for (int attempt = 0; attempt < NameAttempts && !entry.isOpen(); ++attempt) {
        entryName = entryNamePrefix(::getpid()) +
                    QByteArray::number(QRandomGenerator::system()->generate64(), 16) + EntrySuffix;
        entry.reset(::openat(folder.get(), entryName.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!entry.isOpen() && errno != EEXIST)
            break;
    }
    if (!entry.isOpen())
        throw failure(errno);

    if (!posix::writeWhole(entry.get(), title.toUtf8()) ||
        lockWaitingThroughSignals(entry.get(), LOCK_EX) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), entryName.constData(), 0);
        throw failure(error);
    }
    ::flock(folder.get(), LOCK_UN);

    return std::unique_ptr<Publication>(
        new Publication(folder.release(), entry.release(), std::move(entryName), title));
}

bool ApplicationRegistry::isRunning(const QString &title) const
{
    return isPublishedUnder(title, {});
}

bool ApplicationRegistry::isPublishedBy(const QString &title, qint64 processId) const
{
    if (processId <= 0)
        return false;
    // The separator ends the number: process 12 must not match the entries of process 123.
    return isPublishedUnder(title, entryNamePrefix(processId));
}

bool ApplicationRegistry::isPublishedUnder(const QString &title, QByteArrayView namePrefix) const
{
    Descriptor folder(openFolder(MissingFolders::Fail, nullptr));
    if (!folder.isOpen())
        return false;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(folder.get()), &::closedir);
    if (!listing)
        return false;
    folder.release(); // owned by the listing now
    const int folderDescriptor = ::dirfd(listing.get());

    // Every entry is probed, not only up to the first match, so that abandoned ones are swept.
    const QByteArray wantedTitle = title.toUtf8();
    bool found = false;
    while (const dirent *item = ::readdir(listing.get())) {
        if (item->d_type == DT_DIR || item->d_type == DT_LNK)
            continue;
        const QByteArrayView name(item->d_name);
        if (!name.endsWith(EntrySuffix))
            continue;
        const Descriptor entry = openLiveEntry(folderDescriptor, item->d_name);
        if (entry.isOpen() && !found && name.startsWith(namePrefix))
            found = entryHoldsTitle(entry.get(), wantedTitle);
    }
    return found;
}

} // namespace velmora

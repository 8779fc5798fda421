// SPDX-License-Identifier: GPL-3.0-or-later
#include "appregistry.h"
#include "environmentoverride.h"
#include "errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::ApplicationRegistry;
using velmora::test::EnvironmentOverride;

namespace {

// In milliseconds: the upper bound of each wait on a helper, for its "ready", its death or its
// normal end. The waits return as soon as the event happens, so only a helper that hangs costs the
// whole time.
constexpr int ProcessTimeout = 20000;

// The helper has to be built into the same folder as this test; initTestCase() checks that it is
// there.
QString helperPath()
{
    return QCoreApplication::applicationDirPath() + u"/titlepublisher"_s;
}

// The System and Hidden filters also list dangling links, FIFOs and dot files, so a stray entry of
// an odd kind still shows up in the counts. A folder that does not exist gives an empty list, the
// same as an empty folder.
QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList({u"*.entry"_s},
                                  QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// lstat() describes a symbolic link itself, not its target. If it fails, the zeroed status gives
// 0, so a path that does not exist reads as mode 0.
mode_t permissionsOf(const QString &path)
{
    struct stat status
    {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so the
    // result compares directly with a mode such as 0700.
    return status.st_mode & 07777;
}

// The umask takes bits away from the mode given to mkdir(): under umask 077 a wanted 0755 would
// become 0700, and a folder meant to be open to others would be private. The chmod() sets the
// exact mode. A path that already exists makes this return false.
bool makeFolder(const QString &path, mode_t mode)
{
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// One titlepublisher process; killed at the latest with the object.
class Publisher
{
public:
    // Returns without waiting for the helper, so call waitUntilReady() before relying on its
    // entry. Without an input file the helper reads from a pipe, which endNormally() closes; with
    // one, that pipe does not exist. The environment is taken over at the start, so the runtime
    // folder must be set before.
    explicit Publisher(const QStringList &arguments, const QString &inputFile = QString())
    {
        if (!inputFile.isEmpty())
            m_process.setStandardInputFile(inputFile);
        m_process.setProgram(helperPath());
        m_process.setArguments(arguments);
        // The helper's error output goes to the test's own, where it can be read in the log;
        // m_output gets standard output alone.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // A failing QVERIFY returns from the test at once; the destructor still ends the helper then.
    ~Publisher() { kill(); }
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // Until the helper says "ready" (true) or ends first (false).
    bool waitUntilReady()
    {
        // qWaitFor() runs the event loop between the checks, and QProcess needs that to notice new
        // output and the end of the process.
        const bool answered = QTest::qWaitFor(
            [this] {
                // Each read empties the process buffer, so the pieces are collected: "rea" in one
                // round and "dy\n" in the next still make up the whole word.
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("ready\n") || m_process.state() == QProcess::NotRunning;
            },
            ProcessTimeout);
        // The wait also succeeds when the helper ends, for example after "publish-failed", so the
        // word itself is looked for again.
        return answered && m_output.contains("ready\n");
    }

    // Holds what waitUntilReady() has read: the lines before "ready", such as "child 1234", or the
    // helper's failure message.
    const QByteArray &output() const { return m_output; }
    // QProcess gives 0 once the process has ended: a test that needs the id after kill() must save
    // it first.
    qint64 processId() const { return m_process.processId(); }

    // SIGKILL: no destructor runs in the helper, its entry stays behind.
    void kill()
    {
        // Makes a second call harmless: the destructor runs after an explicit kill() or
        // endNormally() too.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        // Without this wait a test could query the registry while the helper is still dying and
        // find its entry alive.
        m_process.waitForFinished(ProcessTimeout);
    }

    // Closing its input ends the helper normally.
    bool endNormally()
    {
        // The helper's blocking read then returns 0, its main() returns and its publication is
        // destroyed on the way out, unlike after kill().
        m_process.closeWriteChannel();
        return m_process.waitForFinished(ProcessTimeout) &&
               m_process.exitStatus() == QProcess::NormalExit;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

// Tests the registry from two sides: publications made in this process, which end with their
// object, and publications of real helper processes, which can be killed. Each test and each data
// row runs between init() and cleanup() in a fresh runtime folder, so the entry counts are exact.
// Queries also remove dead entries, so wherever a test counts what a killed publisher left, the
// count has to come before the query.
class TestApplicationRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultFolderFollowsTheEnvironment_data();
    void defaultFolderFollowsTheEnvironment();
    void createsPrivateFolders();
    void unsafeFolderIsRefused_data();
    void unsafeFolderIsRefused();

    void ownPublicationIsFoundUntilDestroyed();
    void titleMustMatchExactly_data();
    void titleMustMatchExactly();

    void publisherIsFoundWhileItLives();
    void killedPublisherIsNotFoundAndItsEntryIsRemoved();
    void titleOfTwoPublishersLastsUntilBothAreGone();
    void abandonedEntryIsIgnoredAndRemoved();
    void symbolicLinkEntryIsIgnored();
    void startedChildDoesNotKeepTheEntryAlive();

    void publishedByNeedsTheSameProcessAndTitle_data();
    void publishedByNeedsTheSameProcessAndTitle();
    void killedPublisherNoLongerPublishesWhileAnotherStillDoes();

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<EnvironmentOverride> m_runtimeOverride;
    // Only the path: whoever needs the folder creates it, the registry when publishing or a test
    // with a mode of its own.
    QString m_runtimeFolder;
};

void TestApplicationRegistry::initTestCase()
{
    // When this fails, QtTest runs none of the test functions, and the message names the path that
    // was expected.
    QVERIFY2(QFile::exists(helperPath()), qPrintable(helperPath()));
}

// Every test gets a runtime folder of its own, not yet created; started helpers inherit it.
void TestApplicationRegistry::init()
{
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_runtimeFolder = m_temporary->filePath(u"runtime"_s);
    m_runtimeOverride =
        std::make_unique<EnvironmentOverride>("VELMORA_RUNTIME_DIR", m_runtimeFolder);
}

void TestApplicationRegistry::cleanup()
{
    // The override ends first, so the variable does not name a folder that is already deleted.
    m_runtimeOverride.reset();
    m_temporary.reset();
}

void TestApplicationRegistry::defaultFolderFollowsTheEnvironment_data()
{
    // Without a value the variable is unset during the row. A value is just a name, which the test
    // completes: this function runs before init(), when there is no temporary folder yet.
    QTest::addColumn<std::optional<QString>>("velmoraRuntime");
    // "private" is a folder with mode 0700, "open" one with 0755, "relative" a path that is not
    // absolute, and "unset" no variable at all.
    QTest::addColumn<QString>("xdgRuntimeKind");
    QTest::addColumn<QString>("expectedBelowTemporary"); // empty: the /tmp fallback

    const std::optional<QString> unset;
    // The private XDG folder is offered as well, so the row shows which variable takes precedence.
    // Only the XDG path gets a "velmora" level in between.
    QTest::addRow("VELMORA_RUNTIME_DIR wins")
        << std::optional<QString>(u"mine"_s) << u"private"_s << u"mine/applications"_s;
    QTest::addRow("private XDG_RUNTIME_DIR")
        << unset << u"private"_s << u"xdg/velmora/applications"_s;
    QTest::addRow("XDG_RUNTIME_DIR open to others") << unset << u"open"_s << QString();
    QTest::addRow("XDG_RUNTIME_DIR relative") << unset << u"relative"_s << QString();
    QTest::addRow("XDG_RUNTIME_DIR unset") << unset << u"unset"_s << QString();
}

void TestApplicationRegistry::defaultFolderFollowsTheEnvironment()
{
    QFETCH(std::optional<QString>, velmoraRuntime);
    QFETCH(QString, xdgRuntimeKind);
    QFETCH(QString, expectedBelowTemporary);

    const QString xdgFolder = m_temporary->filePath(u"xdg"_s);
    // Created for every row, also where the variable is relative or unset, so in those rows it is
    // the variable and not a missing folder that decides.
    QVERIFY(makeFolder(xdgFolder, xdgRuntimeKind == u"open"_s ? 0755 : 0700));
    std::optional<QString> xdgRuntime;
    if (xdgRuntimeKind == u"relative"_s)
        xdgRuntime = u"xdg"_s;
    else if (xdgRuntimeKind != u"unset"_s)
        xdgRuntime = xdgFolder;
    if (velmoraRuntime)
        velmoraRuntime = m_temporary->filePath(*velmoraRuntime);

    // Replaces the value that init() set. Without this the rows with no value of their own would
    // still see that folder and never get as far as XDG_RUNTIME_DIR.
    const EnvironmentOverride velmora("VELMORA_RUNTIME_DIR", velmoraRuntime);
    const EnvironmentOverride xdg("XDG_RUNTIME_DIR", xdgRuntime);
    // The fallback carries the effective user id, so users do not share a folder: for id 1000 it
    // is /tmp/velmora-1000/applications.
    const QString expected = expectedBelowTemporary.isEmpty()
                                 ? u"/tmp/velmora-%1/applications"_s.arg(::geteuid())
                                 : m_temporary->filePath(expectedBelowTemporary);
    QCOMPARE(ApplicationRegistry::defaultFolder(), expected);
    QCOMPARE(ApplicationRegistry().folder(), expected);
}

void TestApplicationRegistry::createsPrivateFolders()
{
    const ApplicationRegistry registry;
    QCOMPARE(registry.folder(), m_runtimeFolder + u"/applications"_s);
    // Has to come before the first publication, which creates both folders.
    QVERIFY(!registry.isRunning(u"Velmora - Menu Generale"_s));
    QVERIFY2(!QFile::exists(m_runtimeFolder), "a query creates nothing");

    // Kept in a variable because the entry lasts only as long as this object; a discarded result
    // would leave no file to check below.
    const auto publication = registry.publish(u"Velmora - Menu Generale"_s);
    QCOMPARE(permissionsOf(m_runtimeFolder), mode_t(0700));
    QCOMPARE(permissionsOf(registry.folder()), mode_t(0700));
    const QStringList entries = entriesIn(registry.folder());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(permissionsOf(registry.folder() + u'/' + entries.first()), mode_t(0600));
}

void TestApplicationRegistry::unsafeFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("folder open to others") << u"open"_s;
    QTest::addRow("folder is a symbolic link") << u"symlink"_s;
    QTest::addRow("folder is a file") << u"file"_s;
    // The fault lies one level up here, so this row needs the registry that derives its folder
    // from the runtime folder; the others pass their folder to the constructor.
    QTest::addRow("runtime folder open to others") << u"open runtime"_s;
}

void TestApplicationRegistry::unsafeFolderIsRefused()
{
    QFETCH(QString, kind);
    const QString folder = m_temporary->filePath(u"applications"_s);
    std::unique_ptr<ApplicationRegistry> registry;
    if (kind == u"open"_s) {
        QVERIFY(makeFolder(folder, 0755));
        registry = std::make_unique<ApplicationRegistry>(folder);
    } else if (kind == u"symlink"_s) {
        // The target is private and would be accepted by itself, so the link alone is the reason
        // for the refusal.
        const QString target = m_temporary->filePath(u"elsewhere"_s);
        QVERIFY(makeFolder(target, 0700));
        QVERIFY(QFile::link(target, folder));
        registry = std::make_unique<ApplicationRegistry>(folder);
    } else if (kind == u"file"_s) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        registry = std::make_unique<ApplicationRegistry>(folder);
    } else {
        QVERIFY(makeFolder(m_runtimeFolder, 0755));
        registry = std::make_unique<ApplicationRegistry>();
    }
    // For the link this is the mode of the link itself. In the "open runtime" row the folder does
    // not exist and the value is 0; the comparison at the end then shows that it was not created
    // either.
    const mode_t permissionsBefore = permissionsOf(registry->folder());

    try {
        const auto publication = registry->publish(u"Velmora - Menu Generale"_s);
        QFAIL("published in an unsafe folder");
    } catch (const velmora::Error &error) {
        // The message must name the folder at fault, which in the last row is the runtime folder
        // and not the "applications" folder below it.
        QVERIFY2(error.text().contains(QDir::toNativeSeparators(
                     kind == u"open runtime"_s ? m_runtimeFolder : folder)),
                 qPrintable(error.text()));
    }
    // A query answers "not running" where publishing throws.
    QVERIFY(!registry->isRunning(u"Velmora - Menu Generale"_s));
    // A refused folder is left as it was: 0755 is not tightened to 0700.
    QCOMPARE(permissionsOf(registry->folder()), permissionsBefore);
}

void TestApplicationRegistry::ownPublicationIsFoundUntilDestroyed()
{
    const ApplicationRegistry registry;
    auto publication = registry.publish(u"Gestione Causali/Piano Conti Coge"_s);
    QCOMPARE(publication->title(), u"Gestione Causali/Piano Conti Coge"_s);
    QVERIFY(registry.isRunning(u"Gestione Causali/Piano Conti Coge"_s));
    QCOMPARE(entriesIn(registry.folder()).size(), 1);

    // Destroying the publication withdraws the entry at once; the file is gone, not merely
    // ignored.
    publication.reset();
    QVERIFY(!registry.isRunning(u"Gestione Causali/Piano Conti Coge"_s));
    QVERIFY(entriesIn(registry.folder()).isEmpty());
}

void TestApplicationRegistry::titleMustMatchExactly_data()
{
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");

    const QString ostrevo = u"Acquisizione Causali/Piano Conti Coge"_s;
    QTest::addRow("same title") << ostrevo << ostrevo << true;
    QTest::addRow("prefix") << ostrevo << u"Acquisizione Causali"_s << false;
    QTest::addRow("longer") << ostrevo << ostrevo + u" 2"_s << false;
    QTest::addRow("other case") << ostrevo << ostrevo.toUpper() << false;
    QTest::addRow("trailing blank") << ostrevo << ostrevo + u' ' << false;
    QTest::addRow("empty asked") << ostrevo << QString() << false;
    QTest::addRow("accents, same") << u"Città è già"_s << u"Città è già"_s << true;
    QTest::addRow("accents dropped") << u"Città è già"_s << u"Citta e gia"_s << false;
}

void TestApplicationRegistry::titleMustMatchExactly()
{
    QFETCH(QString, published);
    QFETCH(QString, asked);
    QFETCH(bool, found);

    const ApplicationRegistry registry;
    const auto publication = registry.publish(published);
    // A second live entry with another title: a query that accepted just any live entry would fail
    // the rows that expect false.
    const auto otherPublication = registry.publish(u"Velmora - Menu Generale"_s);
    QCOMPARE(registry.isRunning(asked), found);
}

void TestApplicationRegistry::publisherIsFoundWhileItLives()
{
    const QString title = u"Velmora - Menu Generale"_s;
    const ApplicationRegistry registry;
    Publisher publisher({u"--publish"_s, title});
    QVERIFY2(publisher.waitUntilReady(), publisher.output().constData());

    QVERIFY(registry.isRunning(title));
    QVERIFY(publisher.endNormally());
    QVERIFY(!registry.isRunning(title));
    QVERIFY2(entriesIn(registry.folder()).isEmpty(), "a normal end withdraws the entry itself");
}

void TestApplicationRegistry::killedPublisherIsNotFoundAndItsEntryIsRemoved()
{
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    const ApplicationRegistry registry;
    Publisher publisher({u"--publish"_s, title});
    QVERIFY2(publisher.waitUntilReady(), publisher.output().constData());
    QVERIFY(registry.isRunning(title));

    publisher.kill();
    // Counted before the query, since isRunning() is what removes the dead entry.
    QCOMPARE(entriesIn(registry.folder()).size(), 1);
    QVERIFY(!registry.isRunning(title));
    QVERIFY(entriesIn(registry.folder()).isEmpty());
}

void TestApplicationRegistry::titleOfTwoPublishersLastsUntilBothAreGone()
{
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    const ApplicationRegistry registry;
    Publisher first({u"--publish"_s, title});
    Publisher second({u"--publish"_s, title});
    QVERIFY2(first.waitUntilReady(), first.output().constData());
    QVERIFY2(second.waitUntilReady(), second.output().constData());
    QVERIFY(registry.isRunning(title));

    first.kill();
    QVERIFY(registry.isRunning(title));
    // Each publisher has an entry of its own. The query above removed that of the first, and the
    // one left belongs to the second.
    QCOMPARE(entriesIn(registry.folder()).size(), 1);

    second.kill();
    QVERIFY(!registry.isRunning(title));
}

void TestApplicationRegistry::abandonedEntryIsIgnoredAndRemoved()
{
    const ApplicationRegistry registry;
    // Also creates the registry folder, which the hand-made entry below needs.
    const auto livePublication = registry.publish(u"Velmora - Menu Generale"_s);

    // An entry as a publisher leaves it when it dies: the title written, no lock held.
    const QString abandoned = registry.folder() + u"/4242-abandoned.entry"_s;
    QFile file(abandoned);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bare title in UTF-8, without a line end: titles are compared exactly.
    file.write("Acquisizione Causali/Piano Conti Coge");
    file.close();

    QVERIFY(!registry.isRunning(u"Acquisizione Causali/Piano Conti Coge"_s));
    QVERIFY(!QFile::exists(abandoned));
    QVERIFY2(registry.isRunning(u"Velmora - Menu Generale"_s), "the live entry stays");
    QCOMPARE(entriesIn(registry.folder()).size(), 1);
}

void TestApplicationRegistry::symbolicLinkEntryIsIgnored()
{
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    const ApplicationRegistry registry;
    const auto publication = registry.publish(u"Velmora - Menu Generale"_s);

    // A file elsewhere that looks like a live entry: the title, and a lock held on it.
    const QString target = m_temporary->filePath(u"lookalike"_s);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(title.toUtf8());
    // Moves the title out of Qt's buffer into the file; otherwise the lookalike would be empty to
    // a reader and prove nothing.
    file.flush();
    // The lock lasts as long as the file stays open, here until the end of the test, so the query
    // meets it still held.
    QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
    const QString link = registry.folder() + u"/4242-link.entry"_s;
    QVERIFY(QFile::link(target, link));

    QVERIFY(!registry.isRunning(title));
    // Ignored but not swept: unlike an abandoned entry, the link stays, and so does the file it
    // points to.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(target));
}

void TestApplicationRegistry::startedChildDoesNotKeepTheEntryAlive()
{
    // The child inherits the publisher's input. A FIFO that the test holds open keeps that input
    // open after the publisher is killed; closing it ends the child.
    const QString input = m_temporary->filePath(u"input"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
    // Opening for reading and writing does not wait for a partner on Linux, and it counts as a
    // writer, so the readers see no end of input. O_CLOEXEC keeps this descriptor out of the
    // helper and its child; a child that inherited it would hold its own input open and never end.
    const int inputHolder = ::open(QFile::encodeName(input).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(inputHolder >= 0);
    // Declared before the publisher and therefore run after its destructor, also when a check
    // fails early, so the child does not outlive the test for long.
    const auto endChild = qScopeGuard([inputHolder] { ::close(inputHolder); });

    const QString title = u"Velmora - Menu Generale"_s;
    const ApplicationRegistry registry;
    Publisher publisher({u"--publish"_s, title, u"--start-child"_s}, input);
    QVERIFY2(publisher.waitUntilReady(), publisher.output().constData());
    // The output is "child 1234", then "ready"; skipping the 6 characters of "child " leaves the
    // number.
    const QByteArray childLine = publisher.output().split('\n').first();
    QVERIFY2(childLine.startsWith("child "), publisher.output().constData());
    const pid_t child = static_cast<pid_t>(childLine.mid(6).toLongLong());
    // Text that is not a number converts to 0, and kill(0, 0) would address the test's own process
    // group and succeed.
    QVERIFY(child > 0);
    QVERIFY(registry.isRunning(title));

    publisher.kill();
    // Signal 0 delivers nothing and only checks that the process exists.
    QCOMPARE(::kill(child, 0), 0);       // the child still runs...
    QVERIFY(!registry.isRunning(title)); // ...and does not hold the publisher's entry
}

void TestApplicationRegistry::publishedByNeedsTheSameProcessAndTitle_data()
{
    QTest::addColumn<QString>("title");
    // started, other, test, prefix of started, or a process id as a number
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("published");

    const QString ostrevo = u"Acquisizione Causali/Piano Conti Coge"_s;
    const QString menu = u"Velmora - Menu Generale"_s;
    QTest::addRow("started process, its title") << ostrevo << u"started"_s << true;
    QTest::addRow("started process, title of another") << menu << u"started"_s << false;
    QTest::addRow("started process, longer title") << ostrevo + u" 2"_s << u"started"_s << false;
    QTest::addRow("started process, title prefix")
        << u"Acquisizione Causali"_s << u"started"_s << false;
    QTest::addRow("live publisher of another title") << ostrevo << u"other"_s << false;
    QTest::addRow("same title published by another process") << ostrevo << u"test"_s << false;
    QTest::addRow("own process, own publication") << menu << u"test"_s << true;
    // Would be found if ids were compared as the beginning of a text, as 1234 is of 12345.
    QTest::addRow("process id that is a prefix of the started one")
        << ostrevo << u"prefix of started"_s << false;
    QTest::addRow("no process") << ostrevo << u"0"_s << false;
    QTest::addRow("negative process id") << ostrevo << u"-1"_s << false;
}

// The started helper publishes Ostrevo's title; another helper and the test process publish
// the menu's.
void TestApplicationRegistry::publishedByNeedsTheSameProcessAndTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, process);
    QFETCH(bool, published);

    const ApplicationRegistry registry;
    Publisher started({u"--publish"_s, u"Acquisizione Causali/Piano Conti Coge"_s});
    Publisher other({u"--publish"_s, u"Velmora - Menu Generale"_s});
    const auto ownPublication = registry.publish(u"Velmora - Menu Generale"_s);
    // Both helpers must have published before the query; otherwise a row that expects false could
    // pass just because an entry was not there yet.
    QVERIFY2(started.waitUntilReady(), started.output().constData());
    QVERIFY2(other.waitUntilReady(), other.output().constData());

    qint64 processId = 0;
    if (process == u"started"_s)
        processId = started.processId();
    else if (process == u"other"_s)
        processId = other.processId();
    else if (process == u"test"_s)
        processId = QCoreApplication::applicationPid();
    else if (process == u"prefix of started"_s)
        processId = started.processId() / 10;
    else
        processId = process.toLongLong();

    QCOMPARE(registry.isPublishedBy(title, processId), published);
}

void TestApplicationRegistry::killedPublisherNoLongerPublishesWhileAnotherStillDoes()
{
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    const ApplicationRegistry registry;
    Publisher earlier({u"--publish"_s, title});
    Publisher started({u"--publish"_s, title});
    QVERIFY2(earlier.waitUntilReady(), earlier.output().constData());
    QVERIFY2(started.waitUntilReady(), started.output().constData());
    // Saved while the helper runs, because QProcess no longer knows the id after the kill.
    const qint64 startedId = started.processId();
    QVERIFY(registry.isPublishedBy(title, startedId));

    started.kill();
    QCOMPARE(entriesIn(registry.folder()).size(), 2); // the killed one's entry stays behind...
    QVERIFY(!registry.isPublishedBy(title, startedId));
    QCOMPARE(entriesIn(registry.folder()).size(), 1); // ...until a query sweeps it
    QVERIFY(registry.isRunning(title));
    // The sweep took only the dead entry: the same title still counts for the process that lives.
    QVERIFY(registry.isPublishedBy(title, earlier.processId()));
}

// A QCoreApplication without a GUI is enough: the tests need its event loop, its folder and its
// process id, but no display.
QTEST_GUILESS_MAIN(TestApplicationRegistry)
#include "tst_appregistry.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Checks how programs are started from Windows-style names and parameters, and how a process is
// judged to be running. init() makes a fresh folder with two copies of a helper program and puts
// the path of a report file into an environment variable, which a started helper inherits.
// startsTheProgram() then compares the reported process id, working folder and arguments with what
// it asked for. init() and cleanup() run around each data row, so no row can read the report of an
// earlier one. The last test forks a child of its own instead.
constexpr int ProcessTimeout = 20000;
const char ReportVariable[] = "TITLEPUBLISHER_REPORT";

QString helperPath()
{
    return QCoreApplication::applicationDirPath() + u"/titlepublisher"_s;
}

// Resolves links and dots so that two spellings of one folder compare equal. The working folder
// "." for example gives a path ending in "/.", and the temporary folder may lie behind a link.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsTheProgram_data();
    void startsTheProgram();
    void reportsWhyItCannotStart_data();
    void reportsWhyItCannotStart();
    void splitsParametersLikeWindows_data();
    void splitsParametersLikeWindows();
    void ownProgramFolderEndsWithSeparator();
    void isProcessRunning_data();
    void isProcessRunning();
    void endedChildIsNotRunningEvenUnreaped_data();
    void endedChildIsNotRunningEvenUnreaped();

private:
    // <work>/Ostrevo and <work>/bin/Ostrevo are copies of the helper; the helper reports how it
    // was started to <work>/report.json.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_reportFile;
};

void TestLauncher::initTestCase()
{
    QVERIFY2(QFile::exists(helperPath()), qPrintable(helperPath()));
}

void TestLauncher::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    const QDir work(m_work->path());
    QVERIFY(work.mkpath(u"bin"_s));
    // The copies have no extension although most rows ask for Ostrevo.exe, so the launcher has to
    // find them without it. QFile::copy() keeps the permissions, so they can be executed.
    QVERIFY(QFile::copy(helperPath(), work.filePath(u"Ostrevo"_s)));
    QVERIFY(QFile::copy(helperPath(), work.filePath(u"bin/Ostrevo"_s)));
    m_reportFile = work.filePath(u"report.json"_s);
    qputenv(ReportVariable, QFile::encodeName(m_reportFile));
}

void TestLauncher::cleanup()
{
    qunsetenv(ReportVariable);
    m_work.reset();
}

void TestLauncher::startsTheProgram_data()
{
    // A placeholder is needed because this slot runs before init(), when the folder for the row
    // does not exist yet.
    QTest::addColumn<QString>("file"); // <work> stands for the test's folder
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("workingFolder"); // below <work>; <own> for the tests' own folder
    QTest::addColumn<QStringList>("expectedArguments");

    const QString longParameter = QString(150, u'p');
    const QString longFolder = QString(100, u'c');

    // A pair of quotes stands for one empty argument, which must reach the program, while an empty
    // parameter text gives no argument.
    QTest::addRow("windows name in the working folder")
        << u"Ostrevo.exe"_s << u"\"\""_s << u"."_s << QStringList{QString()};
    QTest::addRow("upper-case extension")
        << u"Ostrevo.EXE"_s << u"\"\""_s << u"."_s << QStringList{QString()};
    QTest::addRow("name without extension") << u"Ostrevo"_s << QString() << u"."_s << QStringList();
    QTest::addRow("relative path") << u"bin/Ostrevo.exe"_s << u"uno \"due tre\""_s << u"."_s
                                   << QStringList{u"uno"_s, u"due tre"_s};
    QTest::addRow("absolute path, other working folder")
        << u"<work>/bin/Ostrevo.exe"_s << u"\"\""_s << u"con spazi"_s << QStringList{QString()};
    // The detour through the long folder leads back to bin and makes the name 122 characters long;
    // the parameters have 154. Neither may be cut off.
    QTest::addRow("texts longer than 79 characters")
        << u"../"_s + longFolder + u"/../bin/Ostrevo.exe"_s << u"\""_s + longParameter + u"\" x"_s
        << longFolder << QStringList{longParameter, u"x"_s};
    QTest::addRow("sibling of the running program")
        << u"titlepublisher.exe"_s << u"\"\""_s << u"<own>"_s << QStringList{QString()};
}

void TestLauncher::startsTheProgram()
{
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(QString, workingFolder);
    QFETCH(QStringList, expectedArguments);

    file.replace(u"<work>"_s, m_work->path());
    if (workingFolder == u"<own>"_s) {
        workingFolder = velmora::ownProgramFolder();
    } else {
        QVERIFY(QDir(m_work->path()).mkpath(workingFolder));
        workingFolder = QDir(m_work->path()).filePath(workingFolder);
    }

    qint64 processId = 0;
    const int result = velmora::startProgram(file, parameters, workingFolder,
                                             velmora::ShowCommand::Hide, &processId);
    QCOMPARE(result, velmora::StartResult::Started);
    QVERIFY(velmora::StartResult::succeeded(result));
    QVERIFY(processId > 0);

    // The start may return before the helper has written its report, so the test waits for the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_reportFile), ProcessTimeout);
    QFile reportFile(m_reportFile);
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    // The id has to be that of the program itself and not of a process in between, or it would be
    // useless for watching the program.
    QCOMPARE(report.value(u"processId"_s).toInteger(), processId);
    QCOMPARE(canonical(report.value(u"workingFolder"_s).toString()), canonical(workingFolder));
    QStringList arguments;
    for (const QJsonValue &argument : report.value(u"arguments"_s).toArray())
        arguments.append(argument.toString());
    QCOMPARE(arguments, expectedArguments);
}

void TestLauncher::reportsWhyItCannotStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("workingFolder"); // below <work>
    QTest::addColumn<int>("expectedResult");

    using namespace velmora::StartResult;
    QTest::addRow("missing program") << u"Assente.exe"_s << u"."_s << FileNotFound;
    // Case matters in the name: the copy is called Ostrevo, and ostrevo must not be taken for it.
    QTest::addRow("name in another case") << u"ostrevo.exe"_s << u"."_s << FileNotFound;
    QTest::addRow("empty file name") << QString() << u"."_s << FileNotFound;
    // A missing folder is told apart from a missing file in an existing folder. A missing working
    // folder counts as the former.
    QTest::addRow("missing folder in the name")
        << u"assente/Ostrevo.exe"_s << u"."_s << PathNotFound;
    QTest::addRow("missing working folder") << u"Ostrevo.exe"_s << u"assente"_s << PathNotFound;
    QTest::addRow("file that is not executable") << u"Testo.exe"_s << u"."_s << AccessDenied;
    // A folder usually has the execute bit too, so permissions alone cannot tell it from a
    // program.
    QTest::addRow("folder") << u"Cartella.exe"_s << u"."_s << BadFormat;
    QTest::addRow("executable that is no program") << u"Rotto.exe"_s << u"."_s << BadFormat;
}

void TestLauncher::reportsWhyItCannotStart()
{
    QFETCH(QString, file);
    QFETCH(QString, workingFolder);
    QFETCH(int, expectedResult);

    const QDir work(m_work->path());
    QFile text(work.filePath(u"Testo"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a program\n");
    text.close();
    QVERIFY(work.mkdir(u"Cartella"_s));
    QFile broken(work.filePath(u"Rotto"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The literal is split because the E would be read as a further hex digit after \x7f. One byte
    // and ten characters make the length of 11. The file begins like an ELF program but has no
    // valid header, so with the execute bit set below it must fail on its format and not on
    // permissions.
    broken.write(QByteArray("\x7f"
                            "ELF broken",
                            11));
    broken.close();
    QVERIFY(broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    qint64 processId = 4242; // left from an earlier start
    const int result = velmora::startProgram(file, u"\"\""_s, work.filePath(workingFolder),
                                             velmora::ShowCommand::Hide, &processId);
    QCOMPARE(result, expectedResult);
    QVERIFY(!velmora::StartResult::succeeded(result));
    // A failed start has to reset the id, as a caller that kept 4242 could take an unrelated
    // process for its own.
    QCOMPARE(processId, 0);
}

void TestLauncher::splitsParametersLikeWindows_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    QTest::addRow("empty text") << QString() << QStringList();
    QTest::addRow("blanks only") << u" \t "_s << QStringList();
    QTest::addRow("two quotes: one empty argument") << u"\"\""_s << QStringList{QString()};
    QTest::addRow("two empty arguments") << u"\"\" \"\""_s << QStringList{QString(), QString()};
    QTest::addRow("words") << u" a  b\tc "_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::addRow("quoted blanks stay") << u"\"due tre\" x"_s << QStringList{u"due tre"_s, u"x"_s};
    QTest::addRow("quotes inside a word") << u"ab\"c d\"e"_s << QStringList{u"abc de"_s};
    QTest::addRow("unclosed quote") << u"\"a b"_s << QStringList{u"a b"_s};
    QTest::addRow("backslashes without quote are kept")
        << u"C:\\Progetti\\Marvessa\\"_s << QStringList{u"C:\\Progetti\\Marvessa\\"_s};
    QTest::addRow("backslash escapes a quote") << u"a\\\"b"_s << QStringList{u"a\"b"_s};
    // Before a quote, backslashes count in pairs: two give one, and the quote then closes the
    // argument, so x becomes a second one.
    QTest::addRow("even backslashes before a quote")
        << u"\"C:\\dir\\\\\" x"_s << QStringList{u"C:\\dir\\"_s, u"x"_s};
    // Of three backslashes the first two give one, and the third turns the quote into an ordinary
    // character that neither opens nor closes anything.
    QTest::addRow("odd backslashes before a quote") << u"a\\\\\\\"b"_s << QStringList{u"a\\\"b"_s};
    QTest::addRow("doubled quote inside quotes") << u"\"a\"\"b\""_s << QStringList{u"a\"b"_s};
    QTest::addRow("accented text") << u"\"città già\""_s << QStringList{u"città già"_s};
}

void TestLauncher::splitsParametersLikeWindows()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    QCOMPARE(velmora::splitWindowsCommandLine(parameters), arguments);
}

void TestLauncher::ownProgramFolderEndsWithSeparator()
{
    const QString folder = velmora::ownProgramFolder();
    QVERIFY(folder.endsWith(u'/'));
    QVERIFY(QFile::exists(folder + u"titlepublisher"_s));
}

void TestLauncher::isProcessRunning_data()
{
    QTest::addColumn<qint64>("processId");
    QTest::addColumn<bool>("running");

    QTest::addRow("this test") << QCoreApplication::applicationPid() << true;
    // To kill(), 0 and -1 mean groups of processes and not a single one, so they must not be
    // passed on as ids.
    QTest::addRow("no process") << qint64(0) << false;
    QTest::addRow("negative process id") << qint64(-1) << false;
    // Cut to 32 bits this value would become -1, so the range has to be checked before a
    // conversion to a narrower type.
    QTest::addRow("beyond any process id") << std::numeric_limits<qint64>::max() << false;
}

void TestLauncher::isProcessRunning()
{
    QFETCH(qint64, processId);
    QFETCH(bool, running);
    QCOMPARE(velmora::isProcessRunning(processId), running);
}

void TestLauncher::endedChildIsNotRunningEvenUnreaped_data()
{
    QTest::addColumn<bool>("killed");
    QTest::addRow("child exits") << false;
    QTest::addRow("child is killed") << true;
}

// The child waits until its pipe closes, then exits. It is not waited for until the end, so
// after it ends it stays a zombie, as a started program does under a parent that never reaps.
void TestLauncher::endedChildIsNotRunningEvenUnreaped()
{
    QFETCH(bool, killed);

    int pipeEnds[2];
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        ::close(pipeEnds[1]);
        char byte;
        // read() returns 0 once the last write end is closed. The child closed its own copy first,
        // as it would otherwise wait for itself. An interrupted read() is tried again.
        while (::read(pipeEnds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(pipeEnds[0]);
    // A reference, so that setting it to -1 below tells the guard that the pipe end is already
    // closed.
    int &childInput = pipeEnds[1];
    bool reaped = false;
    // A failing check leaves the function early, and the guard then still ends and reaps the
    // child. Once reaped, the id may belong to another process, so it must not be killed any more.
    const auto cleanUp = qScopeGuard([&] {
        if (childInput >= 0)
            ::close(childInput);
        if (!reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    });

    QVERIFY(velmora::isProcessRunning(child));

    if (killed)
        QCOMPARE(::kill(child, SIGKILL), 0);
    else
        ::close(std::exchange(childInput, -1));
    QTRY_VERIFY_WITH_TIMEOUT(!velmora::isProcessRunning(child), ProcessTimeout);
    // It was still there, unreaped, when it was judged ended.
    int status = 0;
    // With WNOHANG, waitpid() returns the id only for a child that has ended and was not yet
    // collected. It would give 0 for a running child, and -1 if isProcessRunning() had reaped it.
    QCOMPARE(::waitpid(child, &status, WNOHANG), child);
    reaped = true;
    QCOMPARE(bool(WIFSIGNALED(status)), killed);
    QVERIFY(!velmora::isProcessRunning(child)); // and gone altogether
}

// applicationDirPath() needs a QCoreApplication, but no test here needs a screen.
QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"

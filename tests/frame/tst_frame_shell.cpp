// SPDX-License-Identifier: GPL-3.0-or-later
// Starting programs, finding running programs by title, the program-file title, help.
#include "application.h"
#include "appregistry.h"
#include "frametestsupport.h"
#include "launcher.h"
#include "recordingservices.h"
#include "shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Checks how programs are started, how a running program is recognised by its published title and
// process id, how a title is derived from a program path, and how help is requested. Some tests
// use a recorder in place of the launcher and compare the calls it saw; others start the real
// helper program and wait for what it reports or publishes. The private registry made in
// initTestCase() is shared by the whole run, so a title counts as published only while the object
// returned by publish() is alive. Waits on the helper poll with a limit in milliseconds, because
// it runs in parallel.
constexpr int ProcessTimeout = 20000;

// The platform tests' helper program, built beside this test (see titlepublisher.cpp).
QString helperPath()
{
    // No separator is added: this relies on ownProgramFolder() ending in a slash, which
    // avviaProgramma() checks.
    return ownProgramFolder() + u"titlepublisher"_s;
}

} // namespace

class tst_FrameShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void eseguiFilePassesEverythingOn();
    void avviaProgramma();
    void recordedStartHandsBackTheSetProcessId_data();
    void recordedStartHandsBackTheSetProcessId();
    void startedProgramHandsBackItsProcessId_data();
    void startedProgramHandsBackItsProcessId();
    void startedProgramIsFoundByItsProcessIdUntilKilled();
    void menuGeneraleAssente();
    void finestraAttiva_data();
    void finestraAttiva();
    void titleFromProgramFile_data();
    void titleFromProgramFile();
    void applicationHelpGoesToTheHelpService();

private:
    // Kept as a member so that it outlives the single tests, which publish and look up titles
    // through ApplicationRegistry objects made on the spot.
    std::unique_ptr<test::PrivateRegistry> m_registry;
};

void tst_FrameShell::initTestCase()
{
    // Checked first, so that a missing helper is reported with its path instead of as a failed
    // start later on.
    QVERIFY2(QFile::exists(helperPath()), qPrintable(helperPath()));
    m_registry = std::make_unique<test::PrivateRegistry>();
    QVERIFY(m_registry->isValid());
    // finestraAttiva() expects this title as the caption of its box.
    setApplicationTitle(u"Gestione Causali/Piano Conti Coge"_s);
}

void tst_FrameShell::eseguiFilePassesEverythingOn()
{
    FrameServicesRecorder recorder;
    // A result other than the recorder's usual Started shows that the launcher's answer is handed
    // back unchanged.
    recorder.launcher.setResult(StartResult::FileNotFound);
    // 104 characters in all; the name must reach the launcher without being cut.
    const QString longName = QString(100, u'x') + u".exe"_s;
    QCOMPARE(EseguiFile(longName, u"-a b"_s, u"/opt/velmora/"_s, ShowCommand::Normal),
             StartResult::FileNotFound);
    QCOMPARE(recorder.launcher.calls(),
             (QList<RecordingLauncher::Call>{
                 {longName, u"-a b"_s, u"/opt/velmora/"_s, ShowCommand::Normal}}));
    // A failed start is told through the return value alone; showing a box is left to the caller.
    QVERIFY(recorder.messages.requests().isEmpty());
}

void tst_FrameShell::avviaProgramma()
{
    FrameServicesRecorder recorder;
    QCOMPARE(AvviaProgramma(u"Ostrevo.exe"_s), StartResult::Started);
    QCOMPARE(recorder.launcher.calls().size(), 1);
    const RecordingLauncher::Call call = recorder.launcher.calls().constFirst();
    QCOMPARE(call.file, u"Ostrevo.exe"_s);
    // The parameter is a pair of quote characters, not an empty string.
    QCOMPARE(call.parameters, u"\"\""_s);
    QCOMPARE(call.folder, ownProgramFolder());
    // Code that appends a file name directly to this folder, as helperPath() does, depends on the
    // trailing slash.
    QVERIFY(call.folder.endsWith(u'/'));
    QCOMPARE(call.showCommand, 0);
}

void tst_FrameShell::recordedStartHandsBackTheSetProcessId_data()
{
    QTest::addColumn<bool>("viaAvviaProgramma");
    QTest::addColumn<qint64>("setProcessId"); // 0: none set
    QTest::addColumn<qint64>("expectedProcessId");

    QTest::addRow("AvviaProgramma, process id set") << true << qint64(4321) << qint64(4321);
    // With no id set, the caller's variable must be overwritten with 0 and not left as it was.
    QTest::addRow("AvviaProgramma, none set") << true << qint64(0) << qint64(0);
    QTest::addRow("EseguiFile, process id set") << false << qint64(4321) << qint64(4321);
}

void tst_FrameShell::recordedStartHandsBackTheSetProcessId()
{
    QFETCH(bool, viaAvviaProgramma);
    QFETCH(qint64, setProcessId);
    QFETCH(qint64, expectedProcessId);

    FrameServicesRecorder recorder;
    // The setter is skipped for 0, so the "none set" row tests the recorder's untouched default.
    if (setProcessId != 0)
        recorder.launcher.setStartedProcessId(setProcessId);
    // Starting from -7 makes an expected 0 prove that the call wrote to the variable; starting
    // from 0 would hide a missing write.
    qint64 processId = -7; // whatever was there before
    const int result = viaAvviaProgramma ? AvviaProgramma(u"Ostrevo.exe"_s, &processId)
                                         : EseguiFile(u"Ostrevo.exe"_s, QString(), QString(),
                                                      ShowCommand::Normal, &processId);
    QCOMPARE(result, StartResult::Started);
    QCOMPARE(processId, expectedProcessId);
    QCOMPARE(recorder.launcher.calls().size(), 1);
}

void tst_FrameShell::startedProgramHandsBackItsProcessId_data()
{
    QTest::addColumn<bool>("viaAvviaProgramma");
    QTest::addRow("AvviaProgramma") << true;
    QTest::addRow("EseguiFile") << false;
}

// Through the real launcher: the helper writes its own process id to a report file and ends.
void tst_FrameShell::startedProgramHandsBackItsProcessId()
{
    QFETCH(bool, viaAvviaProgramma);

    const QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString reportFile = work.filePath(u"report.json"_s);
    // The child takes its environment from this process when it starts, so the override must be in
    // place before the start.
    const test::EnvironmentOverride report("TITLEPUBLISHER_REPORT", reportFile);

    qint64 processId = 0;
    // The helper's file has no ".exe", and the first branch gives no folder: AvviaProgramma must
    // still find the program beside this test.
    const int result = viaAvviaProgramma ? AvviaProgramma(u"titlepublisher.exe"_s, &processId)
                                         : EseguiFile(helperPath(), QString(), work.path(),
                                                      ShowCommand::Normal, &processId);
    QCOMPARE(result, StartResult::Started);
    QVERIFY(processId > 0);

    // The start returns without waiting for the helper to end, so its report is polled for, up to
    // 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reportFile), ProcessTimeout);
    QFile file(reportFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject reported = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(reported.value(u"processId"_s).toInteger(), processId);
}

// What a wait for a program just started relies on: its title counts once that very process
// publishes it, even while another program shows the same title, and its end is noticed
// although nobody reaps the detached process.
void tst_FrameShell::startedProgramIsFoundByItsProcessIdUntilKilled()
{
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    // This process publishes the same title first. A lookup by title alone would then succeed at
    // once, so the check on the helper passes only if the process id counts too.
    const auto earlierInstance = ApplicationRegistry().publish(title);

    qint64 processId = 0;
    // The title contains spaces; the quotes keep it one argument.
    QCOMPARE(EseguiFile(helperPath(), u"--publish \"%1\" --until-killed"_s.arg(title),
                        ownProgramFolder(), ShowCommand::Hide, &processId),
             StartResult::Started);
    // This must come before the scope guard: kill() with 0 or a negative id signals whole groups
    // of processes instead of one.
    QVERIFY(processId > 0);
    // A failing check returns from the function early, and the helper runs until it is killed, so
    // the guard ends it on those paths too.
    const auto killHelper =
        qScopeGuard([processId] { ::kill(static_cast<pid_t>(processId), SIGKILL); });

    QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(title, processId), ProcessTimeout);
    QVERIFY(isProcessRunning(processId));
    QVERIFY(!isTitlePublishedBy(u"Velmora - Menu Generale"_s, processId));

    QCOMPARE(::kill(static_cast<pid_t>(processId), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(processId), ProcessTimeout);
    // The dead helper no longer counts as a publisher, while the title itself is still found
    // through this process. The empty message keeps FinestraAttiva from showing a box.
    QVERIFY(!isTitlePublishedBy(title, processId));
    QVERIFY(isTitlePublishedBy(title, QCoreApplication::applicationPid()));
    QVERIFY(FinestraAttiva(title, QString()));
}

void tst_FrameShell::menuGeneraleAssente()
{
    QVERIFY(MenuGeneraleAssente());
    {
        // The title must match exactly.
        const auto lookAlike = ApplicationRegistry().publish(u"Velmora - menu generale"_s);
        QVERIFY(MenuGeneraleAssente());
        // The publication is held in a variable until the closing brace; once it is destroyed the
        // menu counts as absent again, as the last check shows.
        const auto menu = ApplicationRegistry().publish(u"Velmora - Menu Generale"_s);
        QVERIFY(!MenuGeneraleAssente());
    }
    QVERIFY(MenuGeneraleAssente());
}

void tst_FrameShell::finestraAttiva_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("boxShown");

    QTest::newRow("running, empty message") << true << QString() << false;
    QTest::newRow("running, message") << true << u"Programma già avviato"_s << true;
    QTest::newRow("not running, empty message") << false << QString() << false;
    QTest::newRow("not running, message") << false << u"Programma già avviato"_s << false;
}

void tst_FrameShell::finestraAttiva()
{
    QFETCH(bool, running);
    QFETCH(QString, message);
    QFETCH(bool, boxShown);

    FrameServicesRecorder recorder;
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    // Declared outside the if, so that the title stays published during the call below.
    std::unique_ptr<ApplicationRegistry::Publication> publication;
    if (running)
        publication = ApplicationRegistry().publish(title);

    // The return value follows the running state alone. The message decides just whether a box
    // appears, and then only for a running program.
    QCOMPARE(FinestraAttiva(title, message), running);
    if (boxShown) {
        QCOMPARE(recorder.messages.requests(),
                 (QList<MessageBoxRequest>{{MessageKind::Semplice,
                                            u"Gestione Causali/Piano Conti Coge"_s, message,
                                            MessageIcon::None, MessageButtons::Ok}}));
    } else {
        QVERIFY(recorder.messages.requests().isEmpty());
    }
}

void tst_FrameShell::titleFromProgramFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    // The backslash is treated as a folder separator on this platform too. The first character is
    // kept and the rest lowered: "QUILMAR" becomes "Quilmar".
    QTest::newRow("Windows program file") << u"C:\\Suite\\QUILMAR.EXE"_s << u"Quilmar"_s;
    QTest::newRow("program file of ours") << u"/opt/velmora/bin/Quilmar"_s << u"Quilmar"_s;
    // "QUIL.MAR.EXE" is cut to "QUIL" and then lowered to "Quil"; cutting at the last period would
    // have left "Quil.mar".
    QTest::newRow("cut at the first period") << u"/x/QUIL.MAR.EXE"_s << u"Quil"_s;
    QTest::newRow("first character kept") << u"quilMAR.exe"_s << u"quilmar"_s;
    QTest::newRow("accented letters lowered") << u"CAUSALÌ.EXE"_s << u"Causalì"_s;
}

void tst_FrameShell::titleFromProgramFile()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(velmora::titleFromProgramFile(path), title);
}

void tst_FrameShell::applicationHelpGoesToTheHelpService()
{
    FrameServicesRecorder recorder;
    // The help file is application-wide state set beforehand; the call below adds just the topic
    // number.
    setApplicationHelpFile(u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s);
    showApplicationHelp(18);
    QCOMPARE(recorder.help.requests(),
             (QList<RecordingHelpService::Request>{
                 {u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s, 18}}));
}

// These tests need no widgets, so a QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(tst_FrameShell)
#include "tst_frame_shell.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The three programs as built: their captions from their own program files, and their lives as
// real processes beside (or without) the suite's main menu.
#include "afversioncaptionform.h"
#include "application.h"
#include "appregistry.h"
#include "dailycopy.h"
#include "databasecopy.h"
#include "databasefixture.h"
#include "frametestsupport.h"
#include "frmcaricamentocoge.h"
#include "frmcaupccoge.h"
#include "frmquilmar.h"
#include "recordingservices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Upper limit in milliseconds for starting, finishing and registry waits. It is not a delay: each
// wait returns as soon as its condition holds.
constexpr int processTimeout = 20000;
// Three ticks of the clock timer, and then some.
constexpr qint64 aliveFor = 2500;

const QString menuTitle = u"Velmora - Menu Generale"_s;

// Maps a program's name to the path compiled in by its macro. Names other than Vandrel and Ostrevo
// fall through to Quilmar, so another program needs a branch both here and in createWindow.
QString programFile(const QString &program)
{
    if (program == u"Vandrel")
        return QString::fromUtf8(VANDREL_FILE);
    if (program == u"Ostrevo")
        return QString::fromUtf8(OSTREVO_FILE);
    return QString::fromUtf8(QUILMAR_FILE);
}

// Builds the same program's window inside the test process; its branches must match those of
// programFile, or a caption would be checked against another program's file.
std::unique_ptr<ModuleWindow> createWindow(const QString &program)
{
    if (program == u"Vandrel")
        return std::make_unique<TFrmCAUPCCoge>();
    if (program == u"Ostrevo")
        return std::make_unique<TFrmCaricamentoCoge>();
    return std::make_unique<TFrmQuilmar>();
}

// Waits, without sleeping, until the process has run for `milliseconds` or has ended.
bool stillRunningAfter(QProcess &process, qint64 milliseconds)
{
    QElapsedTimer running;
    running.start();
    // QTRY_VERIFY_WITH_TIMEOUT leaves on failure with a bare return, which a bool function cannot
    // have; the lambda gives it a void scope.
    [&] {
        // The macro handles events while it waits, which lets QProcess notice an exit. With 2500
        // ms the limit is 22500, so elapsed time meets the condition well before the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(running.elapsed() >= milliseconds ||
                                     process.state() != QProcess::Running,
                                 int(milliseconds) + processTimeout);
    }();
    return process.state() == QProcess::Running;
}

// Can be called more than once, since a process already ended is left alone: programsIgnoreMenu
// stops its process itself and its guard then calls this again.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Ends the process without giving it a chance to run its own shutdown code; the wait then
    // makes sure it is gone before the QProcess is destroyed.
    process.kill();
    process.waitForFinished(processTimeout);
}

} // namespace

// The caption test builds each window in this process and points it at a built program file. The
// others start the real executables and watch them through QProcess and the titles in the
// registry, with the menu represented by a title the test publishes itself. Each test makes its
// database before its processes and stops them in scope guards, so a failed check, which returns
// early, leaves none running.
class tst_Programs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void captionFromProgramFile_data();
    void captionFromProgramFile();

    void vandrelEndsWithoutMenu();
    void vandrelRunsWhileMenuRuns();
    void programsIgnoreMenu_data();
    void programsIgnoreMenu();
    void oneDailyCopyForProgramsStartedTogether();

private:
    // Kept in a member so that it lasts across the test functions, which look up and publish
    // titles while it is in place.
    std::unique_ptr<test::PrivateRegistry> m_registry;
};

void tst_Programs::initTestCase()
{
    m_registry = std::make_unique<test::PrivateRegistry>();
    QVERIFY(m_registry->isValid());
    installItalianLocale();
}

void tst_Programs::captionFromProgramFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("caption");

    // The versions are literals, so a new version in a program file needs its row changed too.
    QTest::newRow("Vandrel") << u"Vandrel"_s
                             << u"Archivio Causali/Piano Conti Coge (Vers. 1.0.0.0)"_s;
    QTest::newRow("Ostrevo") << u"Ostrevo"_s
                             << u"Acquisizione Causali/Piano Conti Coge (Vers. 1.0.1.0)"_s;
    QTest::newRow("Quilmar") << u"Quilmar"_s << u"Causali Mastrino (Vers. 1.0.2.2)"_s;
}

void tst_Programs::captionFromProgramFile()
{
    QFETCH(QString, program);
    QFETCH(QString, caption);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    FrameServicesRecorder recorder;
    TAFVersionCaptionForm::setProgramFilePathForTesting(programFile(program));
    // Runs on early returns as well, so one row's path does not carry over to the next.
    const auto resetFile =
        qScopeGuard([] { TAFVersionCaptionForm::setProgramFilePathForTesting(QString()); });

    const auto window = createWindow(program);
    QCOMPARE(window->windowTitle(), caption.section(u" (Vers."_s, 0, 0));
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(window->windowTitle(), caption);

    // Activated again, the caption is rebuilt from the designed one, not lengthened.
    QWidget other;
    // Takes the activation away, so that activating the first window again is a real change.
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(window->windowTitle(), caption);
    QVERIFY(recorder.messages.requests().isEmpty());
}

void tst_Programs::vandrelEndsWithoutMenu()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    QVERIFY(!ApplicationRegistry().isRunning(menuTitle));

    QProcess vandrel;
    const auto stopVandrel = qScopeGuard([&vandrel] { stop(vandrel); });
    vandrel.start(programFile(u"Vandrel"_s), {});
    QVERIFY2(vandrel.waitForStarted(processTimeout), qPrintable(vandrel.errorString()));
    QVERIFY(vandrel.waitForFinished(processTimeout));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(vandrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vandrel.exitCode(), 0);
    // Its title went with it.
    QVERIFY(!ApplicationRegistry().isRunning(u"Gestione Causali/Piano Conti Coge"_s));
}

void tst_Programs::vandrelRunsWhileMenuRuns()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // Published before Vandrel starts, because without this title it ends by itself. The handle
    // keeps the title until it is reset.
    auto menu = ApplicationRegistry().publish(menuTitle);

    QProcess vandrel;
    const auto stopVandrel = qScopeGuard([&vandrel] { stop(vandrel); });
    vandrel.start(programFile(u"Vandrel"_s), {});
    QVERIFY2(vandrel.waitForStarted(processTimeout), qPrintable(vandrel.errorString()));
    // Vandrel's registry title differs from its window caption, which begins with "Archivio".
    // Waiting for it first keeps startup out of the time measured next.
    QTRY_VERIFY_WITH_TIMEOUT(
        ApplicationRegistry().isRunning(u"Gestione Causali/Piano Conti Coge"_s), processTimeout);
    QVERIFY(stillRunningAfter(vandrel, aliveFor));

    // The menu goes away: Vandrel follows it at its next tick, with exit code 0.
    menu.reset();
    QVERIFY(vandrel.waitForFinished(processTimeout));
    QCOMPARE(vandrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vandrel.exitCode(), 0);
}

void tst_Programs::programsIgnoreMenu_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");

    QTest::newRow("Ostrevo") << u"Ostrevo"_s << u"Acquisizione Causali/Piano Conti Coge"_s;
    QTest::newRow("Quilmar: title from its program file") << u"Quilmar"_s << u"Quilmar"_s;
}

void tst_Programs::programsIgnoreMenu()
{
    QFETCH(QString, program);
    QFETCH(QString, title);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    QVERIFY(!ApplicationRegistry().isRunning(menuTitle));

    QProcess process;
    const auto stopProcess = qScopeGuard([&process] { stop(process); });
    process.start(programFile(program), {});
    QVERIFY2(process.waitForStarted(processTimeout), qPrintable(process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(ApplicationRegistry().isRunning(title), processTimeout);
    QVERIFY(stillRunningAfter(process, aliveFor));
    // Stopped here rather than left to the guard, so the title's disappearance can still be
    // checked.
    stop(process);
    QTRY_VERIFY(!ApplicationRegistry().isRunning(title));
}

// Ostrevo and Quilmar started at the same moment, twice: one of them makes the day's copy, whole,
// and nothing else is left in the copies' folder.
void tst_Programs::oneDailyCopyForProgramsStartedTogether()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // One row now and a second after the first round make the copies distinguishable by their row
    // count.
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q1', 'Prima')"_s);
    const QString folder = db.suite().filePath(u"copie"_s);
    // Must be written before the programs start, so that they find the folder configured.
    db.suite().appendConfig(u"[Copie]\ncartella=%1\n"_s.arg(folder));
    const QString copy = backup::dailyCopyPath(folder, QDate::currentDate());

    for (int round = 0; round < 2; ++round) {
        QProcess ostrevo;
        QProcess quilmar;
        // Runs at the end of each round, after the rename and the second insert, so both processes
        // are gone before the next pair starts.
        const auto stopBoth = qScopeGuard([&] {
            stop(ostrevo);
            stop(quilmar);
        });
        ostrevo.start(programFile(u"Ostrevo"_s), {});
        quilmar.start(programFile(u"Quilmar"_s), {});
        QVERIFY2(ostrevo.waitForStarted(processTimeout), qPrintable(ostrevo.errorString()));
        QVERIFY2(quilmar.waitForStarted(processTimeout), qPrintable(quilmar.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copy), processTimeout);
        // Reference for the later comparison: a second program writing the copy again would change
        // this time.
        const QDateTime written = QFileInfo(copy).lastModified();
        // Gives the slower program time to act on the copy; Quilmar's state is refreshed by the
        // same wait.
        QVERIFY(stillRunningAfter(ostrevo, 500));
        QVERIFY(quilmar.state() == QProcess::Running);
        QStringList expected{QFileInfo(copy).fileName()};
        if (round == 1)
            expected.prepend(u"giornaliera-2026-12-31.sqlite"_s);
        // The whole list is compared, so a leftover partial file fails the test.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
        QCOMPARE(QFileInfo(copy).lastModified(), written);
        // Expects 1 row in the first round and 2 in the second, proving that the second copy holds
        // the new data.
        QVERIFY(backup::verifyCopy(copy).rows.contains(
            std::pair<QString, qint64>(u"quilmar"_s, round + 1)));
        if (round == 0) {
            // The next day's programs find a copy of another day only.
            QVERIFY(QFile::rename(copy, backup::dailyCopyPath(folder, QDate(2026, 12, 31))));
            db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q2', 'Seconda')"_s);
        }
    }
}

QTEST_MAIN(tst_Programs)
#include "tst_programs.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The import hand-off of the Causali Coge / Piano dei Conti window: "&Acquisizione Archivi"
// closes both tables, starts the import program and waits on its application title; the tables
// open again once the program has gone. In-process with real processes standing in for the
// import program (the platform tests' helper titlepublisher), and end to end with the real
// Ostrevo on a virtual X screen, driven through its window with xdotool as a user would.
#include "afedit.h"
#include "colorbutton.h"
#include "database.h"
#include "environmentoverride.h"
#include "frmcaricamentocoge.h"
#include "frmcaupccoge.h"
#include "keylookup.h"
#include "launcher.h"
#include "recordingservices.h"
#include "shell.h"
#include "table.h"
#include "temporarysuite.h"
#include "titledgrid.h"
#include "virtualscreen.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velmora;
using velmora::test::VirtualScreen;

namespace {

const QString importTitle = u"Acquisizione Causali/Piano Conti Coge"_s;
// One tick of the hand-off's one-second timer, with room for a loaded machine.
constexpr int tickTimeout = 10000;
constexpr int processTimeout = 20000;
// One step of the user at Ostrevo's window, the start of a program included.
constexpr int stepTimeout = 30000;

// The platform tests' helper program, built beside this test (see titlepublisher.cpp).
QString helperPath()
{
    return ownProgramFolder() + u"titlepublisher"_s;
}

void killProcess(qint64 processId)
{
    if (processId > 0)
        ::kill(static_cast<pid_t>(processId), SIGKILL);
}

// ---- Table contents ----

struct Account
{
    QString mastro;
    QString conto;
    QString descrizione;
    QString tipo;
};

struct PostingReason
{
    QString codice;
    QString classe;
    QString descrizione;
    QString daAv1;
    QString conto1;
    QString daAv2;
    QString conto2;
};

// What the tables hold before the import.
const QList<Account> earlierAccounts{{u"01"_s, u"000100"_s, u"Cassa contanti"_s, u"P"_s},
                                     {u"02"_s, u"000100"_s, u"Fornitori"_s, u"P"_s},
                                     {u"05"_s, u"400000"_s, u"Ricavi maturati"_s, u"E"_s}};
const QList<PostingReason> earlierReasons{
    {u"001"_s, u"01"_s, u"INCASSO"_s, u"D"_s, u"01000100"_s, u"A"_s, u"05400000"_s},
    {u"002"_s, u"02"_s, u"PAGAMENTO"_s, u"D"_s, u"02000100"_s, u"A"_s, u"01000100"_s},
    {u"003"_s, u"01"_s, u"VARIE"_s, QString(), QString(), QString(), QString()}};

// What the import brings; its first posting reason refers to two of its accounts.
const QList<Account> importedAccounts{{u"10"_s, u"000001"_s, u"Cassa sede"_s, u"P"_s},
                                      {u"20"_s, u"000002"_s, u"Società di servizi"_s, u"E"_s},
                                      {u"30"_s, u"000003"_s, u"Fornitori diversi"_s, u"P"_s}};
const QList<PostingReason> importedReasons{
    {u"101"_s, u"01"_s, u"Incassi da clienti"_s, u"D"_s, u"10000001"_s, u"A"_s, u"20000002"_s},
    {u"102"_s, u"02"_s, u"Pagamenti"_s, u"D"_s, u"30000003"_s, u"A"_s, u"10000001"_s}};

// What the page "Causali" shows for the first imported posting reason.
const QString firstImportedCode = u"101"_s;
const QString firstImportedPartita = u"CASSA SEDE"_s;
const QString firstImportedContropartita = u"SOCIETÀ DI SERVIZI"_s;

void storeRows(const QList<Account> &accounts, const QList<PostingReason> &reasons)
{
    for (const Account &account : accounts)
        data::Database::execute(
            u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, ?)"_s,
            {account.mastro, account.conto, account.descrizione, account.tipo});
    for (const PostingReason &reason : reasons)
        data::Database::execute(
            u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2)"
            u" VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
            {reason.codice, reason.classe, reason.descrizione, reason.daAv1, reason.conto1,
             reason.daAv2, reason.conto2});
}

// What the import program does while the window waits: both tables emptied and refilled.
void replaceWithImportedRows()
{
    data::Database::execute(u"DELETE FROM causalicoge"_s);
    data::Database::execute(u"DELETE FROM pianoconti"_s);
    storeRows(importedAccounts, importedReasons);
}

QStringList storedCodici()
{
    QSqlQuery query = data::Database::execute(u"SELECT codice FROM causalicoge ORDER BY codice"_s);
    QStringList codici;
    while (query.next())
        codici.append(query.value(0).toString());
    return codici;
}

QStringList codiciOf(const QList<PostingReason> &reasons)
{
    QStringList codici;
    for (const PostingReason &reason : reasons)
        codici.append(reason.codice);
    return codici;
}

// The import files as the loader reads them: fixed columns, Windows-1252, CR LF.
QByteArray cauFile(const QList<PostingReason> &reasons)
{
    QStringList lines;
    for (const PostingReason &reason : reasons) {
        // Header line: code in columns 17-19, marker "000" in 22-24, description, class.
        lines.append(QString(16, u'#') + reason.codice + u"##000"_s +
                     reason.descrizione.leftJustified(30) + reason.classe);
        // Account line: from column 25 the flag and the reference of each account.
        lines.append(QString(21, u'#') + u"001"_s + reason.daAv1 + reason.conto1 + reason.daAv2 +
                     reason.conto2);
    }
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toLatin1();
}

QByteArray pcnFile(const QList<Account> &accounts)
{
    QStringList lines;
    for (const Account &account : accounts)
        lines.append(account.descrizione.leftJustified(40) + u"##"_s + account.mastro +
                     account.conto + account.tipo);
    lines.append(u"Riga troppo corta: saltata"_s);
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toLatin1();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- Stand-ins for the import program ----

// Stands in for the import program with real processes of the helper program, started through
// the real startProgram; the started process id goes back to the window as from the real
// launcher. Every process it started is killed when it goes.
class StandInLauncher : public ProgramLauncher
{
public:
    enum class StandIn {
        // Starts without a title, as a program still coming up, and publishes it once released
        // (the same process: a script that waits on a FIFO, then execs the helper).
        HoldsBackItsTitle,
        // Lives without a title until killed.
        NeverPublishes,
        // There is no such program: the start fails, no process id.
        CannotStart,
    };

    explicit StandInLauncher(const QString &workFolder)
        : m_workFolder(workFolder)
    {}
    ~StandInLauncher() override { killAll(); }
    StandInLauncher(const StandInLauncher &) = delete;
    StandInLauncher &operator=(const StandInLauncher &) = delete;

    // Writes the script of HoldsBackItsTitle into the work folder.
    bool prepare();
    void setStandIn(StandIn standIn) { m_standIn = standIn; }

    const QList<RecordingLauncher::Call> &calls() const { return m_calls; }
    const QList<int> &results() const { return m_results; }
    const QList<qint64> &startedProcesses() const { return m_started; }

    int start(const QString &file, const QString &parameters, const QString &folder,
              int showCommand, qint64 *startedProcessId) override;

    // Lets a process started as HoldsBackItsTitle publish its title.
    bool release(qint64 processId);
    void killAll();

private:
    QString holdingScript() const { return QDir(m_workFolder).filePath(u"holdsback.sh"_s); }

    QString m_workFolder;
    StandIn m_standIn = StandIn::NeverPublishes;
    QList<RecordingLauncher::Call> m_calls;
    QList<int> m_results;
    QList<qint64> m_started;
    QHash<qint64, QString> m_gates; // process -> the FIFO it waits on
    QList<int> m_openGates;         // kept open, so that the line written stays for the reader
    int m_gateCount = 0;
};

bool StandInLauncher::prepare()
{
    const QByteArray script = "#!/bin/sh\n"
                              "# $1: the FIFO to wait on, $2: the helper, $3: the title.\n"
                              "read release < \"$1\"\n"
                              "exec \"$2\" --publish \"$3\" --until-killed\n";
    return writeFile(holdingScript(), script) &&
           QFile::setPermissions(holdingScript(),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int StandInLauncher::start(const QString &file, const QString &parameters, const QString &folder,
                           int showCommand, qint64 *startedProcessId)
{
    m_calls.append({file, parameters, folder, showCommand});
    qint64 processId = 0;
    int result = StartResult::OutOfResources;
    switch (m_standIn) {
    case StandIn::HoldsBackItsTitle: {
        const QString gate = QDir(m_workFolder).filePath(u"gate-%1"_s.arg(++m_gateCount));
        if (::mkfifo(QFile::encodeName(gate).constData(), 0600) != 0)
            break;
        result = startProgram(holdingScript(),
                              u"\"%1\" \"%2\" \"%3\""_s.arg(gate, helperPath(), importTitle),
                              folder, showCommand, &processId);
        if (processId > 0)
            m_gates.insert(processId, gate);
        break;
    }
    case StandIn::NeverPublishes:
        result = startProgram(helperPath(), u"--until-killed"_s, folder, showCommand, &processId);
        break;
    case StandIn::CannotStart:
        result = startProgram(QDir(m_workFolder).filePath(u"no-such-program"_s), parameters, folder,
                              showCommand, &processId);
        break;
    }
    m_results.append(result);
    if (processId > 0)
        m_started.append(processId);
    if (startedProcessId)
        *startedProcessId = processId;
    return result;
}

bool StandInLauncher::release(qint64 processId)
{
    const QString gate = m_gates.value(processId);
    if (gate.isEmpty())
        return false;
    // Read and write: never waits for the reader, which may not have opened its end yet.
    const int descriptor = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    m_openGates.append(descriptor);
    return ::write(descriptor, "go\n", 3) == 3;
}

void StandInLauncher::killAll()
{
    for (const qint64 processId : std::as_const(m_started))
        killProcess(processId);
    m_started.clear();
    for (const int descriptor : std::as_const(m_openGates))
        ::close(descriptor);
    m_openGates.clear();
}

// ---- A virtual X screen and a user at it ----

// The user at a virtual screen, through xdotool. Windows are named by their X window id.
class ScreenUser
{
public:
    explicit ScreenUser(const QString &display)
        : m_display(display)
    {}

    // The lines xdotool printed; nullopt when it failed or found nothing.
    std::optional<QStringList> run(const QStringList &arguments) const;

    // A shown window whose name matches the pattern (an extended regular expression), other
    // than `except`; empty when there is none.
    QString shownWindow(const QString &namePattern, const QString &except = QString()) const;
    QString windowName(const QString &window) const;
    qint64 windowProcess(const QString &window) const;
    QString focusedWindow() const;

    bool focus(const QString &window) const
    {
        return run({u"windowfocus"_s, u"--sync"_s, window}).has_value();
    }
    // A click of the left button at a point of the window.
    bool click(const QString &window, const QPoint &point) const
    {
        return run({u"mousemove"_s, u"--sync"_s, u"--window"_s, window, QString::number(point.x()),
                    QString::number(point.y()), u"click"_s, u"1"_s})
            .has_value();
    }
    // Keys to the window that has the focus, e.g. "alt+a", "Return".
    bool press(const QString &keys) const { return run({u"key"_s, keys}).has_value(); }

private:
    QString m_display;
};

std::optional<QStringList> ScreenUser::run(const QStringList &arguments) const
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_display);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u"xdotool"_s, arguments);
    if (!xdotool.waitForFinished(processTimeout)) {
        xdotool.kill();
        xdotool.waitForFinished(processTimeout);
        return std::nullopt;
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString ScreenUser::shownWindow(const QString &namePattern, const QString &except) const
{
    const auto windows = run({u"search"_s, u"--onlyvisible"_s, u"--name"_s, namePattern});
    if (!windows)
        return QString();
    for (const QString &window : *windows) {
        if (window.trimmed() != except)
            return window.trimmed();
    }
    return QString();
}

QString ScreenUser::windowName(const QString &window) const
{
    const auto lines = run({u"getwindowname"_s, window});
    return lines && !lines->isEmpty() ? lines->constFirst() : QString();
}

qint64 ScreenUser::windowProcess(const QString &window) const
{
    const auto lines = run({u"getwindowpid"_s, window});
    return lines && !lines->isEmpty() ? lines->constFirst().trimmed().toLongLong() : 0;
}

QString ScreenUser::focusedWindow() const
{
    const auto lines = run({u"getwindowfocus"_s});
    return lines && !lines->isEmpty() ? lines->constFirst().trimmed() : QString();
}

// Where a user clicks a check box of Ostrevo's window (on its square), in window coordinates:
// taken from the window class the program shows, built here.
QPoint ostrevoCheckBoxPoint(const QString &name)
{
    TFrmCaricamentoCoge probe;
    const auto *box = probe.findChild<QCheckBox *>(name);
    return box ? box->mapTo(&probe, QPoint(8, box->height() / 2)) : QPoint(-1, -1);
}

} // namespace

class tst_ImportHandoff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandHandsTablesOverAndTakesThemBack_data();
    void commandHandsTablesOverAndTakesThemBack();
    void waitOutlastsStartingImport_data();
    void waitOutlastsStartingImport();
    void failedStartEndsWaitAtFirstTick();
    void sameTitleElsewhereKeepsWaiting_data();
    void sameTitleElsewhereKeepsWaiting();
    void secondCommandWaitsForBoth();

    void importThroughOstrevoEndToEnd();

private:
    void openWindow();
    void useStandIns(StandInLauncher::StandIn standIn);
    void pressAcquisizioneArchivi();
    // Waits until the hand-off's timer has ticked `ticks` more times; false when the wait ended
    // before.
    bool ticksPassWhileWaiting(int ticks) const;
    // The window while it waits: both tables closed, both grids empty, the timer running.
    bool showsTablesHandedOver() const;
    // Codice of the current row of TbCau, "<closed>" or "<none>" when there is none.
    QString currentCodice() const;
    QString descriptionShown(const QString &boxName) const;
    int gridRows(const QString &gridName) const;

    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<test::EnvironmentOverride> m_runtimeOverride;

    std::unique_ptr<test::TemporarySuite> m_suite;
    QString m_floppy;
    std::unique_ptr<FrameServicesRecorder> m_recorder;
    std::unique_ptr<StandInLauncher> m_launcher;
    std::unique_ptr<TFrmCAUPCCoge> m_window;
};

void tst_ImportHandoff::initTestCase()
{
    QVERIFY2(QFile::exists(helperPath()), qPrintable(helperPath()));
    // A registry of running programs of this test's own, shared with the programs it starts, so
    // that programs running on the machine do not count.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    m_runtimeOverride =
        std::make_unique<test::EnvironmentOverride>("VELMORA_RUNTIME_DIR", m_runtime->path());
}

void tst_ImportHandoff::init()
{
    data::Database::closeConnection();
    m_suite = std::make_unique<test::TemporarySuite>();
    QVERIFY(m_suite->isValid());
    m_floppy = m_suite->filePath(u"floppy"_s);
    QVERIFY(QDir().mkpath(m_floppy));
    m_suite->writeConfig(u"[Quorvel]\ndriver=sqlite\npath=%1\n[Drives]\nA=%2\n"_s.arg(
        m_suite->filePath(u"Quorvel.sqlite"_s), m_floppy));
    try {
        data::Database::createSchema(); // as velmora-db init makes it
    } catch (const velmora::Error &error) {
        QFAIL(qPrintable(error.text()));
    }
    m_recorder = std::make_unique<FrameServicesRecorder>();
    m_launcher = std::make_unique<StandInLauncher>(m_suite->path());
    QVERIFY(m_launcher->prepare());
}

void tst_ImportHandoff::cleanup()
{
    m_window.reset();
    // The recorder puts the real launcher back before the stand-ins go.
    m_recorder.reset();
    m_launcher.reset();
    data::Database::closeConnection();
    m_suite.reset();
}

void tst_ImportHandoff::openWindow()
{
    m_window = std::make_unique<TFrmCAUPCCoge>();
    QVERIFY(test::showActive(m_window.get()));
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QVERIFY(!m_window->isAwaitingImport());
}

void tst_ImportHandoff::useStandIns(StandInLauncher::StandIn standIn)
{
    m_launcher->setStandIn(standIn);
    setProgramLauncher(m_launcher.get());
}

void tst_ImportHandoff::pressAcquisizioneArchivi()
{
    auto *button = m_window->findChild<ColorButton *>(u"Color95Button5"_s);
    QVERIFY(button);
    QCOMPARE(button->text(), u"&Acquisizione Archivi"_s);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool tst_ImportHandoff::ticksPassWhileWaiting(int ticks) const
{
    QSignalSpy ticked(m_window->timer2(), &QTimer::timeout);
    const bool waited =
        QTest::qWaitFor([&] { return ticked.count() >= ticks || !m_window->isAwaitingImport(); },
                        ticks * tickTimeout);
    return waited && m_window->isAwaitingImport();
}

bool tst_ImportHandoff::showsTablesHandedOver() const
{
    return m_window->isAwaitingImport() && m_window->timer2()->interval() == 1000 &&
           !m_window->tbCau()->isOpen() && !m_window->tbPCN()->isOpen() &&
           gridRows(u"RxDBGrid1"_s) == 0 && gridRows(u"RxDBGrid2"_s) == 0;
}

QString tst_ImportHandoff::currentCodice() const
{
    const data::Table *table = m_window->tbCau();
    if (!table->isOpen())
        return u"<closed>"_s;
    if (table->currentDisplayRow() < 0)
        return u"<none>"_s;
    return table->fieldText(u"Codice"_s);
}

QString tst_ImportHandoff::descriptionShown(const QString &boxName) const
{
    const auto *box = m_window->findChild<TAFEdit *>(boxName);
    return box ? box->text().trimmed() : u"<no %1>"_s.arg(boxName);
}

int tst_ImportHandoff::gridRows(const QString &gridName) const
{
    const auto *grid = m_window->findChild<TitledGrid *>(gridName);
    return grid ? grid->model()->rowCount() : -1;
}

// ---- In-process, with stand-ins ----

void tst_ImportHandoff::commandHandsTablesOverAndTakesThemBack_data()
{
    QTest::addColumn<bool>("lookupOpen");
    QTest::newRow("description lookup open") << true;
    QTest::newRow("description lookup closed") << false;
}

// With the recording launcher: what goes to the real launcher, and a start that hands back no
// process, which the first tick takes as ended.
void tst_ImportHandoff::commandHandsTablesOverAndTakesThemBack()
{
    QFETCH(bool, lookupOpen);
    storeRows(earlierAccounts, earlierReasons);
    openWindow();
    // The user was on another row.
    m_window->tbCau()->last();
    QCOMPARE(currentCodice(), u"003"_s);
    if (!lookupOpen)
        m_window->tbDescrizioni()->close();
    QCOMPARE(m_window->tbDescrizioni()->isOpen(), lookupOpen);

    pressAcquisizioneArchivi();
    QVERIFY(showsTablesHandedOver());
    QVERIFY(!m_window->tbDescrizioni()->isOpen());
    QCOMPARE(m_recorder->launcher.calls(),
             (QList<RecordingLauncher::Call>{
                 {u"Ostrevo.exe"_s, u"\"\""_s, ownProgramFolder(), ShowCommand::Hide}}));

    // Meanwhile the import program replaces both tables.
    replaceWithImportedRows();
    QSignalSpy ticked(m_window->timer2(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), tickTimeout);
    QCOMPARE(ticked.count(), 1);

    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), firstImportedCode);
    QCOMPARE(descriptionShown(u"departita"_s), firstImportedPartita);
    QCOMPARE(descriptionShown(u"deContropartita"_s), firstImportedContropartita);
    QVERIFY(m_window->tbDescrizioni()->isOpen());
    QCOMPARE(gridRows(u"RxDBGrid1"_s), importedReasons.size());
    QCOMPARE(gridRows(u"RxDBGrid2"_s), importedAccounts.size());
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

void tst_ImportHandoff::waitOutlastsStartingImport_data()
{
    QTest::addColumn<StandInLauncher::StandIn>("standIn");
    QTest::addColumn<bool>("publishes");
    QTest::newRow("publishes its title late, then ends")
        << StandInLauncher::StandIn::HoldsBackItsTitle << true;
    QTest::newRow("ends without ever publishing")
        << StandInLauncher::StandIn::NeverPublishes << false;
}

// The first ticks find no title while the started program is still coming up: the wait goes on
// until that very program has gone.
void tst_ImportHandoff::waitOutlastsStartingImport()
{
    QFETCH(StandInLauncher::StandIn, standIn);
    QFETCH(bool, publishes);
    storeRows(earlierAccounts, earlierReasons);
    openWindow();
    useStandIns(standIn);

    pressAcquisizioneArchivi();
    QCOMPARE(m_launcher->calls(),
             (QList<RecordingLauncher::Call>{
                 {u"Ostrevo.exe"_s, u"\"\""_s, ownProgramFolder(), ShowCommand::Hide}}));
    QCOMPARE(m_launcher->startedProcesses().size(), 1);
    const qint64 import = m_launcher->startedProcesses().constFirst();
    QVERIFY(showsTablesHandedOver());

    QVERIFY2(ticksPassWhileWaiting(3), "the wait ended while the import program was starting");
    QVERIFY(isProcessRunning(import));
    QVERIFY(!FinestraAttiva(importTitle, QString()));
    QVERIFY(showsTablesHandedOver());

    if (publishes) {
        QVERIFY(m_launcher->release(import));
        QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(importTitle, import), processTimeout);
        QVERIFY2(ticksPassWhileWaiting(2),
                 "the wait ended while the import program showed its title");
        QVERIFY(showsTablesHandedOver());
    }

    killProcess(import);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), processTimeout);
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), u"001"_s);
    QCOMPARE(descriptionShown(u"departita"_s), u"CASSA CONTANTI"_s);
    QCOMPARE(descriptionShown(u"deContropartita"_s), u"RICAVI MATURATI"_s);
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

void tst_ImportHandoff::failedStartEndsWaitAtFirstTick()
{
    storeRows(earlierAccounts, earlierReasons);
    openWindow();
    useStandIns(StandInLauncher::StandIn::CannotStart);

    pressAcquisizioneArchivi();
    QCOMPARE(m_launcher->results().size(), 1);
    QVERIFY2(!StartResult::succeeded(m_launcher->results().constFirst()),
             qPrintable(QString::number(m_launcher->results().constFirst())));
    QVERIFY(m_launcher->startedProcesses().isEmpty());
    QVERIFY(showsTablesHandedOver());

    QSignalSpy ticked(m_window->timer2(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), tickTimeout);
    QCOMPARE(ticked.count(), 1);
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), u"001"_s);
    // Nothing is reported.
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

void tst_ImportHandoff::sameTitleElsewhereKeepsWaiting_data()
{
    QTest::addColumn<StandInLauncher::StandIn>("standIn");
    QTest::addColumn<bool>("publishes");
    QTest::newRow("start failed") << StandInLauncher::StandIn::CannotStart << false;
    QTest::newRow("started import ended without its title")
        << StandInLauncher::StandIn::NeverPublishes << false;
    QTest::newRow("started import published its title and ended")
        << StandInLauncher::StandIn::HoldsBackItsTitle << true;
}

// Another program under the import program's title keeps the window waiting as long as it runs,
// whatever became of the program the window started.
void tst_ImportHandoff::sameTitleElsewhereKeepsWaiting()
{
    QFETCH(StandInLauncher::StandIn, standIn);
    QFETCH(bool, publishes);
    storeRows(earlierAccounts, earlierReasons);

    qint64 other = 0;
    QVERIFY(StartResult::succeeded(
        startProgram(helperPath(), u"--publish \"%1\" --until-killed"_s.arg(importTitle),
                     ownProgramFolder(), ShowCommand::Hide, &other)));
    const auto killOther = qScopeGuard([other] { killProcess(other); });
    QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(importTitle, other), processTimeout);

    openWindow();
    useStandIns(standIn);
    pressAcquisizioneArchivi();
    QVERIFY(showsTablesHandedOver());
    if (standIn != StandInLauncher::StandIn::CannotStart) {
        QCOMPARE(m_launcher->startedProcesses().size(), 1);
        const qint64 import = m_launcher->startedProcesses().constFirst();
        if (publishes) {
            QVERIFY(m_launcher->release(import));
            QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(importTitle, import), processTimeout);
        }
        killProcess(import);
        QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(import), processTimeout);
    }

    QVERIFY2(ticksPassWhileWaiting(3), "the wait ended while another program showed the title");
    QVERIFY(showsTablesHandedOver());

    killProcess(other);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), processTimeout);
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), u"001"_s);
}

// Pressed again while waiting, the command starts another import program; the wait lasts until
// both have gone, each judged on its own.
void tst_ImportHandoff::secondCommandWaitsForBoth()
{
    storeRows(earlierAccounts, earlierReasons);
    openWindow();
    useStandIns(StandInLauncher::StandIn::HoldsBackItsTitle);

    pressAcquisizioneArchivi();
    pressAcquisizioneArchivi();
    QCOMPARE(m_launcher->calls().size(), 2);
    QCOMPARE(m_launcher->startedProcesses().size(), 2);
    const qint64 first = m_launcher->startedProcesses().at(0);
    const qint64 second = m_launcher->startedProcesses().at(1);
    QVERIFY(showsTablesHandedOver());

    // The first comes up and goes away; the second is still starting.
    QVERIFY(m_launcher->release(first));
    QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(importTitle, first), processTimeout);
    QVERIFY(ticksPassWhileWaiting(2));
    killProcess(first);
    QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(first), processTimeout);
    QVERIFY2(ticksPassWhileWaiting(3), "the wait ended while the second import was starting");
    QVERIFY(showsTablesHandedOver());

    killProcess(second);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), processTimeout);
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), u"001"_s);
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

// ---- End to end ----

// Vandrel starts the real Ostrevo through the real launcher; the user ticks both files of the
// floppy, starts the load, confirms its message and leaves; Vandrel shows the first imported
// posting reason. Ostrevo runs on a virtual X screen; this test's own windows stay offscreen.
void tst_ImportHandoff::importThroughOstrevoEndToEnd()
{
    for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qPrintable(tool + u" is missing (./velmora test installs it)"_s));
    // The real launcher looks for Ostrevo beside the running program: this test.
    QVERIFY2(QFile::exists(ownProgramFolder() + u"Ostrevo"_s), qPrintable(ownProgramFolder()));

    storeRows(earlierAccounts, earlierReasons);
    QVERIFY(writeFile(QDir(m_floppy).filePath(u"CAU"_s), cauFile(importedReasons)));
    QVERIFY(writeFile(QDir(m_floppy).filePath(u"PCN"_s), pcnFile(importedAccounts)));
    const QPoint causaliBox = ostrevoCheckBoxPoint(u"cbCAU"_s);
    const QPoint pianoContiBox = ostrevoCheckBoxPoint(u"cbPCN"_s);
    QVERIFY(causaliBox.x() >= 0 && pianoContiBox.x() >= 0);

    VirtualScreen screen;
    QVERIFY2(screen.start(), qPrintable(screen.errorText()));
    const ScreenUser user(screen.display());

    openWindow();
    setProgramLauncher(nullptr);
    {
        // Only the started program inherits the screen.
        const test::EnvironmentOverride display("DISPLAY",
                                                std::optional(screen.display().toLocal8Bit()));
        const test::EnvironmentOverride platform("QT_QPA_PLATFORM",
                                                 std::optional(QByteArray("xcb")));
        pressAcquisizioneArchivi();
    }
    QVERIFY(showsTablesHandedOver());

    // Ostrevo comes up under its title.
    const QString titlePattern = u"^Acquisizione Causali/Piano Conti Coge"_s;
    QString window;
    QTRY_VERIFY2_WITH_TIMEOUT(!(window = user.shownWindow(titlePattern)).isEmpty(),
                              "Ostrevo's window did not come up on the virtual screen",
                              stepTimeout);
    const qint64 ostrevo = user.windowProcess(window);
    QVERIFY(ostrevo > 0);
    const auto killOstrevo = qScopeGuard([ostrevo] { killProcess(ostrevo); });
    QTRY_VERIFY_WITH_TIMEOUT(isTitlePublishedBy(importTitle, ostrevo), stepTimeout);
    QVERIFY(m_window->isAwaitingImport());

    // The user brings it to the front: activated, its caption shows its version.
    QVERIFY(user.focus(window));
    QTRY_VERIFY_WITH_TIMEOUT(user.windowName(window).contains(u"(Vers. "_s), stepTimeout);
    QCOMPARE(user.focusedWindow(), window);

    // Both files of the floppy, then Avvia; the load ends with its message.
    QVERIFY(user.click(window, causaliBox));
    QVERIFY(user.click(window, pianoContiBox));
    QVERIFY(user.press(u"alt+a"_s));
    const QString messagePattern = titlePattern + u"$"_s;
    QString message;
    QTRY_VERIFY2_WITH_TIMEOUT(!(message = user.shownWindow(messagePattern, window)).isEmpty(),
                              "Ostrevo showed no message after Avvia", stepTimeout);
    // Another message than "Caricamento terminato!" (no box ticked, no file found) loads
    // nothing.
    QCOMPARE(storedCodici(), codiciOf(importedReasons));
    // Ostrevo is still open: Vandrel keeps waiting.
    QVERIFY(showsTablesHandedOver());

    QVERIFY(user.focus(message));
    QTRY_COMPARE_WITH_TIMEOUT(user.focusedWindow(), message, stepTimeout);
    QVERIFY(user.press(u"Return"_s));
    QTRY_VERIFY_WITH_TIMEOUT(user.shownWindow(messagePattern, window).isEmpty(), stepTimeout);
    // The user reads the result panel: as long as Ostrevo is open, Vandrel keeps waiting.
    QVERIFY2(ticksPassWhileWaiting(2), "the wait ended while Ostrevo was open");
    QVERIFY(showsTablesHandedOver());

    // Uscita.
    QVERIFY(user.focus(window));
    QTRY_COMPARE_WITH_TIMEOUT(user.focusedWindow(), window, stepTimeout);
    QVERIFY(user.press(u"alt+u"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(ostrevo), stepTimeout);

    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isAwaitingImport(), stepTimeout);
    QVERIFY(m_window->tbCau()->isOpen() && m_window->tbPCN()->isOpen());
    QCOMPARE(currentCodice(), firstImportedCode);
    QCOMPARE(m_window->tbCau()->fieldText(u"Descrizione"_s).trimmed(),
             importedReasons.constFirst().descrizione);
    QCOMPARE(descriptionShown(u"departita"_s), firstImportedPartita);
    QCOMPARE(descriptionShown(u"deContropartita"_s), firstImportedContropartita);
    QCOMPARE(gridRows(u"RxDBGrid1"_s), importedReasons.size());
    QCOMPARE(gridRows(u"RxDBGrid2"_s), importedAccounts.size());
    QVERIFY(m_recorder->messages.requests().isEmpty());
}

QTEST_MAIN(tst_ImportHandoff)
#include "tst_importhandoff.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The print preview in a process of its own: the document it receives, the caller's window while
// it waits, the preview's failures as the caller's errors, and the preview ending with the
// caller. The preview program runs for real, with --probe (previewprogram.h).

#include "documentcodec.h"
#include "environmentoverride.h"
#include "errors.h"
#include "italianlocale.h"
#include "launcher.h"
#include "listrecords.h"
#include "preview.h"
#include "previewprobe.h"
#include "previewprogram.h"
#include "report.h"
#include "virtualscreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>
#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

constexpr int processTimeout = 60000; // a slow, shared machine: generous, never a speed goal

const QString previewProgram = QStringLiteral(ANTEPRIMA_FILE);

// Each page holds one text with its own number, "Pagina 1", "Pagina 2" and so on, on A3 with
// margins of 10 mm.
report::Document sampleDocument(int pageCount)
{
    report::Document document;
    document.title = u"Elenco di prova"_s;
    document.pageLayout = QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Portrait,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    for (int page = 1; page <= pageCount; ++page) {
        report::TextItem text;
        text.elementName = u"Numero"_s;
        text.text = u"Pagina %1"_s.arg(page);
        text.rect = QRectF(20, 20, 40, 6);
        text.font = QFont(u"Arial"_s, 11);
        document.pages.append({{}, {text}, {}});
    }
    return document;
}

// One ruled row per record: its code.
report::Report listReport()
{
    report::Report list;
    list.setTitle(u"Elenco di prova"_s);
    report::TextElement code;
    code.name = u"Code"_s;
    code.source = report::TextSource::DataField;
    code.fieldName = u"Code"_s;
    code.box = QRectF(2, 1, 0, 0);
    report::Band detail{u"Detail"_s, report::BandKind::Detail, 8, Qt::BottomEdge, {code}};
    list.addBand(detail);
    return list;
}

// Rows of one field, the number padded to four digits: codes(3) gives C0001, C0002 and C0003.
QList<QStringList> codes(int count)
{
    QList<QStringList> rows;
    for (int row = 1; row <= count; ++row)
        rows.append({u"C%1"_s.arg(row, 4, 10, QLatin1Char('0'))});
    return rows;
}

// Records that fail to be read at one of them, as a lost connection would.
class FailingRecords : public test::ListRecords
{
public:
    FailingRecords(int count, int failingAt)
        : ListRecords({u"Code"_s}, codes(count))
        , m_failingAt(failingAt)
    {}

    void next() override
    {
        // Counts the steps and throws before the base class moves on. With failingAt 3000, 2999
        // steps succeed and the 3000th throws while C3000 is the current row. first() does not set
        // the count back, so the error comes once in an object's life.
        if (++m_read == m_failingAt)
            throw Error(u"Lettura interrotta."_s);
        ListRecords::next();
    }

private:
    int m_failingAt;
    int m_read = 0;
};

using Listing = velmora::test::PreviewProbeListing;

Listing readListing(const QString &path)
{
    return velmora::test::readPreviewProbeListing(path);
}

// A window of the calling program: a field, a button, a ticking timer, a count of its paints.
class CallerWindow : public QWidget
{
public:
    CallerWindow()
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        // The ampersand makes Alt+P the button's shortcut, which callerTakesNoInputWhileItWaits()
        // presses.
        button = new QPushButton(u"&Premi"_s, this);
        layout->addWidget(field);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        // Ticks advance just while this process runs its event loop, so a rising count shows that
        // the caller is not frozen.
        connect(&clock, &QTimer::timeout, this, [this] { ++ticks; });
        clock.start(10);
    }

    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    QTimer clock;
    int clicks = 0;
    int ticks = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QWidget::paintEvent(event);
    }
};

} // namespace

// The tests and the preview program talk through files in a probe folder. With --probe the program
// writes "listed" once its print dialog has listed its folder, and it stays open until a file
// "close" appears there; with --painted it writes "painted" once its first page is drawn. Both
// reports carry the program's process id, by which the tests kill it or check that it is gone. Qt
// Test calls init() and cleanup() around each data row, so no row sees the files of another.
class tst_PreviewProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void programFoundBesideOrInstalled();

    void previewRunsInAChildWithTheDocument();
    void printDialogProposesAFileNameEveryDriveTakes();
    void callerTakesNoInputWhileItWaits();
    void callerHasTheKeysAgainOnceThePreviewEnds_data();
    void callerHasTheKeysAgainOnceThePreviewEnds();
    void previewThatFailsIsAnError_data();
    void previewThatFailsIsAnError();
    void previewProgramRefusesAnIncompleteDocument_data();
    void previewProgramRefusesAnIncompleteDocument();
    void applicationEndingEndsThePreview();
    void reportPassesIntoThePreview();
    void recordsFailingMidwayEndThePreview();
    void writerStoppingOnceShownIsRefused();

private:
    // Shows the document through the real preview program, runs `whileShown` once the print
    // dialog has listed its folder, then closes the preview. Returns what show() threw, or an
    // empty text.
    QString showWhile(const report::Document &document,
                      const std::function<void(const Listing &)> &whileShown,
                      const QString &program = previewProgram);

    // Made anew by init() for each data row: a "listed" or "close" left from an earlier row would
    // be taken for the current preview's.
    std::unique_ptr<QTemporaryDir> m_probe;
};

void tst_PreviewProcess::initTestCase()
{
    // The expected texts are Italian. A failure here makes Qt Test skip the test functions,
    // instead of letting them fail one by one on untranslated texts.
    QVERIFY2(loadQtTranslations(), "qtbase_it is not installed");
}

void tst_PreviewProcess::init()
{
    m_probe = std::make_unique<QTemporaryDir>();
    QVERIFY(m_probe->isValid());
}

void tst_PreviewProcess::cleanup()
{
    // Deletes the folder with the files in it, after the test function's own scope guards have
    // run.
    m_probe.reset();
}

QString tst_PreviewProcess::showWhile(const report::Document &document,
                                      const std::function<void(const Listing &)> &whileShown,
                                      const QString &program)
{
    report::PrintPreviewDialogService service(program, {u"--probe"_s, m_probe->path()});
    // show() blocks until the preview ends, so the checks are queued first and run from the event
    // loop while it waits. A check that fails inside the lambda leaves the lambda alone: the
    // failure is recorded, the guard still writes "close", and show() returns to the test.
    QTimer::singleShot(0, this, [&] {
        // Whatever the checks find, the preview closes, so that show() returns.
        const auto close =
            qScopeGuard([&] { QFile(m_probe->filePath(u"close"_s)).open(QIODevice::WriteOnly); });
        const QString listed = m_probe->filePath(u"listed"_s);
        // A preview that does not report in time ends the lambda here, and whileShown is not
        // called.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(listed), processTimeout);
        whileShown(readListing(listed));
    });
    try {
        service.show(document);
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

void tst_PreviewProcess::previewRunsInAChildWithTheDocument()
{
    // The print dialog lists the home folder.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The single file in the home folder, so that the exact comparison of the listing below shows
    // that the dialog read this folder and no other.
    QVERIFY(QFile(home.filePath(u"segnaposto.txt"_s)).open(QIODevice::WriteOnly));
    // Set before the preview starts, because a child process takes its environment when it is
    // started.
    const test::EnvironmentOverride homeOverride("HOME", home.path());

    Listing seen;
    const QString error =
        showWhile(sampleDocument(2), [&](const Listing &listing) { seen = listing; });
    QCOMPARE(error, QString());
    QVERIFY(seen.values.value(u"pid"_s).toLongLong() > 0);
    // A process id other than this one's shows that the preview does not run inside the caller.
    QVERIFY(seen.values.value(u"pid"_s).toLongLong() != QCoreApplication::applicationPid());
    QCOMPARE(seen.values.value(u"caption"_s), u"Anteprima di stampa: Elenco di prova"_s);
    QCOMPARE(seen.values.value(u"pages"_s), u"2"_s);
    QCOMPARE(seen.values.value(u"dialog"_s), u"QPrintDialog"_s);
    // Both sides are made canonical, since the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(seen.values.value(u"folder"_s)).canonicalPath(),
             QDir(home.path()).canonicalPath());
    QCOMPARE(seen.files, QStringList{u"segnaposto.txt"_s});
}

// On a real X server the print dialog proposes a file named after the printer's document name,
// less what follows its last dot.
void tst_PreviewProcess::printDialogProposesAFileNameEveryDriveTakes()
{
    test::VirtualScreen screen;
    QVERIFY2(screen.start(), qPrintable(screen.errorText()));
    // These reach the preview through the environment it inherits. This process chose its platform
    // when its QApplication was made, so its own windows stay where they are.
    const test::EnvironmentOverride platform("QT_QPA_PLATFORM", u"xcb"_s);
    const test::EnvironmentOverride display("DISPLAY", screen.display());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const test::EnvironmentOverride homeOverride("HOME", home.path());

    report::Document document = sampleDocument(1);
    // The title has both difficulties: a colon, which not every file system takes, and dots. A
    // dialog that drops what follows the last dot would cut this title down to "Rossi S.r.l".
    document.title = u"Rossi S.r.l.: Elenco Causali del Mastrino"_s;
    Listing seen;
    const QString error = showWhile(document, [&](const Listing &listing) { seen = listing; });
    QCOMPARE(error, QString());
    QCOMPARE(seen.values.value(u"caption"_s),
             u"Anteprima di stampa: Rossi S.r.l.: Elenco Causali del Mastrino"_s);
    const QFileInfo proposed(seen.values.value(u"filename"_s));
    // The colon and its blank have become " - " and the whole name is kept before ".pdf", while
    // the caption above still shows the title unchanged.
    QCOMPARE(proposed.fileName(), u"Rossi S.r.l. - Elenco Causali del Mastrino.pdf"_s);
    QCOMPARE(QDir(proposed.path()).canonicalPath(), QDir(home.path()).canonicalPath());
}

void tst_PreviewProcess::callerTakesNoInputWhileItWaits()
{
    CallerWindow window;
    window.show();
    window.activateWindow();
    // Key events need an active window and a focused field. Without these two waits the field
    // could stay empty for a reason other than the preview.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.field->setFocus();
    QTRY_VERIFY(window.field->hasFocus());

    const QString error = showWhile(sampleDocument(1), [&](const Listing &) {
        // Alive: the timers run and the window paints.
        const int ticks = window.ticks;
        // The count is taken first and must then rise, so ticks from before the preview do not
        // satisfy the check. The paint count below works the same way, with update() asking for a
        // new paint.
        QTRY_VERIFY(window.ticks > ticks);
        const int paints = window.paints;
        window.update();
        QTRY_VERIFY(window.paints > paints);

        // Deaf to the user: keys, clicks, the button's shortcut and the close box.
        QTest::keyClicks(window.field, u"abc"_s);
        QTest::mouseClick(window.button, Qt::LeftButton);
        QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
        // QWindow::close() returns false when the window refuses to close.
        QVERIFY(!window.windowHandle()->close());
        QCOMPARE(window.field->text(), QString());
        QCOMPARE(window.clicks, 0);
        QVERIFY(window.isVisible());
    });
    QCOMPARE(error, QString());

    // Once the preview is closed, the window is the user's again.
    QTest::keyClicks(window.field, u"abc"_s);
    QTest::mouseClick(window.button, Qt::LeftButton);
    QCOMPARE(window.field->text(), u"abc"_s);
    QCOMPARE(window.clicks, 1);
    QVERIFY(window.windowHandle()->close());
    QVERIFY(!window.isVisible());
}

void tst_PreviewProcess::callerHasTheKeysAgainOnceThePreviewEnds_data()
{
    // The word is passed on as the last argument of focuscaller, which kills the preview on "kill"
    // and otherwise asks it to close.
    QTest::addColumn<QString>("end");
    QTest::newRow("closed") << u"close"_s;
    QTest::newRow("killed while shown") << u"kill"_s;
}

// On a real X server, where the preview's window takes the keys from the caller's: however the
// preview ends, the caller's window has them again.
void tst_PreviewProcess::callerHasTheKeysAgainOnceThePreviewEnds()
{
    QFETCH(QString, end);
    test::VirtualScreen screen;
    QVERIFY2(screen.start(), qPrintable(screen.errorText()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The caller is a program of its own because a QApplication cannot change its platform once
    // made, and this test needs the caller's window on the X server too. The preview that it
    // starts inherits the same environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"DISPLAY"_s, screen.display());
    environment.insert(u"HOME"_s, home.path());

    QProcess caller;
    caller.setProcessEnvironment(environment);
    caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    caller.start(QStringLiteral(FOCUSCALLER_FILE), {previewProgram, m_probe->path(), end});
    QVERIFY(caller.waitForFinished(processTimeout));
    QCOMPARE(caller.exitStatus(), QProcess::NormalExit);
    QCOMPARE(caller.exitCode(), 0);
    const QStringList said =
        QString::fromUtf8(caller.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Compared as one list, so both lines must come once and in this order. The expected answer is
    // the same for both rows: the window loses the keys while the preview is shown and has them
    // again after a close or a kill.
    QCOMPARE(said, (QStringList{u"shown active=0"_s, u"after active=1"_s}));
}

void tst_PreviewProcess::previewThatFailsIsAnError_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("killWhileShown");
    QTest::addColumn<QString>("reason");
    const QString missing = u"/nonexistent/velmora-anteprima"_s;
    QTest::newRow("no such program")
        << missing << false << u"il programma %1 non esiste"_s.arg(missing);
    // A marker, not a path: Qt Test runs this function before init(), so there is no probe folder
    // yet to hold the file. The test makes the file and then fills in the %1 of the reason.
    QTest::newRow("not executable")
        << u"<not executable>"_s << false << u"il programma %1 non è eseguibile"_s;
    // It ends with code 1 without reading the document, so this row also covers a program that
    // goes away while the caller may still be writing to it.
    QTest::newRow("ends with an error")
        << u"/bin/false"_s << false
        << u"il programma /bin/false è terminato con il codice di errore 1"_s;
    QTest::newRow("killed while shown")
        << previewProgram << true << u"il programma %1 si è interrotto"_s.arg(previewProgram);
}

void tst_PreviewProcess::previewThatFailsIsAnError()
{
    QFETCH(QString, program);
    QFETCH(bool, killWhileShown);
    QFETCH(QString, reason);
    if (program == u"<not executable>") {
        program = m_probe->filePath(u"velmora-anteprima"_s);
        // Opening creates an empty file without the execute permission, so the path exists but
        // cannot be run.
        QVERIFY(QFile(program).open(QIODevice::WriteOnly));
        reason = reason.arg(program);
    }

    QString error;
    if (killWhileShown) {
        error = showWhile(sampleDocument(1), [](const Listing &listing) {
            // SIGKILL cannot be caught, so the preview has no chance to end in order or to report
            // an exit code.
            QVERIFY(::kill(pid_t(listing.values.value(u"pid"_s).toLongLong()), SIGKILL) == 0);
        });
    } else {
        // These programs do not get as far as a print dialog. showWhile() would wait for a listing
        // that does not come, so the service is called directly.
        report::PrintPreviewDialogService service(program, {});
        try {
            service.show(sampleDocument(1));
        } catch (const Error &thrown) {
            error = thrown.text();
        }
    }
    // The service puts each reason into the same sentence; the rows give the part between the
    // colon and the final full stop.
    QCOMPARE(error, u"Impossibile mostrare l'anteprima di stampa: %1."_s.arg(reason));
}

void tst_PreviewProcess::previewProgramRefusesAnIncompleteDocument_data()
{
    const QByteArray whole = report::encodeDocument(sampleDocument(2));
    const report::Report list = listReport();
    test::ListRecords rows({u"Code"_s}, codes(100));
    report::ReportRun run(list, rows);
    // The layout goes first, then the pages in the order in which the run hands them out.
    const QByteArray firstPage =
        report::encodeHeader(run.layout()) + report::encodePage(run.nextPage());
    // If 100 rows fitted on one page, the "first page only" input would be a whole document and
    // its row would test nothing.
    QVERIFY(!run.atEnd());
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("cut short") << whole.left(whole.size() - 5);
    QTest::newRow("banded, its first page only") << firstPage;
    // The run has already given its first page, so this call returns the second, and its encoding
    // loses the last 40 bytes. Calling nextPage() once more before this line would change what the
    // row tests.
    QTest::newRow("banded, its first page and half the second")
        << firstPage + report::encodePage(run.nextPage()).chopped(40);
}

void tst_PreviewProcess::previewProgramRefusesAnIncompleteDocument()
{
    QFETCH(QByteArray, input);
    QProcess preview;
    preview.setProcessChannelMode(QProcess::ForwardedChannels);
    preview.start(previewProgram, {u"--probe"_s, m_probe->path()});
    QVERIFY(preview.waitForStarted(processTimeout));
    // The bytes go straight to the program's standard input, with no service between, so the
    // program itself has to notice that something is missing.
    preview.write(input);
    // The end of the input is what tells the program that no more will come; with the channel open
    // it could go on waiting for the rest.
    preview.closeWriteChannel();
    QVERIFY(preview.waitForFinished(processTimeout));
    QCOMPARE(preview.exitStatus(), QProcess::NormalExit);
    // The program ends by itself with its own code, not by a crash, and without a "listed" file:
    // the print dialog was not reached.
    QCOMPARE(preview.exitCode(), report::PreviewExitCode::InvalidDocument);
    QVERIFY(!QFile::exists(m_probe->filePath(u"listed"_s)));
}

void tst_PreviewProcess::applicationEndingEndsThePreview()
{
    QProcess caller;
    caller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    caller.start(QStringLiteral(PREVIEWCALLER_FILE), {previewProgram, m_probe->path()});
    // A preview left behind would stay open: close it, whatever the outcome.
    const auto closePreview = qScopeGuard([&] {
        // Runs on success as well as after a failed check, and before cleanup() deletes the folder
        // that the file is written to.
        QFile(m_probe->filePath(u"close"_s)).open(QIODevice::WriteOnly);
        const qint64 previewId =
            readListing(m_probe->filePath(u"listed"_s)).values.value(u"pid"_s).toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(!isProcessRunning(previewId), processTimeout);
    });
    QVERIFY(caller.waitForFinished(processTimeout));
    // previewcaller quits once "listed" exists, so the report is there to read by the time it has
    // ended.
    const qint64 previewId =
        readListing(m_probe->filePath(u"listed"_s)).values.value(u"pid"_s).toLongLong();
    QCOMPARE(caller.exitStatus(), QProcess::NormalExit);
    QCOMPARE(caller.exitCode(), 0);
    // Nobody has closed the preview at this point: the word shows that showPreview() returned
    // because the application was told to quit.
    QCOMPARE(caller.readAllStandardOutput().trimmed(), QByteArray("returned"));
    QVERIFY(previewId > 0);
    // Checked once, without waiting: the preview must be gone by the time its caller has ended,
    // not some time later.
    QVERIFY(!isProcessRunning(previewId));
}

// A report laid out while the preview shows it: every page arrives, under the report's title.
void tst_PreviewProcess::reportPassesIntoThePreview()
{
    const report::Report list = listReport();
    test::ListRecords rows({u"Code"_s}, codes(1000));
    test::ListRecords same({u"Code"_s}, codes(1000));
    // The expected count comes from laying out an equal list in this process, with records of its
    // own, so that the records given to the service are still unread.
    const int pages = int(list.prepare(same).pages.size());
    // Enough pages to make the report arrive in many parts and not in one.
    QCOMPARE_GT(pages, 15);

    report::PrintPreviewDialogService service(previewProgram, {u"--probe"_s, m_probe->path()});
    Listing seen;
    // The same order as in showWhile(), which takes a finished document and so cannot be used for
    // a report with its records.
    QTimer::singleShot(0, this, [&] {
        const auto close =
            qScopeGuard([&] { QFile(m_probe->filePath(u"close"_s)).open(QIODevice::WriteOnly); });
        const QString listed = m_probe->filePath(u"listed"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(listed), processTimeout);
        seen = readListing(listed);
    });
    QString error;
    try {
        service.show(list, rows, QDateTime::currentDateTime());
    } catch (const Error &thrown) {
        error = thrown.text();
    }
    QCOMPARE(error, QString());
    QCOMPARE(seen.values.value(u"caption"_s), u"Anteprima di stampa: Elenco di prova"_s);
    // Must be the full count, not the number of pages that had arrived when the preview first
    // showed something.
    QCOMPARE(seen.values.value(u"pages"_s), QString::number(pages));
    QCOMPARE(seen.values.value(u"dialog"_s), u"QPrintDialog"_s);
}

// Records that cannot be read to the end: the caller gets their error, and the preview, which
// has shown only a part, goes.
void tst_PreviewProcess::recordsFailingMidwayEndThePreview()
{
    const report::Report list = listReport();
    // Fails at the 3000th of 5000 steps, when many pages are already laid out and many rows are
    // still to come.
    FailingRecords rows(5000, 3000);
    report::PrintPreviewDialogService service(previewProgram, {u"--painted"_s, m_probe->path()});
    QString error;
    try {
        service.show(list, rows, QDateTime::currentDateTime());
    } catch (const Error &thrown) {
        error = thrown.text();
    }
    // The records' own text, without the "Impossibile mostrare l'anteprima" sentence around it:
    // the preview did not fail, the reading did.
    QCOMPARE(error, u"Lettura interrotta."_s);
    // It had started showing, and it is gone.
    const qint64 previewId =
        readListing(m_probe->filePath(u"painted"_s)).values.value(u"pid"_s).toLongLong();
    // The id is 0 when the report holds none, and then there is no process to look for.
    if (previewId > 0)
        QVERIFY(!isProcessRunning(previewId));
    QVERIFY(!QFile::exists(m_probe->filePath(u"received"_s)));
}

// The preview shows the first page, then its writer stops before the end: the preview ends as for
// any incomplete document.
void tst_PreviewProcess::writerStoppingOnceShownIsRefused()
{
    const report::Report list = listReport();
    test::ListRecords rows({u"Code"_s}, codes(1000));
    // 1000 rows fill more than 15 pages, as reportPassesIntoThePreview() checks, so the two pages
    // sent below are far from the whole report.
    report::ReportRun run(list, rows);
    QProcess preview;
    preview.setProcessChannelMode(QProcess::ForwardedChannels);
    preview.start(previewProgram, {u"--painted"_s, m_probe->path()});
    QVERIFY(preview.waitForStarted(processTimeout));
    // The test plays the service's part and writes to the program itself, which lets it stop at a
    // chosen place. The channel stays open after the second page, so at first the document is
    // merely late, not cut short.
    preview.write(report::encodeHeader(run.layout()));
    preview.write(report::encodePage(run.nextPage()));
    preview.write(report::encodePage(run.nextPage()));
    // Shown, its first page painted.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_probe->filePath(u"painted"_s)), processTimeout);
    const qint64 previewId =
        readListing(m_probe->filePath(u"painted"_s)).values.value(u"pid"_s).toLongLong();
    // The report comes from the process started here, so the exit code checked below belongs to
    // the preview that was shown.
    QCOMPARE(previewId, preview.processId());
    // Only now does the program learn that the rest will not come. It has to end without a "close"
    // file, with the same exit code as for input that was cut short before anything was shown.
    preview.closeWriteChannel();
    QVERIFY(preview.waitForFinished(processTimeout));
    QCOMPARE(preview.exitStatus(), QProcess::NormalExit);
    QCOMPARE(preview.exitCode(), report::PreviewExitCode::InvalidDocument);
    QVERIFY(!QFile::exists(m_probe->filePath(u"received"_s)));
}

// In a build tree the preview program lies beside the programs; installed, it lies in
// libexec/velmora beside bin, out of the commands' way.
void tst_PreviewProcess::programFoundBesideOrInstalled()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(root.filePath(u"bin"_s)));
    // With no program in bin, the answer is the installed place, although nothing exists there
    // either: the path is returned without a file behind it. This check has to come before the
    // file below is made.
    QCOMPARE(velmora::report::PrintPreviewDialogService::programPathFor(root.filePath(u"bin"_s)),
             root.filePath(u"libexec/velmora/velmora-anteprima"_s));
    QFile beside(root.filePath(u"bin/velmora-anteprima"_s));
    // An empty file is enough, as the search goes by its presence and not by whether it can be
    // run.
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    // The slash at the end of the folder must not appear twice in the result.
    QCOMPARE(velmora::report::PrintPreviewDialogService::programPathFor(root.filePath(u"bin/"_s)),
             root.filePath(u"bin/velmora-anteprima"_s));
}

QTEST_MAIN(tst_PreviewProcess)
#include "tst_previewprocess.moc"

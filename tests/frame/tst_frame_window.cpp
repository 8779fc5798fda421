// SPDX-License-Identifier: GPL-3.0-or-later
// The common window frame, on the three program windows: agency header, status bar, placement,
// help panel, clock and suite guard, and the start-up's failures.
#include "agency.h"
#include "application.h"
#include "appregistry.h"
#include "backgrounddailycopy.h"
#include "dailycopy.h"
#include "databasecopy.h"
#include "databasefixture.h"
#include "formkeypress.h"
#include "frametestsupport.h"
#include "frmcaricamentocoge.h"
#include "frmcaupccoge.h"
#include "frmquilmar.h"
#include "keylookup.h"
#include "modulewindow.h"
#include "recordingservices.h"
#include "statusbar.h"
#include "table.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <time.h>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// Runs the three program windows through the frame they share: agency header, status bar, layout,
// help panel, clock, and start-up with its failures. A window is made by createWindow() after the
// database and configuration are ready, because it reads both while being created; showing it then
// fills and fits the panels. Each test row gets a fresh recorder from init(), and cleanup() fails
// the row if a message box is still recorded, so tests that provoke one must clear it. The
// start-up and daily copy tests go through runModule() instead and close the database connection
// before and after.
enum class Program { Vandrel, Ostrevo, Quilmar };

// The caller owns the window. Its constructor already opens tables, so a test database must be in
// place before this is called.
std::unique_ptr<ModuleWindow> createWindow(Program program)
{
    switch (program) {
    case Program::Vandrel:
        return std::make_unique<TFrmCAUPCCoge>();
    case Program::Ostrevo:
        return std::make_unique<TFrmCaricamentoCoge>();
    case Program::Quilmar:
        return std::make_unique<TFrmQuilmar>();
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new program is added and forgotten here.
    return nullptr;
}

QString programName(Program program)
{
    switch (program) {
    case Program::Vandrel:
        return u"Vandrel"_s;
    case Program::Ostrevo:
        return u"Ostrevo"_s;
    case Program::Quilmar:
        return u"Quilmar"_s;
    }
    return {};
}

// A new program must be added here as well as in the two switches above; the data functions loop
// over this list.
const QList<Program> allPrograms{Program::Vandrel, Program::Ostrevo, Program::Quilmar};

// The monotonic clock does not jump when the system time is set, so readings taken by the test and
// by the window can be compared as before and after.
qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication: 2 s and 5 ns give 2,000,000,005, which is
    // near the limit of a 32-bit int.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Returns false if the window does not become active in time. Keyboard focus needs an active
// window, so callers wrap this in QVERIFY.
bool showAndActivate(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

// Lets the enumeration be used as a column type. The macro has to stand outside the unnamed
// namespace, at global scope.
Q_DECLARE_METATYPE(Program)

class tst_FrameWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void agencyHeader_data();
    void agencyHeader();
    void configuredDeskNumber_data();
    void configuredDeskNumber();
    void emptyHeaderLeavesPanelsEmpty_data();
    void emptyHeaderLeavesPanelsEmpty();
    void dataDiLavoroCassaOpensAndCloses_data();
    void dataDiLavoroCassaOpensAndCloses();
    void tablesOpenedAtCreation_data();
    void tablesOpenedAtCreation();

    void frameLayout_data();
    void frameLayout();

    void helpPanelCursor_data();
    void helpPanelCursor();
    void helpPanelClick_data();
    void helpPanelClick();

    void enterOnTheWindowMovesOn();

    void clockTick_data();
    void clockTick();

    void startUpFailure_data();
    void startUpFailure();
    void dailyCopyMadeWhileTheWindowWorks();
    void dailyCopyFailureShownOnceProgramGoesOn();

    void firstPaintNoted_data();
    void firstPaintNoted();

private:
    // Lives for the whole run, unlike the recorder below, which is replaced for each row.
    std::unique_ptr<test::PrivateRegistry> m_registry;
    std::unique_ptr<FrameServicesRecorder> m_recorder;
};

void tst_FrameWindow::initTestCase()
{
    installItalianLocale();
    m_registry = std::make_unique<test::PrivateRegistry>();
    QVERIFY(m_registry->isValid());
    setApplicationTitle(u"Quilmar"_s);
}

// Qt Test calls init() and cleanup() around each data row, not just around each test function, so
// recorded calls do not add up over the rows.
void tst_FrameWindow::init()
{
    m_recorder = std::make_unique<FrameServicesRecorder>();
}

void tst_FrameWindow::cleanup()
{
    // An unexpected box fails the test that caused it, even if that test does not look at
    // messages. The check for null covers a cleanup() without a recorder.
    if (m_recorder)
        QCOMPARE(m_recorder->messages.requests(), QList<MessageBoxRequest>());
    m_recorder.reset();
}

void tst_FrameWindow::agencyHeader_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<Program>("program");
    QTest::addColumn<int>("desk");
    QTest::addColumn<QString>("cashDeskText");

    // Desks 4 and 9 have a date field of their own; 2 and 0 stand for the desks that fall back to
    // the general working date.
    const struct
    {
        const char *name;
        int desk;
        const char *text;
    } desks[] = {{"desk 4 reads DataCassa4", 4, "Cassa 4 - 04/04/2021"},
                 {"desk 9 reads DataCassa9", 9, "Cassa 9 - 09/09/2021"},
                 {"desk 2 reads DataDiLavoro", 2, "Cassa 2 - 14/12/2020"},
                 {"desk 0 reads DataDiLavoro", 0, "Cassa 0 - 14/12/2020"}};
    // Four desks and three programs make 12 rows for each database.
    for (const QString &database : test::testDatabaseNames()) {
        for (const auto &desk : desks) {
            for (Program program : allPrograms) {
                QTest::addRow("%s:%s:%s", qPrintable(database), desk.name,
                              qPrintable(programName(program)))
                    << database << program << desk.desk << QString::fromUtf8(desk.text);
            }
        }
    }
}

void tst_FrameWindow::agencyHeader()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(Program, program);
    QFETCH(int, desk);
    QFETCH(QString, cashDeskText);

    // The three dates differ, so the text on the panel tells which field was read: desk 4 must
    // show 04/04/2021, desk 9 09/09/2021 and the others 14/12/2020.
    test::insertAgencyHeader(
        {u"AGENZIA MARVESSA"_s, desk, QDate(2020, 12, 14), QDate(2021, 4, 4), QDate(2021, 9, 9)});
    // Only the first row counts.
    test::insertAgencyHeader(
        {u"SECONDA"_s, 4, QDate(2000, 1, 1), QDate(2000, 1, 1), QDate(2000, 1, 1)});
    // The rows have to be inserted first: the values compared below are read while the window is
    // created, before it is shown.
    const auto window = createWindow(program);
    QCOMPARE(window->descrizioneAgenzia(), u"AGENZIA MARVESSA"_s);
    QCOMPARE(window->numeroCassa(), desk);
    QCOMPARE(window->testoCassa(), cashDeskText);

    // The panels are filled when the window shows, and fitted to their texts.
    StatusBar *bar = window->findChild<StatusBar *>(u"BarraDiStato"_s);
    QVERIFY(bar);
    // Creation reads the header but leaves the panel empty; the text appears once the window is
    // shown.
    QVERIFY(bar->panelText(0).isEmpty());
    QVERIFY(showAndActivate(*window));
    QCOMPARE(bar->panelText(0), u"AGENZIA MARVESSA"_s);
    QCOMPARE(bar->panelText(1), cashDeskText);
    // The fitting rule for a text wider than 30 pixels: its width plus 35. Both texts are long
    // enough to fall under it.
    QCOMPARE(bar->panelWidth(0), bar->textWidth(u"AGENZIA MARVESSA"_s) + 35);
    QCOMPARE(bar->panelWidth(1), bar->textWidth(cashDeskText) + 35);
    QCOMPARE(bar->panelAlignment(0), Qt::AlignHCenter);
    QCOMPARE(bar->panelAlignment(1), Qt::AlignHCenter);
    QCOMPARE(bar->panelRect(3).right(), bar->width() - 1);
}

void tst_FrameWindow::configuredDeskNumber_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<Program>("program");
    QTest::addColumn<int>("headerDesk");
    QTest::addColumn<int>("configuredDesk");
    QTest::addColumn<QString>("cashDeskText");

    // The two desk numbers differ in each row, so a window that used the header's would show
    // another number. In the last one the header says 9 and the configuration 7: the date must be
    // the general one, not that of desk 9.
    const struct
    {
        const char *name;
        int headerDesk;
        int configuredDesk;
        const char *text;
    } desks[] = {{"desk 4 of the configuration reads DataCassa4", 2, 4, "Cassa 4 - 04/04/2021"},
                 {"desk 9 of the configuration reads DataCassa9", 4, 9, "Cassa 9 - 09/09/2021"},
                 {"desk 7 of the configuration reads DataDiLavoro", 9, 7, "Cassa 7 - 14/12/2020"}};
    for (const QString &database : test::testDatabaseNames()) {
        for (const auto &desk : desks) {
            for (Program program : allPrograms) {
                QTest::addRow("%s:%s:%s", qPrintable(database), desk.name,
                              qPrintable(programName(program)))
                    << database << program << desk.headerDesk << desk.configuredDesk
                    << QString::fromUtf8(desk.text);
            }
        }
    }
}

// Desks sharing one database: each shows the desk of its own configuration, not the header's.
void tst_FrameWindow::configuredDeskNumber()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(Program, program);
    QFETCH(int, headerDesk);
    QFETCH(int, configuredDesk);
    QFETCH(QString, cashDeskText);

    test::insertAgencyHeader({u"AGENZIA MARVESSA"_s, headerDesk, QDate(2020, 12, 14),
                              QDate(2021, 4, 4), QDate(2021, 9, 9)});
    // The configuration has to be extended before the window exists, since the desk number is
    // checked straight after creation.
    db.suite().appendConfig(u"[Cassa]\nnumero=%1\n"_s.arg(configuredDesk));
    const auto window = createWindow(program);
    QCOMPARE(window->numeroCassa(), configuredDesk);

    QVERIFY(showAndActivate(*window));
    StatusBar *bar = window->findChild<StatusBar *>(u"BarraDiStato"_s);
    QVERIFY(bar);
    QCOMPARE(bar->panelText(0), u"AGENZIA MARVESSA"_s);
    QCOMPARE(bar->panelText(1), cashDeskText);
    QCOMPARE(bar->panelWidth(1), bar->textWidth(cashDeskText) + 35);
}

void tst_FrameWindow::emptyHeaderLeavesPanelsEmpty_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<Program>("program");
    for (const QString &database : test::testDatabaseNames()) {
        for (Program program : allPrograms)
            QTest::addRow("%s:%s", qPrintable(database), qPrintable(programName(program)))
                << database << program;
    }
}

void tst_FrameWindow::emptyHeaderLeavesPanelsEmpty()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(Program, program);

    // No header row has been inserted, so the texts stay empty and the window must still open
    // without an error box, which cleanup() would report.
    const auto window = createWindow(program);
    QVERIFY(window->descrizioneAgenzia().isEmpty());
    QVERIFY(window->testoCassa().isEmpty());
    QVERIFY(showAndActivate(*window));
    StatusBar *bar = window->barraDiStato();
    QVERIFY(bar->panelText(0).isEmpty());
    QVERIFY(bar->panelText(1).isEmpty());
    QCOMPARE(bar->panelWidth(0), 30);
    QCOMPARE(bar->panelWidth(1), 30);
    // The third panel takes what the others leave: in a window 800 wide, 800 - 30 - 30 - 50 = 690.
    QCOMPARE(bar->panelWidth(2), bar->width() - 30 - 30 - 50);
}

void tst_FrameWindow::dataDiLavoroCassaOpensAndCloses_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<int>("desk");
    QTest::addColumn<QDate>("expected");
    for (const QString &database : test::testDatabaseNames()) {
        QTest::addRow("%s:desk 4 with a date", qPrintable(database))
            << database << 4 << QDate(2021, 4, 4);
        // Desk 2 reads the general working date, which the test leaves null; a null date comes out
        // as 30 December 1899.
        QTest::addRow("%s:empty date reads 30/12/1899", qPrintable(database))
            << database << 2 << QDate(1899, 12, 30);
    }
}

void tst_FrameWindow::dataDiLavoroCassaOpensAndCloses()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(int, desk);
    QFETCH(QDate, expected);

    // Just the date of desk 4 is filled. The general date and that of desk 9 are null.
    test::insertAgencyHeader({u"AGENZIA"_s, desk, QDate(), QDate(2021, 4, 4), QDate()});
    data::Table header(agencyHeaderTable.toString());
    // The table is passed in closed. The function opens it for the reading and must close it
    // again, which the next check confirms.
    QCOMPARE(DataDiLavoroCassa(header, desk), expected);
    QVERIFY(!header.isOpen());

    // The same through the window: the empty date shows as 30/12/1899.
    const auto window = createWindow(Program::Quilmar);
    QCOMPARE(window->testoCassa(), u"Cassa %1 - %2"_s.arg(desk).arg(shortDateText(expected)));
}

void tst_FrameWindow::tablesOpenedAtCreation_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<Program>("program");
    QTest::addColumn<bool>("headerRow");
    QTest::addColumn<QStringList>("openTables");
    QTest::addColumn<bool>("headerOpen");

    for (const QString &database : test::testDatabaseNames()) {
        const QByteArray db = database.toUtf8();
        QTest::addRow("%s:Vandrel", db.constData())
            << database << Program::Vandrel << true
            << QStringList{u"TbCau"_s, u"TbPCN"_s, u"descrizioni"_s} << false;
        // With an empty header Vandrel leaves the header table open, whereas Quilmar closes it in
        // the same situation. The rows pin down both behaviours.
        QTest::addRow("%s:Vandrel, empty header", db.constData())
            << database << Program::Vandrel << false
            << QStringList{u"TbCau"_s, u"TbPCN"_s, u"descrizioni"_s} << true;
        // Ostrevo opens no table of its own at creation, so the list is empty.
        QTest::addRow("%s:Ostrevo", db.constData())
            << database << Program::Ostrevo << true << QStringList() << false;
        QTest::addRow("%s:Quilmar", db.constData())
            << database << Program::Quilmar << true << QStringList{u"TbCausali"_s} << false;
        QTest::addRow("%s:Quilmar, empty header closed all the same", db.constData())
            << database << Program::Quilmar << false << QStringList{u"TbCausali"_s} << false;
    }
}

void tst_FrameWindow::tablesOpenedAtCreation()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(Program, program);
    QFETCH(bool, headerRow);
    QFETCH(QStringList, openTables);
    QFETCH(bool, headerOpen);

    // Rows without a header leave the table empty, which is what tells the programs apart in the
    // header's open state.
    if (headerRow)
        test::insertAgencyHeader({u"AGENZIA"_s, 1, QDate(2020, 1, 2), {}, {}});
    const auto window = createWindow(program);
    QStringList open;
    const QList<data::Table *> tables = window->findChildren<data::Table *>();
    for (data::Table *table : tables) {
        // The header table is left out here because its state has its own column and is compared
        // separately.
        if (table->isOpen() && table != window->tbAgenzia())
            open.append(table->objectName());
    }
    // Lookups on a table count as open handles too.
    for (const data::KeyLookup *lookup : window->findChildren<data::KeyLookup *>()) {
        if (lookup->isOpen())
            open.append(lookup->objectName());
    }
    // Tables and lookups are gathered in two passes and in child order, so both lists are sorted
    // before they are compared.
    open.sort();
    openTables.sort();
    QCOMPARE(open, openTables);
    QCOMPARE(window->tbAgenzia()->isOpen(), headerOpen);
    QCOMPARE(window->tbAgenzia()->tableName(), u"IntestazioneAgenzia.DB"_s);
}

void tst_FrameWindow::frameLayout_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("titleBand");
    QTest::addColumn<QSize>("designedClient");
    // Outer size once shown; invalid: the designed client size stays.
    QTest::addColumn<QSize>("shownOuter");

    // Vandrel alone changes size on showing: from a client area of 800 by 544 to an outer size of
    // 800 by 580. The default QSize() of the other rows is invalid and means no change.
    QTest::newRow("Vandrel") << Program::Vandrel << u"Archivio Causali/Piano Conti Coge"_s
                             << u"ARCHIVIO CAUSALI/PIANO CONTI COGE"_s << QSize(800, 544)
                             << QSize(800, 580);
    QTest::newRow("Ostrevo") << Program::Ostrevo << u"Acquisizione Causali/Piano Conti Coge"_s
                             << u"ACQUISIZIONE CAUSALI / PIANO CONTI COGE"_s << QSize(800, 553)
                             << QSize();
    QTest::newRow("Quilmar") << Program::Quilmar << u"Causali Mastrino"_s << u"CAUSALI MASTRINO"_s
                             << QSize(800, 553) << QSize();
}

void tst_FrameWindow::frameLayout()
{
    QFETCH(Program, program);
    QFETCH(QString, caption);
    QFETCH(QString, titleBand);
    QFETCH(QSize, designedClient);
    QFETCH(QSize, shownOuter);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const auto window = createWindow(program);
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->size(), designedClient);
    // Taken at creation from the designed width, and kept when Vandrel grows on showing.
    QCOMPARE(window->inizioAiuto(), 750);

    QVERIFY(showAndActivate(*window));
    // The window system may place the window some time after it is shown, so the position is
    // polled for. The top edge lies 4 pixels above the screen.
    QTRY_COMPARE(window->frameGeometry().topLeft(), QPoint(0, -4));
    if (shownOuter.isValid())
        QTRY_COMPARE(window->frameGeometry().size(), shownOuter);
    else
        QCOMPARE(window->size(), designedClient);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->inizioAiuto(), 750);

    const QLabel *band = window->titleBand();
    QCOMPARE(band->text(), titleBand);
    QCOMPARE(band->geometry(), QRect(0, 0, window->width(), 41));
    QCOMPARE(band->font().pixelSize(), 16);
    QVERIFY(band->font().bold());
    QCOMPARE(band->palette().color(QPalette::Window), QColor(0, 88, 176));
    QCOMPARE(band->palette().color(QPalette::WindowText), QColor(Qt::yellow));

    StatusBar *bar = window->findChild<StatusBar *>(u"BarraDiStato"_s);
    QVERIFY(bar);
    // The parts are stacked without gaps. In a window 553 high the title band takes 0 to 40, the
    // work area the next 447 pixels, the command bar starts at 488 and the status bar at 529.
    QCOMPARE(bar->geometry(), QRect(0, window->height() - 24, window->width(), 24));
    QCOMPARE(window->commandBar()->geometry(),
             QRect(0, window->height() - 24 - 41, window->width(), 41));
    QCOMPARE(window->commandBar()->palette().color(QPalette::Window), QColor(32, 142, 185));
    // The work area gets the height left by the title band, the command bar and the status bar:
    // 553 - 41 - 41 - 24 = 447.
    QCOMPARE(window->workArea()->geometry(),
             QRect(0, 41, window->width(), window->height() - 41 - 41 - 24));
    QCOMPARE(window->workArea()->palette().color(QPalette::Window), QColor(46, 109, 156));
}

void tst_FrameWindow::helpPanelCursor_data()
{
    QTest::addColumn<int>("xFromHelpStart");
    QTest::addColumn<int>("y");
    QTest::addColumn<Qt::CursorShape>("cursor");

    // Offset 0 is the first pixel that belongs to the help panel and -1 the last that does not, so
    // the two rows fix the boundary exactly.
    QTest::newRow("on the help panel's left edge") << 0 << 12 << Qt::WhatsThisCursor;
    QTest::newRow("inside the help panel") << 30 << 5 << Qt::WhatsThisCursor;
    QTest::newRow("just left of it") << -1 << 12 << Qt::ArrowCursor;
    QTest::newRow("over the clock") << -300 << 12 << Qt::ArrowCursor;
}

void tst_FrameWindow::helpPanelCursor()
{
    QFETCH(int, xFromHelpStart);
    QFETCH(int, y);
    QFETCH(Qt::CursorShape, cursor);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const auto window = createWindow(Program::Ostrevo);
    QVERIFY(showAndActivate(*window));
    StatusBar *bar = window->barraDiStato();

    // From the other side first, so that the cursor has to change.
    const bool inside = cursor == Qt::WhatsThisCursor;
    // Without this first move, a row that expects the arrow could pass on a cursor that was never
    // changed.
    QTest::mouseMove(bar, QPoint(inside ? 10 : window->inizioAiuto() + 10, 12));
    QTRY_COMPARE(bar->cursor().shape(), inside ? Qt::ArrowCursor : Qt::WhatsThisCursor);
    QTest::mouseMove(bar, QPoint(window->inizioAiuto() + xFromHelpStart, y));
    // The cursor is polled because the mouse move is handled through the event loop.
    QTRY_COMPARE(bar->cursor().shape(), cursor);
}

void tst_FrameWindow::helpPanelClick_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("xFromHelpStart");
    QTest::addColumn<QList<RecordingHelpService::Request>>("expected");

    const QString progetto = u"C:\\Progetti\\Marvessa\\Progetto\\VELMORA.HLP"_s;
    const QString eseguibili = u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s;
    using Requests = QList<RecordingHelpService::Request>;
    QTest::newRow("Vandrel: left click, topic 1")
        << Program::Vandrel << Qt::LeftButton << 20 << Requests{{progetto, 1}};
    QTest::newRow("Ostrevo: left click, topic 1")
        << Program::Ostrevo << Qt::LeftButton << 20 << Requests{{eseguibili, 1}};
    QTest::newRow("Quilmar: left click, topic 18")
        << Program::Quilmar << Qt::LeftButton << 20 << Requests{{eseguibili, 18}};
    QTest::newRow("Quilmar: left click on the left edge")
        << Program::Quilmar << Qt::LeftButton << 0 << Requests{{eseguibili, 18}};
    // One pixel to the left of the boundary: the click must ask for nothing, so the list of
    // requests is empty.
    QTest::newRow("Quilmar: left click just left of the help panel")
        << Program::Quilmar << Qt::LeftButton << -1 << Requests{};
    QTest::newRow("Quilmar: right click")
        << Program::Quilmar << Qt::RightButton << 20 << Requests{};
    QTest::newRow("Vandrel: right click")
        << Program::Vandrel << Qt::RightButton << 20 << Requests{};
}

void tst_FrameWindow::helpPanelClick()
{
    QFETCH(Program, program);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, xFromHelpStart);
    QFETCH(QList<RecordingHelpService::Request>, expected);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const auto window = createWindow(program);
    // The test sets the help file itself, after the window is created. What the rows check about
    // the window is therefore the topic number, the mouse button and the area that reacts.
    setApplicationHelpFile(program == Program::Vandrel
                               ? u"C:\\Progetti\\Marvessa\\Progetto\\VELMORA.HLP"_s
                               : u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s);
    // The suite guard of Vandrel finds its menu.
    const auto menu = ApplicationRegistry().publish(u"Velmora - Menu Generale"_s);
    QVERIFY(showAndActivate(*window));

    QTest::mouseClick(window->barraDiStato(), button, {},
                      QPoint(window->inizioAiuto() + xFromHelpStart, 12));
    QCOMPARE(m_recorder->help.requests(), expected);
}

void tst_FrameWindow::enterOnTheWindowMovesOn()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const auto window = createWindow(Program::Quilmar);
    auto *bound = new QLineEdit(window->workArea());
    auto *unbound = new QLineEdit(window->workArea());
    // Just this field is bound. The other one stays unbound on purpose, so that the end of the
    // test can tell the two apart.
    window->formKeyPress()->bind(bound);
    // Gives the window itself a place in the keyboard focus, so that it can be the start of the
    // tab chain set up below.
    window->setFocusPolicy(Qt::StrongFocus);
    // The window's own controls come first in its tab order; put ours right after the window.
    QWidget::setTabOrder(window.get(), bound);
    // The chain has to be built from front to back, window to first field and then first to
    // second, because each call moves its second widget.
    QWidget::setTabOrder(bound, unbound);
    QVERIFY(showAndActivate(*window));

    // Sent to the window itself: on to the next control in tab order.
    window->setFocus();
    // The key is sent only once the window really holds the focus; otherwise the next control
    // would be counted from somewhere else.
    QTRY_COMPARE(QApplication::focusWidget(), window.get());
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), bound);
    QTest::keyClick(bound, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), unbound);
    // Not bound: Enter stays there, although the window is bound.
    QTest::keyClick(unbound, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), unbound);
}

void tst_FrameWindow::clockTick_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<bool>("menuRunning");
    QTest::addColumn<QList<int>>("exitCodes");

    // Vandrel alone depends on the menu: a tick without it must ask for the end of the program
    // with code 0. The other two ignore a missing menu.
    QTest::newRow("Vandrel without the menu ends with 0")
        << Program::Vandrel << false << QList<int>{0};
    QTest::newRow("Vandrel with the menu goes on") << Program::Vandrel << true << QList<int>{};
    QTest::newRow("Ostrevo without the menu goes on") << Program::Ostrevo << false << QList<int>{};
    QTest::newRow("Quilmar without the menu goes on") << Program::Quilmar << false << QList<int>{};
}

void tst_FrameWindow::clockTick()
{
    QFETCH(Program, program);
    QFETCH(bool, menuRunning);
    QFETCH(QList<int>, exitCodes);

    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // Declared outside the if so that the menu stays published until the test ends, the tick
    // included.
    std::unique_ptr<ApplicationRegistry::Publication> menu;
    if (menuRunning)
        menu = ApplicationRegistry().publish(u"Velmora - Menu Generale"_s);

    const auto window = createWindow(program);
    QTimer *timer = window->findChild<QTimer *>(u"Timer1"_s);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
    // The clock is empty until the first tick.
    QVERIFY(window->barraDiStato()->panelText(2).isEmpty());

    // The tick is sent by hand, so the test does not wait a second. The empty braces fill the
    // private parameter that QTimer gives this signal. The test runs no event loop of its own, so
    // the timer adds no tick by itself.
    emit timer->timeout({});
    QVERIFY(window->barraDiStato()->panelText(2).startsWith(u' '));
    // The leading space is cut off first. Capitalising a text that is already capitalised changes
    // nothing, so equality shows that the clock text went through that step.
    QCOMPARE(window->barraDiStato()->panelText(2).mid(1),
             capitalAfterSpaces(window->barraDiStato()->panelText(2).mid(1)));
    // The recorder notes the exit code instead of ending the process, which would take the test
    // with it. An empty list means that no end was asked for.
    QCOMPARE(m_recorder->terminator.exitCodes(), exitCodes);
}

void tst_FrameWindow::startUpFailure_data()
{
    QTest::addColumn<QString>("configText");
    QTest::addColumn<QString>("errorStart");
    QTest::addColumn<bool>("windowCreated");

    // The rows fall into two groups. A bad configuration is reported before the window is asked
    // for; a bad database shows up while the window is being created, so the last column is true
    // there.
    QTest::newRow("malformed configuration")
        << u"[Quorvel]\nsurname=x\n"_s << u"Chiave [Quorvel] surname sconosciuta"_s << false;
    QTest::newRow("malformed desk number")
        << u"[Cassa]\nnumero=due\n"_s << u"Valore non valido per la chiave [Cassa] numero"_s
        << false;
    QTest::newRow("database in a folder that is a file")
        << u"[Quorvel]\ndriver=sqlite\npath=%1/blocked/Quorvel.sqlite\n"_s
        << u"Il database Quorvel %1/blocked/Quorvel.sqlite non esiste"_s << true;
    QTest::newRow("mistyped database folder")
        << u"[Quorvel]\ndriver=sqlite\npath=%1/dati-mancanti/Quorvel.sqlite\n"_s
        << u"Il database Quorvel %1/dati-mancanti/Quorvel.sqlite non esiste: per crearlo "
           u"eseguire velmora-db init"_s
        << true;
    QTest::newRow("database without its tables")
        << u"[Quorvel]\ndriver=sqlite\npath=%1/vuoto.sqlite\n"_s
        << u"Nel database Quorvel (%1/vuoto.sqlite) mancano le tabelle"_s << true;
}

void tst_FrameWindow::startUpFailure()
{
    QFETCH(QString, configText);
    QFETCH(QString, errorStart);
    QFETCH(bool, windowCreated);

    // A connection left from an earlier test would be used instead of the one this configuration
    // describes.
    data::Database::closeConnection();
    test::TemporarySuite suite;
    QVERIFY(suite.isValid());
    // A file where the database's folder should be, and an empty file where the tables should be.
    for (const QString &name : {u"blocked"_s, u"vuoto.sqlite"_s}) {
        QFile file(suite.filePath(name));
        // Opening for writing creates the file with no content. SQLite accepts an empty file as a
        // database without tables, which is the case the last row needs.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // arg() prints a warning when the text has no place marker, so it is called just for the rows
    // that name a path.
    suite.writeConfig(configText.contains(u"%1"_s) ? configText.arg(suite.path()) : configText);
    // Listed after the test has written its own files, so that a difference at the end can come
    // only from the program.
    const QStringList filesBefore = QDir(suite.path()).entryList(QDir::AllEntries | QDir::Hidden);

    bool created = false;
    const int exitCode =
        runModule({u"Causali di prova"_s, u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s, {}},
                  [&created]() -> std::unique_ptr<QWidget> {
                      // Set before the window is made: in the database rows createWindow() fails,
                      // and the flag must still tell that this point was reached.
                      created = true;
                      return createWindow(Program::Quilmar);
                  });
    QCOMPARE(exitCode, 1);
    QCOMPARE(m_recorder->messages.requests().size(), 1);
    const MessageBoxRequest box = m_recorder->messages.last();
    QCOMPARE(box.kind, MessageKind::Errore);
    QCOMPARE(box.caption, u"Causali di prova"_s);
    const QString expectedStart =
        errorStart.contains(u"%1"_s) ? errorStart.arg(suite.path()) : errorStart;
    // Just the start is compared, since further detail may follow it.
    QVERIFY2(box.text.startsWith(expectedStart), qPrintable(box.text));
    QVERIFY(box.text.endsWith(u'.'));
    QCOMPARE(created, windowCreated);
    // The program created nothing: no database, no folder.
    QCOMPARE(QDir(suite.path()).entryList(QDir::AllEntries | QDir::Hidden), filesBefore);
    // SQLite writes a header as soon as it creates something in a file, so a size of 0 shows that
    // no table was made there.
    QCOMPARE(QFileInfo(suite.filePath(u"vuoto.sqlite"_s)).size(), 0);
    // The title was published only while the program ran.
    QVERIFY(!ApplicationRegistry().isRunning(u"Causali di prova"_s));
    // The box was expected and has been checked; cleanup() would otherwise fail the test because
    // of it.
    m_recorder->messages.clear();
    data::Database::closeConnection();
}

// Runs `program` as its main() would, until `done` says, asked every few milliseconds while the
// window works, that the window may close. Returns the exit code.
static int runUntil(Program program, const std::function<bool()> &done)
{
    // Points at the window without owning it. The lambdas below take it by reference, so the timer
    // sees the address once the window has been made.
    QWidget *window = nullptr;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The order matters: done() is asked only for a visible window. Callers count polls inside
        // it, and polls before showing must not count.
        if (window && window->isVisible() && done())
            window->close();
    });
    // Started before runModule(), but it can fire only when an event loop runs, which happens
    // inside that call.
    poll.start();
    return runModule({u"Causali di prova"_s, QString(), QString()},
                     [&]() -> std::unique_ptr<QWidget> {
                         auto created = createWindow(program);
                         // The address is taken before the return, which hands the ownership over
                         // and leaves the local pointer empty.
                         window = created.get();
                         return created;
                     });
}

// The first program of the day makes the day's copy while its window works; the programs
// started after it that day find it made.
void tst_FrameWindow::dailyCopyMadeWhileTheWindowWorks()
{
    data::Database::closeConnection();
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // The desk number 4 and the single row in quilmar are what the finished copy must report
    // further down.
    db.exec(u"INSERT INTO intestazioneagenzia (cassaoperativa, descrizioneag) VALUES (4, 'A')"_s);
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q1', 'Prima')"_s);
    const QString folder = db.suite().filePath(u"copie"_s);
    db.suite().appendConfig(u"[Copie]\ncartella=%1\n"_s.arg(folder));
    const QString copy = backup::dailyCopyPath(folder, QDate::currentDate());

    // The window is closed as soon as the copy's file exists; exit code 0 shows that the program
    // then ended normally.
    QCOMPARE(runUntil(Program::Quilmar, [&] { return QFileInfo::exists(copy); }), 0);
    const backup::CopyDescription made = backup::verifyCopy(copy);
    QCOMPARE(made.desk, std::optional<int>(4));
    QVERIFY(made.rows.contains(std::pair<QString, qint64>(u"quilmar"_s, 1)));
    const QDateTime written = QFileInfo(copy).lastModified();

    // This row makes a second copy differ from the first. The unchanged modification time below
    // shows that the later programs left the file alone.
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q2', 'Seconda')"_s);
    for (Program later : {Program::Ostrevo, Program::Quilmar}) {
        int polls = 0;
        // The window closes at the 21st poll. At 5 ms each that leaves it open for about 100 ms,
        // time in which a second copy could have been started.
        QCOMPARE(runUntil(later, [&] { return ++polls > 20; }), 0);
        QCOMPARE(QFileInfo(copy).lastModified(), written);
    }
    // Just the one file may remain in the folder, with no leftover from the copying.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(copy).fileName()});
    QVERIFY(m_recorder->messages.requests().isEmpty());
    data::Database::closeConnection();
}

// A copy that cannot be made shows one warning box, and the window goes on working; the next
// start tries again.
void tst_FrameWindow::dailyCopyFailureShownOnceProgramGoesOn()
{
    data::Database::closeConnection();
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    // The copies' folder would go below a file.
    {
        // A folder cannot be created below a plain file, so this makes the copy fail whatever
        // rights the user running the test has.
        QFile file(db.suite().filePath(u"occupato"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString folder = db.suite().filePath(u"occupato/copie"_s);
    db.suite().appendConfig(u"[Copie]\ncartella=%1\n"_s.arg(folder));
    const QString expected = dailyCopyFailureText(
        u"Impossibile creare la cartella delle copie %1."_s.arg(QDir::toNativeSeparators(folder)));
    QVERIFY(expected.startsWith(u"La copia giornaliera del database non è stata fatta: "
                                u"Impossibile creare la cartella delle copie "_s));

    for (Program program : {Program::Quilmar, Program::Ostrevo}) {
        // Cleared for each start, so that the count of 1 below means one box per run. The second
        // round shows that a failed attempt is made again.
        m_recorder->messages.clear();
        int pollsAfterBox = 0;
        // The counter moves only once a box is recorded, because the left side of the condition is
        // checked first. The window then closes at the 11th such poll.
        const int exitCode = runUntil(program, [&] {
            // The window still answers after the box: it closes a while later.
            return !m_recorder->messages.requests().isEmpty() && ++pollsAfterBox > 10;
        });
        QCOMPARE(exitCode, 0);
        QCOMPARE(m_recorder->messages.requests().size(), 1);
        const MessageBoxRequest box = m_recorder->messages.last();
        QCOMPARE(box.kind, MessageKind::Attenzione);
        QCOMPARE(box.icon, MessageIcon::Warning);
        QCOMPARE(box.text, expected);
        // The failed attempt must not leave a folder behind.
        QVERIFY(!QFileInfo::exists(folder));
    }
    // The last run's warning was expected, and cleanup() accepts no recorded box.
    m_recorder->messages.clear();
    data::Database::closeConnection();
}

void tst_FrameWindow::firstPaintNoted_data()
{
    QTest::addColumn<Program>("program");
    for (Program program : allPrograms)
        QTest::newRow(qPrintable(programName(program))) << program;
}

void tst_FrameWindow::firstPaintNoted()
{
    QFETCH(Program, program);
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"first-paint"_s);
    // Set before the window is created and kept until the test ends, so that the window finds it
    // whenever it looks.
    const test::EnvironmentOverride noted("VELMORA_FIRST_PAINT_FILE", file);

    // The lower bound. Together with the reading at the end it brackets the noted time, which
    // works because both sides use the same clock.
    const qint64 before = monotonicNanoseconds();
    const auto window = createWindow(program);
    // Handles whatever creation has queued, so that a note written too early would already be
    // there for the next check.
    QApplication::processEvents();
    QVERIFY2(!QFile::exists(file), "nothing is written before the window shows");
    window->show();
    QTRY_VERIFY(QFile::exists(file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY2(text.endsWith('\n'), text.constData());
    bool isNumber = false;
    // The number is followed by a line break, which is trimmed before the conversion; the flag
    // tells a failed conversion from a real 0.
    const qint64 painted = text.trimmed().toLongLong(&isNumber);
    QVERIFY2(isNumber, text.constData());
    QVERIFY(painted > before);
    QVERIFY(painted <= monotonicNanoseconds());

    // The first frame only: a later one, painted at once, leaves nothing to write.
    QVERIFY(QFile::remove(file));
    // repaint() paints immediately, while update() would just queue a request; the event rounds
    // after it give a delayed write its chance.
    window->titleBand()->repaint();
    window->barraDiStato()->repaint();
    QApplication::processEvents();
    QApplication::processEvents();
    QVERIFY(!QFile::exists(file));
}

QTEST_MAIN(tst_FrameWindow)
#include "tst_frame_window.moc"

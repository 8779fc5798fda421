// SPDX-License-Identifier: GPL-3.0-or-later
// The import window of Ostrevo: the start with its messages, a load through the real loader into
// SQLite with its progress and result panel, the commands refused while a load runs, the source
// choice (a folder whose name holds a backslash included), and file names in any case.
#include "colorbutton.h"
#include "database.h"
#include "frmcaricamentocoge.h"
#include "loadlog.h"
#include "messages.h"
#include "percentgauge.h"
#include "preview.h"
#include "recordingservices.h"
#include "tablepeer.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// The window's Italian texts, compared whole and including punctuation. A test that expects one of
// these also counts the recorded boxes, so a right message followed by a second, wrong one still
// fails.
const QString causaliMissing = u"Il file CAU non è stato trovato!"_s;
const QString pianoContiMissing = u"Il file PCN non è stato trovato!"_s;
const QString bothMissing = u"I files CAU e PCN non sono stati trovati!"_s;
const QString noneSelected = u"Non è stato selezionato nessun archivio!"_s;
const QString loadEnded = u"Caricamento terminato!"_s;

// A CAU header line: code in columns 17-19, marker "000" in 22-24, description, class.
QString causaleHeader(const QString &codice, const QString &descrizione, const QString &classe)
{
    // Columns count from 1: 16 filler characters, the code in 17-19, two fillers, the marker in
    // 22-24, the description in 25-54 and the class from 55. This holds only for a three-character
    // code and a description of at most 30 characters, because leftJustified pads but does not
    // cut: a longer description would push the class to the right.
    return QString(16, u'#') + codice + u"##000"_s + descrizione.leftJustified(30) + classe;
}

QString causaleAccounts()
{
    // After 21 fillers, "001" stands where a header has "000", so the line continues the reason
    // above it. Three groups of a letter and eight digits follow, in columns 25-33, 34-42 and
    // 43-51. None of these three accounts is in pcnLines, which is what makes the warning line
    // appear when both files are loaded.
    return QString(21, u'#') + u"001D11111111A22222222D33333333"_s;
}

// A PCN line: description in columns 1-40, mastro, conto and tipo from column 43.
QString pianoContiLine(const QString &descrizione, const QString &mastroContoTipo)
{
    // The description is padded to 40, two fillers take columns 41-42, and the third part starts
    // at 43. In "10000001P" the closing letter is the tipo. It does not count for the record's
    // key: refusedPianoContiReplacesNeitherFile relies on "10000001P" and "10000001E" colliding.
    return descrizione.leftJustified(40) + u"##"_s + mastroContoTipo;
}

// Four lines but two records, each a header followed by its account line. The gauge counts lines
// and the result panel counts records, so tests expect 4 from this list in one place and 2 in the
// other.
const QStringList cauLines{causaleHeader(u"A01"_s, u"Vendite"_s, u"01"_s), causaleAccounts(),
                           causaleHeader(u"B02"_s, u"Acquisti"_s, u"02"_s), causaleAccounts()};
// One record per line, so lines and records are both 3 here. The first two accounts are named
// again by noWarningLineWhenTheFilesAgree, which has to change along with them.
const QStringList pcnLines{pianoContiLine(u"Cassa"_s, u"10000001P"_s),
                           pianoContiLine(u"Banca"_s, u"20000002E"_s),
                           pianoContiLine(u"Fornitori"_s, u"30000003P"_s)};

// The table name is put into the text because SQL placeholders stand for values, not for names;
// callers pass literals. A query without a row gives -1, which no real count can equal, so a
// failed read cannot pass for an empty table.
int rowCount(const QString &table)
{
    QSqlQuery query = data::Database::execute(u"SELECT COUNT(*) FROM %1"_s.arg(table));
    return query.next() ? query.value(0).toInt() : -1;
}

// The label separates its lines with a line feed, while resultText() uses a carriage return, so
// the two need different comparisons. Empty parts are kept: index 0 is the title, 1 the blank
// line, 2 the first outcome, and the closing line break gives a last empty entry.
QStringList resultLines(const TFrmCaricamentoCoge &window)
{
    return window.findChild<QLabel *>(u"Label2"_s)->text().split(u'\n');
}

} // namespace

// Drives the real window as a user would. A test writes CAU and PCN into the folder that serves as
// drive A, ticks the boxes and clicks the start button, then reads the outcome from three places:
// the recorded message boxes, the window's labels and gauge, and the database tables. Where
// something must happen during a load or inside a modal dialog, a zero timer is queued before the
// click, because the click returns only when that work is over.
class tst_FrmCaricamentoCoge : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each row of a data-driven one,
    // and cleanup after it. No test therefore sees the files, records or messages of another.
    void init();
    void cleanup();

    void controlsAtOpening();
    // The suffix _data is Qt Test's convention: this slot runs first and fills the table, then the
    // slot of the same name without the suffix runs once per row.
    void startWithoutFileShowsMessage_data();
    void startWithoutFileShowsMessage();
    void loadOfBothFiles();
    void secondStartDoesNotAccumulate();
    void earlierResultGoesBeforeTheFilesAreRead();
    void onlyPianoContiPresent();
    void startWithoutFileResetsEarlierResult();
    void failedLoadShowsErrorAndEndsWaiting();
    void refusedPianoContiReplacesNeitherFile();
    void largeRemovalAsksBeforeLoading_data();
    void largeRemovalAsksBeforeLoading();
    void commandsRefusedWhileLoading();
    void choicesLookDisabledWhileLoading();
    void blinkTogglesWaitLabel();
    void folderChoiceAndBackToFloppy();
    void folderWithBackslashInItsName();
    void fileNamesInAnyCase_data();
    void fileNamesInAnyCase();
    void undoAndReportCommandsBesideUscita();
    void undoAsksNamingTheLoadAndRestores();
    void undoAnsweredNoChangesNothing();
    void undoWithNothingToUndoSaysSo();
    void undoWithATableHeldElsewhereSaysSoBeforeAsking();
    void reportOfAChosenLoadInThePreview();
    void previewOfALargeLoadListsTheFirstEntries();
    void noWarningLineWhenTheFilesAgree();

private:
    void writeImportFile(const QString &name, const QStringList &lines);
    void tick(const QString &boxName, bool ticked);
    void clickAvvia();
    // Finds a child by object name and type, at any depth. A missing control stops the whole
    // program through qFatal, so callers may use the result without a null check. QVERIFY would
    // not compile here, since it returns without a value from a function that must return a
    // pointer.
    template <typename T>
    T *control(const QString &name) const
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // Declared before the window so that, even without cleanup, members are destroyed in reverse
    // order and the window goes first.
    std::unique_ptr<test::WindowTestSuite> m_suite;
    std::unique_ptr<TFrmCaricamentoCoge> m_window;
    // The real folder behind drive A: the window shows "a:" as its path, while the tests write and
    // list the files here.
    QString m_floppy;
};

void tst_FrmCaricamentoCoge::init()
{
    // The suite has to stand before the window is built, because it provides the drive, the
    // message recorder and the database that the tests use through the window.
    m_suite = std::make_unique<test::WindowTestSuite>(test::WindowTestSuite::Drives::Floppy);
    QVERIFY(m_suite->isValid());
    m_floppy = m_suite->floppyPath();
    m_window = std::make_unique<TFrmCaricamentoCoge>();
}

void tst_FrmCaricamentoCoge::cleanup()
{
    // The reverse of init: the window is destroyed while the suite it was built on still exists.
    m_window.reset();
    m_suite.reset();
}

void tst_FrmCaricamentoCoge::writeImportFile(const QString &name, const QStringList &lines)
{
    // WriteOnly empties an existing file, so a second call with the same name replaces the
    // content, as the undo test needs for its second load. Latin-1 gives one byte per character,
    // which keeps byte offsets equal to the columns above. The file is closed when the function
    // returns, so the text is on disk before a load reads it.
    QFile file(QDir(m_floppy).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join(u"\r\n"_s).toLatin1() + "\r\n");
}

void tst_FrmCaricamentoCoge::tick(const QString &boxName, bool ticked)
{
    auto *box = control<QCheckBox>(boxName);
    // A click toggles, so it is sent only when the state differs. It lands 8 pixels from the left
    // edge, on the indicator: a check box wider than its text does not react to a click in the
    // empty part, where its centre may lie. Using the mouse instead of setChecked also makes a
    // disabled box fail the comparison below.
    if (box->isChecked() != ticked)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QCOMPARE(box->isChecked(), ticked);
}

void tst_FrmCaricamentoCoge::clickAvvia()
{
    // The load runs inside this click, so the checks can follow the call directly. Pending events
    // are still handled meanwhile, which is how a zero timer queued beforehand gets to run in the
    // middle of a load. Anything the load will need, such as the answer to a question, must be set
    // before this call.
    QTest::mouseClick(control<ColorButton>(u"Color95Button1"_s), Qt::LeftButton);
}

void tst_FrmCaricamentoCoge::controlsAtOpening()
{
    QCOMPARE(m_window->percorso(), u"a:"_s);
    QCOMPARE(control<QLabel>(u"Label1"_s)->text(),
             u"Inserire il dischetto contenente i file CAU e PCN nel Drive A,\n"
             u"selezionare gli archivi da caricare e premere \"AVVIA\"."_s);
    QVERIFY(control<QRadioButton>(u"rgdoveItem0"_s)->isChecked());
    // The window is not shown in this test, so isVisible() would be false for all its controls.
    // isHidden() tells whether the control itself was hidden, and works without a shown window.
    QVERIFY(control<QLabel>(u"st"_s)->isHidden());
    QVERIFY(control<QLabel>(u"Label5"_s)->isHidden());
    QVERIFY(control<QLabel>(u"Label2"_s)->isHidden());
    QVERIFY(control<QLabel>(u"Label4"_s)->isHidden());
    QVERIFY(!control<QCheckBox>(u"cbCAU"_s)->isChecked());
    QVERIFY(!control<QCheckBox>(u"cbPCN"_s)->isChecked());
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->percentDone(), 0);
    // Position and size are in the parent's coordinates, as x, y, width, height. A deliberate
    // change of the layout has to be repeated in these three lines.
    QCOMPARE(control<ColorButton>(u"Color95Button1"_s)->geometry(), QRect(330, 178, 149, 51));
    QCOMPARE(control<ColorButton>(u"Color95Button2"_s)->geometry(), QRect(700, 2, 97, 37));
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->geometry(), QRect(157, 268, 489, 29));
}

void tst_FrmCaricamentoCoge::startWithoutFileShowsMessage_data()
{
    QTest::addColumn<bool>("tickCAU");
    QTest::addColumn<bool>("tickPCN");
    QTest::addColumn<bool>("writeCAU");
    QTest::addColumn<bool>("writePCN");
    QTest::addColumn<QString>("message");

    // With no box ticked, files that are present make no difference: the message is about the
    // selection, not about the drive.
    QTest::addRow("none ticked, both files present")
        << false << false << true << true << noneSelected;
    QTest::addRow("only Causali ticked, CAU missing")
        << true << false << false << true << causaliMissing;
    QTest::addRow("only Piano Conti ticked, PCN missing")
        << false << true << true << false << pianoContiMissing;
    // The message for both files needs both boxes ticked and neither file there. When one of two
    // ticked files exists the load goes ahead without a message about the other, as
    // onlyPianoContiPresent checks.
    QTest::addRow("both ticked, both missing") << true << true << false << false << bothMissing;
}

void tst_FrmCaricamentoCoge::startWithoutFileShowsMessage()
{
    QFETCH(bool, tickCAU);
    QFETCH(bool, tickPCN);
    QFETCH(bool, writeCAU);
    QFETCH(bool, writePCN);
    QFETCH(QString, message);

    if (writeCAU)
        writeImportFile(u"CAU"_s, cauLines);
    if (writePCN)
        writeImportFile(u"PCN"_s, pcnLines);
    // A folder named like the file does not count as the file.
    if (!writeCAU)
        QVERIFY(QDir(m_floppy).mkdir(u"CAU"_s));
    // A record to lose: a load of Causali replaces the table's content, so the count of 1 at the
    // end shows that the refused start never got as far as the tables.
    data::Database::execute(u"INSERT INTO causalicoge (codice) VALUES (?)"_s, {u"Z99"_s});

    tick(u"cbCAU"_s, tickCAU);
    tick(u"cbPCN"_s, tickPCN);
    clickAvvia();

    // Exactly one box also rules out that the load went on after the refusal and announced its
    // end.
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Semplice);
    QCOMPARE(m_suite->recorder().messages.last().text, message);
    QCOMPARE(m_window->selCAU(), tickCAU);
    QCOMPARE(m_window->selPCN(), tickPCN);
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->percentDone(), 0);
    QVERIFY(control<QLabel>(u"Label2"_s)->isHidden());
    QCOMPARE(rowCount(u"causalicoge"_s), 1);
    QCOMPARE(rowCount(u"pianoconti"_s), 0);
}

void tst_FrmCaricamentoCoge::loadOfBothFiles()
{
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);

    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().text, loadEnded);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Semplice);
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());
    QCOMPARE(resultLines(*m_window),
             QStringList({u"FILES ELABORATI"_s, QString(),
                          u"CAUSALI: elaborati correttamente 2 records"_s,
                          u"PIANO DEI CONTI: elaborati correttamente 3 records"_s, QString()}));
    // The reasons name accounts that the chart does not hold: one more line below says so.
    auto *warnings = control<QLabel>(u"lbAvvisi"_s);
    QVERIFY(!warnings->isHidden());
    // Two reasons with three accounts each give 2 × 3 = 6. The same three accounts stand in both
    // reasons, so the number counts uses and not distinct accounts, which would be 3.
    QCOMPARE(warnings->text(),
             u"Attenzione: 6 conti delle causali non sono nel Piano dei Conti (vedere Rapporto)"_s);
    // The warning must start below the panel's first four lines, taken at 20 pixels each: title,
    // blank line, Causali, Piano dei Conti. The next check makes sure the text is not wider than
    // its label.
    QVERIFY(warnings->geometry().top() >= control<QLabel>(u"Label2"_s)->geometry().top() + 4 * 20);
    QVERIFY(warnings->fontMetrics().horizontalAdvance(warnings->text()) <= warnings->width());
    QCOMPARE(m_window->contaCAU(), 2);
    QCOMPARE(m_window->contaPCN(), 3);
    auto *barra = control<PercentGauge>(u"Barra"_s);
    // The gauge runs over lines of both files, 4 + 3 = 7, while the counters above give records, 2
    // and 3.
    QCOMPARE(barra->maximum(), int(cauLines.size() + pcnLines.size()));
    QCOMPARE(barra->percentDone(), 100);
    QCOMPARE(rowCount(u"causalicoge"_s), 2);
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
    QVERIFY(control<QLabel>(u"Label4"_s)->isHidden());
    // The end of a load has to undo the whole waiting state: blinking label hidden, its timer
    // stopped, loading flag down and the controls usable again.
    QVERIFY(!m_window->findChild<QTimer *>(u"Timer2"_s)->isActive());
    QVERIFY(!m_window->isLoading());
    QVERIFY(control<ColorButton>(u"Color95Button1"_s)->isEnabled());
    QVERIFY(control<ColorButton>(u"Color95Button2"_s)->isEnabled());
    QVERIFY(control<QCheckBox>(u"cbCAU"_s)->isEnabled());
}

void tst_FrmCaricamentoCoge::secondStartDoesNotAccumulate()
{
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);

    clickAvvia();
    const QStringList first = resultLines(*m_window);
    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 2);
    // The counters and the text must start anew with each load. Without that, the second panel
    // would report 4 and 6 records or carry more than the five entries checked below. The tables
    // keep 2 and 3 records because a load replaces their content and does not add to it.
    QCOMPARE(resultLines(*m_window), first);
    QCOMPARE(first.size(), 5);
    QCOMPARE(rowCount(u"causalicoge"_s), 2);
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->percentDone(), 100);
}

namespace {

// What the screen showed each time the gauge was painted: its percentage, whether the result
// panel was there, and whether the files had been read (the gauge then counts their lines).
class GaugePaints : public QObject
{
public:
    struct Paint
    {
        int percentDone;
        bool resultShown;
        // Taken from the gauge's maximum, which is above 0 only once the lines have been counted.
        bool filesRead;
    };

    GaugePaints(PercentGauge *gauge, QLabel *result)
        : m_gauge(gauge)
        , m_result(result)
    {
        // Qt drops an event filter when the filter object is destroyed, so an instance records
        // only during its own scope. The gauge and the label are borrowed and must outlive it.
        gauge->installEventFilter(this);
    }
    QList<Paint> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter sees the event before the gauge does, so the values stored are the ones about
        // to be drawn. isVisible() is meaningful here because the test shows the window first.
        if (watched == m_gauge && event->type() == QEvent::Paint)
            paints.append({m_gauge->percentDone(), m_result->isVisible(), m_gauge->maximum() > 0});
        // False passes the event on; true would swallow it and the gauge would never be painted.
        return false;
    }

private:
    PercentGauge *m_gauge;
    QLabel *m_result;
};

} // namespace

// Reading the files may take a while (a slow drive): the screen shows the earlier result and the
// full bar no more while it lasts.
void tst_FrmCaricamentoCoge::earlierResultGoesBeforeTheFilesAreRead()
{
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);
    // Widgets of a window that is not on screen get no paint events, and the list would stay
    // empty.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *gauge = control<PercentGauge>(u"Barra"_s);
    auto *result = control<QLabel>(u"Label2"_s);

    // The first load starts from a fresh window, the second and third from a finished one. The two
    // checks inside the condition establish that there really is a full bar and a visible panel to
    // clear.
    for (int load = 0; load < 3; ++load) {
        if (load > 0) {
            QCOMPARE(gauge->percentDone(), 100);
            QVERIFY(result->isVisible());
        }
        QCoreApplication::processEvents(); // the end of the previous load reaches the screen
        // Installed only after the pending events are handled. Otherwise a late paint of the
        // previous load, with 100 percent and its result, could be taken for the first one of the
        // new load.
        GaugePaints watch(gauge, result);
        clickAvvia();
        QVERIFY(!watch.paints.isEmpty());
        // Only the first paint matters: it must come before the files are read, with the bar at 0
        // and the panel gone. Later paints show the progress of the new load and are not judged.
        const GaugePaints::Paint beforeReading = watch.paints.first();
        QVERIFY(!beforeReading.filesRead);
        QCOMPARE(beforeReading.percentDone, 0);
        QVERIFY(!beforeReading.resultShown);
    }
}

void tst_FrmCaricamentoCoge::onlyPianoContiPresent()
{
    writeImportFile(u"PCN"_s, pcnLines);
    // An existing record for the file that is missing. A ticked box without its file must leave
    // that table alone, not empty it, so the code and the description are both read back below.
    data::Database::execute(u"INSERT INTO causalicoge (codice, descrizione) VALUES (?, ?)"_s,
                            {u"Z99"_s, u"Esistente"_s});
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);

    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().text, loadEnded);
    QCOMPARE(resultLines(*m_window),
             QStringList({u"FILES ELABORATI"_s, QString(),
                          u"PIANO DEI CONTI: elaborati correttamente 3 records"_s, QString()}));
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->maximum(), int(pcnLines.size()));
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->percentDone(), 100);
    QSqlQuery causali = data::Database::execute(u"SELECT codice, descrizione FROM causalicoge"_s);
    QVERIFY(causali.next());
    QCOMPARE(causali.value(0).toString(), u"Z99"_s);
    QCOMPARE(causali.value(1).toString(), u"Esistente"_s);
    QVERIFY(!causali.next());
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
}

void tst_FrmCaricamentoCoge::startWithoutFileResetsEarlierResult()
{
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());

    // With PCN unticked, CAU is the only choice and has no file, so the second start is refused.
    // It must still clear what the first one left, or the old counts would seem to belong to it.
    tick(u"cbPCN"_s, false);
    tick(u"cbCAU"_s, true);
    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.last().text, causaliMissing);
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->percentDone(), 0);
    QVERIFY(control<QLabel>(u"Label2"_s)->isHidden());
    // Only the title and its two line ends remain: the text is reset even though the label showing
    // it is hidden.
    QCOMPARE(m_window->resultText(), u"FILES ELABORATI\r\r"_s);
}

void tst_FrmCaricamentoCoge::failedLoadShowsErrorAndEndsWaiting()
{
    // The same code twice: the Causali stage fails and is rolled back.
    writeImportFile(u"CAU"_s, {causaleHeader(u"A01"_s, u"Vendite"_s, u"01"_s),
                               causaleHeader(u"A01"_s, u"Doppia"_s, u"01"_s)});
    data::Database::execute(u"INSERT INTO causalicoge (codice) VALUES (?)"_s, {u"Z99"_s});
    tick(u"cbCAU"_s, true);

    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Errore);
    // Only the beginning is compared, since the cause that follows the line break depends on the
    // error. The panel appears after a failure too, with one line in place of the counts.
    QVERIFY(m_suite->recorder().messages.last().text.startsWith(
        u"Il caricamento del file CAU non è riuscito: nessun archivio è stato sostituito.\n"_s));
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());
    QCOMPARE(resultLines(*m_window),
             (QStringList{u"FILES ELABORATI"_s, QString(), u"Nessun archivio è stato sostituito."_s,
                          QString()}));
    QVERIFY(control<QLabel>(u"Label4"_s)->isHidden());
    QVERIFY(!m_window->findChild<QTimer *>(u"Timer2"_s)->isActive());
    QVERIFY(!m_window->isLoading());
    QVERIFY(control<ColorButton>(u"Color95Button1"_s)->isEnabled());
    QVERIFY(control<QCheckBox>(u"cbCAU"_s)->isEnabled());
    QCOMPARE(m_window->contaCAU(), 0);
    // The count is 1 because Z99 is back: the rollback covers the removal of the old records as
    // well as the new ones.
    QCOMPARE(rowCount(u"causalicoge"_s), 1);
}

// The two files are one pair: a PCN that the chart refuses leaves the Causali as they were, and
// the box says which file it was and that nothing was replaced.
void tst_FrmCaricamentoCoge::refusedPianoContiReplacesNeitherFile()
{
    data::Database::execute(u"INSERT INTO causalicoge (codice) VALUES (?)"_s, {u"Z99"_s});
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, {pianoContiLine(u"Cassa"_s, u"10000001P"_s),
                               pianoContiLine(u"Cassa doppia"_s, u"10000001E"_s)});
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);

    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    const MessageBoxRequest box = m_suite->recorder().messages.last();
    QCOMPARE(box.kind, MessageKind::Errore);
    QVERIFY2(
        box.text.startsWith(u"Il caricamento del file PCN non è riuscito: nessun archivio è "
                            u"stato sostituito.\nEsiste già un record con la stessa chiave."_s),
        qPrintable(box.text));
    QVERIFY2(box.text.contains(u"Riga 2 del file PCN."_s), qPrintable(box.text));
    QCOMPARE(rowCount(u"causalicoge"_s), 1);
    QCOMPARE(rowCount(u"pianoconti"_s), 0);
    QCOMPARE(m_window->contaCAU(), 0);
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());
    QCOMPARE(resultLines(*m_window).value(2), u"Nessun archivio è stato sostituito."_s);
    const QList<ostrevo::LoadEntry> entries = ostrevo::loadEntries();
    // A refused load is logged as well. The entry exists, but changedTables() is false, so it can
    // be told from a load that replaced something.
    QCOMPARE(entries.size(), 1);
    QVERIFY(!entries.first().changedTables());
}

void tst_FrmCaricamentoCoge::largeRemovalAsksBeforeLoading_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

// A PCN that would empty most of the chart: the question names the counts; No keeps the chart
// and logs a load that replaced nothing.
void tst_FrmCaricamentoCoge::largeRemovalAsksBeforeLoading()
{
    QFETCH(bool, answer);
    // Accounts 000001 to 000040 under mastro 05, zero-padded to six digits. None of them is in
    // pcnLines, so the file would remove all of them and the question must say 40 of 40.
    for (int conto = 1; conto <= 40; ++conto) {
        data::Database::execute(u"INSERT INTO pianoconti (mastro, conto, descrizione) "
                                u"VALUES (?, ?, ?)"_s,
                                {u"05"_s, u"%1"_s.arg(conto, 6, 10, QChar(u'0')), u"Conto"_s});
    }
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbPCN"_s, true);
    // Queued before the click, because the question is asked and answered while the click is still
    // running.
    m_suite->recorder().messages.answerNext(answer);

    clickAvvia();

    const QList<MessageBoxRequest> boxes = m_suite->recorder().messages.requests();
    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().kind, MessageKind::Domanda);
    QCOMPARE(boxes.first().text,
             u"Il file PCN toglie 40 dei 40 conti del Piano dei Conti: continuare?"_s);
    QVERIFY(!m_window->isLoading());
    QVERIFY(control<ColorButton>(u"Color95Button1"_s)->isEnabled());
    if (answer) {
        // After Yes there are two boxes, the question and the end message. After No the question
        // stays alone, and the count further down checks that no end message follows a load that
        // did not take place.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last().text, loadEnded);
        QCOMPARE(rowCount(u"pianoconti"_s), 3);
        QCOMPARE(resultLines(*m_window).value(2),
                 u"PIANO DEI CONTI: elaborati correttamente 3 records"_s);
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(rowCount(u"pianoconti"_s), 40);
    QCOMPARE(m_window->contaPCN(), 0);
    QCOMPARE(control<PercentGauge>(u"Barra"_s)->progress(), 0);
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());
    QCOMPARE(resultLines(*m_window).value(2), u"Nessun archivio è stato sostituito."_s);
    const QList<ostrevo::LoadEntry> entries = ostrevo::loadEntries();
    QCOMPARE(entries.size(), 1);
    QVERIFY(!entries.first().changedTables());
    // The cancelled load leaves one entry with a single stage, for the one file ticked, and the
    // reason is kept as that stage's error text.
    QCOMPARE(entries.first().stages.size(), 1);
    QCOMPARE(entries.first().stages.first().error,
             u"Caricamento annullato: nessun archivio è stato sostituito."_s);
}

void tst_FrmCaricamentoCoge::commandsRefusedWhileLoading()
{
    writeImportFile(u"CAU"_s, cauLines);
    tick(u"cbCAU"_s, true);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Runs at the first messages the load lets through.
    bool ranDuringLoad = false;
    // Both flags start at the value that fails the test, so a timer that never ran, or ran outside
    // the load, cannot pass unnoticed.
    bool closed = true;
    QTimer::singleShot(0, this, [&] {
        ranDuringLoad = m_window->isLoading();
        // close() returns false when the window refuses to close. The clicks and keys that follow
        // try the other ways in: a tick that took effect would show in the box, and a second start
        // would show as an extra message.
        closed = m_window->close();
        QTest::mouseClick(control<QCheckBox>(u"cbPCN"_s), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::keyClick(m_window.get(), Qt::Key_U, Qt::AltModifier);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(!control<ColorButton>(u"Color95Button1"_s)->isEnabled());
        QVERIFY(!control<ColorButton>(u"Color95Button2"_s)->isEnabled());
        QVERIFY(!control<QWidget>(u"rgdove"_s)->isEnabled());
    });

    clickAvvia();

    QVERIFY(ranDuringLoad);
    QVERIFY(!closed);
    QVERIFY(m_window->isVisible());
    QVERIFY(!control<QCheckBox>(u"cbPCN"_s)->isChecked());
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().text, loadEnded);
    QCOMPARE(rowCount(u"causalicoge"_s), 2);
    QVERIFY(control<ColorButton>(u"Color95Button1"_s)->isEnabled());
    // The refusal must end with the load: the same call that failed during it now succeeds.
    QVERIFY(m_window->close());
}

namespace {

// Pixels drawn in the window's bright yellow: the text of an enabled choice.
int yellowPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The limits leave room for slight blending of the colour: (255, 255, 0) counts, while
            // a half-blended edge such as (255, 255, 128) does not. The result is therefore good
            // for telling some yellow from none, not for an exact area.
            if (pixel.red() > 230 && pixel.green() > 230 && pixel.blue() < 40)
                ++count;
        }
    }
    return count;
}

} // namespace

// A choice that cannot be changed during a load must not look as if it could.
void tst_FrmCaricamentoCoge::choicesLookDisabledWhileLoading()
{
    writeImportFile(u"CAU"_s, cauLines);
    tick(u"cbCAU"_s, true);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QStringList names{u"rgdove"_s, u"rgdoveItem0"_s, u"cbCAU"_s, u"cbPCN"_s};
    // Proves first that the count can see the text of each control. Without this, a count of 0
    // during the load could simply mean that the text is drawn in another colour.
    for (const QString &name : names)
        QVERIFY2(yellowPixels(control<QWidget>(name)) > 20, qPrintable(name));

    // The second pass checks that the colours change again after having been restored once.
    for (int load = 0; load < 2; ++load) {
        QMap<QString, int> yellowDuringLoad;
        // The controls are drawn into images while the load is running; the click below returns
        // too late for that.
        QTimer::singleShot(0, this, [&] {
            for (const QString &name : names)
                yellowDuringLoad.insert(name, yellowPixels(control<QWidget>(name)));
        });
        clickAvvia();
        // If the timer had not run, the map would be empty and value() would give 0 for each name,
        // which the next check would accept. The size rules that out.
        QCOMPARE(yellowDuringLoad.size(), names.size());
        for (const QString &name : names) {
            QVERIFY2(yellowDuringLoad.value(name) == 0, qPrintable(name));
            QVERIFY2(yellowPixels(control<QWidget>(name)) > 20, qPrintable(name));
        }
    }
}

void tst_FrmCaricamentoCoge::folderChoiceAndBackToFloppy()
{
    // Cancelling the folder dialog gives back the folder it opened at: the process's current
    // folder, here the root of drive A, which comes back as "a:\" and loses its backslash.
    const QString previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_floppy));
    int dialogsShown = 0;
    // Call this before the click that opens the dialog: the dialog runs its own event loop, and
    // only a timer already queued can close it from inside. If no dialog comes up the counter
    // stays as it was, and the comparison after the click fails.
    const auto cancelFolderDialog = [&] {
        QTimer::singleShot(0, this, [&] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                ++dialogsShown;
                dialog->close();
            }
        });
    };
    cancelFolderDialog();
    QTest::mouseClick(control<QRadioButton>(u"rgdoveItem1"_s), Qt::LeftButton);
    QCOMPARE(dialogsShown, 1);

    // Compared in lower case, so the case in which the drive letter comes back does not matter.
    QCOMPARE(m_window->percorso().toLower(), u"a:"_s);
    QVERIFY(!control<QLabel>(u"Label5"_s)->isHidden());
    QCOMPARE(control<QLabel>(u"Label5"_s)->text(), m_window->percorso());
    QVERIFY(!control<QLabel>(u"st"_s)->isHidden());
    QCOMPARE(control<QLabel>(u"Label1"_s)->text(),
             u"Selezionare gli archivi da caricare e premere \"AVVIA\"."_s);

    // The chosen item again reports nothing; "Modifica percorso" opens the dialog again.
    QTest::mouseClick(control<QRadioButton>(u"rgdoveItem1"_s), Qt::LeftButton);
    // Still 1: clicking an option that is already chosen opens nothing, which is why the window
    // needs the separate label clicked below to change the folder.
    QCOMPARE(dialogsShown, 1);
    cancelFolderDialog();
    QTest::mouseClick(control<QLabel>(u"st"_s), Qt::LeftButton);
    QCOMPARE(dialogsShown, 2);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previousCurrent);
    QCOMPARE(m_window->percorso().toLower(), u"a:"_s);

    QTest::mouseClick(control<QRadioButton>(u"rgdoveItem0"_s), Qt::LeftButton);

    // Returning to the first option restores the path, hides both labels and brings back the
    // opening instructions. A cancelled dialog is no error, so no message box may have appeared on
    // the way.
    QCOMPARE(m_window->percorso(), u"a:"_s);
    QVERIFY(control<QLabel>(u"Label5"_s)->isHidden());
    QVERIFY(control<QLabel>(u"st"_s)->isHidden());
    QVERIFY(control<QLabel>(u"Label1"_s)->text().startsWith(u"Inserire il dischetto"_s));
    QCOMPARE(m_suite->recorder().messages.requests().size(), 0);
}

// A folder of this machine whose name holds a backslash, chosen in the folder dialog by a double
// click and OK: the files are read from inside it.
void tst_FrmCaricamentoCoge::folderWithBackslashInItsName()
{
    const QString parent = QDir(m_floppy).filePath(u"../c"_s);
    // In the source "\\" is one character, so the folder's name is we\ird. Such a name is possible
    // where the backslash is an ordinary character in file names, as on Unix systems.
    const QString weird = QDir::cleanPath(parent + u"/we\\ird"_s);
    QVERIFY(QDir().mkpath(weird));
    // A decoy where a backslash taken for a separator would lead.
    QVERIFY(QDir().mkpath(QDir::cleanPath(parent + u"/we/ird"_s)));
    {
        QFile decoy(QDir::cleanPath(parent + u"/we/ird/CAU"_s));
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        // One record with its own code, against two in the right file: reading the wrong folder
        // would show in the result line and in the table's count. The braces close each file, so
        // its content is written before the load.
        decoy.write(causaleHeader(u"X99"_s, u"Sbagliata"_s, u"09"_s).toLatin1() + "\r\n");
    }
    {
        QFile file(weird + u"/CAU"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cauLines.join(u"\r\n"_s).toLatin1() + "\r\n");
    }
    const QString previousCurrent = QDir::currentPath();
    // The folder dialog opens at the process's current folder, so the entry to choose is in its
    // first listing.
    QVERIFY(QDir::setCurrent(QDir::cleanPath(parent)));
    // Resolves ".." and symbolic links, so that the path compared below has the canonical form in
    // which the window reports it.
    const QString canonicalWeird = QDir(weird).canonicalPath();

    // Works the dialog from inside its own event loop, and must be queued before the click on the
    // option, which does not return until the dialog is closed.
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>(u"DLB"_s);
        QVERIFY(list);
        QListWidgetItem *entry = nullptr;
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == u"we\\ird"_s)
                entry = list->item(row);
        }
        QVERIFY2(entry, "no entry for the folder");
        const QPoint at = list->visualItemRect(entry).center();
        // Item views receive the mouse on their viewport, and visualItemRect gives coordinates
        // relative to it, so the events go there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"Button1"_s), Qt::LeftButton);
    });
    QTest::mouseClick(control<QRadioButton>(u"rgdoveItem1"_s), Qt::LeftButton);
    QDir::setCurrent(previousCurrent);

    QCOMPARE(m_window->percorso(), canonicalWeird);
    QCOMPARE(control<QLabel>(u"Label5"_s)->text(), canonicalWeird);
    tick(u"cbCAU"_s, true);
    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().text, loadEnded);
    QCOMPARE(resultLines(*m_window).value(2), u"CAUSALI: elaborati correttamente 2 records"_s);
    QCOMPARE(rowCount(u"causalicoge"_s), 2);
}

void tst_FrmCaricamentoCoge::fileNamesInAnyCase_data()
{
    QTest::addColumn<QString>("cauName");      // empty: none
    QTest::addColumn<QString>("otherCauName"); // a second spelling with one record; empty: none
    QTest::addColumn<QString>("pcnName");
    QTest::addColumn<QString>("otherPcnName");
    QTest::addColumn<QStringList>("counts");

    // The number is filled in per row: 2 for cauLines, 3 for pcnLines. A second spelling holds a
    // single record, so a load that picked it would report 1 and fail.
    const QString cauCount = u"CAUSALI: elaborati correttamente %1 records"_s;
    const QString pcnCount = u"PIANO DEI CONTI: elaborati correttamente %1 records"_s;
    QTest::addRow("cau in lower case")
        << u"cau"_s << QString() << QString() << QString() << QStringList{cauCount.arg(2)};
    QTest::addRow("Pcn in mixed case")
        << QString() << QString() << u"Pcn"_s << QString() << QStringList{pcnCount.arg(3)};
    QTest::addRow("Cau and pCN together") << u"Cau"_s << QString() << u"pCN"_s << QString()
                                          << QStringList{cauCount.arg(2), pcnCount.arg(3)};
    // When both spellings exist, the one in capitals is used.
    QTest::addRow("CAU before cau")
        << u"CAU"_s << u"cau"_s << QString() << QString() << QStringList{cauCount.arg(2)};
    QTest::addRow("PCN before Pcn and pcn")
        << QString() << QString() << u"PCN"_s << u"Pcn"_s << QStringList{pcnCount.arg(3)};
    // The trailing slash tells the test to make a folder instead of a file. The folder has the
    // preferred spelling, so a search by name alone would stop at it and miss the real file.
    QTest::addRow("a folder CAU does not hide the file cau")
        << u"cau"_s << u"CAU/"_s << QString() << QString() << QStringList{cauCount.arg(2)};
}

// The removable media the files come on ignore the case of names.
void tst_FrmCaricamentoCoge::fileNamesInAnyCase()
{
    QFETCH(QString, cauName);
    QFETCH(QString, otherCauName);
    QFETCH(QString, pcnName);
    QFETCH(QString, otherPcnName);
    QFETCH(QStringList, counts);

    // Three cases: "CAU/" loses its slash and becomes a folder, another name becomes a file with
    // one wrong record, and an empty name writes nothing.
    const auto writeOther = [&](const QString &name, const QString &line) {
        if (name.endsWith(u'/'))
            QVERIFY(QDir(m_floppy).mkdir(name.chopped(1)));
        else if (!name.isEmpty())
            writeImportFile(name, {line});
    };
    if (!cauName.isEmpty())
        writeImportFile(cauName, cauLines);
    writeOther(otherCauName, causaleHeader(u"X99"_s, u"Sbagliata"_s, u"09"_s));
    if (!pcnName.isEmpty())
        writeImportFile(pcnName, pcnLines);
    writeOther(otherPcnName, pianoContiLine(u"Sbagliato"_s, u"99999999P"_s));
    const QStringList names =
        QDir(m_floppy).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    // Each name that is not empty must have its own entry: for "CAU before cau" two are empty, so
    // 4 - 2 = 2. On a file system that ignores case the second spelling would overwrite the first,
    // and this check would fail before the load is judged on a false setup.
    QCOMPARE(names.size(), 4 - (cauName.isEmpty() + otherCauName.isEmpty() + pcnName.isEmpty() +
                                otherPcnName.isEmpty()));
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);

    clickAvvia();

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().text, loadEnded);
    // Skips the title and the blank line and compares as many lines as the row expects.
    QCOMPARE(resultLines(*m_window).mid(2, counts.size()), counts);
    QCOMPARE(rowCount(u"causalicoge"_s), cauName.isEmpty() ? 0 : 2);
    QCOMPARE(rowCount(u"pianoconti"_s), pcnName.isEmpty() ? 0 : 3);
    // The count alone does not tell which file was read; the code X99 occurs only in the wrong
    // one.
    QSqlQuery wrong =
        data::Database::execute(u"SELECT COUNT(*) FROM causalicoge WHERE codice = 'X99'"_s);
    QVERIFY(wrong.next());
    QCOMPARE(wrong.value(0).toInt(), 0);
}

void tst_FrmCaricamentoCoge::undoAndReportCommandsBesideUscita()
{
    auto *uscita = control<ColorButton>(u"Color95Button2"_s);
    auto *ripristina = control<ColorButton>(u"btRipristina"_s);
    auto *rapporto = control<ColorButton>(u"btRapporto"_s);
    QCOMPARE(ripristina->text(), u"&Ripristina"_s);
    QCOMPARE(rapporto->text(), u"Ra&pporto"_s);
    // Geometry is relative to the parent, so the positions below can be compared only because the
    // three buttons share one.
    QCOMPARE(ripristina->parentWidget(), uscita->parentWidget());
    QCOMPARE(rapporto->parentWidget(), uscita->parentWidget());
    // Left of Uscita, Rapporto left of Ripristina, on one line, none overlapping.
    QVERIFY(ripristina->geometry().right() < uscita->geometry().left());
    QVERIFY(rapporto->geometry().right() < ripristina->geometry().left());
    QCOMPARE(ripristina->geometry().top(), uscita->geometry().top());
    QCOMPARE(rapporto->geometry().height(), uscita->geometry().height());
    QVERIFY(ripristina->isEnabled());
    QVERIFY(rapporto->isEnabled());
}

void tst_FrmCaricamentoCoge::undoAsksNamingTheLoadAndRestores()
{
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    // Loads are numbered from 1 in the test's new database. The undo question names this number.
    QCOMPARE(m_window->lastLoadNumber(), 1);
    // Sorted by code so that two readings can be compared entry by entry. The descriptions come
    // back with their padding, as the comparison after the second load shows: "Altro" is stored
    // with blanks up to 30 characters.
    const auto tableRows = [] {
        QStringList rows;
        QSqlQuery query = data::Database::execute(
            u"SELECT codice, descrizione FROM causalicoge ORDER BY codice"_s);
        while (query.next())
            rows.append(query.value(0).toString() + u'|' + query.value(1).toString());
        return rows;
    };
    const QStringList afterFirst = tableRows();
    // The second load replaces two reasons with a single different one, so going back is visible
    // in the codes as well as in the number of records. PCN is loaded again unchanged.
    writeImportFile(u"CAU"_s, {causaleHeader(u"C03"_s, u"Altro"_s, u"03"_s)});
    clickAvvia();
    QCOMPARE(m_window->lastLoadNumber(), 2);
    QCOMPARE(tableRows(), QStringList{u"C03|"_s + u"Altro"_s.leftJustified(30)});

    // A desk changes a record the load added: the question counts it.
    data::Database::execute(u"UPDATE causalicoge SET descrizione = ? WHERE codice = ?"_s,
                            {u"Cambiata"_s, u"C03"_s});
    // Drops the two end messages, so that index 0 below is the undo question.
    m_suite->recorder().messages.clear();
    m_suite->recorder().messages.answerNext(true);
    QTest::mouseClick(control<ColorButton>(u"btRipristina"_s), Qt::LeftButton);

    const auto &requests = m_suite->recorder().messages.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).kind, MessageKind::Domanda);
    QVERIFY2(requests.at(0).text.endsWith(
                 u"\r1 record modificato dopo il caricamento tornerà com'era prima."_s),
             qPrintable(requests.at(0).text));
    const QString today = QDate::currentDate().toString(u"dd/MM/yyyy"_s);
    QVERIFY2(
        requests.at(0).text.startsWith(
            u"Ripristinare gli archivi com'erano prima del caricamento n. 2 del %1 alle "_s.arg(
                today)),
        qPrintable(requests.at(0).text));
    // These are the records as the second load left them, 1 and 3. The result panel afterwards
    // gives what came back, 2 and 3.
    QVERIFY2(requests.at(0).text.contains(u"Causali 1 record, Piano dei Conti 3 record"_s),
             qPrintable(requests.at(0).text));
    QCOMPARE(requests.at(1).text, u"Ripristino terminato!"_s);
    QCOMPARE(tableRows(), afterFirst);
    QCOMPARE(resultLines(*m_window),
             QStringList({u"FILES ELABORATI"_s, QString(), u"CAUSALI: ripristinati 2 records"_s,
                          u"PIANO DEI CONTI: ripristinati 3 records"_s, QString()}));
    QVERIFY(!control<QLabel>(u"Label2"_s)->isHidden());
    QVERIFY(control<QLabel>(u"Label4"_s)->isHidden());
    QVERIFY(!m_window->isLoading());
    // The undo takes a number of its own in the log: loads 1 and 2, then 3 for the undo.
    QCOMPARE(m_window->lastLoadNumber(), 3);
}

void tst_FrmCaricamentoCoge::undoAnsweredNoChangesNothing()
{
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    m_suite->recorder().messages.clear();
    m_suite->recorder().messages.answerNext(false);
    // From the keyboard: Alt+R.
    m_window->show();
    // Keyboard shortcuts act only in the active window, so being visible is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::AltModifier);

    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Domanda);
    // The chart was empty before the load, so an undo carried out in spite of the No would leave 0
    // records. The query below adds that no load is marked as undone either.
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
    QSqlQuery undone = data::Database::execute(
        u"SELECT count(*) FROM caricamentiarchivi WHERE ripristinato IS NOT NULL"_s);
    QVERIFY(undone.next());
    QCOMPARE(undone.value(0).toInt(), 0);
}

void tst_FrmCaricamentoCoge::undoWithNothingToUndoSaysSo()
{
    // Written directly and not by a load: a table with content is not enough, there must be a
    // logged load to go back from.
    data::Database::execute(u"INSERT INTO causalicoge (codice) VALUES (?)"_s, {u"Z99"_s});
    QTest::mouseClick(control<ColorButton>(u"btRipristina"_s), Qt::LeftButton);
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    // Nothing went wrong: an information.
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Informazione);
    QCOMPARE(m_suite->recorder().messages.last().icon, MessageIcon::Information);
    QVERIFY2(m_suite->recorder().messages.last().text.startsWith(
                 u"Non c'è nessun caricamento da annullare"_s),
             qPrintable(m_suite->recorder().messages.last().text));
    QCOMPARE(rowCount(u"causalicoge"_s), 1);
    QVERIFY(control<ColorButton>(u"btRipristina"_s)->isEnabled());
}

// Another program holds the chart: Ripristina says so at once, without asking first.
void tst_FrmCaricamentoCoge::undoWithATableHeldElsewhereSaysSoBeforeAsking()
{
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    test::TablePeer vandrel;
    QVERIFY2(vandrel.start(), qPrintable(vandrel.lastAnswer()));
    // The peer answers each command with a line, and "ok" means that it now holds the table.
    // Waiting for the answer makes sure the table is held before the click.
    QCOMPARE(vandrel.send(u"open PianoConti.db"_s), u"ok"_s);
    m_suite->recorder().messages.clear();

    QTest::mouseClick(control<ColorButton>(u"btRipristina"_s), Qt::LeftButton);

    const QList<MessageBoxRequest> boxes = m_suite->recorder().messages.requests();
    // A single box, and it is the error: the question must not be asked when its answer could not
    // be carried out. The refused undo also adds nothing to the log, which stays at one entry.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, MessageKind::Errore);
    QVERIFY2(boxes.first().text.startsWith(u"La tabella PianoConti.db è aperta in un altro "
                                           u"programma"_s),
             qPrintable(boxes.first().text));
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
    QCOMPARE(ostrevo::loadEntries().size(), 1);
    QVERIFY(control<ColorButton>(u"btRipristina"_s)->isEnabled());

    // Once it lets go, the question comes.
    QCOMPARE(vandrel.send(u"close PianoConti.db"_s), u"ok"_s);
    m_suite->recorder().messages.clear();
    // Answered No, because the test only needs to see the question arrive; the chart keeps its 3
    // records.
    m_suite->recorder().messages.answerNext(false);
    QTest::mouseClick(control<ColorButton>(u"btRipristina"_s), Qt::LeftButton);
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Domanda);
    QCOMPARE(rowCount(u"pianoconti"_s), 3);
}

void tst_FrmCaricamentoCoge::reportOfAChosenLoadInThePreview()
{
    writeImportFile(u"CAU"_s, cauLines);
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    clickAvvia();
    // Created before the click so that it receives the document in place of a preview on screen.
    report::RecordingPreviewService previews;

    // The newest load is chosen; Down and Enter take the one before.
    QStringList listed;
    // The list is modal, so its rows are copied out and the choice is made from inside its event
    // loop; the checks on the rows wait until the click has returned.
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>(u"lista"_s);
        QVERIFY(list);
        for (int row = 0; row < list->count(); ++row)
            listed.append(list->item(row)->text());
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
    QTest::mouseClick(control<ColorButton>(u"btRapporto"_s), Qt::LeftButton);

    QCOMPARE(listed.size(), 2);
    QVERIFY2(listed.at(0).startsWith(u"n. 2  "_s), qPrintable(listed.at(0)));
    QVERIFY2(listed.at(1).startsWith(u"n. 1  "_s), qPrintable(listed.at(1)));
    QCOMPARE(previews.documents().size(), 1);
    const report::Document &document = previews.documents().first();
    QCOMPARE(document.title, u"Rapporto del caricamento n. 1"_s);
    QStringList texts;
    for (const report::TextItem &item : document.pages.first().texts)
        texts.append(item.text);
    // "Prima 0 record" fits only load 1, which found the table empty. Load 2 found the 2 records
    // of the first, so this line proves that the chosen load is reported and not the newest.
    QVERIFY2(texts.contains(u"Causali: scritti 2 record; prima 0 record: 2 aggiunti, 0 rimossi, "
                            u"0 modificati."_s),
             qPrintable(texts.join(u'\n')));
    QVERIFY2(texts.contains(u"Conti delle causali che non sono nel Piano dei Conti (6)"_s),
             qPrintable(texts.join(u'\n')));
    QCOMPARE(m_suite->recorder().messages.requests().size(), 2); // the two loads' ends only
}

// The preview of a load of many lines lists the first of each kind and counts the rest.
void tst_FrmCaricamentoCoge::previewOfALargeLoadListsTheFirstEntries()
{
    QStringList pcn = pcnLines;
    // Five characters are too short for a chart line. The 1205 lines are skipped one by one and
    // reported, while the three good ones before them give the load something to write.
    for (int line = 0; line < 1205; ++line)
        pcn.append(u"corta"_s);
    writeImportFile(u"PCN"_s, pcn);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    report::RecordingPreviewService previews;
    QTimer::singleShot(0, this, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            QTest::keyClick(dialog->findChild<QListWidget *>(u"lista"_s), Qt::Key_Return);
    });
    QTest::mouseClick(control<ColorButton>(u"btRapporto"_s), Qt::LeftButton);

    QCOMPARE(previews.documents().size(), 1);
    int skippedLines = 0;
    QString rest;
    // The entries run over many pages, so all of them are searched, unlike in the test before,
    // which needs only the first.
    for (const report::Page &page : previews.documents().first().pages) {
        for (const report::TextItem &item : page.texts) {
            skippedLines += item.text.startsWith(u"PCN riga "_s) ? 1 : 0;
            if (item.text.startsWith(u"… e altre"_s))
                rest = item.text;
        }
    }
    // The preview lists 1000 entries, and the closing line gives the remainder: 1205 - 1000 = 205.
    QCOMPARE(skippedLines, 1000);
    QCOMPARE(rest, u"… e altre 205 voci non elencate qui: l'elenco intero è nel rapporto di testo "
                   u"(velmora-db rapporto 1)."_s);
}

void tst_FrmCaricamentoCoge::noWarningLineWhenTheFilesAgree()
{
    // The first two accounts, 10000001 and 20000002, are the Cassa and Banca of pcnLines. The
    // third has its letter but eight blanks for the number, and an empty place must not be counted
    // as a missing account.
    writeImportFile(u"CAU"_s, {causaleHeader(u"A01"_s, u"Vendite"_s, u"01"_s),
                               QString(21, u'#') + u"001D10000001A20000002D        "_s});
    writeImportFile(u"PCN"_s, pcnLines);
    tick(u"cbCAU"_s, true);
    tick(u"cbPCN"_s, true);
    clickAvvia();
    QCOMPARE(resultLines(*m_window),
             QStringList({u"FILES ELABORATI"_s, QString(),
                          u"CAUSALI: elaborati correttamente 1 records"_s,
                          u"PIANO DEI CONTI: elaborati correttamente 3 records"_s, QString()}));
    QVERIFY(control<QLabel>(u"lbAvvisi"_s)->isHidden());
}

void tst_FrmCaricamentoCoge::blinkTogglesWaitLabel()
{
    auto *timer2 = m_window->findChild<QTimer *>(u"Timer2"_s);
    QCOMPARE(timer2->interval(), 500);
    QVERIFY(!timer2->isActive());
    auto *label4 = control<QLabel>(u"Label4"_s);
    QCOMPARE(label4->text(), u"ATTENDERE.....elaborazione in corso..."_s);

    // Emits the timer's signal directly, so the test neither waits 500 ms nor starts the timer.
    // The first call shows the label and the second hides it again.
    QVERIFY(QMetaObject::invokeMethod(timer2, "timeout"));
    QVERIFY(!label4->isHidden());
    QVERIFY(QMetaObject::invokeMethod(timer2, "timeout"));
    QVERIFY(label4->isHidden());
}

// Creates the QApplication that widgets need and runs the private slots. The class with Q_OBJECT
// is declared in a source file, so its generated code has to be included after it.
QTEST_MAIN(tst_FrmCaricamentoCoge)
#include "tst_frmcaricamentocoge.moc"

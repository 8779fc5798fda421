// SPDX-License-Identifier: GPL-3.0-or-later
// The report engine: layout in millimetres, pagination, print events, and the same layout drawn
// to PDF and to the print preview; the laid-out document as the preview program receives it.

#include "documentcodec.h"
#include "errors.h"
#include "italianlocale.h"
#include "launcher.h"
#include "listrecords.h"
#include "pdfwords.h"
#include "preview.h"
#include "previewdialog.h"
#include "renderer.h"
#include "report.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace velmora;
using velmora::report::BandKind;
using velmora::test::ListRecords;

namespace {

// The sample report: page A3 portrait with 10 mm margins.
constexpr double margin = 10;
// The vertical sums of the tests rest on these figures: 420 less two margins of 10 leaves 400 mm
// for bands, and the first page also gives up 20 for the title and 10 for the header. A change to
// one of them moves the page counts that many tests state as plain numbers, such as 8 pages for
// 400 records.
constexpr double pageHeight = 420;
constexpr double titleHeight = 20;
constexpr double headerHeight = 10;
// On the first page 370 mm remain for rows, and 370 / 7.4 is 50. Later pages have no title, so 390
// mm remain and 52 rows fit, with 5.2 mm left over at the foot.
constexpr double rowHeight = 7.4; // 50 rows fill the first page exactly
// Row tops are sums of 7.4, which has no exact binary form, so the bottom of a full page may miss
// 410 by a rounding error. Comparisons against the lower margin allow this much.
constexpr double tolerance = 1e-6;

// Passing a fixed time to the layout makes two runs of the same report comparable. Its day, month,
// hour, minute and second have one digit each, so the printed form shows whether they are padded:
// 05/03/2024 09:07:02.
const QDateTime printedAt(QDate(2024, 3, 5), QTime(9, 7, 2));

// Builds an element from one content string whose meaning depends on the source: the name of the
// record field for DataField, otherwise a literal text. For PageNumber and DateTime that literal
// is what stands before the value, as in "Pag.: " followed by 3. A box given as 0 by 0 serves as
// an anchor point, since the text then takes its own size.
report::TextElement text(const QString &name, report::TextSource source, const QString &content,
                         const QRectF &box, Qt::Alignment alignment = Qt::AlignLeft)
{
    report::TextElement element;
    element.name = name;
    element.source = source;
    if (source == report::TextSource::DataField)
        element.fieldName = content;
    else
        element.text = content;
    element.box = box;
    element.alignment = alignment;
    return element;
}

// Gives a fresh report by value, so a test may change its title, its bands or its page without
// touching another test. The positions of its elements are millimetres from the top left corner of
// their band, not of the page.
report::Report sampleReport()
{
    report::Report sample;
    sample.setTitle(u"Elenco di prova"_s);
    sample.setFont(QFont(u"Arial"_s, 11));

    // Added first, printed last.
    report::Band detail{u"Detail"_s,
                        BandKind::Detail,
                        rowHeight,
                        Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge,
                        {}};
    // The rule's box is 2 mm wide from x = 30, and the line is drawn through its middle: 31 mm
    // into the band, 41 mm into the page. Its height is that of the row, so the rules of
    // successive rows join up.
    detail.elements = {
        text(u"Code"_s, report::TextSource::DataField, u"Code"_s, QRectF(2, 1, 0, 0)),
        report::LineShape{u"Rule"_s, QRectF(30, 0, 2, rowHeight)},
        text(u"Name"_s, report::TextSource::DataField, u"Name"_s, QRectF(40, 1, 0, 0)),
    };
    sample.addBand(detail);

    // The header has all four sides while the detail band leaves out its top one, because the
    // header's bottom line, or the line under the row before, already closes a row from above.
    report::Band header{u"Header"_s,
                        BandKind::ColumnHeader,
                        headerHeight,
                        Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge,
                        {}};
    header.elements = {
        text(u"CodeCaption"_s, report::TextSource::Fixed, u"Codice"_s, QRectF(2, 1, 0, 0)),
        text(u"PageNumber"_s, report::TextSource::PageNumber, u"Pag.: "_s, QRectF(250, 1, 20, 5),
             Qt::AlignRight),
    };
    sample.addBand(header);

    report::Band title{u"Title"_s, BandKind::Title, titleHeight, {}, {}};
    // Unlike the other texts this one keeps its box of 200 by 8 mm and is aligned as a box to the
    // band. The 5 given as x therefore has no effect on where it lands: the band centres it at 10
    // + (277 - 200) / 2 = 48.5 mm.
    report::TextElement heading = text(u"Heading"_s, report::TextSource::Fixed, u"Titolo"_s,
                                       QRectF(5, 8, 200, 8), Qt::AlignHCenter);
    heading.sizedToText = false;
    heading.alignedToBand = true;
    heading.font = QFont(u"Arial"_s, 14, QFont::Bold);
    heading.hasFont = true;
    title.elements = {
        heading,
        text(u"PrintedAt"_s, report::TextSource::DateTime, u"Data/Ora: "_s, QRectF(2, 2, 0, 0)),
    };
    sample.addBand(title);
    return sample;
}

// Makes rows of a code and a name counted from 1, so the row at index 0 is "C001", "Riga numero
// 1". The code is padded to three digits and simply grows beyond that: row 1000 is "C1000". As no
// two rows share a code, a lost, repeated or swapped row can be told from the texts.
QList<QStringList> numberedRows(int count)
{
    QList<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows.append({u"C%1"_s.arg(i, 3, 10, QLatin1Char('0')), u"Riga numero %1"_s.arg(i)});
    return rows;
}

// Wraps the rows as a record source whose field names match those the detail band asks for. Layout
// reads through the source, so tests that lay the same rows out twice make a second one with the
// same count.
ListRecords records(int count)
{
    return ListRecords({u"Code"_s, u"Name"_s}, numberedRows(count));
}

// Returns the first text with that element name, or null when the page has none; callers check for
// null before use. The pointer leads into the page's own list, so the document must outlive it.
// For an element of a detail band this is the first row's text.
const report::TextItem *findText(const report::Page &page, const QString &elementName)
{
    for (const report::TextItem &item : page.texts) {
        if (item.elementName == elementName)
            return &item;
    }
    return nullptr;
}

// Counts detail bands, not texts, which gives the number of records on a page as long as the
// report has a single detail band. A document without pages gives an empty list, which is also
// what expectedDetailsPerPage(0) returns.
QList<int> detailsPerPage(const report::Document &document)
{
    QList<int> counts;
    for (const report::Page &page : document.pages) {
        counts.append(int(
            std::count_if(page.bands.begin(), page.bands.end(), [](const report::BandItem &band) {
                return band.kind == BandKind::Detail;
            })));
    }
    return counts;
}

// As many rows as fit between the margins: below title and header on the first page, below the
// header on the others.
QList<int> expectedDetailsPerPage(int records)
{
    // The expected counts are worked out from the measures alone, independently of the report
    // engine. The added 1e-9 keeps a quotient such as 370 / 7.4 from being floored to 49 should it
    // come out a hair below 50.
    const double usable = pageHeight - 2 * margin;
    const int first = int(std::floor((usable - titleHeight - headerHeight) / rowHeight + 1e-9));
    const int other = int(std::floor((usable - headerHeight) / rowHeight + 1e-9));
    QList<int> counts;
    // An empty list marks the first page, which has room for fewer rows. With 103 records the loop
    // takes 50, then 52, then the 1 left; with none it does not run at all.
    for (int left = records; left > 0;) {
        const int onPage = std::min(left, counts.isEmpty() ? first : other);
        counts.append(onPage);
        left -= onPage;
    }
    return counts;
}

// Width of a text in millimetres as a 96 dpi screen measures it.
double screenWidth(const QFont &font, const QString &text)
{
    // The image is never drawn on; it only lends the font metrics a resolution. 3780 dots per
    // metre are 96.01 per inch, which Qt rounds to a logical 96, so a width of 96 pixels comes
    // back as 25.4 mm whatever the screen of the machine running the tests.
    QImage screen(1, 1, QImage::Format_Mono);
    screen.setDotsPerMeterX(3780);
    return QFontMetricsF(font, &screen).horizontalAdvance(text) * 25.4 / screen.logicalDpiX();
}

// The page numbers of a PDF file, page by page, as the header prints them ("Pag.: 5").
QList<int> printedPageNumbers(const QString &path, QString *error)
{
    // The result has one entry per PDF page in file order, so copies and their collation can be
    // read from it: 5, 5, 6, 6 is page by page, 5, 6, 5, 6 is collated.
    QList<int> numbers;
    const QList<test::PdfPage> pages = test::readPdfWords(path, error);
    for (const test::PdfPage &page : pages) {
        // The number is the word that follows "Pag.:". A page without that caption, or with
        // something other than a number after it, contributes 0, so it still shows up as a
        // difference in the list instead of being dropped.
        int number = 0;
        for (qsizetype at = 0; at + 1 < page.words.size(); ++at) {
            if (page.words.at(at).text == u"Pag.:")
                number = page.words.at(at + 1).text.toInt();
        }
        numbers.append(number);
    }
    return numbers;
}

// Finds the action by its object name and then the button the tool bar made for it, so tests can
// click where the user clicks instead of triggering the action. Null comes back when the tool bar
// or the action is missing, or when the action has no tool button there.
QToolButton *toolButton(const report::PreviewDialog &dialog, const QString &actionName)
{
    auto *toolBar = dialog.findChild<QToolBar *>();
    auto *action = dialog.findChild<QAction *>(actionName);
    if (!toolBar || !action)
        return nullptr;
    return qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
}

QToolButton *printButton(const report::PreviewDialog &dialog)
{
    return toolButton(dialog, u"printAction"_s);
}

// The pages of a document, noting every page the preview asks for.
class NotingPages : public report::PageSource
{
public:
    // Keeps a reference, not a copy: the document must outlive this object, and so must anything
    // that shows its pages. The tests declare the document first, then the pages, then the dialog,
    // so destruction runs in the right order.
    explicit NotingPages(const report::Document &document)
        : m_document(document)
    {}

    QString title() const override { return m_document.title; }
    QPageLayout pageLayout() const override { return m_document.pageLayout; }
    int pageCount() const override { return int(m_document.pages.size()); }
    bool isComplete() const override { return true; }
    // Notes the index before handing the page out. A page asked for many times is noted once, so
    // the set tells which pages were needed but not how often or in what order.
    report::Page page(int index) const override
    {
        asked.insert(index);
        return m_document.pages.at(index);
    }

    // Mutable because page() is const in the interface, and public so that tests can compare it
    // with the pages on show. It grows for the whole life of the object, whether the view or the
    // print asked.
    mutable QSet<int> asked;

private:
    const report::Document &m_document;
};

// Pages of which one cannot be read, as a damaged page received would be.
class FailingPages : public NotingPages
{
public:
    // The failing page is a zero-based index. With -1 no index matches and the object behaves like
    // its base class, which lets one test body serve both the good and the failing case.
    FailingPages(const report::Document &document, int failingPage)
        : NotingPages(document)
        , m_failingPage(failingPage)
    {}

    report::Page page(int index) const override
    {
        // Throws before the base class is reached, so the failing page is not noted in `asked`.
        // The message is the one the tests expect to find in the preview's error box.
        if (index == m_failingPage)
            throw Error(u"Pagina illeggibile."_s);
        return NotingPages::page(index);
    }

private:
    int m_failingPage;
};

// The pages of the view that its viewport shows now.
QSet<int> shownPages(const report::PreviewPageView &view)
{
    // Page geometry is compared with the viewport's own rectangle, which starts at 0, 0, so the
    // result depends on the scroll position and zoom at the moment of the call. A page counts as
    // shown as soon as a part of it overlaps the viewport.
    QSet<int> shown;
    for (int index = 0; index < view.pageCount(); ++index) {
        if (view.pageGeometry(index).intersects(QRectF(view.viewport()->rect())))
            shown.insert(index);
    }
    return shown;
}

// A report run as the preview receives it: header, pages, end.
QByteArray bandedBytes(const report::Report &sample, report::RecordSource &records)
{
    // Lays the report out and encodes it one page at a time, as opposed to encodeDocument(), which
    // takes a finished document. The order matters to the receiver: the layout first, then the
    // pages as they come.
    report::ReportRun run(sample, records, printedAt);
    QByteArray bytes = report::encodeHeader(run.layout());
    while (!run.atEnd())
        bytes += report::encodePage(run.nextPage());
    // The closing part carries the number of pages laid out, which is known only after the loop
    // has drawn the run to its end.
    return bytes + report::encodeEnd(run.pagesLaidOut());
}

// Types into a field as the user does: everything in it selected, then replaced.
void retype(QWidget *field, const QString &text)
{
    // Works for line edits and spin boxes alike, since both answer Ctrl+A and typed characters.
    // The field needs the focus first. An empty text would send no key at all and leave the old
    // content merely selected.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// What the print dialog showed when the preview opened it.
struct DialogPrint
{
    // Checks made inside timer callbacks cannot end the test function, so the helper reports what
    // went wrong as a text here. Callers look at it first; the other fields mean something only
    // when it is empty.
    QString failure; // what was not found
    bool allPages = false;
    int from = 0;
    int to = 0;
};

// The user prints from the preview: Stampa pressed, the print dialog given the file `path` and
// its OK clicked (or its Annulla, when `path` is empty). `meanwhile` runs at every pass of the
// event loop after that, until the preview's Stampa has done.
DialogPrint printThroughDialog(report::PreviewDialog &preview, const QString &path,
                               const std::function<void()> &meanwhile = {})
{
    // Clicking Print blocks in nested event loops until the print dialog, the print and a possible
    // error box are done, so the answers have to come from a timer started beforehand. What the
    // dialog showed is collected here by reference, and the timer ends with this function.
    DialogPrint seen;
    QToolButton *print = printButton(preview);
    if (!print) {
        seen.failure = u"no Print button"_s;
        return seen;
    }
    bool answered = false;
    QTimer watcher;
    // An interval of 0 fires at each pass of whichever event loop is running, including those of
    // modal dialogs. That is how the callback gets to see the print dialog, and later the progress
    // or error box, while the click below has not yet returned.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, &preview, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        // Until the print dialog is the active modal window a pass does nothing. Once it has been
        // answered, the same timer serves `meanwhile` instead, so that callback can run many times
        // and has to cope with finding nothing to act on.
        if (!dialog || answered) {
            if (answered && meanwhile)
                meanwhile();
            return;
        }
        // Set before the dialog is touched, so that a later pass cannot fill it in a second time.
        // It also tells the code after the click that a dialog did open.
        answered = true;
        auto *fileName = dialog->findChild<QLineEdit *>(u"filename"_s);
        auto *all = dialog->findChild<QRadioButton *>(u"printAll"_s);
        auto *from = dialog->findChild<QSpinBox *>(u"from"_s);
        auto *to = dialog->findChild<QSpinBox *>(u"to"_s);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        // The fields are looked up by the object names Qt's own print dialog gives them. If one is
        // missing the dialog is closed, since an open modal dialog would keep the click on Print
        // from ever returning.
        if (!fileName || !all || !from || !to || !buttons) {
            seen.failure = u"the print dialog lacks a field"_s;
            dialog->close();
            return;
        }
        // Read before anything is typed: these are the values the preview proposed, for a document
        // of two pages all pages and the range 1 to 2.
        seen.allPages = all->isChecked();
        seen.from = from->value();
        seen.to = to->value();
        if (path.isEmpty()) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        retype(fileName, path);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    watcher.start();
    // Returns only when the preview has finished with the print or its refusal. If no dialog was
    // answered by then, none opened, and that is reported unless a more precise failure is already
    // noted.
    QTest::mouseClick(print, Qt::LeftButton);
    if (!answered && seen.failure.isEmpty())
        seen.failure = u"no print dialog"_s;
    return seen;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot named with _data fills the
// table that the slot of the same name without it is run over, once per row. The class has no
// fields: a test makes its own report, records, printer and dialog, so tests do not depend on one
// another. What they share is the translation loaded by initTestCase().
class tst_Report : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultPageIsA3PortraitWithTenMillimetreMargins();
    void bandsPrintInTheOrderOfTheirKinds();
    void elementsArePlacedFromTheirBandsTopLeft();
    void textSizedToItsTextKeepsItsAnchor_data();
    void textSizedToItsTextKeepsItsAnchor();
    void boxAlignedToTheBand();
    void systemDataShowDateTimeAndPageNumber();
    void printEventReplacesTheText();
    void framesAndLineShapes();
    void pagination_data();
    void pagination();
    void emptyReportPrintedWhenAskedTo();
    void pdfDrawsTheLayout();
    void emptyDocumentWritesNoPdf();
    void unwritablePdfIsAnError();
    void previewDialogShowsEveryPage_data();
    void previewDialogShowsEveryPage();
    void previewCaptionNamesTheTitleOnce_data();
    void previewCaptionNamesTheTitleOnce();
    void printWithoutPagesOpensNothing();
    void previewAtHundredPercentShowsNoFitButtonPressed();
    void toolBarButtonsShowPictures_data();
    void toolBarButtonsShowPictures();
    void ctrlWheelZooms_data();
    void ctrlWheelZooms();
    void previewTakesMostOfTheScreenBeforeMaximizing();
    void recordingPreviewServiceStandsInForItsLifetime();
    void printDialogChoicesReachThePages_data();
    void printDialogChoicesReachThePages();
    void printThroughTheDialog_data();
    void printThroughTheDialog();
    void longPrintShowsItsProgress_data();
    void longPrintShowsItsProgress();
    void cancelledPrintDialogGivesThePreviewTheKeys();
    void rangeWithoutPagesPrintsNothingAndSaysSo_data();
    void rangeWithoutPagesPrintsNothingAndSaysSo();
    void fileNameOfTitleSuitsEveryDrive_data();
    void fileNameOfTitleSuitsEveryDrive();
    void printDialogProposesTheTitleAsAFileName();
    void previewDrawsOnlyThePagesItShows();
    void previewNavigation_data();
    void previewNavigation();
    void pagesArrivingShowAsTheyCome();
    void receivedReportPrintsEveryPageToPdf();
    void bandedRunPassesWholeInPieces_data();
    void bandedRunPassesWholeInPieces();
    void documentPassesWhole_data();
    void documentPassesWhole();
    void incompleteDocumentIsRefused_data();
    void incompleteDocumentIsRefused();
};

// Runs once before the other slots, and a failure here keeps them from running. Tool tips, the
// Annulla button and other texts of the preview are compared in Italian, so without the
// translation those tests would fail for a reason that has nothing to do with them.
void tst_Report::initTestCase()
{
    // The preview's own texts, as the preview program shows them.
    QVERIFY2(loadQtTranslations(), "qtbase_it is not installed");
}

void tst_Report::defaultPageIsA3PortraitWithTenMillimetreMargins()
{
    // A report with nothing set on it, unlike the sample, so these are the engine's own defaults.
    // The band width follows from them: 297 less two margins of 10 is 277. The rest of the tests
    // count on that width and on the 10 mm margin.
    const report::Report defaults;
    const QPageLayout layout = defaults.pageLayout();
    QCOMPARE(layout.pageSize().id(), QPageSize::A3);
    QCOMPARE(layout.orientation(), QPageLayout::Portrait);
    QCOMPARE(layout.fullRect(QPageLayout::Millimeter).size(), QSizeF(297, 420));
    QCOMPARE(layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    QCOMPARE(defaults.bandWidth(), 277.0);
    QVERIFY(!defaults.printIfEmpty());
}

void tst_Report::bandsPrintInTheOrderOfTheirKinds()
{
    const report::Report sample = sampleReport();
    // The bands were added detail, header, title; the list comes back sorted by kind. Layout takes
    // them from this list, so the order in which a report is put together does not matter across
    // kinds.
    QCOMPARE(sample.bands().size(), 3);
    QCOMPARE(sample.bands().at(0).kind, BandKind::Title);
    QCOMPARE(sample.bands().at(1).kind, BandKind::ColumnHeader);
    QCOMPARE(sample.bands().at(2).kind, BandKind::Detail);

    ListRecords two = records(2);
    const report::Document document = sample.prepare(two, printedAt);
    QCOMPARE(document.pages.size(), 1);
    const QList<report::BandItem> &bands = document.pages.at(0).bands;
    // Title, header and one band per record. Their tops are 10, 30, 40 and 47.4 mm: a band starts
    // where the one before it ends, with no gap between them.
    QCOMPARE(bands.size(), 4);
    QCOMPARE(bands.at(0).rect, QRectF(margin, margin, 277, titleHeight));
    QCOMPARE(bands.at(1).rect, QRectF(margin, margin + titleHeight, 277, headerHeight));
    QCOMPARE(bands.at(2).rect, QRectF(margin, margin + titleHeight + headerHeight, 277, rowHeight));
    QCOMPARE(bands.at(3).rect.top(), margin + titleHeight + headerHeight + rowHeight);
    QCOMPARE(document.title, u"Elenco di prova"_s);
    QCOMPARE(document.pageSize(), QSizeF(297, 420));
}

void tst_Report::elementsArePlacedFromTheirBandsTopLeft()
{
    ListRecords three = records(3);
    const report::Document document = sampleReport().prepare(three, printedAt);
    const report::Page &page = document.pages.at(0);

    // The pointers lead into the page's own list and stay valid because the document is const and
    // lives to the end of the test. Collecting them by element name gives the rows in the order
    // they were laid out.
    QList<const report::TextItem *> codes;
    for (const report::TextItem &item : page.texts) {
        if (item.elementName == u"Code")
            codes.append(&item);
    }
    QCOMPARE(codes.size(), 3);
    for (int row = 0; row < 3; ++row) {
        // For the three rows the band tops are 40, 47.4 and 54.8 mm. The code's box stands at (2,
        // 1) within the band, so its texts begin 12 mm from the left edge and 1 mm below those
        // tops.
        const double bandTop = margin + titleHeight + headerHeight + row * rowHeight;
        QCOMPARE(codes.at(row)->text, numberedRows(3).at(row).at(0));
        QCOMPARE(codes.at(row)->rect.left(), margin + 2);
        QCOMPARE(codes.at(row)->rect.top(), bandTop + 1);
    }
    const report::TextItem *caption = findText(page, u"CodeCaption"_s);
    QVERIFY(caption);
    QCOMPARE(caption->rect.topLeft(), QPointF(margin + 2, margin + titleHeight + 1));
    // The baseline is measured from the top of the text's rectangle, not from the page, so it has
    // to fall strictly inside the rectangle's height.
    QVERIFY(caption->baseline > 0 && caption->baseline < caption->rect.height());
}

void tst_Report::textSizedToItsTextKeepsItsAnchor_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("content");
    // One text narrower than the 30 mm box and one wider. The wide one shows that the anchor holds
    // when the text sticks out: a right-aligned text then grows to the left of the box, a centred
    // one to both sides.
    for (const QString &content : {u"Pag.: 1"_s, u"Una riga molto più lunga del riquadro"_s}) {
        QTest::addRow("left, %s", qPrintable(content)) << int(Qt::AlignLeft) << content;
        QTest::addRow("right, %s", qPrintable(content)) << int(Qt::AlignRight) << content;
        QTest::addRow("centre, %s", qPrintable(content)) << int(Qt::AlignHCenter) << content;
    }
}

void tst_Report::textSizedToItsTextKeepsItsAnchor()
{
    QFETCH(int, alignment);
    QFETCH(QString, content);

    // The only band of this report is a detail band at the top of the page, so the box needs
    // shifting by the margins alone: its left edge lies at 110 mm, its right edge at 140 and its
    // centre at 125.
    const QRectF box(100, 2, 30, 5);
    report::Report single;
    report::Band band{u"Detail"_s, BandKind::Detail, 10, {}, {}};
    band.elements = {
        text(u"Value"_s, report::TextSource::Fixed, content, box, Qt::Alignment(alignment))};
    single.addBand(band);
    ListRecords one = records(1);
    const report::Document document = single.prepare(one, printedAt);
    const report::TextItem *item = findText(document.pages.at(0), u"Value"_s);
    QVERIFY(item);

    const QRectF onPage = box.translated(margin, margin);
    // Layout and screen may round glyph widths differently, so the width is held to 3 percent and
    // not to equality. The box's own 30 mm must not appear in the result: the text's width
    // replaces it.
    QCOMPARE_LT(std::abs(item->rect.width() - screenWidth(single.font(), content)),
                item->rect.width() * 0.03);
    QCOMPARE_GT(item->rect.height(), 0.0);
    QCOMPARE(item->rect.top(), onPage.top());
    if (alignment == Qt::AlignLeft)
        QCOMPARE(item->rect.left(), onPage.left());
    else if (alignment == Qt::AlignRight)
        QVERIFY(qFuzzyCompare(item->rect.right(), onPage.right()));
    else
        QVERIFY(qFuzzyCompare(item->rect.center().x(), onPage.center().x()));
}

void tst_Report::boxAlignedToTheBand()
{
    ListRecords one = records(1);
    const report::Document document = sampleReport().prepare(one, printedAt);
    const report::TextItem *heading = findText(document.pages.at(0), u"Heading"_s);
    QVERIFY(heading);
    QVERIFY(!heading->sizedToText);
    // A box of fixed size keeps its size; the band centres it.
    QCOMPARE(heading->rect.size(), QSizeF(200, 8));
    // The band centres the box as a whole, 38.5 mm from each of its ends, so the left edge comes
    // to 48.5 mm. Down the page the element's own 8 mm from the band's top still count.
    QCOMPARE(heading->rect.left(), margin + (277 - 200) / 2.0);
    QCOMPARE(heading->rect.top(), margin + 8);
    QCOMPARE(heading->font.pointSize(), 14);
    QVERIFY(heading->font.bold());
}

void tst_Report::systemDataShowDateTimeAndPageNumber()
{
    // 120 records take three pages of 50, 52 and 18 rows, so there is a first page, a middle one
    // and a last one to look at.
    ListRecords many = records(120);
    const report::Document document = sampleReport().prepare(many, printedAt);
    QCOMPARE_GT(document.pages.size(), 2);
    for (int index = 0; index < document.pages.size(); ++index) {
        const report::Page &page = document.pages.at(index);
        const report::TextItem *pageNumber = findText(page, u"PageNumber"_s);
        QVERIFY(pageNumber);
        // The page index counts from 0 and the printed number from 1. The element's own text stays
        // in front of the number, its trailing space included.
        QCOMPARE(pageNumber->text, u"Pag.: %1"_s.arg(index + 1));
        // The title band and its date are on the first page only.
        const report::TextItem *date = findText(page, u"PrintedAt"_s);
        // The title band prints on page 1 alone, so its date has to be missing from later pages as
        // well as present on the first.
        QCOMPARE(date != nullptr, index == 0);
        if (date)
            QCOMPARE(date->text, u"Data/Ora: 05/03/2024 09:07:02"_s);
    }
    QCOMPARE(report::dateTimeText(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
             u"31/12/2025 23:59:59"_s);
}

void tst_Report::printEventReplacesTheText()
{
    report::Report sample = sampleReport();
    // This makes a second detail band beside the sample's own. Both print for a record, so two
    // records call the event of the new band twice.
    report::Band extra{u"Totals"_s, BandKind::Detail, rowHeight, {}, {}};
    int printings = 0;
    report::TextElement counted =
        text(u"Counted"_s, report::TextSource::DataField, u"Code"_s, QRectF(100, 1, 0, 0));
    // The event receives the text as it would have been printed, here the value of the Code field,
    // and whatever it leaves in the argument is printed instead. It counts its calls in a variable
    // of the test, which must therefore live as long as layouts are made from this report.
    counted.onPrint = [&printings](QString &value) {
        ++printings;
        value = u"n. %1 (%2)"_s.arg(printings).arg(value);
    };
    extra.elements = {counted};
    sample.addBand(extra);

    ListRecords two = records(2);
    const report::Document document = sample.prepare(two, printedAt);
    // One call per printed element: a layout that called the event again, for instance to measure
    // the text first, would count 4 here and number the rows wrongly below.
    QCOMPARE(printings, 2);
    QStringList printed;
    for (const report::TextItem &item : document.pages.at(0).texts) {
        if (item.elementName == u"Counted")
            printed.append(item.text);
    }
    QCOMPARE(printed, QStringList({u"n. 1 (C001)"_s, u"n. 2 (C002)"_s}));
}

void tst_Report::framesAndLineShapes()
{
    ListRecords one = records(1);
    const report::Document document = sampleReport().prepare(one, printedAt);
    const report::Page &page = document.pages.at(0);

    // A frame's sides are stored as separate lines that carry the name of their band, while a line
    // shape carries its own name. Several lines share a name, hence the multi hash, whose values
    // come back in no useful order; the sides are therefore looked for with contains().
    QMultiHash<QString, QLineF> lines;
    for (const report::LineItem &item : page.lines) {
        lines.insert(item.elementName, item.line);
        QCOMPARE(item.width, report::hairlineWidth);
    }
    QVERIFY(!lines.contains(u"Title"_s));

    const QRectF header(margin, margin + titleHeight, 277, headerHeight);
    QCOMPARE(lines.values(u"Header"_s).size(), 4);
    QVERIFY(lines.values(u"Header"_s).contains(QLineF(header.topLeft(), header.topRight())));
    QVERIFY(lines.values(u"Header"_s).contains(QLineF(header.bottomLeft(), header.bottomRight())));

    const QRectF row(margin, header.bottom(), 277, rowHeight);
    const QList<QLineF> rowSides = lines.values(u"Detail"_s);
    // One record gives one detail band, so exactly its left, right and bottom sides are expected.
    // Its top, at 40 mm, is the header's bottom line and must not be drawn again under the name of
    // the row.
    QCOMPARE(rowSides.size(), 3);
    QVERIFY(!rowSides.contains(QLineF(row.topLeft(), row.topRight())));
    QVERIFY(rowSides.contains(QLineF(row.bottomLeft(), row.bottomRight())));
    QVERIFY(rowSides.contains(QLineF(row.topLeft(), row.bottomLeft())));
    QVERIFY(rowSides.contains(QLineF(row.topRight(), row.bottomRight())));

    // A line shape is a vertical line through the middle of its box.
    QCOMPARE(lines.values(u"Rule"_s),
             QList<QLineF>({QLineF(margin + 31, row.top(), margin + 31, row.bottom())}));
}

void tst_Report::pagination_data()
{
    // The counts lie on both sides of the page breaks: the first page holds 50 rows and the others
    // 52, so 50 and 102 fill pages exactly, while 51 and 103 put a single row on a new page. 1000
    // records take 20 pages.
    QTest::addColumn<int>("recordCount");
    QTest::newRow("no record") << 0;
    QTest::newRow("one record") << 1;
    QTest::newRow("first page exactly full") << 50;
    QTest::newRow("one row on the second page") << 51;
    QTest::newRow("two full pages") << 102;
    QTest::newRow("one row on the third page") << 103;
    QTest::newRow("many pages") << 1000;
}

void tst_Report::pagination()
{
    QFETCH(int, recordCount);
    ListRecords rows = records(recordCount);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    // Compares the rows of all pages at once, so the number of pages is checked too. With no
    // record both lists are empty: such a report has no page at all, not even its title, unless it
    // is told to print when empty.
    QCOMPARE(detailsPerPage(document), expectedDetailsPerPage(recordCount));

    // Runs on across the pages, not from 0 on each, so the codes have to continue over a page
    // break without a row lost, repeated or out of order. The total is checked at the end.
    int printedRows = 0;
    for (int index = 0; index < document.pages.size(); ++index) {
        const report::Page &page = document.pages.at(index);
        // Every page starts with its title (first page only) and its column header.
        QCOMPARE(page.bands.first().kind, index == 0 ? BandKind::Title : BandKind::ColumnHeader);
        QCOMPARE(page.bands.first().rect.top(), margin);
        QCOMPARE(std::count_if(page.bands.begin(), page.bands.end(),
                               [](const report::BandItem &band) {
                                   return band.kind == BandKind::ColumnHeader;
                               }),
                 1);
        QCOMPARE_LE(page.bands.last().rect.bottom(), pageHeight - margin + tolerance);
        for (const report::TextItem &item : page.texts) {
            if (item.elementName == u"Code")
                QCOMPARE(item.text, numberedRows(recordCount).at(printedRows++).at(0));
        }
    }
    QCOMPARE(printedRows, recordCount);
}

void tst_Report::emptyReportPrintedWhenAskedTo()
{
    report::Report sample = sampleReport();
    // The default is the other way round: without this call the same empty source gives a document
    // of no pages, as emptyDocumentWritesNoPdf() expects.
    sample.setPrintIfEmpty(true);
    ListRecords none = records(0);
    const report::Document document = sample.prepare(none, printedAt);
    QCOMPARE(document.pages.size(), 1);
    // Title and column header, with no detail band below them.
    QCOMPARE(document.pages.at(0).bands.size(), 2);
    QVERIFY(findText(document.pages.at(0), u"Heading"_s));
    QVERIFY(findText(document.pages.at(0), u"CodeCaption"_s));
}

void tst_Report::pdfDrawsTheLayout()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"prova.pdf"_s);
    ListRecords rows = records(60);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    // The return value is the number of pages written. Here 60 records make two, 50 rows and then
    // 10, so that texts on a page after the first are compared as well.
    QCOMPARE(report::writePdf(document, path), 2);

    QString error;
    QCOMPARE(test::readPdfInfo(path, u"Title"_s, &error), u"Elenco di prova"_s);
    const QList<test::PdfPage> pages = test::readPdfWords(path, &error);
    // Checked before the words are used: a PDF that could not be read would otherwise appear as
    // missing pages or texts.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages.size(), 2);
    for (const test::PdfPage &page : pages) {
        QCOMPARE(qRound(page.size.width()), 297);
        QCOMPARE(qRound(page.size.height()), 420);
    }
    // The texts stand where the layout put them, to half a millimetre.
    for (int index = 0; index < 2; ++index) {
        for (const report::TextItem &item : document.pages.at(index).texts) {
            if (item.elementName != u"Code")
                continue;
            // The codes are unique in the document, so a hit on the page can only be the row in
            // question. Word positions are in millimetres from the page's top left corner, like
            // those of the layout, and need no conversion.
            const std::optional<QRectF> found = pages.at(index).find(item.text);
            QVERIFY2(found, qPrintable(item.text));
            QCOMPARE_LT(std::abs(found->left() - item.rect.left()), 0.5);
            QCOMPARE_LT(std::abs(found->top() - item.rect.top()), 0.5);
        }
    }
    const std::optional<QRectF> heading = pages.at(0).find(u"Titolo"_s);
    QVERIFY(heading);
    // The heading is compared by its centre, 10 + 138.5 = 148.5 mm, because its box keeps 200 mm
    // however short the text is. The left edge of the word itself would depend on the width of its
    // letters.
    QCOMPARE_LT(std::abs(heading->center().x() - (margin + 277 / 2.0)), 0.5);
    QVERIFY(!pages.at(1).contains(u"Titolo"_s));
    QVERIFY(pages.at(1).contains(u"Pag.: 2"_s));
}

void tst_Report::emptyDocumentWritesNoPdf()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"vuoto.pdf"_s);
    ListRecords none = records(0);
    const report::Document document = sampleReport().prepare(none, printedAt);
    QVERIFY(document.isEmpty());
    // Zero pages written is not a failure: nothing is thrown, and no empty file is left behind for
    // the user to find.
    QCOMPARE(report::writePdf(document, path), 0);
    QVERIFY(!QFileInfo::exists(path));
}

void tst_Report::unwritablePdfIsAnError()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The folder in this path does not exist, so the file cannot be created, whatever rights the
    // user running the tests has.
    const QString path = folder.filePath(u"cartella-che-non-esiste/prova.pdf"_s);
    ListRecords one = records(1);
    const report::Document document = sampleReport().prepare(one, printedAt);
    try {
        report::writePdf(document, path);
        QFAIL("no Error for a file that cannot be written");
    } catch (const Error &error) {
        // The message has to name the file, since that is what tells the user which path was
        // refused.
        QVERIFY2(error.text().contains(u"prova.pdf"_s), qPrintable(error.text()));
    }
}

void tst_Report::previewDialogShowsEveryPage_data()
{
    QTest::addColumn<int>("recordCount");
    QTest::newRow("two pages") << 60;
    QTest::newRow("empty report: no page") << 0;
}

void tst_Report::previewDialogShowsEveryPage()
{
    QFETCH(int, recordCount);
    ListRecords rows = records(recordCount);
    const report::Document document = sampleReport().prepare(rows, printedAt);

    QPrinter printer(QPrinter::HighResolution);
    // Creating the dialog also sets up the printer: its document name, its page layout, and full
    // page mode, in which coordinates count from the edge of the paper and not from the printable
    // area. The layout contains its margins already, so printing relies on this.
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    QCOMPARE(printer.docName(), u"Elenco di prova"_s);
    QVERIFY(printer.fullPage());
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A3);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);

    // Starting values that no good run leaves behind. If the view or the button were not found,
    // the comparisons after exec() would fail on them.
    int shownPages = -1;
    double zoom = 0;
    bool printable = false;
    bool pageNumberTakesKeys = false;
    // The dialog is examined from inside its own event loop, once it is running. The results are
    // only stored there and compared after exec(), because a failed check inside the callback
    // would leave the callback and not the test. The closing reject() is what lets exec() return.
    QTimer::singleShot(0, dialog.get(), [&] {
        auto *view = dialog->findChild<report::PreviewPageView *>();
        if (view) {
            shownPages = view->pageCount();
            zoom = view->zoomFactor();
        }
        if (QToolButton *print = printButton(*dialog))
            printable = print->isEnabled();
        if (auto *pageNumber = dialog->findChild<QLineEdit *>(u"pageNumEdit"_s))
            pageNumberTakesKeys = pageNumber->isEnabled();
        dialog->reject();
    });
    dialog->exec();
    QCOMPARE(shownPages, int(document.pages.size()));
    QCOMPARE(zoom, 1.0);
    // Nothing to print, no page to go to, without a page.
    QCOMPARE(printable, recordCount > 0);
    QCOMPARE(pageNumberTakesKeys, recordCount > 0);
}

// Stampa, even by its key or called, opens no print dialog on a preview without pages.
void tst_Report::printWithoutPagesOpensNothing()
{
    ListRecords none = records(0);
    const report::Document document = sampleReport().prepare(none, printedAt);
    QCOMPARE(document.pages.size(), 0);
    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(document, printer);
    // The dialog is made to open maximized; clearing that state gives it an ordinary window for
    // the test. The wait is for an active window, not just a visible one, because Qt gives
    // shortcuts such as Ctrl+P to the active window.
    preview->setWindowState(Qt::WindowNoState);
    preview->show();
    QVERIFY(QTest::qWaitForWindowActive(preview.get()));

    QStringList opened;
    // Tells that the callback did run. Without it an empty list of opened windows would prove
    // nothing, as the look might not have happened yet.
    bool looked = false;
    const auto closeWhatOpens = [&] {
        looked = true;
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened.append(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
        }
    };
    // Set up before the key is pressed: if a dialog did open, its event loop would hold the key
    // click here, and the callback running in that loop would note the dialog's class and close it
    // so that the test can go on to fail.
    QTimer::singleShot(0, preview.get(), closeWhatOpens);
    QTest::keyClick(preview->pageView(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(looked);
    looked = false;
    QTimer::singleShot(0, preview.get(), closeWhatOpens);
    preview->print();
    QTRY_VERIFY(looked);
    QCOMPARE(opened, QStringList());
    QVERIFY(preview->isVisible());
}

void tst_Report::previewCaptionNamesTheTitleOnce_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    // The caption puts a fixed text in front of the title and leaves the title itself alone,
    // colons included. Without a title the joining colon goes too.
    QTest::newRow("Quilmar's list") << u"Agenzia Uno: Elenco Causali del Mastrino"_s
                                    << u"Anteprima di stampa: Agenzia Uno: Elenco Causali del "
                                       u"Mastrino"_s;
    QTest::newRow("list without agency") << u": Elenco Causali del Mastrino"_s
                                         << u"Anteprima di stampa: : Elenco Causali del Mastrino"_s;
    QTest::newRow("no title") << QString() << u"Anteprima di stampa"_s;
}

void tst_Report::previewCaptionNamesTheTitleOnce()
{
    QFETCH(QString, title);
    QFETCH(QString, caption);
    ListRecords one = records(1);
    report::Report sample = sampleReport();
    sample.setTitle(title);
    const report::Document document = sample.prepare(one, printedAt);

    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    QCOMPARE(dialog->windowTitle(), caption);
}

void tst_Report::previewAtHundredPercentShowsNoFitButtonPressed()
{
    ListRecords rows = records(60);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    auto *view = dialog->findChild<report::PreviewPageView *>();
    auto *toolBar = dialog->findChild<QToolBar *>();
    auto *fitPage = dialog->findChild<QAction *>(u"fitPageAction"_s);
    auto *fitWidth = dialog->findChild<QAction *>(u"fitWidthAction"_s);
    QVERIFY(view && toolBar && fitPage && fitWidth);
    auto *fitPageButton = qobject_cast<QToolButton *>(toolBar->widgetForAction(fitPage));
    auto *fitWidthButton = qobject_cast<QToolButton *>(toolBar->widgetForAction(fitWidth));
    QVERIFY(fitPageButton && fitWidthButton);

    using ZoomMode = report::PreviewPageView::ZoomMode;
    QCOMPARE(view->zoomFactor(), 1.0);
    QCOMPARE(view->zoomMode(), ZoomMode::Custom);
    QVERIFY(!fitPageButton->isChecked());
    QVERIFY(!fitWidthButton->isChecked());

    // The buttons fit the page: the whole page in the view, or its width.
    const QSize shown = view->viewport()->size();
    // The paper's size in pixels at 100 %: millimetres times dots per inch over 25.4. On a 96 dpi
    // screen A3 is about 1123 by 1587 pixels. Multiplied by the zoom factor it can be compared
    // directly with the viewport.
    const QSizeF paper = document.pageSize() * view->viewport()->logicalDpiX() / 25.4;
    QTest::mouseClick(fitPageButton, Qt::LeftButton);
    QCOMPARE(view->zoomMode(), ZoomMode::FitInView);
    QVERIFY(fitPageButton->isChecked());
    QVERIFY(!fitWidthButton->isChecked());
    QCOMPARE_LE(paper.height() * view->zoomFactor(), shown.height());
    QCOMPARE_LE(paper.width() * view->zoomFactor(), shown.width());
    QTest::mouseClick(fitWidthButton, Qt::LeftButton);
    QCOMPARE(view->zoomMode(), ZoomMode::FitToWidth);
    QCOMPARE_LE(paper.width() * view->zoomFactor(), shown.width());
    // Fitting to the width has to leave some room for the margins around the page, hence not an
    // equality; at least nine tenths of the viewport must be used, so a zoom that is merely small
    // enough does not pass.
    QCOMPARE_GT(paper.width() * view->zoomFactor(), shown.width() * 0.9);
    QVERIFY(!fitPageButton->isChecked());
    QVERIFY(fitWidthButton->isChecked());

    // 100 % shows the paper at its size again.
    QToolButton *actualSize = toolButton(*dialog, u"actualSizeAction"_s);
    QVERIFY(actualSize);
    QCOMPARE(actualSize->toolTip(), u"Dimensioni reali"_s);
    QTest::mouseClick(actualSize, Qt::LeftButton);
    QCOMPARE(view->zoomFactor(), 1.0);
    QCOMPARE(view->zoomMode(), ZoomMode::Custom);
    QVERIFY(!fitPageButton->isChecked());
    QVERIFY(!fitWidthButton->isChecked());
    // Fit to page is switched on once more so that Ctrl+0 has something to undo. The key must
    // reset the zoom and also release the button.
    QTest::mouseClick(fitPageButton, Qt::LeftButton);
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view->zoomFactor(), 1.0);
    QVERIFY(!fitPageButton->isChecked());
}

void tst_Report::toolBarButtonsShowPictures_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("toolTip");
    // These rows name the ten actions that have a button. A button added to the tool bar needs a
    // row here, and the count at the end of the test has to grow with it.
    QTest::newRow("fit width") << u"fitWidthAction"_s << u"Adatta alla larghezza"_s;
    QTest::newRow("fit page") << u"fitPageAction"_s << u"Adatta alla pagina"_s;
    QTest::newRow("100 %") << u"actualSizeAction"_s << u"Dimensioni reali"_s;
    QTest::newRow("zoom out") << u"zoomOutAction"_s << u"Zoom indietro"_s;
    QTest::newRow("zoom in") << u"zoomInAction"_s << u"Zoom avanti"_s;
    QTest::newRow("first page") << u"firstPageAction"_s << u"Prima pagina"_s;
    QTest::newRow("previous page") << u"prevPageAction"_s << u"Pagina precedente"_s;
    QTest::newRow("next page") << u"nextPageAction"_s << u"Pagina successiva"_s;
    QTest::newRow("last page") << u"lastPageAction"_s << u"Ultima pagina"_s;
    QTest::newRow("print") << u"printAction"_s << u"Stampa"_s;
}

// Every button of the tool bar shows a picture, its text in its tool tip; the window has the
// buttons to minimize and maximize it.
void tst_Report::toolBarButtonsShowPictures()
{
    QFETCH(QString, action);
    QFETCH(QString, toolTip);
    ListRecords rows = records(60);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    dialog->setWindowState(Qt::WindowNoState);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    QToolButton *button = toolButton(*dialog, action);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(!button->icon().isNull());
    // An icon can exist and still have no picture to give. Asking for a pixmap at the size the
    // tool bar uses shows that there is something to draw.
    QVERIFY(!button->icon().pixmap(dialog->toolBar()->iconSize()).isNull());

    // No button of the tool bar is left out above.
    int buttons = 0;
    const QList<QAction *> actions = dialog->toolBar()->actions();
    // Separators and fields such as the page number also belong to the tool bar but are no tool
    // buttons, so the cast leaves them out of the count.
    for (QAction *each : actions) {
        if (qobject_cast<QToolButton *>(dialog->toolBar()->widgetForAction(each)))
            ++buttons;
    }
    QCOMPARE(buttons, 10);
}

void tst_Report::ctrlWheelZooms_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<QList<int>>("turns"); // angle deltas, one wheel event each
    QTest::addColumn<double>("zoom");
    // A notch is an angle delta of 120 and multiplies the zoom by 1.25; a notch back divides by
    // it, 1 / 1.25 = 0.8, and two away give 1.25 x 1.25 = 1.5625. Fine wheels send parts of a
    // notch: two halves add up to one step, and a half alone changes nothing yet.
    QTest::newRow("Ctrl, a notch away") << true << QList<int>{120} << 1.25;
    QTest::newRow("Ctrl, a notch back") << true << QList<int>{-120} << 0.8;
    QTest::newRow("Ctrl, two notches away") << true << QList<int>{120, 120} << 1.5625;
    QTest::newRow("Ctrl, a notch in halves") << true << QList<int>{60, 60} << 1.25;
    QTest::newRow("Ctrl, half a notch") << true << QList<int>{60} << 1.0;
    QTest::newRow("no Ctrl: it scrolls") << false << QList<int>{-120} << 1.0;
}

void tst_Report::ctrlWheelZooms()
{
    QFETCH(bool, control);
    QFETCH(QList<int>, turns);
    QFETCH(double, zoom);
    ListRecords rows = records(60);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    dialog->setWindowState(Qt::WindowNoState);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    report::PreviewPageView *view = dialog->pageView();
    QCOMPARE(view->zoomFactor(), 1.0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);

    QWidget *viewport = view->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
    for (const int turn : std::as_const(turns)) {
        // Sent to the viewport, where a real wheel event arrives, and with its position in both
        // local and global coordinates. The pixel delta stays empty, so the angle delta alone
        // decides.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    QCOMPARE_LT(std::abs(view->zoomFactor() - zoom), 1e-9);
    // The wheel alone scrolls the pages.
    QCOMPARE(view->verticalScrollBar()->value() > 0, !control);
}

void tst_Report::previewTakesMostOfTheScreenBeforeMaximizing()
{
    ListRecords one = records(1);
    const report::Document document = sampleReport().prepare(one, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    QVERIFY(dialog->windowState().testFlag(Qt::WindowMaximized));

    // Where no window manager maximizes it, it keeps a size of its own.
    dialog->setWindowState(Qt::WindowNoState);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect available = dialog->screen()->availableGeometry();
    const QRect shown = dialog->geometry();
    const QString described = u"%1 x %2 at %3, %4 on a screen of %5 x %6"_s.arg(
        QString::number(shown.width()), QString::number(shown.height()), QString::number(shown.x()),
        QString::number(shown.y()), QString::number(available.width()),
        QString::number(available.height()));
    // The window must lie wholly within the area the desktop leaves free and take at least 85
    // percent of it both ways. The text with the measures goes into the failure message, since the
    // outcome depends on the screen at hand.
    QVERIFY2(available.contains(shown), qPrintable(described));
    QVERIFY2(shown.width() >= available.width() * 0.85 &&
                 shown.height() >= available.height() * 0.85,
             qPrintable(described));
}

void tst_Report::recordingPreviewServiceStandsInForItsLifetime()
{
    // Kept as an address, because what counts is that the very same object is in service again
    // afterwards, not merely another of its kind.
    report::PreviewService *real = &report::previewService();
    QVERIFY(dynamic_cast<report::PrintPreviewDialogService *>(real));
    ListRecords one = records(1);
    const report::Document document = sampleReport().prepare(one, printedAt);
    {
        // Constructing the recorder puts it in the place of the current service, and leaving the
        // block puts the former one back. Code that calls showPreview() thus needs no change to be
        // tested: the document is recorded and no window opens.
        report::RecordingPreviewService recorder;
        int whileShown = 0;
        // The callback runs during showPreview(), in place of a user looking at the preview. It
        // refers to a variable of this block declared after the recorder, so it must not be called
        // once the block has ended.
        recorder.setWhileShown(
            [&](const report::Document &shown) { whileShown = int(shown.pages.size()); });
        QCOMPARE(&report::previewService(), &recorder);
        report::showPreview(document);
        QCOMPARE(recorder.documents().size(), 1);
        QCOMPARE(recorder.documents().at(0).title, document.title);
        QCOMPARE(whileShown, 1);
    }
    QCOMPARE(&report::previewService(), real);
}

void tst_Report::printDialogChoicesReachThePages_data()
{
    QTest::addColumn<bool>("pageRange");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<QList<int>>("printed");
    // The list is the sequence of page numbers as printed, copies included. Collated copies repeat
    // the whole range, 5 6 7 5 6 7; otherwise a page is repeated before the next one comes, 5 5 6
    // 6 7 7.
    QTest::newRow("every page, once") << false << 1 << false << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("pages 5 to 7, two copies collated")
        << true << 2 << true << QList<int>{5, 6, 7, 5, 6, 7};
    QTest::newRow("pages 5 to 7, two copies page by page")
        << true << 2 << false << QList<int>{5, 5, 6, 6, 7, 7};
    QTest::newRow("every page, two copies collated")
        << false << 2 << true << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
}

// The preview's Print button, the print dialog filled in with the keyboard and the mouse, its OK:
// the file holds the pages and copies asked for.
void tst_Report::printDialogChoicesReachThePages()
{
    QFETCH(bool, pageRange);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(QList<int>, printed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"stampa.pdf"_s);
    ListRecords rows = records(400);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    // 50 rows on the first page and 52 on each of the next six make 362; the 38 left go on the
    // eighth. The rows of the data table are written for these eight pages.
    QCOMPARE(document.pages.size(), 8);

    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(document, printer);
    preview->setWindowState(Qt::WindowNoState);
    QString failure;
    bool filledIn = false;
    QTimer::singleShot(0, preview.get(), [&] {
        QToolButton *print = printButton(*preview);
        if (!print) {
            failure = u"no Print button"_s;
            preview->reject();
            return;
        }
        // Scheduled before the click on Print, which does not return while the print dialog is
        // open. The callback then runs inside that dialog's event loop and finds it as the active
        // modal window.
        QTimer::singleShot(0, preview.get(), [&] {
            // Whichever way the callback is left early, the print dialog gets closed; left open,
            // it would keep the test waiting for good. Once everything is filled in the guard does
            // nothing, because OK closes the dialog.
            const auto done = qScopeGuard([&] {
                if (!filledIn && QApplication::activeModalWidget() != preview.get())
                    QApplication::activeModalWidget()->close();
            });
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                failure = u"no print dialog"_s;
                return;
            }
            auto *fileName = dialog->findChild<QLineEdit *>(u"filename"_s);
            auto *tabs = dialog->findChild<QTabWidget *>(u"tabs"_s);
            auto *copiesTab = dialog->findChild<QWidget *>(u"copiesTab"_s);
            auto *rangeButton = dialog->findChild<QRadioButton *>(u"printRange"_s);
            auto *from = dialog->findChild<QSpinBox *>(u"from"_s);
            auto *to = dialog->findChild<QSpinBox *>(u"to"_s);
            auto *copyCount = dialog->findChild<QSpinBox *>(u"copies"_s);
            auto *collateBox = dialog->findChild<QCheckBox *>(u"collate"_s);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            if (!fileName || !tabs || !copiesTab || !rangeButton || !from || !to || !copyCount ||
                !collateBox || !buttons) {
                failure = u"the print dialog lacks a field"_s;
                return;
            }
            retype(fileName, path);
            // The options stand behind the dialog's own button.
            if (!tabs->isVisible()) {
                // The button that unfolds the options has no name to find it by, so it is told by
                // its role: neither accepting nor rejecting. Fields of a hidden page could not be
                // clicked, which is why the options are opened and the tab chosen as a user would.
                const auto pushButtons = buttons->findChildren<QPushButton *>();
                for (QPushButton *button : pushButtons) {
                    if (buttons->buttonRole(button) != QDialogButtonBox::AcceptRole &&
                        buttons->buttonRole(button) != QDialogButtonBox::RejectRole)
                        QTest::mouseClick(button, Qt::LeftButton);
                }
            }
            QTabBar *tabBar = tabs->tabBar();
            QTest::mouseClick(tabBar, Qt::LeftButton, {},
                              tabBar->tabRect(tabs->indexOf(copiesTab)).center());
            // Makes sure the clicks on the tab bar had their effect. Otherwise the typing that
            // follows would go to fields that are not on show and the file would hold the wrong
            // copies for no visible reason.
            if (!copiesTab->isVisible()) {
                failure = u"the copies page does not show"_s;
                return;
            }
            if (pageRange) {
                QTest::mouseClick(rangeButton, Qt::LeftButton);
                retype(to, u"7"_s);
                retype(from, u"5"_s);
            }
            retype(copyCount, QString::number(copies));
            // A click toggles the box, so it is clicked only when its present state differs from
            // the one wanted.
            if (collateBox->isChecked() != collate)
                QTest::mouseClick(collateBox, Qt::LeftButton);
            // Set before OK is clicked, since the scope guard looks at it and must take this as
            // the proper end.
            filledIn = true;
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(print, Qt::LeftButton);
        // A successful print closes the preview by itself. If it is still open something went
        // wrong, and it has to be closed here for exec() to return and the failure to be reported.
        if (preview->isVisible())
            preview->reject();
    });
    preview->exec();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(filledIn);

    QString error;
    QCOMPARE(printedPageNumbers(path, &error), printed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Report::printThroughTheDialog_data()
{
    QTest::addColumn<int>("failingPage"); // -1: none
    QTest::addColumn<QString>("error");
    // The failing page is an index, so 1 is the second of two pages: the print has already started
    // and drawn the first when it fails. That is what makes the check for a leftover file
    // worthwhile.
    QTest::newRow("printed: the preview closes") << -1 << QString();
    QTest::newRow("a page unreadable: the error box, the preview stays")
        << 1 << u"Pagina illeggibile."_s;
}

// Stampa, the print dialog on every page, its file and OK: the PDF is titled as the report, and
// the preview closes; a print that fails says why, leaves no file and keeps the preview.
void tst_Report::printThroughTheDialog()
{
    QFETCH(int, failingPage);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"elenco.pdf"_s);
    ListRecords rows = records(60);
    report::Report sample = sampleReport();
    const QString title = u"Agenzia X: Elenco Causali del Mastrino"_s;
    sample.setTitle(title);
    const report::Document document = sample.prepare(rows, printedAt);
    QCOMPARE(document.pages.size(), 2);
    const FailingPages pages(document, failingPage);
    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(pages, printer);
    preview->setWindowState(Qt::WindowNoState);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.get()));

    QString shown;
    const DialogPrint seen = printThroughDialog(*preview, path, [&] {
        // The error box is modal and waits for an answer, so it is read and dismissed from the
        // callback. When the print succeeds no box comes up, the text stays empty and equals the
        // empty error of the data row.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    QVERIFY2(seen.failure.isEmpty(), qPrintable(seen.failure));
    QVERIFY(seen.allPages);
    QCOMPARE(seen.from, 1);
    QCOMPARE(seen.to, 2);
    QCOMPARE(shown, error);
    if (error.isEmpty()) {
        QVERIFY(!preview->isVisible());
        QCOMPARE(preview->result(), int(QDialog::Accepted));
        QString pdfError;
        // The PDF carries the title as the report has it, colon included. The printer's document
        // name, from which the print dialog proposes a file name, has " - " in its place.
        QCOMPARE(test::readPdfInfo(path, u"Title"_s, &pdfError), title);
        QCOMPARE(test::readPdfInfo(path, u"Pages"_s, &pdfError), u"2"_s);
        QVERIFY2(pdfError.isEmpty(), qPrintable(pdfError));
    } else {
        QVERIFY(preview->isVisible());
        QVERIFY(!QFileInfo::exists(path));
        // Ready to print again, the file named as before.
        QCOMPARE(printer.docName(), u"Agenzia X - Elenco Causali del Mastrino"_s);
        QVERIFY(printButton(*preview)->isEnabled());
    }
}

void tst_Report::longPrintShowsItsProgress_data()
{
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("cancel");
    // 60 records make 2 pages, which are printed without a progress box; 2000 make 39, enough for
    // the box to appear and for Annulla to be pressed before the last page is reached.
    QTest::newRow("two pages: no box") << 60 << false << false;
    QTest::newRow("many pages: the box to the end") << 2000 << true << false;
    QTest::newRow("many pages, Annulla: no file, the preview stays") << 2000 << true << true;
}

// Printing shows the wait cursor; many pages show a box with how far it has gone, whose Annulla
// stops the print.
void tst_Report::longPrintShowsItsProgress()
{
    QFETCH(int, recordCount);
    QFETCH(bool, box);
    QFETCH(bool, cancel);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"elenco.pdf"_s);
    ListRecords rows = records(recordCount);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    const int last = int(document.pages.size()) - 1;
    // Placed between the preview and the document to find out afterwards how far a cancelled print
    // got.
    const NotingPages pages(document);
    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(pages, printer);
    preview->setWindowState(Qt::WindowNoState);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.get()));

    bool waitCursor = false;
    bool boxShown = false;
    QString label;
    QString button;
    const DialogPrint seen = printThroughDialog(*preview, path, [&] {
        // Looked at on each pass and never reset, so it is enough for the wait cursor to have been
        // seen once between OK and the end of the print.
        if (const QCursor *cursor = QApplication::overrideCursor())
            waitCursor = waitCursor || cursor->shape() == Qt::WaitCursor;
        auto *progress = preview->findChild<QProgressDialog *>(u"printProgress"_s);
        // The box is read, and Annulla clicked, the first time it is visible. Later passes stop
        // here, so a click is not sent a second time while the print is winding up.
        if (!progress || !progress->isVisible() || boxShown)
            return;
        boxShown = true;
        label = progress->labelText();
        auto *annulla = progress->findChild<QPushButton *>();
        button = annulla ? annulla->text() : QString();
        if (cancel && annulla)
            QTest::mouseClick(annulla, Qt::LeftButton);
    });
    QVERIFY2(seen.failure.isEmpty(), qPrintable(seen.failure));
    QVERIFY(waitCursor);
    // The override cursor has to be gone however the print ended, by its last page or by Annulla;
    // left set, it would show the wait cursor over the whole application.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(boxShown, box);
    if (box) {
        QCOMPARE(label, u"Stampa in corso…"_s);
        QCOMPARE(button, u"Annulla"_s);
    }
    // Finished with means deleted, not just hidden: a box left as a child of the preview would be
    // found again by the next print.
    QVERIFY(!preview->findChild<QProgressDialog *>());
    if (cancel) {
        QVERIFY(preview->isVisible());
        QVERIFY(!QFileInfo::exists(path));
        // The view at the top of the document has no need of the last page, so only the print
        // could have asked for it. That it did not shows the print stopped early instead of
        // running on and dropping the file.
        QVERIFY(!pages.asked.contains(last));
    } else {
        QVERIFY(!preview->isVisible());
        QString pdfError;
        QCOMPARE(test::readPdfInfo(path, u"Pages"_s, &pdfError), QString::number(last + 1));
        QVERIFY2(pdfError.isEmpty(), qPrintable(pdfError));
    }
}

// Annulla in the print dialog: the preview has the keys again.
void tst_Report::cancelledPrintDialogGivesThePreviewTheKeys()
{
    ListRecords rows = records(400);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(document, printer);
    preview->setWindowState(Qt::WindowNoState);
    preview->show();
    QVERIFY(QTest::qWaitForWindowActive(preview.get()));

    // The empty path makes the helper press Annulla in the print dialog.
    const DialogPrint seen = printThroughDialog(*preview, QString());
    QVERIFY2(seen.failure.isEmpty(), qPrintable(seen.failure));
    QVERIFY(preview->isVisible());
    // The window system hands activation and focus back some time after the dialog has closed, so
    // both are waited for. The key then goes to whatever widget has the focus, as a real one
    // would, and not straight to the view.
    QTRY_VERIFY(preview->isActiveWindow());
    QTRY_VERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(preview->pageView()->currentPage(), 1);
}

void tst_Report::rangeWithoutPagesPrintsNothingAndSaysSo_data()
{
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    // Two rows for the two forms of the message: 60 records give 2 pages and a range of several,
    // 10 records give 1 page and a range of one. The words for page and pages and the verb change
    // with them.
    QTest::addRow("two pages, 5 to 7")
        << 60 << 5 << 7
        << u"La stampa ha 2 pagine: le pagine 5-7 non ci sono, non è stato stampato nulla."_s;
    QTest::addRow("one page, page 3")
        << 10 << 3 << 3
        << u"La stampa ha 1 pagina: la pagina 3 non c'è, non è stato stampato nulla."_s;
}

void tst_Report::rangeWithoutPagesPrintsNothingAndSaysSo()
{
    QFETCH(int, recordCount);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"stampa.pdf"_s);
    ListRecords rows = records(recordCount);
    const report::Document document = sampleReport().prepare(rows, printedAt);

    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(document, printer);
    QString shown;
    QTimer::singleShot(0, preview.get(), [&] {
        // As the print dialog leaves the printer on its OK.
        printer.setOutputFileName(path);
        // Setting the printer directly skips the print dialog, which could keep the user from
        // typing a range beyond the document.
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
        // Set up before printPages(), because the message box it opens keeps that call from
        // returning until someone answers. The inner timer reads the text and presses Return in
        // the box's own event loop.
        QTimer::singleShot(0, preview.get(), [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        // False stands for nothing printed, so the caller knows the preview has to stay. The check
        // on the path below makes sure that no empty file was begun.
        QVERIFY(!preview->printPages());
        preview->reject();
    });
    preview->exec();
    QCOMPARE(shown, expected);
    QVERIFY(!QFileInfo::exists(path));
}

void tst_Report::fileNameOfTitleSuitsEveryDrive_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fileName");
    // Between two parts of a title the colon and its space become " - ". When nothing stands
    // before the colon, no dash is left at the front of the name.
    QTest::newRow("Quilmar's list") << u"Agenzia Uno: Elenco Causali del Mastrino"_s
                                    << u"Agenzia Uno - Elenco Causali del Mastrino"_s;
    QTest::newRow("no agency") << u": Elenco Causali del Mastrino"_s
                               << u"Elenco Causali del Mastrino"_s;
    QTest::newRow("dots kept") << u"Rossi S.r.l.: Elenco"_s << u"Rossi S.r.l. - Elenco"_s;
    // Backslash, slash and bar become dashes and double quotes single ones. Asterisk, question
    // mark and angle brackets vanish, the tab ends up as one space, and the colon at the end goes
    // without leaving a dash.
    QTest::newRow("every refused character")
        << u"A\\B/C|D \"E\" *F? <G>\tH:"_s << u"A-B-C-D 'E' F G H"_s;
    QTest::newRow("leading dot, trailing dots") << u".profilo..."_s << u"profilo"_s;
    // A title made up of refused characters gives an empty name, so callers have to be ready for
    // one.
    QTest::newRow("nothing left") << u" : ? "_s << QString();
    QTest::newRow("accents kept") << u"Agenzia Città: Elenco"_s << u"Agenzia Città - Elenco"_s;
}

void tst_Report::fileNameOfTitleSuitsEveryDrive()
{
    QFETCH(QString, title);
    QFETCH(QString, fileName);
    QCOMPARE(report::fileNameOfTitle(title), fileName);
}

void tst_Report::printDialogProposesTheTitleAsAFileName()
{
    ListRecords one = records(1);
    report::Report sample = sampleReport();
    sample.setTitle(u"Rossi S.r.l.: Elenco Causali del Mastrino"_s);
    const report::Document document = sample.prepare(one, printedAt);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(document, printer);
    // The caption keeps the title; the print dialog cuts what follows the name's last dot.
    QCOMPARE(dialog->windowTitle(),
             u"Anteprima di stampa: Rossi S.r.l.: Elenco Causali del Mastrino"_s);
    // The title's dots make the added ".pdf" necessary: cut at its last dot, the name now loses
    // only the ending, while without it everything after "S.r.l" would go. A title without dots,
    // such as "Elenco di prova", gets no ending.
    QCOMPARE(printer.docName(), u"Rossi S.r.l. - Elenco Causali del Mastrino.pdf"_s);
}

void tst_Report::previewDrawsOnlyThePagesItShows()
{
    // 2000 records fill 39 pages, far more than a window can show at 100 %, so drawing too much
    // would be noticed.
    ListRecords rows = records(2000);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QCOMPARE_GT(document.pages.size(), 30);
    const NotingPages pages(document);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(pages, printer);
    dialog->setWindowState(Qt::WindowNoState);
    report::PreviewPageView *view = dialog->pageView();
    // Connected before the dialog is shown, or the first painting would be missed.
    QSignalSpy painted(view, &report::PreviewPageView::pagePainted);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTRY_VERIFY(!painted.isEmpty());

    // At 100 % the view shows the top of the first page: only what it shows is laid out.
    QCOMPARE(view->pageCount(), int(document.pages.size()));
    const QSet<int> first = shownPages(*view);
    QVERIFY(first.contains(0));
    QCOMPARE_LT(first.size(), 3);
    // Equality, not just inclusion: the view must not fetch pages ahead or go through the document
    // to measure it. Page sizes can be had from the page layout alone.
    QCOMPARE(pages.asked, first);

    // The last page: it and no page between.
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentPage(), int(document.pages.size()) - 1);
    QTRY_VERIFY(pages.asked.contains(int(document.pages.size()) - 1));
    // After the jump to the end the set has grown by the pages now on show and by nothing else.
    // Scrolling through the pages between would have added them.
    QCOMPARE(pages.asked, first + shownPages(*view));
    for (const QVariantList &signal : std::as_const(painted))
        QVERIFY(pages.asked.contains(signal.at(0).toInt()));
}

void tst_Report::previewNavigation_data()
{
    QTest::addColumn<int>("from");
    // An action's button, a key, a page number typed with Enter, or typed and left ("left:").
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("to");
    // The index of the last page for the 400 records the test lays out. From and to are indexes
    // from 0, while numbers typed in the page field count from 1: "6" leads to index 5.
    constexpr int last = 7;
    QTest::newRow("Page Down") << 0 << u"Key_PageDown"_s << 1;
    QTest::newRow("Page Down on the last page") << last << u"Key_PageDown"_s << last;
    QTest::newRow("Page Up") << 2 << u"Key_PageUp"_s << 1;
    QTest::newRow("Page Up on the first page") << 0 << u"Key_PageUp"_s << 0;
    QTest::newRow("Home") << 5 << u"Key_Home"_s << 0;
    QTest::newRow("End") << 1 << u"Key_End"_s << last;
    QTest::newRow("next page button") << 0 << u"nextPageAction"_s << 1;
    QTest::newRow("previous page button") << 3 << u"prevPageAction"_s << 2;
    QTest::newRow("first page button") << 4 << u"firstPageAction"_s << 0;
    QTest::newRow("last page button") << 2 << u"lastPageAction"_s << last;
    QTest::newRow("page number typed") << 0 << u"6"_s << 5;
    // Numbers outside the document are not refused but brought to the nearest page: 999 to the
    // last, 0 to the first. A number typed but not confirmed with Enter changes nothing, and the
    // field goes back to the current page.
    QTest::newRow("page number beyond the last") << 2 << u"999"_s << last;
    QTest::newRow("page number 0") << 3 << u"0"_s << 0;
    QTest::newRow("page number typed and left") << 2 << u"left:5"_s << 2;
}

void tst_Report::previewNavigation()
{
    QFETCH(int, from);
    QFETCH(QString, action);
    QFETCH(int, to);
    ListRecords rows = records(400);
    const report::Document document = sampleReport().prepare(rows, printedAt);
    QCOMPARE(document.pages.size(), 8);
    const NotingPages pages(document);
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(pages, printer);
    dialog->setWindowState(Qt::WindowNoState);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    report::PreviewPageView *view = dialog->pageView();
    auto *pageNumber = dialog->findChild<QLineEdit *>(u"pageNumEdit"_s);
    auto *pageCount = dialog->findChild<QLabel *>(u"pageCountLabel"_s);
    QVERIFY(pageNumber && pageCount);
    QCOMPARE(pageCount->text().trimmed(), u"/ 8"_s);
    view->setCurrentPage(from);
    // The field follows the view also when the page is changed by code, and it shows the index
    // plus one.
    QCOMPARE(pageNumber->text(), QString::number(from + 1));

    if (action.startsWith(u"Key_")) {
        // The key's name in the table is turned into its value through Qt's own enumeration, so
        // the names must be spelled as in Qt::Key, prefix included.
        const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(action.toLatin1().constData());
        view->setFocus();
        QTest::keyClick(view, Qt::Key(key));
    } else if (action.endsWith(u"Action")) {
        QToolButton *button = toolButton(*dialog, action);
        QVERIFY(button);
        if (to == from)
            QVERIFY(!button->isEnabled());
        else
            QTest::mouseClick(button, Qt::LeftButton);
    } else if (action.startsWith(u"left:")) {
        // The first five characters are the marker "left:". The click on the view then takes the
        // focus away from the field without Enter having been pressed.
        retype(pageNumber, action.sliced(5));
        QTest::mouseClick(view->viewport(), Qt::LeftButton);
        QVERIFY(view->hasFocus());
    } else {
        retype(pageNumber, action);
        QTest::keyClick(pageNumber, Qt::Key_Return);
        // The page keys work at once.
        QVERIFY(view->hasFocus());
    }
    QCOMPARE(view->currentPage(), to);
    // Checked after each way of moving, so a number typed and then abandoned must have been
    // replaced by that of the page still on show.
    QCOMPARE(pageNumber->text(), QString::number(to + 1));
    // The page shown is the one gone to, drawn when it shows.
    QVERIFY(shownPages(*view).contains(to));
    QTRY_VERIFY(pages.asked.contains(to));
    // Next is enabled except on the last page and previous except on the first, according to where
    // the move ended and not where it began.
    QCOMPARE(toolButton(*dialog, u"nextPageAction"_s)->isEnabled(), to < 7);
    QCOMPARE(toolButton(*dialog, u"prevPageAction"_s)->isEnabled(), to > 0);
    QCOMPARE(toolButton(*dialog, u"zoomInAction"_s)->toolTip(), u"Zoom avanti"_s);
    QCOMPARE(toolButton(*dialog, u"zoomOutAction"_s)->toolTip(), u"Zoom indietro"_s);
    QCOMPARE(toolButton(*dialog, u"printAction"_s)->toolTip(), u"Stampa"_s);
}

// A document arriving in pieces: the view and its page count follow, and Print waits for the
// last page.
void tst_Report::pagesArrivingShowAsTheyCome()
{
    ListRecords rows = records(400);
    // Encoded in full at first, then handed to the receiver in two cuts, so the test decides how
    // much has arrived at each moment.
    const QByteArray bytes = bandedBytes(sampleReport(), rows);
    report::DocumentReceiver received;
    // The header, the first page and a piece of the second.
    const report::Report sample = sampleReport();
    ListRecords again = records(400);
    // A second run over the same rows gives the same bytes, and so the length of the header and
    // the first page. The cut falls 10 bytes beyond it, inside the second page.
    report::ReportRun run(sample, again, printedAt);
    const qsizetype firstPage =
        report::encodeHeader(run.layout()).size() + report::encodePage(run.nextPage()).size();
    // receive() returns how many pages this call completed. The 10 bytes of the second page are
    // kept by the receiver until the rest arrives and must not count as a page yet.
    QCOMPARE(received.receive(bytes.left(firstPage + 10)), 1);

    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = report::PrintPreviewDialogService::createDialog(received, printer);
    dialog->setWindowState(Qt::WindowNoState);
    report::PreviewPageView *view = dialog->pageView();
    QSignalSpy painted(view, &report::PreviewPageView::pagePainted);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTRY_VERIFY(!painted.isEmpty());
    QCOMPARE(painted.first().at(0).toInt(), 0);
    auto *pageCount = dialog->findChild<QLabel *>(u"pageCountLabel"_s);
    QCOMPARE(pageCount->text().trimmed(), u"/ 1"_s);
    // Print waits for the whole document. Next is off as well, because with one page received the
    // first is also the last, although more are on their way.
    QVERIFY(!toolButton(*dialog, u"printAction"_s)->isEnabled());
    QVERIFY(!toolButton(*dialog, u"nextPageAction"_s)->isEnabled());

    // The remaining bytes complete the page that was cut and bring the six after it, 7 in all. The
    // end of the document is among them, which is what allows printing.
    QCOMPARE(received.receive(bytes.sliced(firstPage + 10)), 7);
    // The dialog is told that pages have arrived. The page count and the buttons are looked at
    // after this call, so whoever feeds the receiver has to make it.
    dialog->updatePages();
    QCOMPARE(pageCount->text().trimmed(), u"/ 8"_s);
    QVERIFY(toolButton(*dialog, u"printAction"_s)->isEnabled());
    QVERIFY(toolButton(*dialog, u"nextPageAction"_s)->isEnabled());
    received.finish();
}

// Print, the print dialog's file and OK: every page of a document received in its compact form
// reaches the PDF file with its words where the layout put them.
void tst_Report::receivedReportPrintsEveryPageToPdf()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"ricevuta.pdf"_s);
    ListRecords rows = records(300);
    report::DocumentReceiver received;
    // The order the receiver needs: bytes first, then finish() to say that no more will come. The
    // preview is opened afterwards, on a complete document.
    received.receive(bandedBytes(sampleReport(), rows));
    received.finish();
    ListRecords same = records(300);
    // The same rows laid out here, without encoding, give the positions to compare the PDF with. A
    // loss of precision in the encoded form would thus show up as a shifted word.
    const report::Document document = sampleReport().prepare(same, printedAt);
    QCOMPARE(received.pageCount(), int(document.pages.size()));

    QPrinter printer(QPrinter::HighResolution);
    const auto preview = report::PrintPreviewDialogService::createDialog(received, printer);
    preview->setWindowState(Qt::WindowNoState);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
    const DialogPrint seen = printThroughDialog(*preview, path);
    QVERIFY2(seen.failure.isEmpty(), qPrintable(seen.failure));

    QString error;
    const QList<test::PdfPage> pdf = test::readPdfWords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The 300 records take six pages: 50 rows, four times 52, and 42. The print has to contain
    // them all, not just those the preview had on show.
    QCOMPARE(pdf.size(), document.pages.size());
    for (int index = 0; index < pdf.size(); ++index) {
        QVERIFY(pdf.at(index).contains(u"Pag.: %1"_s.arg(index + 1)));
        for (const report::TextItem &item : document.pages.at(index).texts) {
            if (item.elementName != u"Code" && item.elementName != u"Name")
                continue;
            const std::optional<QRectF> found = pdf.at(index).find(item.text);
            QVERIFY2(found, qPrintable(item.text));
            QCOMPARE_LT(std::abs(found->left() - item.rect.left()), 0.5);
            QCOMPARE_LT(std::abs(found->top() - item.rect.top()), 0.5);
        }
    }
}

void tst_Report::bandedRunPassesWholeInPieces_data()
{
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("pieceSize"); // 0: at once
    QTest::addColumn<bool>("printIfEmpty");
    // The piece sizes put the cuts in different places. Byte by byte there is a cut at each
    // possible point; 1000 and 7 cut wherever they happen to fall; 0 stands for the whole in one
    // call.
    QTest::newRow("eight pages at once") << 400 << 0 << false;
    QTest::newRow("eight pages byte by byte") << 400 << 1 << false;
    QTest::newRow("eight pages in pieces of 1000 bytes") << 400 << 1000 << false;
    QTest::newRow("empty report: no page") << 0 << 0 << false;
    QTest::newRow("empty report printed") << 0 << 7 << true;
}

// The pages of a run, sent banded and received in pieces of any size, are the pages prepare()
// lays out.
void tst_Report::bandedRunPassesWholeInPieces()
{
    QFETCH(int, recordCount);
    QFETCH(int, pieceSize);
    QFETCH(bool, printIfEmpty);
    report::Report sample = sampleReport();
    sample.setPrintIfEmpty(printIfEmpty);
    ListRecords rows = records(recordCount);
    const QByteArray bytes = bandedBytes(sample, rows);
    ListRecords same = records(recordCount);
    const report::Document document = sample.prepare(same, printedAt);

    report::DocumentReceiver received;
    int pagesReceived = 0;
    // A piece size of 0 becomes the length of the whole, so the loop runs once. The last piece is
    // usually shorter than the step, hence the minimum taken below.
    const qsizetype step = pieceSize > 0 ? pieceSize : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        // Asked before each piece, also before the last: the document may not count as complete
        // while a single byte is still to come.
        QVERIFY(!received.isComplete());
        pagesReceived += received.receive(
            QByteArrayView(bytes).sliced(at).first(std::min<qsizetype>(step, bytes.size() - at)));
    }
    received.finish();
    QVERIFY(received.isComplete());
    QCOMPARE(pagesReceived, int(document.pages.size()));
    QCOMPARE(received.title(), document.title);
    QCOMPARE(received.pageLayout(), document.pageLayout);
    for (int index = 0; index < received.pageCount(); ++index)
        QVERIFY(received.page(index) == document.pages.at(index));
    // The same decoder accepts both forms, the banded one made here and the one encodeDocument()
    // writes, and gives equal documents for them.
    QVERIFY(report::decodeDocument(bytes) == document);
    // Far smaller than every page whole.
    if (recordCount > 0)
        QCOMPARE_LT(bytes.size(), report::encodeDocument(document).size() / 3);
}

void tst_Report::documentPassesWhole_data()
{
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<bool>("customPaper");
    QTest::newRow("two pages") << 60 << false;
    QTest::newRow("empty report: no page") << 0 << false;
    // Paper that is no standard size, turned to landscape, with four different margins: a size, a
    // side or an orientation lost or exchanged on the way would make the layouts differ.
    QTest::newRow("paper of its own, landscape") << 3 << true;
}

void tst_Report::documentPassesWhole()
{
    QFETCH(int, recordCount);
    QFETCH(bool, customPaper);
    report::Report sample = sampleReport();
    if (customPaper) {
        sample.setPageLayout(
            QPageLayout(QPageSize(QSizeF(350, 250), QPageSize::Millimeter, u"Modulo"_s),
                        QPageLayout::Landscape, QMarginsF(5, 6, 7, 8), QPageLayout::Millimeter));
    }
    ListRecords rows = records(recordCount);
    const report::Document document = sample.prepare(rows, printedAt);

    const report::Document received = report::decodeDocument(report::encodeDocument(document));
    // The single comparisons come first because they name what differs; the equality of the whole
    // at the end also covers bands, texts and lines but can only say yes or no.
    QCOMPARE(received.title, document.title);
    QCOMPARE(received.pageLayout, document.pageLayout);
    QCOMPARE(received.pages.size(), document.pages.size());
    QVERIFY(received == document);
}

void tst_Report::incompleteDocumentIsRefused_data()
{
    ListRecords rows = records(3);
    // The damaged inputs are all derived from one good encoding, so what makes a case invalid is
    // the change named in its row and nothing else.
    const QByteArray whole = report::encodeDocument(sampleReport().prepare(rows, printedAt));
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("the header only") << whole.left(8);
    QTest::newRow("half") << whole.left(whole.size() / 2);
    QTest::newRow("the last byte missing") << whole.chopped(1);
    // Too much is refused like too little: the decoder has to check that nothing is left over
    // after the last page.
    QTest::newRow("a byte too many") << whole + '\0';
    QByteArray otherFormat = whole;
    // Flips one bit of the first byte, whatever its value, so the length and all that follows stay
    // good and only the start fails to match.
    otherFormat[0] = char(otherFormat[0] ^ 0x20);
    QTest::newRow("another format") << otherFormat;
}

void tst_Report::incompleteDocumentIsRefused()
{
    QFETCH(QByteArray, bytes);
    try {
        report::decodeDocument(bytes);
        QFAIL("no Error for bytes that are no whole document");
    } catch (const Error &error) {
        // The same message for all the cases, in the user's language: it does not tell where the
        // data broke off. A decoder that returned the pages read so far instead of throwing would
        // end in the failure above.
        QCOMPARE(error.text(), u"I dati dell'anteprima di stampa non sono validi."_s);
    }
}

// Supplies main() with a QApplication, which the widgets of the preview need. The moc output is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(tst_Report)
#include "tst_report.moc"

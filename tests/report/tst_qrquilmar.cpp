// SPDX-License-Identifier: GPL-3.0-or-later
// The printed list of the Causali Mastrino: its title, its layout in millimetres on A3, what it
// lists, and the same list read back from a PDF file with pdftotext.

#include "database.h"
#include "databasefixture.h"
#include "pdfwords.h"
#include "preview.h"
#include "qrquilmar.h"
#include "table.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace velmora;
using velmora::quilmar::TQRQuilmar;

namespace {

// The list's geometry, in millimetres.
constexpr double margin = 10;
constexpr double pageHeight = 420;
// The A3 width of 297 mm less the two 10 mm margins, so the middle of every band is at 148.5 mm,
// the middle of the paper.
constexpr double bandWidth = 277;
constexpr double titleBandHeight = 15.08;
constexpr double rowBandHeight = 7.14;
// 10 + 15.08 + 7.14 = 32.22 mm from the top of the paper. It holds for the first page only, since
// later pages have no title band.
constexpr double firstRowTop = margin + titleBandHeight + rowBandHeight;
// Where a text found in the PDF may stand off the layout.
constexpr double pdfTolerance = 0.5;
// For positions read straight from the laid-out document, which may differ from the expected ones
// by floating-point rounding and nothing more.
constexpr double layoutTolerance = 1e-6;

// Writes with plain SQL, not through a data::Table, so a row can appear without any open handle
// taking part. The values bind by position, so their order must follow the column list;
// modificabile is 0 for every row.
void insertLedgerReason(const QString &causale, const QString &descrizione, const QString &zona)
{
    data::Database::execute(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                            u"VALUES (?, ?, ?, ?)"_s,
                            {causale, descrizione, zona, 0});
}

QString ledgerKey(int number)
{
    // Pads with zeros to three digits, so 7 gives C007. Up to 999 the text order is then the
    // numeric order, and each key fits the C\d\d\d pattern that the PDF test searches for.
    return u"C%1"_s.arg(number, 3, 10, QLatin1Char('0'));
}

// Records C001, C002, ... with the longest description the table holds.
void insertNumberedLedgerReasons(int count)
{
    for (int number = 1; number <= count; ++number) {
        // For number 1 the text before padding is 29 characters, so 11 X follow to reach 40. The
        // space after the number keeps it apart from the X filler, which lets the PDF test search
        // for the description up to its number. The zone is always four digits, as that test's
        // zone pattern expects.
        insertLedgerReason(ledgerKey(number),
                           u"OPERAZIONE DI PROVA NUMERO %1 "_s.arg(number).leftJustified(40, u'X'),
                           u"%1"_s.arg(number % 10000, 4, 10, QLatin1Char('0')));
    }
}

// As many 7.14 mm rows as fit between the margins: below the title and the column header on the
// first page, below the column header on the others.
QList<int> expectedRowsPerPage(int records)
{
    const double usable = pageHeight - 2 * margin;
    // floor drops a row that would fit only in part: (400 - 22.22) / 7.14 = 52.9 gives 52 rows on
    // the first page, and (400 - 7.14) / 7.14 = 55.02 gives 55 on the others.
    const int first = int(std::floor((usable - titleBandHeight - rowBandHeight) / rowBandHeight));
    const int other = int(std::floor((usable - rowBandHeight) / rowBandHeight));
    QList<int> counts;
    // Fills pages until no record is left: 120 records give 52, 55 and 13. Zero records give an
    // empty list, that is, no page at all.
    for (int left = records; left > 0;) {
        counts.append(std::min(left, counts.isEmpty() ? first : other));
        left -= counts.last();
    }
    return counts;
}

// Returns the texts in the order the page stores them. The pointers refer to entries inside
// page.texts, so they may be used only while that page is alive and unchanged.
QList<const report::TextItem *> textsOf(const report::Page &page, const QString &elementName)
{
    QList<const report::TextItem *> found;
    for (const report::TextItem &item : page.texts) {
        if (item.elementName == elementName)
            found.append(&item);
    }
    return found;
}

// Walks the pages in order and collects the text of QRDBText1, the element that prints the
// causale, so the result is the sequence of keys as printed across the whole list.
QStringList listedCodes(const report::Document &document)
{
    QStringList codes;
    for (const report::Page &page : document.pages) {
        for (const report::TextItem *item : textsOf(page, u"QRDBText1"_s))
            codes.append(item->text);
    }
    return codes;
}

} // namespace

// Qt Test runs each private slot once per row of the slot with the same name plus _data, so a new
// test needs both. The class has no fields: every test inserts its own records and creates its own
// form, and none depends on another having run.
class tst_QRQuilmar : public QObject
{
    Q_OBJECT

private slots:
    void formHoldsItsOwnHandleOnQuilmar_data() { test::addDatabaseRows(); }
    void formHoldsItsOwnHandleOnQuilmar();
    void titleNamesTheAgency_data();
    void titleNamesTheAgency();
    void elementsStandAtTheirMillimetres_data();
    void elementsStandAtTheirMillimetres();
    void rowsAreRuledIntoThreeColumns_data() { test::addDatabaseRows(); }
    void rowsAreRuledIntoThreeColumns();
    void pdfPagesOfALongList_data() { test::addDatabaseRows(); }
    void pdfPagesOfALongList();
    void emptyTablePrintsNothing_data() { test::addDatabaseRows(); }
    void emptyTablePrintsNothing();
    void listShowsWhatIsStoredAtStampa_data() { test::addDatabaseRows(); }
    void listShowsWhatIsStoredAtStampa();
    void recordsInKeyOrder_data() { test::addDatabaseRows(); }
    void recordsInKeyOrder();
};

// Follows the form's table handle through its life: open once the form is constructed, still open
// while the preview is shown and after it returns, closed by FormClose.
void tst_QRQuilmar::formHoldsItsOwnHandleOnQuilmar()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    TQRQuilmar form;
    QCOMPARE(form.TbCau().objectName(), u"TbCau"_s);
    QCOMPARE(form.TbCau().tableName(), u"Quilmar.DB"_s);
    QVERIFY(form.TbCau().isOpen());
    // No index is selected on the handle, yet recordsInKeyOrder expects the list sorted by
    // causale.
    QVERIFY(form.TbCau().indexFieldNames().isEmpty());

    report::RecordingPreviewService preview;
    // Starts as false so that the check after StampaElenco also fails if the preview never calls
    // back.
    bool openWhileShown = false;
    // The lambda refers to the local flag and to the form, and it has to be installed before
    // StampaElenco, which is what shows the document.
    preview.setWhileShown(
        [&](const report::Document &) { openWhileShown = form.TbCau().isOpen(); });
    form.StampaElenco(u"Agenzia"_s);
    QCOMPARE(preview.documents().size(), 1);
    QVERIFY(openWhileShown);
    QVERIFY(form.TbCau().isOpen());

    form.FormClose();
    QVERIFY(!form.TbCau().isOpen());
}

void tst_QRQuilmar::titleNamesTheAgency_data()
{
    test::addDatabaseColumn();
    QTest::addColumn<QString>("agency");
    QTest::addColumn<QString>("title");
    // Two rows for each test database. The values are streamed in the order in which the columns
    // were added, with the database name first.
    for (const QString &database : test::testDatabaseNames()) {
        QTest::addRow("%s: agency", qPrintable(database))
            << database << u"Agenzia Città di Castello"_s
            << u"Agenzia Città di Castello: Elenco Causali del Mastrino"_s;
        // With no agency the title keeps its separator and starts with the colon; nothing is
        // substituted for the missing name.
        QTest::addRow("%s: no agency", qPrintable(database))
            << database << QString() << u": Elenco Causali del Mastrino"_s;
    }
}

// Follows one title through every place it reaches: the helper function, the form, the recorded
// document, the printed label, the PDF's metadata and the words on the PDF page.
void tst_QRQuilmar::titleNamesTheAgency()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, agency);
    QFETCH(QString, title);
    // The table must not be empty here: without records the document has no pages, and reading
    // page 0 below would fail.
    insertNumberedLedgerReasons(3);

    QCOMPARE(quilmar::elencoTitle(agency), title);
    TQRQuilmar form;
    report::RecordingPreviewService preview;
    form.StampaElenco(agency);
    QCOMPARE(form.ReportTitle(), title);
    QCOMPARE(preview.documents().size(), 1);
    const report::Document &document = preview.documents().at(0);
    // Also the print job's title.
    QCOMPARE(document.title, title);
    const QList<const report::TextItem *> labels = textsOf(document.pages.at(0), u"QRLabel1"_s);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.at(0)->text, title);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"elenco.pdf"_s);
    // The return value is the number of pages written. The function takes just the agency and the
    // path, so it works without the form created above.
    QCOMPARE(quilmar::writeElencoPdf(agency, path), 1);
    QString error;
    QCOMPARE(test::readPdfInfo(path, u"Title"_s, &error), title);
    const QList<test::PdfPage> pages = test::readPdfWords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages.size(), 1);
    // The search may find nothing, so the result is checked before its rectangle is used. The
    // expected centre is 10 + 277 / 2 = 148.5 mm.
    const std::optional<QRectF> printed = pages.at(0).find(title);
    QVERIFY2(printed, qPrintable(title));
    // Centred at the top of the page, in the title band.
    QCOMPARE_LT(std::abs(printed->center().x() - (margin + bandWidth / 2)), pdfTolerance);
    QCOMPARE_LT(std::abs(printed->top() - (margin + 7.94)), pdfTolerance);
    QVERIFY(!pages.at(0).contains(u"Elenco Causali di Mastrino dell'agenzia"_s));
}

void tst_QRQuilmar::elementsStandAtTheirMillimetres_data()
{
    // Where each element's text stands on the first page: by its left edge, its right edge or
    // its centre, as its alignment anchors it.
    test::addDatabaseColumn();
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    // Top of the column header on the first page, 25.08 mm; its captions start 1.06 mm lower, at
    // 26.14 mm.
    const double header = margin + titleBandHeight;
    for (const QString &database : test::testDatabaseNames()) {
        // Adds one row for the current database. The streamed values must stay in the order of the
        // columns declared above.
        const auto row = [&](const char *element, const char *anchor, double x, double top,
                             int points, bool bold) {
            QTest::addRow("%s: %s", qPrintable(database), element)
                << database << QString::fromLatin1(element) << QString::fromLatin1(anchor) << x
                << top << points << bold;
        };
        row("QRLabel1", "centre", margin + bandWidth / 2, margin + 7.94, 12, true);
        row("QRSysData1", "left", margin + 2.65, margin + 2.65, 10, false);
        // Left offset plus width gives the right edge: 10 + 253.74 + 21.43 = 285.17 mm, just
        // inside the band's end at 287 mm.
        row("QRSysData2", "right", margin + 253.74 + 21.43, margin + 2.65, 10, false);
        row("QRLabel2", "left", margin + 1.06, header + 1.06, 11, true);
        row("QRLabel3", "left", margin + 29.10, header + 1.06, 11, true);
        row("QRLabel4", "left", margin + 262.47, header + 1.06, 11, true);
        // The code is centred in a field 14.55 mm wide that starts 6.09 mm into the band: 10 +
        // 6.09 + 7.275 = 23.365 mm. QRDBText3 below is reckoned the same way.
        row("QRDBText1", "centre", margin + 6.09 + 14.55 / 2, firstRowTop + 1.06, 11, false);
        row("QRDBText2", "left", margin + 29.37, firstRowTop + 1.06, 11, false);
        row("QRDBText3", "centre", margin + 262.47 + 8.73 / 2, firstRowTop + 1.06, 11, false);
    }
}

void tst_QRQuilmar::elementsStandAtTheirMillimetres()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, element);
    QFETCH(QString, anchor);
    QFETCH(double, x);
    QFETCH(double, top);
    QFETCH(int, points);
    QFETCH(bool, bold);
    insertNumberedLedgerReasons(2);

    TQRQuilmar form;
    // Gives the laid-out document directly, with no preview service involved. It is kept in a
    // local variable because the items examined below point into it.
    const report::Document document = form.prepareElenco(u"Agenzia"_s);
    QCOMPARE(document.pageSize(), QSizeF(297, 420));
    QCOMPARE(document.pageLayout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    QCOMPARE(document.pageLayout.orientation(), QPageLayout::Portrait);

    const QList<const report::TextItem *> items = textsOf(document.pages.at(0), element);
    QVERIFY(!items.isEmpty());
    // The QRDBText elements occur once per record, so the first item is the one in the top row,
    // which is where firstRowTop places it.
    const report::TextItem &item = *items.first();
    // Comparing the anchored edge or centre makes the expected position independent of the
    // measured width of the text. Any anchor other than left or right is read as centre.
    const double anchored = anchor == u"left"    ? item.rect.left()
                            : anchor == u"right" ? item.rect.right()
                                                 : item.rect.center().x();
    QCOMPARE_LT(std::abs(anchored - x), layoutTolerance);
    QCOMPARE_LT(std::abs(item.rect.top() - top), layoutTolerance);
    QCOMPARE(item.font.pointSize(), points);
    QCOMPARE(item.font.bold(), bold);
    // The font asked for is Arial, while QFontInfo reports the font actually used. The machine
    // running the tests must therefore resolve Arial to Liberation Sans, or the next check fails.
    QCOMPARE(item.font.family(), u"Arial"_s);
    QCOMPARE(QFontInfo(item.font).family(), u"Liberation Sans"_s);
    QVERIFY(item.opaque);
    if (element == u"QRLabel1") {
        // Fixed size, centred on the band.
        QVERIFY(!item.sizedToText);
        QCOMPARE(item.rect.size(), QSizeF(259.82, 5.29));
        QVERIFY(item.alignment & Qt::AlignHCenter);
    }
}

void tst_QRQuilmar::rowsAreRuledIntoThreeColumns()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(3);
    TQRQuilmar form;
    const report::Document document = form.prepareElenco(u"Agenzia"_s);
    QCOMPARE(document.pages.size(), 1);
    const report::Page &page = document.pages.at(0);

    // Keeps just the detail bands, one per record, in page order; the title and column header
    // bands are left out.
    QList<report::BandItem> rows;
    for (const report::BandItem &band : page.bands) {
        if (band.kind == report::BandKind::Detail)
            rows.append(band);
    }
    QCOMPARE(rows.size(), 3);
    const QRectF header(margin, margin + titleBandHeight, bandWidth, rowBandHeight);
    for (int index = 0; index < rows.size(); ++index) {
        // Rows follow each other without a gap: the third one, index 2, starts at 32.22 + 2 * 7.14
        // = 46.50 mm.
        QCOMPARE_LT(std::abs(rows.at(index).rect.top() - (firstRowTop + index * rowBandHeight)),
                    layoutTolerance);
        QCOMPARE(rows.at(index).rect.height(), rowBandHeight);
        QCOMPARE(rows.at(index).rect.width(), bandWidth);
    }

    // The column rules run through the middle of their 1.32 mm shapes, in the header and in
    // every row; the frames close the header on four sides and each row on three.
    QMultiHash<QString, QLineF> lines;
    for (const report::LineItem &line : page.lines)
        lines.insert(line.elementName, line.line);
    // Offsets are the left edges of the shapes within the band. Half of 1.32 is 0.66, so the first
    // rule is expected at 10 + 26.46 + 0.66 = 37.12 mm.
    for (const auto &[name, left] : {std::pair{u"QRShape1"_s, 26.46},
                                     {u"QRShape3"_s, 257.18},
                                     {u"QRShape2"_s, 26.46},
                                     {u"QRShape4"_s, 257.18}}) {
        // QRShape1 and QRShape3 belong to the header and occur once; QRShape2 and QRShape4 are
        // repeated in each of the three rows.
        const bool inHeader = name == u"QRShape1" || name == u"QRShape3";
        const QList<QLineF> found = lines.values(name);
        QCOMPARE(found.size(), inHeader ? 1 : 3);
        for (const QLineF &line : found) {
            QCOMPARE_LT(std::abs(line.x1() - (margin + left + 0.66)), layoutTolerance);
            QCOMPARE(line.x1(), line.x2());
            QCOMPARE_LT(std::abs(line.length() - rowBandHeight), layoutTolerance);
        }
    }
    QCOMPARE(lines.values(u"ColumnHeaderBand"_s).size(), 4);
    QVERIFY(
        lines.values(u"ColumnHeaderBand"_s).contains(QLineF(header.topLeft(), header.topRight())));
    QVERIFY(lines.values(u"TitleBand"_s).isEmpty());
    // Each row: bottom, left and right; its top is the line above it.
    const QList<QLineF> rowSides = lines.values(u"DetailBand"_s);
    // Nine lines for three rows. As the loop below finds three different sides for each row, this
    // count leaves no room for a separate top line.
    QCOMPARE(rowSides.size(), 3 * rows.size());
    for (const report::BandItem &row : rows) {
        const QRectF &rect = row.rect;
        // QLineF equality compares start and end points, so the direction counts too: horizontal
        // lines run left to right and vertical ones top to bottom.
        QVERIFY(rowSides.contains(QLineF(rect.bottomLeft(), rect.bottomRight())));
        QVERIFY(rowSides.contains(QLineF(rect.topLeft(), rect.bottomLeft())));
        QVERIFY(rowSides.contains(QLineF(rect.topRight(), rect.bottomRight())));
    }
}

void tst_QRQuilmar::pdfPagesOfALongList()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Enough for a full first page, a full middle page and a partly filled last one: 52 + 55 + 13.
    const int recordCount = 120;
    insertNumberedLedgerReasons(recordCount);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"elenco.pdf"_s);
    const QList<int> rowsPerPage = expectedRowsPerPage(recordCount);
    QCOMPARE(rowsPerPage.size(), 3);
    QCOMPARE(quilmar::writeElencoPdf(u"Agenzia Centrale"_s, path), rowsPerPage.size());

    QString error;
    const QList<test::PdfPage> pages = test::readPdfWords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages.size(), rowsPerPage.size());

    // Runs on across the pages, so a record lost, repeated or out of order at a page break shows
    // up as a wrong key.
    int listed = 0;
    for (int index = 0; index < pages.size(); ++index) {
        const test::PdfPage &page = pages.at(index);
        const bool first = index == 0;
        // Rounded to whole millimetres, because the page size read back from the PDF need not be
        // an exact number of them.
        QCOMPARE(qRound(page.size.width()), 297);
        QCOMPARE(qRound(page.size.height()), 420);

        // The title band, with the date and the page number, on the first page only.
        QCOMPARE(page.contains(u"Agenzia Centrale: Elenco Causali del Mastrino"_s), first);
        QCOMPARE(page.contains(u"Data/Ora:"_s), first);
        QCOMPARE(page.contains(u"Pag.:"_s), first);
        if (first) {
            const std::optional<QRectF> printedAt = page.find(u"Data/Ora:"_s);
            QCOMPARE_LT(std::abs(printedAt->left() - (margin + 2.65)), pdfTolerance);
            QCOMPARE_LT(std::abs(printedAt->top() - (margin + 2.65)), pdfTolerance);
            QCOMPARE(page.wordsMatching(u"\\d\\d/\\d\\d/\\d\\d\\d\\d"_s).size(), 1);
            const std::optional<QRectF> pageNumber = page.find(u"Pag.: 1"_s);
            QVERIFY(pageNumber);
            QCOMPARE_LT(std::abs(pageNumber->right() - (margin + 253.74 + 21.43)), pdfTolerance);
        }

        // The column headers at the top of every page, below the title on the first.
        const double headerTop = margin + (first ? titleBandHeight : 0);
        const struct
        {
            QString caption;
            double left;
        } captions[] = {{u"Cod. Causale"_s, 1.06},
                        {u"Descrizione dell'operazione"_s, 29.10},
                        {u"Zona"_s, 262.47}};
        for (const auto &caption : captions) {
            const std::optional<QRectF> found = page.find(caption.caption);
            QVERIFY2(found, qPrintable(caption.caption));
            QCOMPARE_LT(std::abs(found->left() - (margin + caption.left)), pdfTolerance);
            QCOMPARE_LT(std::abs(found->top() - (headerTop + 1.06)), pdfTolerance);
        }

        // As many rows as fit, in key order, the first right below the header.
        const QList<test::PdfWord> codes = page.wordsMatching(u"C\\d\\d\\d"_s);
        QCOMPARE(codes.size(), rowsPerPage.at(index));
        const double rowTop = headerTop + rowBandHeight;
        for (int row = 0; row < codes.size(); ++row) {
            ++listed;
            QCOMPARE(codes.at(row).text, ledgerKey(listed));
            QCOMPARE_LT(std::abs(codes.at(row).box.top() - (rowTop + row * rowBandHeight + 1.06)),
                        pdfTolerance);
            QCOMPARE_LT(std::abs(codes.at(row).box.center().x() - (margin + 6.09 + 14.55 / 2)),
                        pdfTolerance);
        }
        // Searches for the first record of this page. After the second page's codes listed is 107,
        // and 107 - 55 + 1 = 53, the record after the 52 of the first page.
        const std::optional<QRectF> description =
            page.find(u"OPERAZIONE DI PROVA NUMERO %1"_s.arg(listed - codes.size() + 1));
        QVERIFY(description);
        QCOMPARE_LT(std::abs(description->left() - (margin + 29.37)), pdfTolerance);
        // The count can equal the number of rows only if the pattern has to match a whole word,
        // because the year in the first page's date is also four digits.
        const QList<test::PdfWord> zones = page.wordsMatching(u"\\d\\d\\d\\d"_s);
        QCOMPARE(zones.size(), codes.size());
        QCOMPARE_LT(std::abs(zones.last().box.center().x() - (margin + 262.47 + 8.73 / 2)),
                    pdfTolerance);
    }
    QCOMPARE(listed, recordCount);
}

void tst_QRQuilmar::emptyTablePrintsNothing()
{
    VELMORA_USE_TEST_DATABASE(db);
    TQRQuilmar form;
    report::RecordingPreviewService preview;
    form.StampaElenco(u"Agenzia"_s);
    // An empty list still reaches the preview, as a document without pages, and the form's title
    // is set all the same.
    QCOMPARE(preview.documents().size(), 1);
    QVERIFY(preview.documents().at(0).pages.isEmpty());
    QCOMPARE(form.ReportTitle(), u"Agenzia: Elenco Causali del Mastrino"_s);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"elenco.pdf"_s);
    // Zero pages also means that no file is created. The folder is new, so a file found at this
    // path could only come from this call.
    QCOMPARE(quilmar::writeElencoPdf(u"Agenzia"_s, path), 0);
    QVERIFY(!QFileInfo::exists(path));
}

void tst_QRQuilmar::listShowsWhatIsStoredAtStampa()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReason(u"B"_s, u"PRIMA"_s, u"0000"_s);
    // Only B is stored when the form opens its handle. The records added from here on can be
    // listed only if StampaElenco reads the table again.
    TQRQuilmar form;

    // The window's own handle posts one record after the form was created and is typing another.
    data::Table window(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(window.open());
    VELMORA_VERIFY_NO_ERROR({
        window.append();
        window.setFieldText(u"Causale"_s, u"A"_s);
        window.setFieldText(u"Descrizione"_s, u"POSTATA"_s);
        window.setFieldText(u"Zona"_s, u"0001"_s);
        window.setFieldInteger(u"Modificabile"_s, 0);
        window.post();
        window.append();
        window.setFieldText(u"Causale"_s, u"C"_s);
        window.setFieldText(u"Descrizione"_s, u"IN CORSO"_s);
    });
    // Confirms that C is still being typed and not posted; otherwise its absence from the list
    // would prove nothing.
    QCOMPARE(window.state(), data::Table::State::Insert);
    // And another program stored one meanwhile.
    insertLedgerReason(u"D"_s, u"ALTRO PROGRAMMA"_s, u"0002"_s);

    report::RecordingPreviewService preview;
    form.StampaElenco(QString());
    // A was posted through the other handle and D stored by SQL, both after the form was created.
    // C is missing because it was never posted.
    QCOMPARE(listedCodes(preview.documents().at(0)), QStringList({u"A"_s, u"B"_s, u"D"_s}));
    // Printing must leave the other handle's unfinished record as it was, still in insert state.
    QCOMPARE(window.state(), data::Table::State::Insert);
    window.close();
}

void tst_QRQuilmar::recordsInKeyOrder()
{
    VELMORA_USE_TEST_DATABASE(db);
    // Inserted out of order on purpose, so a list in insertion order would fail. Digits sort
    // before letters, which puts 10 ahead of A0.
    for (const QString &key : {u"Z9"_s, u"A1"_s, u"M5"_s, u"A0"_s, u"10"_s})
        insertLedgerReason(key, u"DESCRIZIONE "_s + key, u"0000"_s);
    TQRQuilmar form;
    const report::Document document = form.prepareElenco(u"Agenzia"_s);
    QCOMPARE(listedCodes(document), QStringList({u"10"_s, u"A0"_s, u"A1"_s, u"M5"_s, u"Z9"_s}));
    // Every field of a record on the same row.
    const report::Page &page = document.pages.at(0);
    // The items of each element are in row order, so the same index in two lists means the same
    // record. Index 1 is A0, the fourth one inserted, and an equal top shows that its code and
    // description share a row.
    const QList<const report::TextItem *> descriptions = textsOf(page, u"QRDBText2"_s);
    const QList<const report::TextItem *> zones = textsOf(page, u"QRDBText3"_s);
    QCOMPARE(descriptions.size(), 5);
    QCOMPARE(descriptions.at(1)->text, u"DESCRIZIONE A0"_s);
    QCOMPARE(descriptions.at(1)->rect.top(), textsOf(page, u"QRDBText1"_s).at(1)->rect.top());
    QCOMPARE(zones.at(1)->text, u"0000"_s);
}

// Supplies main with the Qt application object that fonts and layout need, and runs the test
// slots. The moc include after it is required because a class with Q_OBJECT is defined in this
// .cpp file.
QTEST_MAIN(tst_QRQuilmar)
#include "tst_qrquilmar.moc"

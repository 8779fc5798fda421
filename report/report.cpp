/*
 * Lays a banded report out into a Document, with all positions in millimetres from the paper's
 * top-left corner. Report keeps the bands sorted by kind, and prepare() walks the records once,
 * handing them to a PageBuilder that stacks bands downwards and opens a new page when a detail
 * band no longer fits. Text boxes are sized by TextMeasure at one fixed resolution, so page breaks
 * and positions do not depend on the device that draws them later. The builder appends straight to
 * the document being prepared, and startPage() must run before anything is placed, because bands
 * go to the last page.
 */
#include "report.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Texts are measured at the resolution of the PDF files, where glyph advances no longer depend
// on hinting; every device then draws them in boxes of the same millimetres.
constexpr int measuringDpi = 1200;
constexpr double millimetresPerInch = 25.4;
// Room for rounding when a band ends exactly on the bottom margin.
constexpr double fitTolerance = 1e-6;

// Measures text in millimetres. The one-pixel image is never painted on: it only gives
// QFontMetricsF a device with the wanted resolution.
class TextMeasure
{
public:
    TextMeasure()
        : m_device(1, 1, QImage::Format_Mono)
    {
        // 1200 * 1000 / 25.4 is 47244.09, rounded to 47244 dots per metre.
        const int dotsPerMetre = qRound(measuringDpi * 1000 / millimetresPerInch);
        m_device.setDotsPerMeterX(dotsPerMetre);
        m_device.setDotsPerMeterY(dotsPerMetre);
        m_millimetresPerPixel = millimetresPerInch / m_device.logicalDpiY();
    }

    // Builds the metrics of a font once and finds them again by comparing fonts. The reference
    // holds only until the next call with a new font, since appending may move the list's
    // contents.
    const QFontMetricsF &metrics(const QFont &font)
    {
        for (const auto &[knownFont, metrics] : m_metrics) {
            if (knownFont == font)
                return metrics;
        }
        m_metrics.append({font, QFontMetricsF(font, &m_device)});
        return m_metrics.constLast().second;
    }

    double width(const QFont &font, const QString &text)
    {
        return metrics(font).horizontalAdvance(text) * m_millimetresPerPixel;
    }
    double lineHeight(const QFont &font) { return metrics(font).height() * m_millimetresPerPixel; }
    double ascent(const QFont &font) { return metrics(font).ascent() * m_millimetresPerPixel; }

private:
    QImage m_device;
    double m_millimetresPerPixel = 0;
    QList<std::pair<QFont, QFontMetricsF>> m_metrics;
};

// Left edge of a box of `width` placed by `alignment` inside the span [left, left + span].
double alignedLeft(Qt::Alignment alignment, double left, double span, double width)
{
    // With a span of 20 from 10 and a width of 12, right gives 18, centre 14 and left 10. A width
    // above the span moves the right and centred results to before `left`.
    if (alignment & Qt::AlignRight)
        return left + span - width;
    if (alignment & Qt::AlignHCenter)
        return left + (span - width) / 2;
    return left;
}

// One run of a report: places bands page by page.
class PageBuilder
{
public:
    PageBuilder(const Report &report, Document &document, const QDateTime &printedAt)
        : m_report(report)
        , m_document(document)
        , m_printedAt(printedAt)
    {
        const QRectF paper = document.pageLayout.fullRect(QPageLayout::Millimeter);
        const QMarginsF margins = document.pageLayout.margins(QPageLayout::Millimeter);
        m_left = margins.left();
        m_topMargin = margins.top();
        // Measured from the top of the paper, like m_top: an A3 portrait sheet 420 mm high with a
        // 10 mm margin ends at 410.
        m_bottom = paper.height() - margins.bottom();
        m_width = report.bandWidth();
    }

    // The page is appended first, because place() writes to the last page and the page number is
    // the count of pages. Title and header bands leave m_detailsOnPage at 0, which lets an
    // oversized detail band print below them.
    void startPage()
    {
        m_document.pages.append(Page{});
        m_top = m_topMargin;
        m_detailsOnPage = 0;
        if (m_document.pages.size() == 1)
            placeBands(BandKind::Title, nullptr);
        placeBands(BandKind::ColumnHeader, nullptr);
    }

    // The room is checked band by band, so the detail bands of one record may end up on two pages.
    // With the bottom at 410, a band 10 high fits at 400 but starts a new page at 401.
    void placeDetails(const RecordSource &record)
    {
        for (const Band &band : m_report.bands()) {
            if (band.kind != BandKind::Detail)
                continue;
            // A band taller than an empty page still prints, alone, rather than never.
            if (m_top + band.height > m_bottom + fitTolerance && m_detailsOnPage > 0)
                startPage();
            place(band, &record);
            ++m_detailsOnPage;
        }
    }

private:
    void placeBands(BandKind kind, const RecordSource *record)
    {
        for (const Band &band : m_report.bands()) {
            if (band.kind == kind)
                place(band, record);
        }
    }

    void place(const Band &band, const RecordSource *record)
    {
        Page &page = m_document.pages.last();
        const QRectF bandRect(m_left, m_top, m_width, band.height);
        page.bands.append({band.name, band.kind, bandRect});
        for (const BandElement &element : band.elements) {
            if (const auto *text = std::get_if<TextElement>(&element))
                page.texts.append(placeText(*text, bandRect, record));
            else
                page.lines.append(placeLine(std::get<LineShape>(element), bandRect));
        }
        placeFrame(band, bandRect, page);
        m_top += band.height;
    }

    TextItem placeText(const TextElement &element, const QRectF &bandRect,
                       const RecordSource *record)
    {
        QString text;
        switch (element.source) {
        case TextSource::Fixed:
            text = element.text;
            break;
        // Title and column header bands are placed without a record, so a data field in them stays
        // empty.
        case TextSource::DataField:
            if (record)
                text = record->fieldText(element.fieldName);
            break;
        case TextSource::DateTime:
            text = element.text + dateTimeText(m_printedAt);
            break;
        case TextSource::PageNumber:
            text = element.text + QString::number(m_document.pages.size());
            break;
        }
        // The handler runs before the text is measured, so a replaced text gets a box of its own
        // width.
        if (element.onPrint)
            element.onPrint(text);

        TextItem item;
        item.elementName = element.name;
        item.font = element.hasFont ? element.font : m_report.font();
        item.alignment = element.alignment;
        item.sizedToText = element.sizedToText;
        item.opaque = element.opaque;
        item.baseline = m_measure.ascent(item.font);

        QRectF box = element.box;
        if (element.sizedToText) {
            const double width = m_measure.width(item.font, text);
            box = QRectF(alignedLeft(element.alignment, box.left(), box.width(), width), box.top(),
                         width, m_measure.lineHeight(item.font));
        }
        // Done after the sizing, since it needs the final width; the design box's left is dropped.
        // A centred box 27 wide on a band of 277 starts at 125.
        if (element.alignedToBand)
            box.moveLeft(alignedLeft(element.alignment, 0, bandRect.width(), box.width()));
        item.rect = box.translated(bandRect.topLeft());
        item.text = std::move(text);
        return item;
    }

    static LineItem placeLine(const LineShape &shape, const QRectF &bandRect)
    {
        const QRectF box = shape.box.translated(bandRect.topLeft());
        const double x = box.center().x();
        return {shape.name, QLineF(x, box.top(), x, box.bottom()), hairlineWidth};
    }

    // Adds a line for the sides set in the band's frame. When a bottom edge and the next band's
    // top edge are both set, two lines fall on the same place.
    static void placeFrame(const Band &band, const QRectF &rect, Page &page)
    {
        const std::pair<Qt::Edge, QLineF> sides[] = {
            {Qt::TopEdge, QLineF(rect.topLeft(), rect.topRight())},
            {Qt::BottomEdge, QLineF(rect.bottomLeft(), rect.bottomRight())},
            {Qt::LeftEdge, QLineF(rect.topLeft(), rect.bottomLeft())},
            {Qt::RightEdge, QLineF(rect.topRight(), rect.bottomRight())},
        };
        for (const auto &[edge, line] : sides) {
            if (band.frame.testFlag(edge))
                page.lines.append({band.name, line, hairlineWidth});
        }
    }

    const Report &m_report;
    Document &m_document;
    QDateTime m_printedAt;
    TextMeasure m_measure;
    double m_left = 0;
    double m_topMargin = 0;
    double m_bottom = 0;
    double m_width = 0;
    double m_top = 0;
    int m_detailsOnPage = 0;
};

} // namespace

Report::Report()
    : m_pageLayout(QPageSize(QPageSize::A3), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                   QPageLayout::Millimeter)
{}

void Report::setPageLayout(const QPageLayout &layout)
{
    m_pageLayout = layout;
    m_pageLayout.setUnits(QPageLayout::Millimeter);
}

double Report::bandWidth() const
{
    // The default A3 portrait page gives 297 - 10 - 10 = 277 mm.
    const QMarginsF margins = m_pageLayout.margins(QPageLayout::Millimeter);
    return m_pageLayout.fullRect(QPageLayout::Millimeter).width() - margins.left() -
           margins.right();
}

void Report::addBand(Band band)
{
    // After the last band of the same or an earlier kind.
    const auto after = std::find_if(m_bands.begin(), m_bands.end(), [&](const Band &known) {
        // Relies on the numeric order of BandKind being the printing order. The strict comparison
        // puts a band behind those of its own kind, so a column header added after a title and a
        // detail band lands between them.
        return int(known.kind) > int(band.kind);
    });
    m_bands.insert(after, std::move(band));
}

Document Report::prepare(RecordSource &records, const QDateTime &printedAt) const
{
    Document document;
    document.title = m_title;
    document.pageLayout = m_pageLayout;

    records.first();
    // The early return still carries the title and page layout, with no pages. When printing of
    // empty reports is on, startPage() below yields one page with the title and column headers.
    if (records.atEnd() && !m_printIfEmpty)
        return document;

    PageBuilder builder(*this, document, printedAt);
    builder.startPage();
    for (; !records.atEnd(); records.next())
        builder.placeDetails(records);
    return document;
}

QString dateTimeText(const QDateTime &moment)
{
    return moment.toString(u"dd/MM/yyyy hh:mm:ss"_s);
}

} // namespace velmora::report

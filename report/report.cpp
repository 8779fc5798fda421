// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Room for rounding when a band ends exactly on the bottom margin.
constexpr double fitTolerance = 1e-6;

} // namespace

// Sorts the bands into index lists by kind and takes the layout once, so nextPage() only has to
// place bands and read records. The indexes point into the report's own band list, which therefore
// must not change during the run.
ReportRun::ReportRun(const Report &report, RecordSource &records, const QDateTime &printedAt)
    : m_report(report)
    , m_records(records)
    , m_printedAt(printedAt)
    , m_layout(report.bandedLayout())
{
    for (int index = 0; index < report.bands().size(); ++index) {
        switch (report.bands().at(index).kind) {
        case BandKind::Title:
            m_titleBands.append(index);
            break;
        case BandKind::ColumnHeader:
            m_headerBands.append(index);
            break;
        case BandKind::Detail:
            m_detailBands.append(index);
            break;
        }
    }
    const QRectF paper = m_layout.pageLayout.fullRect(QPageLayout::Millimeter);
    const QMarginsF margins = m_layout.pageLayout.margins(QPageLayout::Millimeter);
    m_topMargin = margins.top();
    // Measured from the paper's top edge, like m_top. A3 portrait with 10 mm margins gives 420 -
    // 10 = 410, which leaves 400 mm for bands.
    m_bottom = paper.height() - margins.bottom();

    m_records.first();
    // Without records but with printIfEmpty, the run is not at its end yet: the first nextPage()
    // places title and headers, finds no record and ends the run.
    m_atEnd = m_records.atEnd() && !report.printIfEmpty();
}

BandedPage ReportRun::nextPage()
{
    BandedPage page;
    // Past the end the page comes back without bands, and the page number stays as it was.
    if (m_atEnd)
        return page;
    ++m_pageNumber;
    m_top = m_topMargin;
    if (m_pageNumber == 1) {
        for (const int band : std::as_const(m_titleBands))
            place(band, page);
    }
    for (const int band : std::as_const(m_headerBands))
        place(band, page);

    // Counts only detail bands: title and headers are placed without a fit check, and however much
    // room they take, one detail still follows, so each page moves the run forward.
    int detailsOnPage = 0;
    for (; !m_records.atEnd(); m_records.next()) {
        // Starts at m_nextDetail, not 0, to resume a record whose bands were split. If its second
        // band did not fit, the early return below skips next(), and the following page opens with
        // that second band of the same record.
        for (; m_nextDetail < m_detailBands.size(); ++m_nextDetail) {
            const int band = m_detailBands.at(m_nextDetail);
            // A band taller than an empty page still prints, alone, rather than never.
            if (m_top + m_report.bands().at(band).height > m_bottom + fitTolerance &&
                detailsOnPage > 0)
                return page;
            place(band, page);
            ++detailsOnPage;
        }
        m_nextDetail = 0;
    }
    // Set in the same call that prints the last record, so no blank page follows when that record
    // fills the page.
    m_atEnd = true;
    return page;
}

void ReportRun::place(int bandIndex, BandedPage &page)
{
    const Band &band = m_report.bands().at(bandIndex);
    PlacedBand placed{bandIndex, m_top, {}};
    const bool detail = band.kind == BandKind::Detail;
    for (const BandElement &element : band.elements) {
        const auto *text = std::get_if<TextElement>(&element);
        // Lines carry no run-time value. bandedLayout() skips them in its list of texts too, so
        // the n-th value here belongs to the n-th text of the band's template.
        if (!text)
            continue;
        QString value;
        switch (text->source) {
        case TextSource::Fixed:
            value = text->text;
            break;
        case TextSource::DataField:
            // Outside a detail band a field stays empty, as there may be no current record. The
            // empty value is still appended, to keep values and templates paired.
            if (detail)
                value = m_records.fieldText(text->fieldName);
            break;
        case TextSource::DateTime:
            value = text->text + dateTimeText(m_printedAt);
            break;
        case TextSource::PageNumber:
            value = text->text + QString::number(m_pageNumber);
            break;
        }
        if (text->onPrint)
            text->onPrint(value);
        placed.texts.append(std::move(value));
    }
    page.bands.append(std::move(placed));
    m_top += band.height;
}

Report::Report()
    : m_pageLayout(QPageSize(QPageSize::A3), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                   QPageLayout::Millimeter)
{}

void Report::setPageLayout(const QPageLayout &layout)
{
    m_pageLayout = layout;
    // Converts the margins as well: 0.5 inch becomes 12.7 mm.
    m_pageLayout.setUnits(QPageLayout::Millimeter);
}

double Report::bandWidth() const
{
    const QMarginsF margins = m_pageLayout.margins(QPageLayout::Millimeter);
    return m_pageLayout.fullRect(QPageLayout::Millimeter).width() - margins.left() -
           margins.right();
}

void Report::addBand(Band band)
{
    // After the last band of the same or an earlier kind.
    const auto after = std::find_if(m_bands.begin(), m_bands.end(), [&](const Band &known) {
        return int(known.kind) > int(band.kind);
    });
    m_bands.insert(after, std::move(band));
}

BandedLayout Report::bandedLayout() const
{
    BandedLayout layout{m_title, m_pageLayout, {}};
    for (const Band &band : m_bands) {
        BandTemplate shown{band.name, band.kind, band.height, band.frame, {}, {}};
        for (const BandElement &element : band.elements) {
            if (const auto *text = std::get_if<TextElement>(&element)) {
                // The report's font is resolved here, so a later setFont() does not reach a run
                // already started.
                shown.texts.append({text->name, text->box, text->hasFont ? text->font : m_font,
                                    text->alignment, text->sizedToText, text->alignedToBand,
                                    text->opaque});
            } else {
                const auto &line = std::get<LineShape>(element);
                shown.lines.append({line.name, line.box});
            }
        }
        layout.bands.append(std::move(shown));
    }
    return layout;
}

Document Report::prepare(RecordSource &records, const QDateTime &printedAt) const
{
    ReportRun run(*this, records, printedAt);
    Document document{m_title, m_pageLayout, {}};
    TextMeasure measure;
    // Tested before each page, so a run that is at its end from the start gives a document without
    // pages.
    while (!run.atEnd())
        document.pages.append(expandPage(run.layout(), run.nextPage(), measure));
    return document;
}

QString dateTimeText(const QDateTime &moment)
{
    return moment.toString(u"dd/MM/yyyy hh:mm:ss"_s);
}

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#include "bandedpage.h"

#include "errors.h"
#include "report.h"

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Texts are measured at the resolution of the PDF files, where glyph advances no longer depend
// on hinting; every device then draws them in boxes of the same millimetres.
constexpr int measuringDpi = 1200;
constexpr double millimetresPerInch = 25.4;

// Adds one line for each flagged side, always in the order top, bottom, left, right. The lines
// carry the band's name, since no shape element stands behind them.
void appendFrame(const BandTemplate &band, const QRectF &rect, Page &page)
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

} // namespace

// The one-pixel image is never painted on; it only lends its resolution to the font metrics.
TextMeasure::TextMeasure()
    : m_device(1, 1, QImage::Format_Mono)
{
    // QImage takes whole dots per metre: 1200 * 1000 / 25.4 = 47244.09 becomes 47244.
    const int dotsPerMetre = qRound(measuringDpi * 1000 / millimetresPerInch);
    m_device.setDotsPerMeterX(dotsPerMetre);
    m_device.setDotsPerMeterY(dotsPerMetre);
    // Read back from the device instead of taken from measuringDpi, so the factor matches the
    // resolution the metrics really use: 25.4 / 1200 is about 0.0212 mm per pixel.
    m_millimetresPerPixel = millimetresPerInch / m_device.logicalDpiY();
}

// Looks the font up in a plain list, short because a report uses few fonts. The reference holds
// only until the next append(), which may move the entries, so callers use it at once and do not
// keep it.
const QFontMetricsF &TextMeasure::metrics(const QFont &font)
{
    for (const auto &[knownFont, metrics] : m_metrics) {
        if (knownFont == font)
            return metrics;
    }
    m_metrics.append({font, QFontMetricsF(font, &m_device)});
    return m_metrics.constLast().second;
}

double TextMeasure::width(const QFont &font, const QString &text)
{
    return metrics(font).horizontalAdvance(text) * m_millimetresPerPixel;
}

double TextMeasure::lineHeight(const QFont &font)
{
    return metrics(font).height() * m_millimetresPerPixel;
}

double TextMeasure::ascent(const QFont &font)
{
    return metrics(font).ascent() * m_millimetresPerPixel;
}

// Right wins over centre, and anything else counts as left. A width larger than the span is
// allowed: with a span of 0, centring a width of 10 gives left - 5, so the box is centred on the
// point.
double alignedLeft(Qt::Alignment alignment, double left, double span, double width)
{
    if (alignment & Qt::AlignRight)
        return left + span - width;
    if (alignment & Qt::AlignHCenter)
        return left + (span - width) / 2;
    return left;
}

Page expandPage(const BandedLayout &layout, const BandedPage &banded, TextMeasure &measure)
{
    const QMarginsF margins = layout.pageLayout.margins(QPageLayout::Millimeter);
    const double left = margins.left();
    // What is left of the paper between the side margins; every band takes this full width.
    const double width =
        layout.pageLayout.fullRect(QPageLayout::Millimeter).width() - left - margins.right();

    Page page;
    page.bands.reserve(banded.bands.size());
    for (const PlacedBand &placed : banded.bands) {
        if (placed.band < 0 || placed.band >= layout.bands.size())
            throw Error(u"La pagina nomina una banda che non c'è."_s);
        const BandTemplate &band = layout.bands.at(placed.band);
        // The loop below reads the template and the placed text by the same index, so the counts
        // must agree before it starts.
        if (placed.texts.size() != band.texts.size())
            throw Error(u"La banda %1 ha %2 testi, non %3."_s.arg(
                band.name, QString::number(band.texts.size()),
                QString::number(placed.texts.size())));
        // placed.top already counts from the top of the paper, so only the left margin is added
        // here and the top margin is not.
        const QRectF bandRect(left, placed.top, width, band.height);
        page.bands.append({band.name, band.kind, bandRect});

        for (qsizetype at = 0; at < band.texts.size(); ++at) {
            const TextTemplate &element = band.texts.at(at);
            TextItem item;
            item.elementName = element.elementName;
            item.text = placed.texts.at(at);
            item.font = element.font;
            item.alignment = element.alignment;
            item.sizedToText = element.sizedToText;
            item.opaque = element.opaque;
            item.baseline = measure.ascent(item.font);
            QRectF box = element.box;
            // The stored box serves as the span to align in. A right-aligned box at 253.74, 21.43
            // wide, with a text measured at 15 mm, starts at 253.74 + 21.43 - 15 = 260.17 mm.
            if (element.sizedToText) {
                const double textWidth = measure.width(item.font, item.text);
                box = QRectF(alignedLeft(element.alignment, box.left(), box.width(), textWidth),
                             box.top(), textWidth, measure.lineHeight(item.font));
            }
            // Has to follow the sizing, because it needs the final width. It replaces the box's
            // left altogether: a left-aligned element goes to the band's edge.
            if (element.alignedToBand)
                box.moveLeft(alignedLeft(element.alignment, 0, bandRect.width(), box.width()));
            item.rect = box.translated(bandRect.topLeft());
            page.texts.append(std::move(item));
        }
        for (const LineTemplate &shape : band.lines) {
            const QRectF box = shape.box.translated(bandRect.topLeft());
            const double x = box.center().x();
            page.lines.append(
                {shape.elementName, QLineF(x, box.top(), x, box.bottom()), hairlineWidth});
        }
        // Frame sides come after the band's own shapes; Page comparison depends on the order of
        // the list.
        appendFrame(band, bandRect, page);
    }
    return page;
}

} // namespace velmora::report

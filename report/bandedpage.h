// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A run of a report in its compact form: what every band prints the same way (its elements'
// names, fonts, alignments, boxes) is stored once in a BandedLayout; a page is only where each
// band went and the texts it printed. expandPage() turns it into the Page that the renderer draws,
// measuring the texts sized to their text then, so that a long list costs its texts and nothing
// more until a page is shown or printed.

#include "document.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <utility>

namespace velmora::report {

// A text element as its band prints it, its font resolved.
struct TextTemplate
{
    QString elementName;
    QRectF box; // from the band's top-left; only its left and top count when sized to its text
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool sizedToText = true;
    bool alignedToBand = false;
    bool opaque = true;

    friend bool operator==(const TextTemplate &, const TextTemplate &) = default;
};

// A vertical line through the middle of its box.
struct LineTemplate
{
    QString elementName;
    QRectF box; // from the band's top-left

    friend bool operator==(const LineTemplate &, const LineTemplate &) = default;
};

struct BandTemplate
{
    QString name;
    BandKind kind = BandKind::Detail;
    double height = 0;
    Qt::Edges frame;
    QList<TextTemplate> texts; // in the order they print
    QList<LineTemplate> lines;

    friend bool operator==(const BandTemplate &, const BandTemplate &) = default;
};

// What the pages of one run share.
struct BandedLayout
{
    QString title;
    QPageLayout pageLayout; // millimetres
    QList<BandTemplate> bands;

    friend bool operator==(const BandedLayout &, const BandedLayout &) = default;
};

// One band where it went on its page, with the texts of its text elements in template order.
struct PlacedBand
{
    int band = 0; // index into BandedLayout::bands
    double top = 0;
    QStringList texts;

    friend bool operator==(const PlacedBand &, const PlacedBand &) = default;
};

struct BandedPage
{
    QList<PlacedBand> bands;

    friend bool operator==(const BandedPage &, const BandedPage &) = default;
};

// Measures texts at one resolution for every device (see report.cpp), fonts' metrics kept.
class TextMeasure
{
public:
    TextMeasure();

    double width(const QFont &font, const QString &text);
    double lineHeight(const QFont &font);
    double ascent(const QFont &font);

private:
    const QFontMetricsF &metrics(const QFont &font);

    QImage m_device;
    double m_millimetresPerPixel = 0;
    QList<std::pair<QFont, QFontMetricsF>> m_metrics;
};

// The page as the renderer draws it: the same texts, lines and bands, in the same order, as a
// report lays out directly. Error when a placed band names no band of the layout or holds
// another number of texts than its band has.
Page expandPage(const BandedLayout &layout, const BandedPage &page, TextMeasure &measure);

// Left edge of a box of `width` placed by `alignment` inside the span [left, left + span].
double alignedLeft(Qt::Alignment alignment, double left, double span, double width);

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A report laid out on paper: pages of positioned texts and lines, every position and size in
// millimetres from the top-left corner of the paper (margins included). The preview, the printer
// and PDF files all draw this one layout (renderer.h); nothing is laid out again for a device.

#include <QFont>
#include <QLineF>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>

namespace velmora::report {

enum class BandKind { Title, ColumnHeader, Detail };

// A text as it is printed.
struct TextItem
{
    QString elementName; // the element it came from ("QRLabel1")
    QString text;
    QRectF rect;         // the element's box on the page
    double baseline = 0; // from the box's top to the first line's baseline
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool sizedToText = true; // one line that fills the box; otherwise wrapped and clipped to it
    bool opaque = true;      // white background behind the text

    friend bool operator==(const TextItem &, const TextItem &) = default;
};

// A straight black line.
struct LineItem
{
    QString elementName; // the line shape or the band whose frame side it is
    QLineF line;
    double width = 0; // pen width

    friend bool operator==(const LineItem &, const LineItem &) = default;
};

// Where a band was placed, for whoever checks the pagination.
struct BandItem
{
    QString name;
    BandKind kind = BandKind::Detail;
    QRectF rect;

    friend bool operator==(const BandItem &, const BandItem &) = default;
};

struct Page
{
    QList<BandItem> bands;
    QList<TextItem> texts; // drawn first
    QList<LineItem> lines; // drawn over the texts, so that no background hides a rule

    friend bool operator==(const Page &, const Page &) = default;
};

struct Document
{
    QString title;          // also the print job's and the PDF file's title
    QPageLayout pageLayout; // paper, orientation and margins (millimetres)
    QList<Page> pages;      // none for an empty report that is not printed when empty

    QSizeF pageSize() const { return pageLayout.fullRect(QPageLayout::Millimeter).size(); }
    bool isEmpty() const { return pages.isEmpty(); }

    friend bool operator==(const Document &, const Document &) = default;
};

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A banded report: its page, its bands and their elements, all in millimetres, and prepare(),
// which runs it over a record source and lays it out into a Document.
//
// Bands print in this order: the title band once, at the top of the first page; the column
// header bands at the top of every page (below the title on the first); one detail band per
// record, on as many pages as needed. A band goes to the next page when it would cross the
// bottom margin. With no record, a report that is not printed when empty has no page at all.
//
// Element positions are from the band's top-left corner. A text sized to its text takes the
// width of its text and the height of one line of its font; its design box anchors it by its
// alignment: left-aligned texts keep the box's left edge, right-aligned ones its right edge,
// centred ones its centre. A text of fixed size keeps its box and wraps inside it.

#include "bandedpage.h"
#include "document.h"

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>
#include <variant>

namespace velmora::report {

// The records a report runs over, in the order they print.
class RecordSource
{
public:
    virtual ~RecordSource() = default;
    virtual void first() = 0;
    virtual bool atEnd() const = 0;
    virtual void next() = 0;
    // The field of the current record, as text.
    virtual QString fieldText(const QString &fieldName) const = 0;
};

// Pen width of band frames and line shapes: one pixel of a 96 dpi screen, a hairline on paper.
inline constexpr double hairlineWidth = 25.4 / 96;

enum class TextSource {
    Fixed,     // `text`
    DataField, // the field `fieldName` of the current record
    DateTime,  // `text` followed by the date and time the report was prepared
    PageNumber // `text` followed by the number of the page
};

struct TextElement
{
    QString name;
    TextSource source = TextSource::Fixed;
    QString text;
    QString fieldName;
    QRectF box; // from the band's top-left; only the left and top count for a text without size
    bool sizedToText = true;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool alignedToBand = false; // the box placed on the band by `alignment` instead of its left
    QFont font;
    bool hasFont = false; // false: the report's font
    bool opaque = true;
    // Print event: runs before every printing of the element with the text to print, which it
    // may replace.
    std::function<void(QString &text)> onPrint;
};

// A vertical line through the middle of its box.
struct LineShape
{
    QString name;
    QRectF box; // from the band's top-left
};

using BandElement = std::variant<TextElement, LineShape>;

struct Band
{
    QString name;
    BandKind kind = BandKind::Detail;
    double height = 0;
    Qt::Edges frame; // sides with a black frame line
    QList<BandElement> elements;
};

class Report
{
public:
    Report();

    // Title of the report: the print job's and the PDF file's title.
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // Paper, orientation and margins; A3 portrait with 10 mm margins unless set.
    QPageLayout pageLayout() const { return m_pageLayout; }
    void setPageLayout(const QPageLayout &layout);
    // Width of the bands: the paper's width less the left and right margins.
    double bandWidth() const;

    // Font of the texts that name none of their own.
    QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }

    // Off: a report without records prints nothing at all.
    bool printIfEmpty() const { return m_printIfEmpty; }
    void setPrintIfEmpty(bool print) { m_printIfEmpty = print; }

    // Bands print in the order of their kinds (title, column header, detail); bands of one kind
    // in the order they were added.
    void addBand(Band band);
    const QList<Band> &bands() const { return m_bands; }

    // Runs the report from the first record of `records` to the last. `printedAt` is the date
    // and time the system-data texts show.
    Document prepare(RecordSource &records,
                     const QDateTime &printedAt = QDateTime::currentDateTime()) const;
    // The pages prepare() lays out, as its bands place them (see ReportRun).
    BandedLayout bandedLayout() const;

private:
    QString m_title;
    QPageLayout m_pageLayout;
    QFont m_font;
    bool m_printIfEmpty = false;
    QList<Band> m_bands;
};

// One run of a report over its records, a page at a time: the page the next call of nextPage()
// lays out reads only the records it prints, so that the first page is ready long before the
// last one. The report and the records must outlive the run; the records move as pages are laid
// out. Print events run as their elements are placed, in the order prepare() runs them.
class ReportRun
{
public:
    ReportRun(const Report &report, RecordSource &records,
              const QDateTime &printedAt = QDateTime::currentDateTime());

    const BandedLayout &layout() const { return m_layout; }
    // No page left; at once for a report without records that is not printed when empty.
    bool atEnd() const { return m_atEnd; }
    BandedPage nextPage();
    int pagesLaidOut() const { return m_pageNumber; }

private:
    void place(int band, BandedPage &page);

    const Report &m_report;
    RecordSource &m_records;
    QDateTime m_printedAt;
    BandedLayout m_layout;
    QList<int> m_titleBands;
    QList<int> m_headerBands;
    QList<int> m_detailBands;
    double m_topMargin = 0;
    double m_bottom = 0;
    double m_top = 0;
    int m_pageNumber = 0;
    qsizetype m_nextDetail = 0; // of the current record, when a page break split its bands
    bool m_atEnd = false;
};

// Text of the system data: "dd/MM/yyyy hh:mm:ss" and the page number in decimal.
QString dateTimeText(const QDateTime &moment);

} // namespace velmora::report

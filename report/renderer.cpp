// SPDX-License-Identifier: GPL-3.0-or-later
#include "renderer.h"

#include "errors.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QPageRanges>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Turns laid-out pages, measured in millimetres from the paper's top-left corner, into paint
// calls, and drives a printer or a PDF writer through them. Every output path ends in drawPage(),
// which scales by the DPI of the painter's device, so resolution and full-page set-up must be in
// place before painting begins. The Document overloads wrap their document in DocumentPages, so
// the page loops handle only a PageSource. Printing first settles the complete list of page
// indexes, then draws it with one painter; the PDF path draws each page once, in order.
constexpr int pdfResolution = 1200;

// Millimetres to the device's pixels.
class DeviceScale
{
public:
    // The two axes keep separate factors because a device may have different horizontal and
    // vertical DPI. At 1200 DPI, 10 mm become 10 * 1200 / 25.4, about 472.4 pixels.
    explicit DeviceScale(const QPaintDevice &device)
        : m_x(device.logicalDpiX() / 25.4)
        , m_y(device.logicalDpiY() / 25.4)
    {}

    QPointF point(const QPointF &mm) const { return {mm.x() * m_x, mm.y() * m_y}; }
    // Both corners are scaled, rather than a corner and a size, so boxes that share an edge in
    // millimetres share it in pixels too.
    QRectF rect(const QRectF &mm) const { return {point(mm.topLeft()), point(mm.bottomRight())}; }
    QLineF line(const QLineF &mm) const { return {point(mm.p1()), point(mm.p2())}; }
    double length(double mm) const { return mm * m_x; }
    double height(double mm) const { return mm * m_y; }

private:
    double m_x;
    double m_y;
};

void drawText(QPainter &painter, const DeviceScale &scale, const TextItem &item)
{
    const QRectF rect = scale.rect(item.rect);
    // The background is filled before the empty-text return, so an opaque text with nothing to say
    // still covers what lies under it.
    if (item.opaque)
        painter.fillRect(rect, Qt::white);
    if (item.text.isEmpty())
        return;
    // Set before save() further down, so restore() leaves this font in place and the next item
    // with the same font can skip the change.
    if (painter.font() != item.font)
        painter.setFont(item.font);
    if (item.sizedToText) {
        // The box is the text's own width: draw it from its baseline, without text layout.
        painter.drawText(QPointF(rect.left(), rect.top() + scale.height(item.baseline)), item.text);
        return;
    }
    // The clip keeps wrapped text that is too long inside its box; save() and restore() stop it
    // from cutting off the items drawn next.
    painter.save();
    painter.setClipRect(rect);
    painter.drawText(rect, int(item.alignment | Qt::AlignTop) | Qt::TextWordWrap, item.text);
    painter.restore();
}

} // namespace

void drawPage(QPainter &painter, const Document &document, int pageIndex)
{
    drawPage(painter, document.pages.at(pageIndex));
}

void drawPage(QPainter &painter, const Page &page)
{
    const DeviceScale scale(*painter.device());

    // The painter is shared between pages and still holds the line pen of the page before.
    painter.setPen(Qt::black);
    for (const TextItem &item : page.texts)
        drawText(painter, scale, item);

    // Lines go after all texts, or the white background of an opaque text could hide them. Square
    // caps reach half a pen width beyond each end, which closes the corners where frame lines
    // meet.
    QPen pen(Qt::black);
    pen.setCapStyle(Qt::SquareCap);
    bool penSet = false;
    for (const LineItem &item : page.lines) {
        const double width = scale.length(item.width);
        // A new QPen is already 1 wide, so comparing widths alone would skip setPen() for a first
        // line of exactly that width and leave the painter without the square caps; penSet forces
        // the first call.
        if (!penSet || pen.widthF() != width) {
            pen.setWidthF(width);
            painter.setPen(pen);
            penSet = true;
        }
        painter.drawLine(scale.line(item.line));
    }
}

void preparePrinter(QPrinter &printer, const Document &document)
{
    preparePrinter(printer, DocumentPages(document));
}

void preparePrinter(QPrinter &printer, const PageSource &pages)
{
    // Copies, duplex and page range set on the printer earlier are overwritten here, so choices
    // made by the user have to be applied afterwards.
    const QPageLayout layout = pages.pageLayout();
    printer.setDocName(pages.title());
    printer.setFullPage(true);
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
}

namespace {

// Page indexes in the order they go out.
QList<int> printedPages(const PageSource &pages, const QPrinter &printer)
{
    const int pageCount = pages.pageCount();
    QList<int> chosen;
    const QPageRanges ranges = printer.pageRanges();
    const bool ranged = printer.printRange() == QPrinter::PageRange && !ranges.isEmpty();
    for (int index = 0; index < pageCount; ++index) {
        // Printer ranges count from 1, indexes from 0. A range that only partly overlaps is cut to
        // the pages there are: 2-9 on three pages gives indexes 1 and 2.
        if (!ranged || ranges.contains(index + 1))
            chosen.append(index);
    }
    // Reached only with a range set, as printPages() has already returned for a source without
    // pages. Asking for page 7 of 3 gives "La stampa ha 3 pagine: la pagina 7 non c'è, non è stato
    // stampato nulla."
    if (chosen.isEmpty()) {
        const QString document = pageCount == 1 ? u"La stampa ha 1 pagina"_s
                                                : u"La stampa ha %1 pagine"_s.arg(pageCount);
        const QList<QPageRanges::Range> asked = ranges.toRangeList();
        const QString missing = asked.size() == 1 && asked.first().from == asked.first().to
                                    ? u"la pagina %1 non c'è"_s.arg(asked.first().from)
                                    : u"le pagine %1 non ci sono"_s.arg(ranges.toString());
        throw Error(u"%1: %2, non è stato stampato nulla."_s.arg(document, missing));
    }
    // Reversed before the copies are laid out, so each collated copy runs backwards as a whole.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(chosen.begin(), chosen.end());
    // A printer that makes the copies itself has been told how many already.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QList<int> printed;
    printed.reserve(chosen.size() * copies);
    // For pages 0 and 1 in two copies, collated gives 0, 1, 0, 1 and uncollated gives 0, 0, 1, 1.
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            printed.append(chosen);
    } else {
        for (const int index : std::as_const(chosen))
            printed.append(QList<int>(copies, index));
    }
    return printed;
}

} // namespace

bool printDocument(const Document &document, QPrinter &printer, const PrintProgress &progress)
{
    // The temporary DocumentPages lives until the call returns, which covers the entire job.
    return printPages(DocumentPages(document), printer, progress);
}

bool printPages(const PageSource &pages, QPrinter &printer, const PrintProgress &progress)
{
    if (pages.pageCount() == 0)
        return true;
    // Worked out before begin(), so a range without pages throws before any job has started.
    const QList<int> printed = printedPages(pages, printer);
    const int total = int(printed.size());
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(u"Impossibile avviare la stampa di \"%1\"."_s.arg(pages.title()));
    // Half a file is no print: it goes, whatever stopped the job.
    const auto dropFile = [&] {
        // When the printer cannot abort, the painter is ended first, so that the output is
        // finished before its file is removed.
        if (!printer.abort() && painter.isActive())
            painter.end();
        if (const QString file = printer.outputFileName(); !file.isEmpty())
            QFile::remove(file);
    };
    try {
        for (int at = 0; at < total; ++at) {
            // A page break goes only between pages; begin() has already opened the first one.
            if (at > 0)
                printer.newPage();
            // Copies and reverse order can ask the source for the same index again, or for a lower
            // one than before.
            drawPage(painter, pages.page(printed.at(at)));
            // The total counts copies too: three pages in two copies made here report 1 to 6 of 6.
            // A false after the last page still drops the job.
            if (progress && !progress(at + 1, total)) {
                dropFile();
                return false;
            }
        }
    } catch (...) {
        dropFile();
        throw;
    }
    if (!painter.end())
        throw Error(u"La stampa di \"%1\" non è stata completata."_s.arg(pages.title()));
    return true;
}

QString fileNameOfTitle(const QString &title)
{
    QString name;
    name.reserve(title.size() + 8);
    for (const QChar c : title) {
        if (c == u':')
            name += u" - "_s;
        else if (c == u'/' || c == u'\\' || c == u'|')
            name += u'-';
        else if (c == u'"')
            name += u'\'';
        else if (c == u'*' || c == u'?' || c == u'<' || c == u'>' ||
                 (c.category() == QChar::Other_Control && !c.isSpace()))
            continue;
        else
            name += c;
    }
    // Also closes the double blank left by a colon: "Cassa: 1/2" has become "Cassa -  1-2" and
    // ends as "Cassa - 1-2".
    name = name.simplified();
    const auto trimmed = [](QChar c) {
        return c == u' ' || c == u'.' || c == u'-';
    };
    qsizetype first = 0;
    while (first < name.size() && trimmed(name.at(first)))
        ++first;
    qsizetype last = name.size();
    // For a name made only of trimmed characters, first has reached the end; the last > first test
    // then stops at once and the result is empty.
    while (last > first && trimmed(name.at(last - 1)))
        --last;
    return name.sliced(first, last - first);
}

namespace {

int drawPdf(const PageSource &pages, QPdfWriter &writer, const QString &shownName)
{
    const QPageLayout layout = pages.pageLayout();
    writer.setResolution(pdfResolution);
    writer.setTitle(pages.title());
    writer.setCreator(u"Velmora"_s);
    // Positions on the page already include the document's margins, so the writer gets none; its
    // own would shift everything a second time.
    writer.setPageLayout(
        QPageLayout(layout.pageSize(), layout.orientation(), QMarginsF(), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Error(u"Impossibile scrivere il file \"%1\"."_s.arg(shownName));
    const int pageCount = pages.pageCount();
    for (int index = 0; index < pageCount; ++index) {
        if (index > 0)
            writer.newPage();
        drawPage(painter, pages.page(index));
    }
    if (!painter.end())
        throw Error(u"Impossibile scrivere il file \"%1\"."_s.arg(shownName));
    return pageCount;
}

} // namespace

int writePdf(const Document &document, const QString &filePath)
{
    return writePdf(DocumentPages(document), filePath);
}

int writePdf(const PageSource &pages, const QString &filePath)
{
    // Returning before the writer exists leaves a file already at this path untouched.
    if (pages.pageCount() == 0)
        return 0;
    QPdfWriter writer(filePath);
    return drawPdf(pages, writer, QFileInfo(filePath).absoluteFilePath());
}

int writePdf(const Document &document, QIODevice &device)
{
    if (document.isEmpty())
        return 0;
    QPdfWriter writer(&device);
    // The name serves only the error messages; a device that is not a file gives an empty one.
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return drawPdf(DocumentPages(document), writer, file ? file->fileName() : QString());
}

} // namespace velmora::report

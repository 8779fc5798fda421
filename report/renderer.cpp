#include "renderer.h"

#include "errors.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

constexpr int pdfResolution = 1200;

// Millimetres to the device's pixels.
class DeviceScale
{
public:
    explicit DeviceScale(const QPaintDevice &device)
        : m_x(device.logicalDpiX() / 25.4)
        , m_y(device.logicalDpiY() / 25.4)
    {}

    QPointF point(const QPointF &mm) const { return {mm.x() * m_x, mm.y() * m_y}; }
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
    if (item.opaque)
        painter.fillRect(rect, Qt::white);
    if (item.text.isEmpty())
        return;
    if (painter.font() != item.font)
        painter.setFont(item.font);
    if (item.sizedToText) {
        // The box is the text's own width: draw it from its baseline, without text layout.
        painter.drawText(QPointF(rect.left(), rect.top() + scale.height(item.baseline)), item.text);
        return;
    }
    painter.save();
    painter.setClipRect(rect);
    painter.drawText(rect, int(item.alignment | Qt::AlignTop) | Qt::TextWordWrap, item.text);
    painter.restore();
}

} // namespace

void drawPage(QPainter &painter, const Document &document, int pageIndex)
{
    const Page &page = document.pages.at(pageIndex);
    const DeviceScale scale(*painter.device());

    painter.setPen(Qt::black);
    for (const TextItem &item : page.texts)
        drawText(painter, scale, item);

    QPen pen(Qt::black);
    pen.setCapStyle(Qt::SquareCap);
    bool penSet = false;
    for (const LineItem &item : page.lines) {
        const double width = scale.length(item.width);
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
    printer.setDocName(document.title);
    printer.setFullPage(true);
    printer.setPageSize(document.pageLayout.pageSize());
    printer.setPageOrientation(document.pageLayout.orientation());
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
}

void printDocument(const Document &document, QPrinter &printer)
{
    if (document.isEmpty())
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(u"Impossibile avviare la stampa di \"%1\"."_s.arg(document.title));
    for (int index = 0; index < document.pages.size(); ++index) {
        if (index > 0)
            printer.newPage();
        drawPage(painter, document, index);
    }
    painter.end();
}

namespace {

int drawPdf(const Document &document, QPdfWriter &writer, const QString &shownName)
{
    writer.setResolution(pdfResolution);
    writer.setTitle(document.title);
    writer.setCreator(u"Velmora"_s);
    writer.setPageLayout(QPageLayout(document.pageLayout.pageSize(),
                                     document.pageLayout.orientation(), QMarginsF(),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Error(u"Impossibile scrivere il file \"%1\"."_s.arg(shownName));
    for (int index = 0; index < document.pages.size(); ++index) {
        if (index > 0)
            writer.newPage();
        drawPage(painter, document, index);
    }
    if (!painter.end())
        throw Error(u"Impossibile scrivere il file \"%1\"."_s.arg(shownName));
    return int(document.pages.size());
}

} // namespace

int writePdf(const Document &document, const QString &filePath)
{
    if (document.isEmpty())
        return 0;
    QPdfWriter writer(filePath);
    return drawPdf(document, writer, QFileInfo(filePath).absoluteFilePath());
}

int writePdf(const Document &document, QIODevice &device)
{
    if (document.isEmpty())
        return 0;
    QPdfWriter writer(&device);
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return drawPdf(document, writer, file ? file->fileName() : QString());
}

} // namespace velmora::report

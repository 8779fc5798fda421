// SPDX-License-Identifier: GPL-3.0-or-later
#include "qrquilmar.h"

#include "preview.h"
#include "renderer.h"

#include <QFont>

using namespace Qt::StringLiterals;

namespace velmora::quilmar {

namespace {

// Sizes and positions in millimetres, from the top-left corner of each band.
constexpr double titleBandHeight = 15.08;
// verticalLine() takes the same height, so the column rules run through the whole band and join
// from one row to the next. A band given another height would leave gaps in them.
constexpr double rowBandHeight = 7.14; // the column header band and every detail band

QFont arial(double points, bool bold = false)
{
    QFont font(u"Arial"_s);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

report::TextElement label(const QString &name, const QString &text, const QRectF &box,
                          const QFont &font)
{
    report::TextElement element;
    element.name = name;
    element.text = text;
    element.box = box;
    element.font = font;
    element.hasFont = true;
    return element;
}

// Leaves `text` empty and sets no font or hasFont, unlike label(). The name must be one that
// data::Table::fieldText() knows, because TableRecords hands it on unchanged.
report::TextElement fieldText(const QString &name, const QString &fieldName, const QRectF &box,
                              Qt::Alignment alignment)
{
    report::TextElement element;
    element.name = name;
    element.source = report::TextSource::DataField;
    element.fieldName = fieldName;
    element.box = box;
    element.alignment = alignment;
    return element;
}

// expandPage() draws the line through the middle of this 1.32 mm box, not at `left`: a left of
// 26.46 puts the rule at 26.46 + 0.66 = 27.12 mm from the band's edge.
report::LineShape verticalLine(const QString &name, double left)
{
    return {name, QRectF(left, 0, 1.32, rowBandHeight)};
}

// The records of a table handle in the handle's order.
class TableRecords : public report::RecordSource
{
public:
    // Keeps a reference, so the table must outlive the record source. Running through the records
    // moves the table's own cursor.
    explicit TableRecords(data::Table &table)
        : m_table(table)
    {}

    void first() override { m_table.first(); }
    // An empty table is at its end whatever eof() says, so a loop that tests atEnd() first never
    // reads a missing row.
    bool atEnd() const override { return m_table.isEmpty() || m_table.eof(); }
    void next() override { m_table.next(); }
    QString fieldText(const QString &fieldName) const override
    {
        return m_table.fieldText(fieldName);
    }

private:
    data::Table &m_table;
};

} // namespace

TQRQuilmar::TQRQuilmar(QObject *parent)
    : QObject(parent)
    , m_tbCau(u"Quilmar.DB"_s, this)
{
    setObjectName(u"QRQuilmar"_s);
    m_tbCau.setObjectName(u"TbCau"_s);
    m_tbCau.setReadOnly(true);
    designReport();
    // If opening throws, the destructor body does not run and FormClose() is not called; the
    // members are still destroyed.
    FormCreate();
}

TQRQuilmar::~TQRQuilmar()
{
    FormClose();
}

void TQRQuilmar::FormCreate()
{
    m_tbCau.open();
}

void TQRQuilmar::FormClose()
{
    m_tbCau.close();
}

void TQRQuilmar::designReport()
{
    // A3 portrait is 297 mm wide, so the 10 mm margins leave bands of 277 mm. The boxes below have
    // to end within that: the page number, furthest right in the title band, ends at 253.74 +
    // 21.43 = 275.17 mm.
    m_quickRep1.setPageLayout(QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Portrait,
                                          QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    m_quickRep1.setFont(arial(11));
    m_quickRep1.setPrintIfEmpty(false);

    report::Band title{u"TitleBand"_s, report::BandKind::Title, titleBandHeight, {}, {}};
    report::TextElement titleLabel =
        label(u"QRLabel1"_s, u"Elenco Causali di Mastrino dell'agenzia"_s,
              QRectF(8.47, 7.94, 259.82, 5.29), arial(12, true));
    // The box keeps its full width and alignedToBand replaces its left of 8.47: centred in a 277
    // mm band it starts at (277 - 259.82) / 2 = 8.59 mm.
    titleLabel.sizedToText = false;
    titleLabel.alignment = Qt::AlignHCenter;
    titleLabel.alignedToBand = true;
    // The caption given above gives way to the title of the current run. The callback holds
    // `this`, so the report must not be run once the form is gone.
    titleLabel.onPrint = [this](QString &text) {
        QRLabel1Print(text);
    };
    // The list stores a copy: every property has to be set before append(), since a later change
    // to titleLabel would not reach the band.
    title.elements.append(titleLabel);
    report::TextElement printedAt =
        label(u"QRSysData1"_s, u"Data/Ora: "_s, QRectF(2.65, 2.65, 33.87, 4.76), arial(10));
    printedAt.source = report::TextSource::DateTime;
    title.elements.append(printedAt);
    report::TextElement pageNumber =
        label(u"QRSysData2"_s, u"Pag.: "_s, QRectF(253.74, 2.65, 21.43, 4.76), arial(10));
    pageNumber.source = report::TextSource::PageNumber;
    // The right edge stays put, so a page number with more digits grows to the left.
    pageNumber.alignment = Qt::AlignRight;
    title.elements.append(pageNumber);
    m_quickRep1.addBand(title);

    const QFont headerFont = arial(11, true);
    report::Band header{u"ColumnHeaderBand"_s,
                        report::BandKind::ColumnHeader,
                        rowBandHeight,
                        Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge,
                        {}};
    // The boxes of 0 by 0 give only a starting point, as the captions take their size from the
    // measured text. The rules use the same lefts as those in the detail band, so they line up
    // down the page.
    header.elements = {
        label(u"QRLabel2"_s, u"Cod. Causale"_s, QRectF(1.06, 1.06, 0, 0), headerFont),
        verticalLine(u"QRShape1"_s, 26.46),
        label(u"QRLabel3"_s, u"Descrizione dell'operazione"_s, QRectF(29.10, 1.06, 0, 0),
              headerFont),
        verticalLine(u"QRShape3"_s, 257.18),
        label(u"QRLabel4"_s, u"Zona"_s, QRectF(262.47, 1.06, 0, 0), headerFont),
    };
    m_quickRep1.addBand(header);

    // No top side: each row closes on the one above it, the first on the header band.
    report::Band detail{u"DetailBand"_s,
                        report::BandKind::Detail,
                        rowBandHeight,
                        Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge,
                        {}};
    // Centred fields need a real box width: the code is centred on 6.09 + 14.55 / 2 = 13.365 mm,
    // the zone on 262.47 + 8.73 / 2 = 266.835 mm. The description is left-aligned, so a width of 0
    // does.
    detail.elements = {
        verticalLine(u"QRShape2"_s, 26.46),
        fieldText(u"QRDBText1"_s, u"Causale"_s, QRectF(6.09, 1.06, 14.55, 5.03), Qt::AlignHCenter),
        fieldText(u"QRDBText2"_s, u"Descrizione"_s, QRectF(29.37, 1.06, 0, 0), Qt::AlignLeft),
        verticalLine(u"QRShape4"_s, 257.18),
        fieldText(u"QRDBText3"_s, u"Zona"_s, QRectF(262.47, 1.06, 8.73, 5.03), Qt::AlignHCenter),
    };
    m_quickRep1.addBand(detail);
}

void TQRQuilmar::QRLabel1Print(QString &text) const
{
    text = m_reportTitle;
}

void TQRQuilmar::startElenco(const QString &agencyDescription)
{
    // Set before the run, because QRLabel1Print() reads m_reportTitle while the pages are being
    // laid out.
    m_reportTitle = elencoTitle(agencyDescription);
    m_quickRep1.setTitle(m_reportTitle);
    // The handle holds the rows it read when it was opened: read them again, so that the list
    // shows what is stored now, including records the window posted since.
    m_tbCau.close();
    m_tbCau.open();
}

report::Document TQRQuilmar::prepareElenco(const QString &agencyDescription,
                                           const QDateTime &printedAt)
{
    startElenco(agencyDescription);
    TableRecords records(m_tbCau);
    return m_quickRep1.prepare(records, printedAt);
}

void TQRQuilmar::StampaElenco(const QString &agencyDescription)
{
    startElenco(agencyDescription);
    // Laid out page by page as the preview takes the pages.
    TableRecords records(m_tbCau);
    // showPreview() returns only when the preview is closed, so the local `records` lives as long
    // as pages are still being taken from it.
    report::showPreview(m_quickRep1, records);
}

QString elencoTitle(const QString &agencyDescription)
{
    return agencyDescription + u": Elenco Causali del Mastrino"_s;
}

int writeElencoPdf(const QString &agencyDescription, const QString &pdfPath)
{
    // A form for this one call: the constructor opens the table, startElenco() reads it again, and
    // the destructor closes it even when writePdf() throws.
    TQRQuilmar form;
    return report::writePdf(form.prepareElenco(agencyDescription), pdfPath);
}

} // namespace velmora::quilmar

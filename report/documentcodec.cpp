/*
 * Turns a Document into one flat byte stream with QDataStream and builds it again from those
 * bytes. The stream carries no field names, so each write overload and its read counterpart must
 * list the same fields in the same order; a change to one needs the same change in the other and a
 * new formatVersion. Lists nest through writeList and readList: the document's pages, then each
 * page's bands, texts and lines. Rejected input ends in malformed(), which throws.
 */
#include "documentcodec.h"

#include "errors.h"

#include <QDataStream>
#include <QIODevice>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

constexpr quint32 magic = 0x56444f43; // "VDOC"
constexpr quint32 formatVersion = 1;
// Pinned so that writer and reader agree on the byte form of Qt types such as QFont, whichever Qt
// release runs them.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

// Declared ahead for writeList and readList: argument-dependent lookup does not reach into the
// unnamed namespace, so these must be visible where the templates are defined.
void write(QDataStream &out, const Page &page);
void read(QDataStream &in, Page &page);

void write(QDataStream &out, const QPageLayout &layout)
{
    const QPageSize size = layout.pageSize();
    out << qint32(size.id()) << size.definitionSize() << qint32(size.definitionUnits())
        << size.name() << qint32(layout.orientation()) << qint32(layout.units()) << layout.margins()
        << layout.minimumMargins() << qint32(layout.mode());
}

void write(QDataStream &out, const TextItem &text)
{
    out << text.elementName << text.text << text.rect << text.baseline << text.font
        << qint32(text.alignment.toInt()) << text.sizedToText << text.opaque;
}

void write(QDataStream &out, const LineItem &line)
{
    out << line.elementName << line.line << line.width;
}

void write(QDataStream &out, const BandItem &band)
{
    out << band.name << qint32(band.kind) << band.rect;
}

template <typename Item>
void writeList(QDataStream &out, const QList<Item> &items)
{
    out << quint32(items.size());
    for (const Item &item : items)
        write(out, item);
}

void write(QDataStream &out, const Page &page)
{
    writeList(out, page.bands);
    writeList(out, page.texts);
    writeList(out, page.lines);
}

[[noreturn]] void malformed()
{
    throw Error(u"I dati dell'anteprima di stampa non sono validi."_s);
}

// QDataStream reports a short read through its status, not an exception, and the status stays set,
// so one check covers all the reads before it.
void check(const QDataStream &in)
{
    if (in.status() != QDataStream::Ok)
        malformed();
}

template <typename Enum>
Enum readEnum(QDataStream &in)
{
    qint32 value = 0;
    in >> value;
    return Enum(value);
}

void read(QDataStream &in, QPageLayout &layout)
{
    const auto id = readEnum<QPageSize::PageSizeId>(in);
    QSizeF definitionSize;
    in >> definitionSize;
    const auto sizeUnits = readEnum<QPageSize::Unit>(in);
    QString name;
    in >> name;
    const auto orientation = readEnum<QPageLayout::Orientation>(in);
    const auto units = readEnum<QPageLayout::Unit>(in);
    QMarginsF margins;
    QMarginsF minimumMargins;
    in >> margins >> minimumMargins;
    const auto mode = readEnum<QPageLayout::Mode>(in);
    check(in);
    // A standard size is rebuilt from its id alone; the size, units and name read above count only
    // for Custom.
    const QPageSize size =
        id == QPageSize::Custom ? QPageSize(definitionSize, sizeUnits, name) : QPageSize(id);
    layout = QPageLayout(size, orientation, margins, units, minimumMargins);
    // The constructor takes no mode, so it is restored separately.
    layout.setMode(mode);
    if (!layout.isValid())
        malformed();
}

void read(QDataStream &in, TextItem &text)
{
    qint32 alignment = 0;
    in >> text.elementName >> text.text >> text.rect >> text.baseline >> text.font >> alignment >>
        text.sizedToText >> text.opaque;
    text.alignment = Qt::Alignment::fromInt(alignment);
}

void read(QDataStream &in, LineItem &line)
{
    in >> line.elementName >> line.line >> line.width;
}

void read(QDataStream &in, BandItem &band)
{
    in >> band.name;
    band.kind = readEnum<BandKind>(in);
    in >> band.rect;
}

template <typename Item>
void readList(QDataStream &in, QList<Item> &items)
{
    quint32 count = 0;
    in >> count;
    // A failed read leaves count at 0, which would otherwise pass for an empty list.
    check(in);
    // Every item takes some bytes: a count beyond what is left is no document.
    if (count > in.device()->bytesAvailable())
        malformed();
    items.clear();
    // Reached only after the bound above: a count of 1000 with 40 bytes left has already been
    // refused, before any memory is reserved for it.
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        Item item;
        read(in, item);
        check(in);
        items.append(std::move(item));
    }
}

void read(QDataStream &in, Page &page)
{
    readList(in, page.bands);
    readList(in, page.texts);
    readList(in, page.lines);
}

} // namespace

QByteArray encodeDocument(const Document &document)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << magic << formatVersion << document.title;
    write(out, document.pageLayout);
    writeList(out, document.pages);
    return bytes;
}

Document decodeDocument(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(streamVersion);
    quint32 readMagic = 0;
    quint32 readVersion = 0;
    in >> readMagic >> readVersion;
    check(in);
    if (readMagic != magic || readVersion != formatVersion)
        malformed();

    Document document;
    in >> document.title;
    read(in, document.pageLayout);
    readList(in, document.pages);
    check(in);
    // The last page must end the stream exactly; leftover bytes are refused too.
    if (!in.atEnd())
        malformed();
    return document;
}

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentcodec.h"

#include "errors.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

constexpr quint32 magic = 0x56444f43; // "VDOC"
// takeFrame() accepts this number and no other. Raise it whenever the fields written or their
// order change, or a receiver built for the old layout would misread the new one.
constexpr quint32 formatVersion = 2;
// Fixed on both sides, because the way QDataStream stores types such as QFont depends on its
// version, not only on the type.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
// No frame of a real document comes near this; a length beyond it is no document.
constexpr quint32 largestFrame = 64 * 1024 * 1024;
constexpr qsizetype lengthSize = sizeof(quint32);

enum FrameKind : quint8 {
    HeaderFrame = 'H',
    PageFrame = 'P',
    BandedPageFrame = 'B',
    EndFrame = 'E',
};

[[noreturn]] void malformed()
{
    throw Error(u"I dati dell'anteprima di stampa non sono validi."_s);
}

// QDataStream keeps its first error and later reads change nothing about that, so one check after
// a group of reads covers them all. It must come before a value read is relied on.
void check(const QDataStream &in)
{
    if (in.status() != QDataStream::Ok)
        malformed();
}

// A frame: its length, then what `write` puts into it.
template <typename Write>
QByteArray frame(FrameKind kind, Write write)
{
    // Reserves room for the length, which is known only after the content is written. Append mode
    // keeps the stream from overwriting these four bytes.
    QByteArray bytes(lengthSize, '\0');
    {
        QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        out.setVersion(streamVersion);
        out << quint8(kind);
        write(out);
    }
    // The length counts the kind byte and the content but not itself: an end frame holds 1 + 4
    // bytes, so its length says 5 and it takes 9 bytes in all.
    qToBigEndian(quint32(bytes.size() - lengthSize), bytes.data());
    return bytes;
}

// Matches the qint32 that the write() functions put out for every enum. It does not look at the
// stream's status; the caller's check() does.
template <typename Enum>
Enum readEnum(QDataStream &in)
{
    qint32 value = 0;
    in >> value;
    return Enum(value);
}

// A count of items that take at least one byte each: never more than the bytes left.
quint32 readCount(QDataStream &in)
{
    quint32 count = 0;
    in >> count;
    check(in);
    // Stops a damaged count before anyone reserves memory for it: a count of 4,000,000,000 with 20
    // bytes left in the frame fails here.
    if (count > in.device()->bytesAvailable())
        malformed();
    return count;
}

// Writes the definition of the size beside its id, because a custom size cannot be rebuilt from
// the id alone.
void write(QDataStream &out, const QPageLayout &layout)
{
    const QPageSize size = layout.pageSize();
    out << qint32(size.id()) << size.definitionSize() << qint32(size.definitionUnits())
        << size.name() << qint32(layout.orientation()) << qint32(layout.units()) << layout.margins()
        << layout.minimumMargins() << qint32(layout.mode());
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
    // A standard size comes from its id alone; the definition, units and name sent with it count
    // only for a custom one.
    const QPageSize size =
        id == QPageSize::Custom ? QPageSize(definitionSize, sizeUnits, name) : QPageSize(id);
    layout = QPageLayout(size, orientation, margins, units, minimumMargins);
    layout.setMode(mode);
    if (!layout.isValid())
        malformed();
}

// Field for field the order in which read() takes them back, each list preceded by its count. The
// two functions have to change together.
void write(QDataStream &out, const BandTemplate &band)
{
    out << band.name << qint32(band.kind) << band.height << qint32(band.frame.toInt())
        << quint32(band.texts.size());
    for (const TextTemplate &text : band.texts) {
        out << text.elementName << text.box << text.font << qint32(text.alignment.toInt())
            << text.sizedToText << text.alignedToBand << text.opaque;
    }
    out << quint32(band.lines.size());
    for (const LineTemplate &line : band.lines)
        out << line.elementName << line.box;
}

void read(QDataStream &in, BandTemplate &band)
{
    in >> band.name;
    band.kind = readEnum<BandKind>(in);
    qint32 frame = 0;
    in >> band.height >> frame;
    band.frame = Qt::Edges::fromInt(frame);
    // The count is read once, when the loop starts. The check inside ends the loop at the first
    // item that runs past the frame.
    for (quint32 count = readCount(in), at = 0; at < count; ++at) {
        TextTemplate text;
        qint32 alignment = 0;
        in >> text.elementName >> text.box >> text.font >> alignment >> text.sizedToText >>
            text.alignedToBand >> text.opaque;
        check(in);
        text.alignment = Qt::Alignment::fromInt(alignment);
        band.texts.append(std::move(text));
    }
    for (quint32 count = readCount(in), at = 0; at < count; ++at) {
        LineTemplate line;
        in >> line.elementName >> line.box;
        check(in);
        band.lines.append(std::move(line));
    }
}

void write(QDataStream &out, const TextItem &text)
{
    out << text.elementName << text.text << text.rect << text.baseline << text.font
        << qint32(text.alignment.toInt()) << text.sizedToText << text.opaque;
}

void read(QDataStream &in, TextItem &text)
{
    qint32 alignment = 0;
    in >> text.elementName >> text.text >> text.rect >> text.baseline >> text.font >> alignment >>
        text.sizedToText >> text.opaque;
    text.alignment = Qt::Alignment::fromInt(alignment);
}

void write(QDataStream &out, const LineItem &line)
{
    out << line.elementName << line.line << line.width;
}

void read(QDataStream &in, LineItem &line)
{
    in >> line.elementName >> line.line >> line.width;
}

void write(QDataStream &out, const BandItem &band)
{
    out << band.name << qint32(band.kind) << band.rect;
}

void read(QDataStream &in, BandItem &band)
{
    in >> band.name;
    band.kind = readEnum<BandKind>(in);
    in >> band.rect;
}

// The overload of write() is chosen by the item type. The overloads for list items must stand
// above this template: being in an unnamed namespace, they are found from its definition and not
// through the argument's namespace.
template <typename Item>
void writeList(QDataStream &out, const QList<Item> &items)
{
    out << quint32(items.size());
    for (const Item &item : items)
        write(out, item);
}

template <typename Item>
void readList(QDataStream &in, QList<Item> &items)
{
    const quint32 count = readCount(in);
    items.clear();
    // readCount() has already held the count to the bytes left in the frame, which bounds this
    // allocation.
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        Item item;
        read(in, item);
        check(in);
        items.append(std::move(item));
    }
}

// A frame's content past its kind, read to its last byte.
class FrameReader
{
public:
    // The version is set before the first read. A frame without even a kind byte fails the check,
    // so kind() always returns a byte that was read.
    explicit FrameReader(const QByteArray &frame)
        : m_in(frame)
    {
        m_in.setVersion(streamVersion);
        m_in >> m_kind;
        check(m_in);
    }

    quint8 kind() const { return m_kind; }
    QDataStream &in() { return m_in; }
    // To be called after the last field: bytes left over mean that writer and reader disagree on
    // the content, and are refused just like missing ones.
    void end()
    {
        check(m_in);
        if (!m_in.atEnd())
            malformed();
    }

private:
    QDataStream m_in;
    quint8 m_kind = 0;
};

// Bands, texts, lines: the order of encodePage(const Page &). Such a page carries its own fonts
// and positions and needs no layout.
Page readPage(FrameReader &frame)
{
    Page page;
    readList(frame.in(), page.bands);
    readList(frame.in(), page.texts);
    readList(frame.in(), page.lines);
    frame.end();
    return page;
}

// Checks each band against the layout, so that the page it returns meets both conditions on which
// expandPage() would throw.
BandedPage readBandedPage(FrameReader &frame, const BandedLayout &layout)
{
    QDataStream &in = frame.in();
    BandedPage page;
    const quint32 bands = readCount(in);
    page.bands.reserve(bands);
    for (quint32 at = 0; at < bands; ++at) {
        quint32 band = 0;
        PlacedBand placed;
        in >> band >> placed.top;
        check(in);
        // Compared while still unsigned: an index of -1 is sent as 4294967295 and refused here,
        // before the conversion to int.
        if (band >= quint32(layout.bands.size()))
            malformed();
        placed.band = int(band);
        const quint32 texts = readCount(in);
        if (texts != quint32(layout.bands.at(placed.band).texts.size()))
            malformed();
        placed.texts.reserve(texts);
        for (quint32 text = 0; text < texts; ++text) {
            QByteArray utf8;
            in >> utf8;
            check(in);
            placed.texts.append(QString::fromUtf8(utf8));
        }
        page.bands.append(std::move(placed));
    }
    frame.end();
    return page;
}

} // namespace

// The magic number and the version go first, so a receiver can turn foreign data away before it
// interprets anything else.
QByteArray encodeHeader(const BandedLayout &layout)
{
    return frame(HeaderFrame, [&](QDataStream &out) {
        out << magic << formatVersion << layout.title;
        write(out, layout.pageLayout);
        out << quint32(layout.bands.size());
        for (const BandTemplate &band : layout.bands)
            write(out, band);
    });
}

QByteArray encodePage(const Page &page)
{
    return frame(PageFrame, [&](QDataStream &out) {
        writeList(out, page.bands);
        writeList(out, page.texts);
        writeList(out, page.lines);
    });
}

// Sends only an index, a position and the texts for each band; fonts and boxes are in the header.
// The page can therefore be read only with the layout it was made for.
QByteArray encodePage(const BandedPage &page)
{
    return frame(BandedPageFrame, [&](QDataStream &out) {
        out << quint32(page.bands.size());
        for (const PlacedBand &band : page.bands) {
            out << quint32(band.band) << band.top << quint32(band.texts.size());
            // UTF-8: a list's texts are mostly ASCII, half the bytes of UTF-16.
            for (const QString &text : band.texts)
                out << text.toUtf8();
        }
    });
}

// pageCount must equal the number of page frames sent before it, of both kinds together, or the
// receiver refuses the end.
QByteArray encodeEnd(int pageCount)
{
    return frame(EndFrame, [&](QDataStream &out) { out << quint32(pageCount); });
}

QByteArray encodeDocument(const Document &document)
{
    // No band templates: the pages of a Document are already expanded and go out as full page
    // frames, which refer to none.
    QByteArray bytes = encodeHeader({document.title, document.pageLayout, {}});
    for (const Page &page : document.pages)
        bytes += encodePage(page);
    bytes += encodeEnd(int(document.pages.size()));
    return bytes;
}

Document decodeDocument(const QByteArray &bytes)
{
    DocumentReceiver receiver;
    receiver.receive(bytes);
    // Turns away bytes that stop short of the end frame, which receive() alone would take as a
    // stream still under way.
    receiver.finish();
    Document document{receiver.title(), receiver.pageLayout(), {}};
    document.pages.reserve(receiver.pageCount());
    for (int index = 0; index < receiver.pageCount(); ++index)
        document.pages.append(receiver.page(index));
    return document;
}

DocumentReceiver::DocumentReceiver() = default;
DocumentReceiver::~DocumentReceiver() = default;

// Takes bytes in pieces of any size and returns how many pages they completed. An end frame of 9
// bytes arriving as 6 and then 3 stays in m_buffer after the first call, as 2 of its 5 content
// bytes are there, and is taken in the second.
int DocumentReceiver::receive(QByteArrayView bytes)
{
    if (m_failed)
        malformed();
    const int before = pageCount();
    try {
        m_buffer.append(bytes);
        qsizetype at = 0;
        while (m_buffer.size() - at >= lengthSize) {
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + at);
            // A length of 0 would leave no room for the kind. The upper bound keeps a damaged
            // length from making the buffer grow while it waits for a frame that never ends.
            if (length == 0 || length > largestFrame)
                malformed();
            if (m_buffer.size() - at - lengthSize < qsizetype(length))
                break;
            // sliced() makes a copy, so the frames kept in m_pages outlast the removal from
            // m_buffer below.
            takeFrame(m_buffer.sliced(at + lengthSize, length));
            at += lengthSize + length;
        }
        // The frames taken are removed in one go, so the remaining bytes are moved once per call
        // and not once per frame.
        m_buffer.remove(0, at);
    } catch (const Error &) {
        // The failure is final: every later receive() or finish() throws. Pages completed before
        // the bad frame stay in m_pages.
        m_failed = true;
        throw;
    }
    return pageCount() - before;
}

// Enforces the order of a stream: one header, then any number of pages of either kind, then one
// end. A second header falls to the default case and is refused.
void DocumentReceiver::takeFrame(const QByteArray &bytes)
{
    // Nothing follows the end.
    if (m_ended)
        malformed();
    FrameReader frame(bytes);
    if (!m_hasHeader) {
        if (frame.kind() != HeaderFrame)
            malformed();
        QDataStream &in = frame.in();
        quint32 readMagic = 0;
        quint32 readVersion = 0;
        in >> readMagic >> readVersion;
        check(in);
        if (readMagic != magic || readVersion != formatVersion)
            malformed();
        in >> m_layout.title;
        read(in, m_layout.pageLayout);
        for (quint32 count = readCount(in), at = 0; at < count; ++at) {
            BandTemplate band;
            read(in, band);
            check(in);
            m_layout.bands.append(std::move(band));
        }
        frame.end();
        // Set only once the whole header has been read to its last byte, so no page is ever
        // matched against half a layout.
        m_hasHeader = true;
        return;
    }
    switch (frame.kind()) {
    case PageFrame:
        // Decoded only to validate it now; the result is dropped and the encoded bytes are kept,
        // which take less room. A damaged page thus fails on arrival and not when page() is asked
        // for it.
        readPage(frame);
        m_pages.append(bytes);
        return;
    case BandedPageFrame:
        readBandedPage(frame, m_layout);
        m_pages.append(bytes);
        return;
    case EndFrame: {
        quint32 count = 0;
        frame.in() >> count;
        frame.end();
        // Shows that no page frame was lost or added on the way.
        if (count != quint32(m_pages.size()))
            malformed();
        m_ended = true;
        return;
    }
    default:
        malformed();
    }
}

void DocumentReceiver::finish()
{
    // An end frame alone is not enough: bytes still in the buffer are the start of a frame that
    // may not follow the end.
    if (m_failed || !m_ended || !m_buffer.isEmpty()) {
        m_failed = true;
        malformed();
    }
}

// Decodes the page anew at each call, so a caller that needs it repeatedly should keep the result.
// The index must lie from 0 to pageCount() - 1. Though const, it adds font metrics to m_measure,
// so calls on one receiver must not run at the same time.
Page DocumentReceiver::page(int index) const
{
    FrameReader frame(m_pages.at(index));
    if (frame.kind() == PageFrame)
        return readPage(frame);
    return expandPage(m_layout, readBandedPage(frame, m_layout), m_measure);
}

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A laid-out document as bytes, so that it can pass to another process: the preview program
// receives the pages this way, never the records they came from.
//
// The bytes are frames, each its length and its content: a header (title, paper, and the band
// templates of a banded run), then one frame per page, then an end that counts the pages. A
// page comes either whole (a Page) or banded (a BandedPage: where each band went and its texts),
// so that a long list passes as little more than its texts and can be sent, received and shown
// page by page while the rest is still being laid out.

#include "bandedpage.h"
#include "document.h"
#include "pagesource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace velmora::report {

// The header of a document whose pages follow; the bands only for banded pages.
QByteArray encodeHeader(const BandedLayout &layout);
QByteArray encodePage(const Page &page);
QByteArray encodePage(const BandedPage &page);
QByteArray encodeEnd(int pageCount);

// Header, every page whole, end.
QByteArray encodeDocument(const Document &document);

// The document that encodeDocument wrote. Error when the bytes are not one, cut short included.
Document decodeDocument(const QByteArray &bytes);

// A document as its bytes arrive, in pieces of any size. It keeps each page as the bytes it came
// in and lays it out when asked for it. Every frame is checked as it arrives: the first error
// stays, and every later receive() repeats it.
class DocumentReceiver : public PageSource
{
public:
    DocumentReceiver();
    ~DocumentReceiver() override;

    // Takes the next bytes; returns how many pages they completed. Error when they cannot be
    // part of a document.
    int receive(QByteArrayView bytes);
    // No more bytes come: Error when the document is not whole.
    void finish();

    bool hasHeader() const { return m_hasHeader; }

    QString title() const override { return m_layout.title; }
    QPageLayout pageLayout() const override { return m_layout.pageLayout; }
    int pageCount() const override { return int(m_pages.size()); }
    bool isComplete() const override { return m_ended; }
    Page page(int index) const override;

private:
    void takeFrame(const QByteArray &frame);

    BandedLayout m_layout;
    QList<QByteArray> m_pages;
    QByteArray m_buffer;
    bool m_hasHeader = false;
    bool m_ended = false;
    bool m_failed = false;
    mutable TextMeasure m_measure;
};

} // namespace velmora::report

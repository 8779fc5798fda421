// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the renderer, the preview and the printer take a laid-out report's pages from, one page at
// a time: a Document that holds them all, or a document still arriving page by page whose pages
// are laid out only when asked for (documentcodec.h).

#include "document.h"

#include <QPageLayout>
#include <QString>

namespace velmora::report {

class PageSource
{
public:
    virtual ~PageSource() = default;

    virtual QString title() const = 0;
    virtual QPageLayout pageLayout() const = 0;
    // The pages at hand so far.
    virtual int pageCount() const = 0;
    // No more pages will come.
    virtual bool isComplete() const = 0;
    // Page `index` (below pageCount()), as the renderer draws it.
    virtual Page page(int index) const = 0;

    QSizeF pageSize() const { return pageLayout().fullRect(QPageLayout::Millimeter).size(); }
};

// The pages of a Document, which must outlive it.
class DocumentPages : public PageSource
{
public:
    explicit DocumentPages(const Document &document)
        : m_document(document)
    {}

    QString title() const override { return m_document.title; }
    QPageLayout pageLayout() const override { return m_document.pageLayout; }
    int pageCount() const override { return int(m_document.pages.size()); }
    bool isComplete() const override { return true; }
    Page page(int index) const override { return m_document.pages.at(index); }

private:
    const Document &m_document;
};

} // namespace velmora::report

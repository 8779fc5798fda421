// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The print preview window: the pages one below the other in a scrolled view that draws, through
// the renderer, only the pages it shows, with page navigation, zoom and a Print button. The
// pages may still be arriving (a document received page by page): the view and the page count
// follow as they come, by updatePages().
//
// Print opens Qt's print dialog, which also prints to a PDF file, set to every page, and then
// draws the chosen pages one at a time through the same renderer, under a wait cursor; a long
// print shows its progress in a box whose Annulla stops it. It waits for the last page to arrive,
// and a document without pages has nothing to print. A print that went through closes the
// preview; one that failed says why and leaves it open.
//
// Keys in the page view: Page Down and Page Up go to the next and previous page, Home and End
// (with or without Ctrl) to the first and last; the arrows scroll. Ctrl++, Ctrl+- and Ctrl with
// the mouse wheel zoom, Ctrl+0 shows the paper at its size. A page number typed with Enter goes
// to that page (the nearest one that exists) and gives the keys back to the pages.

#include "pagesource.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <memory>

class QAction;
class QIcon;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPrinter;
class QToolBar;

namespace velmora::report {

// The pages of a source, at a zoom of their own or fitted to the view.
class PreviewPageView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class ZoomMode { Custom, FitToWidth, FitInView };

    explicit PreviewPageView(const PageSource &pages, QWidget *parent = nullptr);

    int pageCount() const { return m_pageCount; }
    // 0-based: the page that fills most of the view.
    int currentPage() const;
    void setCurrentPage(int index);

    // 1.0 shows the paper at its size on the screen.
    double zoomFactor() const { return m_zoom; }
    void setZoomFactor(double factor);
    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);
    void zoomIn();
    void zoomOut();

    // Where page `index` stands in the viewport, in its pixels.
    QRectF pageGeometry(int index) const;

    // The source has more pages than the view knows of.
    void updatePages();

signals:
    void currentPageChanged(int index);
    void zoomChanged();
    // Page `index` has just been drawn on the screen.
    void pagePainted(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double pixelsPerMillimetre() const;
    QSizeF pageSizePixels() const;
    double pageStride() const;
    // Where page `index` stands in the whole strip of pages, in pixels.
    QRectF pageRect(int index) const;
    void updateScrollBars();
    void fitZoom();
    void noteCurrentPage();
    const Page &pageAt(int index);

    const PageSource &m_pages;
    int m_pageCount = 0;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::Custom;
    int m_current = 0;
    bool m_navigating = false;
    // Wheel turns with Ctrl not yet worth a zoom step (touchpads send them in small pieces).
    int m_wheelZoom = 0;
    // The few pages last drawn, laid out once for repaints and scrolling.
    QList<std::pair<int, Page>> m_laidOut;
};

class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // Sets the printer up for the pages (renderer.h: preparePrinter); `pages` and `printer` must
    // outlive the dialog. Caption: "Anteprima di stampa: <title>", or without a title
    // "Anteprima di stampa".
    PreviewDialog(const PageSource &pages, QPrinter &printer, QWidget *parent = nullptr);
    ~PreviewDialog() override;

    PreviewPageView *pageView() const { return m_view; }
    QToolBar *toolBar() const { return m_toolBar; }

    // The source has more pages, or has them all.
    void updatePages();
    // Draws the pages the printer is set up for, without asking; an error shows in a box.
    // False when the print failed or was stopped.
    bool printPages();
    // Opens the print dialog and, on its OK, prints; closes once printed.
    void print();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void goToTypedPage();
    void updateNavigation();
    void updateZoomButtons();
    QAction *addAction(const QString &objectName, const QString &text, const QIcon &icon,
                       const QKeySequence &shortcut = {});

    const PageSource &m_pages;
    QPrinter &m_printer;
    PreviewPageView *m_view = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLineEdit *m_pageNumber = nullptr;
    QIntValidator *m_pageNumbers = nullptr;
    QLabel *m_pageCount = nullptr;
    QAction *m_fitWidth = nullptr;
    QAction *m_fitPage = nullptr;
    QAction *m_actualSize = nullptr;
    QAction *m_zoomIn = nullptr;
    QAction *m_zoomOut = nullptr;
    QAction *m_first = nullptr;
    QAction *m_previous = nullptr;
    QAction *m_next = nullptr;
    QAction *m_last = nullptr;
    QAction *m_print = nullptr;
    bool m_printing = false;
};

} // namespace velmora::report

// SPDX-License-Identifier: GPL-3.0-or-later
#include "previewdialog.h"

#include "errors.h"
#include "renderer.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Shows a document as a scrolled strip of sheets and prints it. The view derives its geometry from
// one stride, a page's height plus the gap: the scroll range, the pages to draw and the current
// page all follow from it. The toolbar acts on the view, and the view's signals come back to the
// dialog, which then recomputes its buttons and number field from the view's state. Printing runs
// on the same thread and lets events through as it reports progress, so a flag keeps a second
// print from starting meanwhile.
constexpr double millimetresPerInch = 25.4;
constexpr int gap = 10; // around and between the pages, in pixels
// Multiplying and dividing by the same step lets zoomIn() and zoomOut() undo each other: 1.0 goes
// to 1.25 and back, unless one of the bounds below cuts a step short.
constexpr double zoomStep = 1.25;
// Both bounds are applied in setZoomFactor(), so a fitted zoom keeps to them as well: in a tiny
// window the paper stops shrinking at 0.1.
constexpr double smallestZoom = 0.1;
constexpr double largestZoom = 10.0;
// The seventh page laid out pushes out the first. More sheets than this in view at once means
// laying pages out again at each repaint.
constexpr int pagesKeptLaidOut = 6;
// From this many pages to print on, a box shows how far the print has gone.
constexpr int pagesShowingProgress = 20;

// Qt's own pictures of its print preview, where its library carries them; else the desktop's.
QIcon previewIcon(const QString &picture, const QString &themeName)
{
    // For "zoom-in" this looks for zoom-in-24.png and zoom-in-32.png.
    QIcon icon;
    for (const int size : {24, 32}) {
        const QString file = u":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-%2.png"_s.arg(
            picture, QString::number(size));
        // Only files that exist are added, so that an empty icon below reliably means that neither
        // size was found.
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon.isNull() ? QIcon::fromTheme(themeName) : icon;
}

// The desktop's picture for the paper at its size, or "1:1": Qt carries none.
QIcon actualSizeIcon(const QPalette &palette)
{
    const QIcon themed = QIcon::fromTheme(u"zoom-original"_s);
    if (!themed.isNull())
        return themed;
    QPixmap picture(24, 24);
    // A new pixmap holds undefined pixels until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    // The palette's text colour keeps the drawn "1:1" readable on dark themes as well as light
    // ones.
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(picture.rect(), Qt::AlignCenter, u"1:1"_s);
    // The painter must let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(picture);
}

// The document's page numbers; on Enter, a number beyond either end becomes that end's.
class PageNumberValidator : public QIntValidator
{
public:
    using QIntValidator::QIntValidator;

    // The line edit calls this when Enter finds text the validator does not accept as it stands.
    // With 12 pages, "0" becomes "1" and "99" becomes "12"; text that is no number stays as it is,
    // and Enter then has no effect.
    void fixup(QString &input) const override
    {
        bool isNumber = false;
        // Read as 64 bits, so that a number too large for an int is still clamped instead of being
        // refused.
        const qlonglong number = locale().toLongLong(input.trimmed(), &isNumber);
        if (isNumber)
            input = QString::number(std::clamp<qlonglong>(number, bottom(), top()));
    }
};

} // namespace

// Keeps a reference to the source, which must outlive the view, and its own copy of the page
// count, which changes only in updatePages(). Layout and scroll ranges thus stay in step while the
// source grows.
PreviewPageView::PreviewPageView(const PageSource &pages, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_pages(pages)
    , m_pageCount(pages.pageCount())
{
    setObjectName(u"pageView"_s);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the whole exposed area itself, so a background drawn first would be
    // wasted work.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    updateScrollBars();
}

// At 96 dots per inch and zoom 1.0 this gives about 3.78 pixels.
double PreviewPageView::pixelsPerMillimetre() const
{
    return viewport()->logicalDpiX() / millimetresPerInch * m_zoom;
}

QSizeF PreviewPageView::pageSizePixels() const
{
    const QSizeF paper = m_pages.pageSize();
    const double scaleX = pixelsPerMillimetre();
    const double scaleY = viewport()->logicalDpiY() / millimetresPerInch * m_zoom;
    return {paper.width() * scaleX, paper.height() * scaleY};
}

// The height is rounded up so that pages start at whole pixels. A sheet 297 mm high at 96 dpi and
// zoom 1.0 measures 1122.5 pixels, hence a stride of 1123 + 10 = 1133.
double PreviewPageView::pageStride() const
{
    return std::ceil(pageSizePixels().height()) + gap;
}

// Page 2 at a stride of 1133 has its top at 10 + 2 * 1133 = 2276. A page narrower than the view is
// centred; a wider one starts at the gap, so that scrolling can reach its left edge.
QRectF PreviewPageView::pageRect(int index) const
{
    const QSizeF size = pageSizePixels();
    const double left = std::max<double>(gap, (viewport()->width() - size.width()) / 2);
    return {QPointF(std::floor(left), gap + index * pageStride()), size};
}

QRectF PreviewPageView::pageGeometry(int index) const
{
    return pageRect(index).translated(-horizontalScrollBar()->value(),
                                      -verticalScrollBar()->value());
}

// Must run after each change of zoom, page count or viewport size, since all three enter the
// ranges. Three pages at a stride of 1133 make a strip of 3409 pixels; a view 800 high can then
// scroll as far as 2609. A strip smaller than the view gets the range 0 to 0.
void PreviewPageView::updateScrollBars()
{
    const QSizeF size = pageSizePixels();
    const int width = int(std::ceil(size.width())) + 2 * gap;
    const int height = int(std::ceil(m_pageCount * pageStride())) + gap;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

int PreviewPageView::currentPage() const
{
    return m_current;
}

// Accepts an index beyond either end and clamps it, which the page keys and the typed page number
// rely on. It scrolls even when the page is already current, to bring its top back into view, but
// sends the signal only on a change.
void PreviewPageView::setCurrentPage(int index)
{
    if (m_pageCount == 0)
        return;
    index = std::clamp(index, 0, m_pageCount - 1);
    const bool changed = index != m_current;
    m_current = index;
    // Scrolling there must not take another page for the current one.
    m_navigating = true;
    // This lands one gap above the page's top edge. The bar calls scrollContentsBy() at once, and
    // so noteCurrentPage(), while the flag is set. Without the flag, small pages would upset the
    // choice: at a stride of 100 in a view 800 high, going to page 0 would make page 3, the one at
    // the middle, current.
    verticalScrollBar()->setValue(int(std::lround(index * pageStride())));
    m_navigating = false;
    if (changed)
        emit currentPageChanged(m_current);
}

// Follows the user's scrolling: the page at the middle of the view becomes current. Half a gap is
// taken off so that the boundary between two pages falls in the middle of the space separating
// them.
void PreviewPageView::noteCurrentPage()
{
    if (m_navigating || m_pageCount == 0)
        return;
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
    const int index =
        std::clamp(int(std::floor((middle - gap / 2.0) / pageStride())), 0, m_pageCount - 1);
    if (index == m_current)
        return;
    m_current = index;
    emit currentPageChanged(m_current);
}

// The exact comparison also ends the chain when a refit arrives at the same zoom, as after a
// resize that leaves the fitted size alone.
void PreviewPageView::setZoomFactor(double factor)
{
    factor = std::clamp(factor, smallestZoom, largestZoom);
    if (factor == m_zoom)
        return;
    m_zoom = factor;
    updateScrollBars();
    // Scroll positions are in pixels of the old zoom, so the position is computed again from the
    // page index.
    setCurrentPage(m_current);
    viewport()->update();
    emit zoomChanged();
}

// Choosing Custom keeps the zoom as it is and only stops later resizes from refitting it.
void PreviewPageView::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    if (mode != ZoomMode::Custom)
        fitZoom();
    // Sent even if the zoom stayed the same, because the mode may have changed and the fit buttons
    // show the mode.
    emit zoomChanged();
}

// Leaving the fitted mode comes first: otherwise the next resize would undo the step. The signal
// is sent here as well because setZoomFactor() stays silent when the zoom is already at its bound,
// while the mode may still have changed.
void PreviewPageView::zoomIn()
{
    m_mode = ZoomMode::Custom;
    setZoomFactor(m_zoom * zoomStep);
    emit zoomChanged();
}

void PreviewPageView::zoomOut()
{
    m_mode = ZoomMode::Custom;
    setZoomFactor(m_zoom / zoomStep);
    emit zoomChanged();
}

// Finds the zoom at which the paper and a gap on either side fill the viewport. A 210 x 297 mm
// sheet in a 1000 x 800 viewport at 96 dpi gives 980 / 793.7 = 1.23 by width and 780 / 1122.5 =
// 0.69 by height; FitToWidth takes the first, FitInView the smaller.
void PreviewPageView::fitZoom()
{
    const QSizeF paper = m_pages.pageSize();
    if (paper.isEmpty())
        return;
    const double atOne = viewport()->logicalDpiX() / millimetresPerInch;
    const double widthZoom = (viewport()->width() - 2.0 * gap) / (paper.width() * atOne);
    const double heightZoom = (viewport()->height() - 2.0 * gap) /
                              (paper.height() * viewport()->logicalDpiY() / millimetresPerInch);
    const double fitted =
        m_mode == ZoomMode::FitToWidth ? widthZoom : std::min(widthZoom, heightZoom);
    // A viewport smaller than its two gaps gives zero or less, and the zoom then stays as it was.
    if (fitted > 0)
        setZoomFactor(fitted);
}

void PreviewPageView::updatePages()
{
    const int count = m_pages.pageCount();
    if (count == m_pageCount)
        return;
    // The old count is also the index of the first new page, which the test below uses: if that
    // page starts under the view's lower edge, so do those after it.
    const int before = m_pageCount;
    m_pageCount = count;
    updateScrollBars();
    // Only a page that arrives where the view stands needs drawing.
    const QRectF shown(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                       viewport()->width(), viewport()->height());
    if (pageRect(before).top() < shown.bottom())
        viewport()->update();
}

// The returned reference points into the list and holds only until the next call, which may remove
// or add an entry. A hit does not move its entry, so the page laid out longest ago goes first.
// Entries are not refreshed, so a page must not change once the source has given it out.
const Page &PreviewPageView::pageAt(int index)
{
    for (const auto &[known, page] : m_laidOut) {
        if (known == index)
            return page;
    }
    if (m_laidOut.size() >= pagesKeptLaidOut)
        m_laidOut.removeFirst();
    m_laidOut.append({index, m_pages.page(index)});
    return m_laidOut.constLast().second;
}

void PreviewPageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (m_pageCount == 0)
        return;
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF shown = QRectF(event->rect()).translated(scrolled);
    const double stride = pageStride();
    // Both ends come straight from the stride, so the cost does not grow with the document. At a
    // stride of 1133, an area from 1500 to 2300 covers pages 1 and 2.
    const int first = std::max(0, int(std::floor((shown.top() - gap) / stride)));
    const int last = std::min(m_pageCount - 1, int(std::floor(shown.bottom() / stride)));
    const double scale = m_zoom;
    QList<int> painted;
    for (int index = first; index <= last; ++index) {
        // The range above may include a page of which only the leading gap is exposed: with the
        // lower edge at 2270, page 2 is counted although it starts at 2276. The test below skips
        // it before it is laid out.
        const QRectF rect = pageRect(index).translated(-scrolled);
        if (!rect.intersects(event->rect()))
            continue;
        painter.fillRect(rect.translated(3, 3), palette().color(QPalette::Shadow));
        painter.fillRect(rect, Qt::white);
        painter.save();
        // Keeps content that runs past the paper's edge off the gap and the neighbouring pages.
        // The save and restore around it undo clip, offset and scale for the next page.
        painter.setClipRect(rect);
        painter.translate(rect.topLeft());
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawPage(painter, pageAt(index));
        painter.restore();
        painted.append(index);
    }
    painter.end();
    // Sent only once the painter has ended, so that a receiver never runs in the middle of the
    // drawing.
    for (const int index : std::as_const(painted))
        emit pagePainted(index);
}

void PreviewPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mode != ZoomMode::Custom)
        fitZoom();
    // Needed even after fitZoom(), which leaves the ranges alone when the zoom does not change,
    // although they depend on the viewport's size.
    updateScrollBars();
}

// The distances are ignored: the whole viewport is redrawn from the bars' values, and the pages
// kept laid out make that cheap.
void PreviewPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    noteCurrentPage();
}

void PreviewPageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        setCurrentPage(m_current + 1);
        return;
    case Qt::Key_PageUp:
        setCurrentPage(m_current - 1);
        return;
    case Qt::Key_Home:
        setCurrentPage(0);
        return;
    case Qt::Key_End:
        setCurrentPage(m_pageCount - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// Small turns add up until they are worth a notch: three of 50 make 150, which zooms in once and
// leaves 30 for the next event. Turning the wheel without Ctrl scrolls and drops the remainder.
void PreviewPageView::wheelEvent(QWheelEvent *event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        m_wheelZoom = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // One step per notch of the wheel.
    constexpr int notch = 120;
    m_wheelZoom += event->angleDelta().y();
    for (; m_wheelZoom >= notch; m_wheelZoom -= notch)
        zoomIn();
    for (; m_wheelZoom <= -notch; m_wheelZoom += notch)
        zoomOut();
    event->accept();
}

// Toolbar entries appear in the order in which they are created here. The signals are connected
// last, so the two updates at the end set the first state by hand.
PreviewDialog::PreviewDialog(const PageSource &pages, QPrinter &printer, QWidget *parent)
    : QDialog(parent)
    , m_pages(pages)
    , m_printer(printer)
{
    setObjectName(u"PreviewDialog"_s);
    const QString caption = u"Anteprima di stampa"_s;
    setWindowTitle(pages.title().isEmpty() ? caption : caption + u": "_s + pages.title());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    preparePrinter(printer, pages);

    m_view = new PreviewPageView(pages, this);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(u"toolBar"_s);
    m_toolBar->setIconSize(QSize(24, 24));

    m_fitWidth = addAction(u"fitWidthAction"_s, u"Adatta alla larghezza"_s,
                           previewIcon(u"zoom-fit-width"_s, u"zoom-fit-width"_s));
    m_fitPage = addAction(u"fitPageAction"_s, u"Adatta alla pagina"_s,
                          previewIcon(u"zoom-fit-page"_s, u"zoom-fit-best"_s));
    m_fitWidth->setCheckable(true);
    m_fitPage->setCheckable(true);
    m_actualSize = addAction(u"actualSizeAction"_s, u"100 %"_s, actualSizeIcon(palette()),
                             QKeySequence(Qt::CTRL | Qt::Key_0));
    m_actualSize->setToolTip(u"Dimensioni reali"_s);
    m_zoomOut = addAction(u"zoomOutAction"_s, u"Zoom indietro"_s,
                          previewIcon(u"zoom-out"_s, u"zoom-out"_s), QKeySequence::ZoomOut);
    m_zoomIn = addAction(u"zoomInAction"_s, u"Zoom avanti"_s,
                         previewIcon(u"zoom-in"_s, u"zoom-in"_s), QKeySequence::ZoomIn);
    m_toolBar->addSeparator();
    m_first = addAction(u"firstPageAction"_s, u"Prima pagina"_s,
                        previewIcon(u"go-first"_s, u"go-first"_s));
    m_previous = addAction(u"prevPageAction"_s, u"Pagina precedente"_s,
                           previewIcon(u"go-previous"_s, u"go-previous"_s));
    m_pageNumber = new QLineEdit(m_toolBar);
    m_pageNumber->setObjectName(u"pageNumEdit"_s);
    m_pageNumber->setAlignment(Qt::AlignRight);
    // Kept as a member because updateNavigation() raises its upper end as pages arrive.
    m_pageNumbers = new PageNumberValidator(1, 1, m_pageNumber);
    m_pageNumber->setValidator(m_pageNumbers);
    m_pageNumber->setMaximumWidth(m_pageNumber->fontMetrics().horizontalAdvance(u"0000000"_s));
    m_pageNumber->installEventFilter(this);
    m_toolBar->addWidget(m_pageNumber);
    m_pageCount = new QLabel(m_toolBar);
    m_pageCount->setObjectName(u"pageCountLabel"_s);
    m_toolBar->addWidget(m_pageCount);
    m_next = addAction(u"nextPageAction"_s, u"Pagina successiva"_s,
                       previewIcon(u"go-next"_s, u"go-next"_s));
    m_last =
        addAction(u"lastPageAction"_s, u"Ultima pagina"_s, previewIcon(u"go-last"_s, u"go-last"_s));
    m_toolBar->addSeparator();
    m_print = addAction(u"printAction"_s, u"Stampa"_s,
                        previewIcon(u"printer"_s, u"document-print"_s), QKeySequence::Print);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);

    connect(m_fitWidth, &QAction::triggered, this,
            [this] { m_view->setZoomMode(PreviewPageView::ZoomMode::FitToWidth); });
    connect(m_fitPage, &QAction::triggered, this,
            [this] { m_view->setZoomMode(PreviewPageView::ZoomMode::FitInView); });
    connect(m_actualSize, &QAction::triggered, this, [this] {
        // Custom first, so that a later resize does not fit the paper to the window again.
        m_view->setZoomMode(PreviewPageView::ZoomMode::Custom);
        m_view->setZoomFactor(1.0);
    });
    connect(m_zoomIn, &QAction::triggered, m_view, &PreviewPageView::zoomIn);
    connect(m_zoomOut, &QAction::triggered, m_view, &PreviewPageView::zoomOut);
    connect(m_first, &QAction::triggered, this, [this] { m_view->setCurrentPage(0); });
    connect(m_previous, &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->currentPage() - 1); });
    connect(m_next, &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->currentPage() + 1); });
    connect(m_last, &QAction::triggered, this,
            [this] { m_view->setCurrentPage(m_view->pageCount() - 1); });
    connect(m_pageNumber, &QLineEdit::returnPressed, this, &PreviewDialog::goToTypedPage);
    connect(m_print, &QAction::triggered, this, &PreviewDialog::print);
    connect(m_view, &PreviewPageView::currentPageChanged, this, &PreviewDialog::updateNavigation);
    connect(m_view, &PreviewPageView::zoomChanged, this, &PreviewDialog::updateZoomButtons);

    m_view->setFocus();
    updateNavigation();
    updateZoomButtons();
}

// The base class deletes the child widgets after this body has run. A focus change or signal from
// one of them would then reach updateNavigation() while other widgets it uses are already gone.
PreviewDialog::~PreviewDialog()
{
    // Its children go one by one: none of them tells the others anything any more.
    m_pageNumber->removeEventFilter(this);
    m_pageNumber->disconnect(this);
    m_view->disconnect(this);
}

// The object name is what findChild() looks for; the probe in previewprogram.cpp finds the Print
// action by it.
QAction *PreviewDialog::addAction(const QString &objectName, const QString &text, const QIcon &icon,
                                  const QKeySequence &shortcut)
{
    auto *action = m_toolBar->addAction(icon, text);
    action->setObjectName(objectName);
    action->setToolTip(text);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

void PreviewDialog::updatePages()
{
    m_view->updatePages();
    // Called even if the count did not change: the source may only have become complete, which is
    // what enables Print.
    updateNavigation();
}

bool PreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A number typed but not gone to gives way to the page shown.
    if (watched == m_pageNumber && event->type() == QEvent::FocusOut)
        updateNavigation();
    return QDialog::eventFilter(watched, event);
}

// Typed numbers start at 1 and indexes at 0, so "7" goes to index 6. Text that cannot be read
// leaves the page alone, and the field returns to the current number.
void PreviewDialog::goToTypedPage()
{
    bool isNumber = false;
    const int number = m_pageNumbers->locale().toInt(m_pageNumber->text(), &isNumber);
    if (isNumber)
        m_view->setCurrentPage(number - 1);
    // The field shows the page gone to, and the page keys work again.
    m_view->setFocus();
    m_pageNumber->setText(QString::number(m_view->currentPage() + 1));
    updateNavigation();
}

// Recomputes the whole navigation state, so it may be called at any time and in any order.
void PreviewDialog::updateNavigation()
{
    const int count = m_view->pageCount();
    const int current = m_view->currentPage();
    // The range stays valid, 1 to 1, while there are no pages.
    m_pageNumbers->setTop(std::max(1, count));
    m_pageNumber->setEnabled(count > 0);
    // While the user is typing, arriving pages must not overwrite the number.
    if (!m_pageNumber->hasFocus())
        m_pageNumber->setText(count == 0 ? QString() : QString::number(current + 1));
    m_pageCount->setText(u" / %1 "_s.arg(count));
    m_first->setEnabled(count > 0 && current > 0);
    m_previous->setEnabled(count > 0 && current > 0);
    m_next->setEnabled(current + 1 < count);
    m_last->setEnabled(current + 1 < count);
    // Printing takes every page: not before the last has arrived, and not without one.
    m_print->setEnabled(m_pages.isComplete() && count > 0 && !m_printing);
}

// Clicking a fit button that is already checked would uncheck it; the refresh that follows puts
// the mark back. setChecked() does not emit triggered, so this starts no new zoom.
void PreviewDialog::updateZoomButtons()
{
    m_fitWidth->setChecked(m_view->zoomMode() == PreviewPageView::ZoomMode::FitToWidth);
    m_fitPage->setChecked(m_view->zoomMode() == PreviewPageView::ZoomMode::FitInView);
}

bool PreviewDialog::printPages()
{
    // Events run during the print and could lead back here.
    if (m_printing)
        return false;
    m_printing = true;
    updateNavigation();
    const auto done = qScopeGuard([&] {
        m_printing = false;
        updateNavigation();
    });
    std::unique_ptr<QProgressDialog> progressBox;
    // Called as the print advances; its answer says whether to go on. Below 20 pages it only lets
    // the windows repaint, without user input; from 20 on it makes the box at the first call and
    // then updates it.
    const auto progress = [&](int printed, int total) {
        if (total < pagesShowingProgress) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        }
        if (!progressBox) {
            progressBox = std::make_unique<QProgressDialog>(u"Stampa in corso…"_s, u"Annulla"_s, 0,
                                                            total, this);
            progressBox->setObjectName(u"printProgress"_s);
            progressBox->setWindowTitle(windowTitle());
            progressBox->setWindowModality(Qt::WindowModal);
            progressBox->setMinimumDuration(0);
            // The box would otherwise reset or hide itself on reaching its last value; it stays
            // until the guard below deletes it.
            progressBox->setAutoClose(false);
            progressBox->setAutoReset(false);
            progressBox->show();
        }
        // Its events run here: the box paints and takes its Annulla.
        progressBox->setValue(printed);
        return !progressBox->wasCanceled();
    };
    bool printed = false;
    QString failure;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Runs at the end of the inner block, on success, stop or error, so the box and the wait
        // cursor are gone before the message box opens.
        const auto restoreCursor = qScopeGuard([&] {
            progressBox.reset();
            QApplication::restoreOverrideCursor();
        });
        try {
            // The qualified name is needed: inside the class, plain printPages would mean this
            // very method.
            printed = report::printPages(m_pages, m_printer, progress);
        } catch (const Error &error) {
            failure = error.text();
        }
    }
    if (!failure.isEmpty())
        QMessageBox::critical(this, windowTitle(), failure);
    return printed;
}

void PreviewDialog::print()
{
    const int pageCount = m_pages.pageCount();
    // Checked again here because this method is public and can be called without the button.
    if (!m_pages.isComplete() || pageCount == 0 || m_printing)
        return;
    // Every page, unless the user chooses fewer.
    m_printer.setPrintRange(QPrinter::AllPages);
    // The printer is the same object at each attempt, so a range chosen in an earlier dialog would
    // otherwise still be set.
    m_printer.setFromTo(1, pageCount);
    QPrintDialog dialog(&m_printer, this);
    dialog.setMinMax(1, pageCount);
    const int answer = dialog.exec();
    // The keys come back to the preview, whatever the dialog's end.
    activateWindow();
    if (answer != QDialog::Accepted)
        return;
    // The dialog proposed a file named after the printer's document name; the job and the PDF
    // are named after the report.
    const QString proposedName = m_printer.docName();
    m_printer.setDocName(m_pages.title());
    // A print that fails leaves the preview open; with the name put back, the next dialog proposes
    // the same file again.
    const auto restoreName = qScopeGuard([&] { m_printer.setDocName(proposedName); });
    // The print dialog's place is drawn over before the first page.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (printPages())
        accept();
}

} // namespace velmora::report

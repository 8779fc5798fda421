// SPDX-License-Identifier: GPL-3.0-or-later
#include "swdbcgrids.h"

#include "accessiblefactory.h"
#include "dataawareedit.h"
#include "eventguard.h"
#include "paintedparts.h"
#include "panelpicture.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// The panels painted as pictures are rows to assistive technology, each named by its texts; the
// live panel and its edits are the grid's child widgets.
class CtrlGridAccessible : public PaintedPartsAccessible
{
public:
    explicit CtrlGridAccessible(QWidget *widget)
        : PaintedPartsAccessible(widget, QAccessible::List, QAccessible::ListItem)
    {}

    int partCount() const override { return grid()->panelCount(); }
    QString partText(int index) const override { return grid()->panelTexts(index).join(u", "_s); }
    QRect partRect(int index) const override { return grid()->panelBounds(index); }

private:
    const TSWDBCtrlGrid *grid() const { return static_cast<const TSWDBCtrlGrid *>(widget()); }
};

void installCtrlGridAccessible()
{
    QAccessible::installFactory(accessibleFor<TSWDBCtrlGrid, CtrlGridAccessible>);
}
Q_CONSTRUCTOR_FUNCTION(installCtrlGridAccessible)

constexpr int minimumCount = 1;
constexpr int maximumCount = 100;
constexpr int maximumPanelSize = 65535;
constexpr int focusInset = 2;

// Range of the scroll bar of a data set that does not number its records: start, middle, end.
constexpr int unnumberedFirst = 0;
// The grid itself sets the thumb to 0, 2 or 4. Positions 1 and 3 are reached by dragging, and a
// release there asks for a page.
constexpr int unnumberedPageUp = 1;
constexpr int unnumberedMiddle = 2;
constexpr int unnumberedPageDown = 3;
constexpr int unnumberedLast = 4;

// Set on a control while it is on the live panel: the focus policy it had before, which says
// whether it is a tab stop. The grid keeps TabFocus away from it meanwhile.
constexpr const char *originalFocusPolicyProperty = "velmoraCtrlGridFocusPolicy";

QString refusalText()
{
    return u"Control cannot be used in a DBCtrlGrid"_s;
}

// Containers that show nothing of a record: their picture is their own look plus their children's.
bool isPlainContainer(const QWidget *control)
{
    // Compares the exact type, since a cast would accept any subclass, QLabel among them. A
    // subclass without its own Q_OBJECT reports its base's meta object and so counts as plain.
    const QMetaObject *type = control->metaObject();
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject;
}

// Direct children only; callers recurse where they need depth. The order is that of children(), so
// later siblings are painted over earlier ones. Windows parented to the container are left out.
QList<QWidget *> childControls(const QWidget *container)
{
    QList<QWidget *> controls;
    for (QObject *child : container->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control && !control->isWindow())
            controls.append(control);
    }
    return controls;
}

// The stored property doubles as the mark of an adopted control. A stored policy of 0 is still a
// valid value, so controls that take no focus are recognized too.
bool isOnPanel(const QWidget *control)
{
    return control->property(originalFocusPolicyProperty).isValid();
}

Qt::FocusPolicy originalFocusPolicy(const QWidget *control)
{
    return Qt::FocusPolicy(control->property(originalFocusPolicyProperty).toInt());
}

// A control that takes Tab as a character of its own.
bool wantsTab(const QWidget *control)
{
    // A read-only text cannot take the character, so Tab navigates there as in other controls.
    if (const auto *text = qobject_cast<const QTextEdit *>(control))
        return !text->tabChangesFocus() && !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(control))
        return !plain->tabChangesFocus() && !plain->isReadOnly();
    return false;
}

bool isTabKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The off-screen image, shared by nested uses: made when the first use starts, dropped when the
// last one ends.
class TSWDBCtrlGrid::OffscreenUse
{
public:
    explicit OffscreenUse(TSWDBCtrlGrid &grid)
        : m_grid(grid)
        , m_image(grid.acquireOffscreen())
    {}
    ~OffscreenUse() { m_grid.releaseOffscreen(); }
    // A copy would release an image that it never acquired and upset the user count.
    OffscreenUse(const OffscreenUse &) = delete;
    OffscreenUse &operator=(const OffscreenUse &) = delete;

    QPixmap &image() { return m_image; }

private:
    TSWDBCtrlGrid &m_grid;
    QPixmap &m_image;
};

// The grid follows the data set only once a move has ended, also when it failed.
class TSWDBCtrlGrid::FrozenDisplay
{
public:
    explicit FrozenDisplay(TSWDBCtrlGrid &grid)
        : m_grid(grid)
    {
        m_grid.freezeDisplay();
    }
    ~FrozenDisplay() { m_grid.unfreezeDisplay(); }
    FrozenDisplay(const FrozenDisplay &) = delete;
    FrozenDisplay &operator=(const FrozenDisplay &) = delete;

private:
    TSWDBCtrlGrid &m_grid;
};

// ---- TDBCtrlGridLink ----

TDBCtrlGridLink::TDBCtrlGridLink(TSWDBCtrlGrid *grid)
    : m_grid(grid)
{
    // The grid is the context of both connections, which lets its destructor drop them with a
    // single disconnect.
    connect(this, &DataLink::activeChanged, grid, [grid] { grid->onLinkActiveChanged(); });
    connect(this, &DataLink::bufferChanged, grid, [grid] { grid->onLinkBufferChanged(); });
}

// ---- TDBCtrlPanel ----

TDBCtrlPanel::TDBCtrlPanel(TSWDBCtrlGrid *grid)
    : QWidget(grid)
    , m_grid(grid)
{
    setObjectName(u"DBCtrlPanel"_s);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Neither Tab nor a click brings the focus here, but code still can: navigateFields() parks it
    // on the panel during a move.
    setFocusPolicy(Qt::NoFocus);
}

// The focus chain is a ring through the whole window, so the walk starts at the panel and stops on
// coming back to it. Containers, disabled controls and controls that are no tab stop are included;
// callers filter them.
QList<QWidget *> TDBCtrlPanel::controlsInTabOrder() const
{
    QList<QWidget *> controls;
    for (QWidget *widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && isOnPanel(widget))
            controls.append(widget);
    }
    return controls;
}

void TDBCtrlPanel::paintEvent(QPaintEvent *)
{
    // Through the off-screen image, like the pictures, and onto the screen in one step.
    m_grid->runGuarded([this] {
        TSWDBCtrlGrid::OffscreenUse offscreen(*m_grid);
        {
            // The inner scope ends this painter before the image is drawn on the panel. Only the
            // background is painted here, as the live controls paint themselves on top.
            QPainter imagePainter(&offscreen.image());
            m_grid->paintPanel(imagePainter, m_grid->m_panelIndex);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, offscreen.image());
    });
}

// ---- TSWDBCtrlGrid: construction and properties ----

TSWDBCtrlGrid::TSWDBCtrlGrid(QWidget *parent)
    : QWidget(parent)
    , m_link(this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // TabFocus only: the grid takes the focus itself when clicked (mousePressEvent), after a
    // click into another row has moved there.
    setFocusPolicy(Qt::TabFocus);
    m_color = palette().color(QPalette::Button);
    m_selectedColor = m_color;

    m_panel = new TDBCtrlPanel(this);
    m_panel->installEventFilter(this);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(u"ScrollBar"_s);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    // The thumb acts when released; while dragged it only moves.
    m_scrollBar->setTracking(false);
    m_scrollBar->setRange(unnumberedFirst, unnumberedLast);
    m_scrollBar->setPageStep(0);
    // Its wheel moves records as the grid's does.
    m_scrollBar->installEventFilter(this);
    connect(m_scrollBar, &QAbstractSlider::actionTriggered, this,
            &TSWDBCtrlGrid::onScrollBarAction);
    connect(m_scrollBar, &QAbstractSlider::sliderReleased, this,
            &TSWDBCtrlGrid::onScrollBarReleased);

    applySizeRule();
}

TSWDBCtrlGrid::~TSWDBCtrlGrid()
{
    // The controls go with the panel; nothing of theirs may reach a half-destroyed grid.
    disconnect(&m_link, nullptr, this, nullptr);
}

void TSWDBCtrlGrid::setColCount(int count)
{
    // The lower limit matters beyond looks, because panelBounds() and resizeEvent() divide by the
    // counts.
    count = std::clamp(count, minimumCount, maximumCount);
    if (count == m_colCount)
        return;
    m_colCount = count;
    applySizeRule();
}

void TSWDBCtrlGrid::setRowCount(int count)
{
    count = std::clamp(count, minimumCount, maximumCount);
    if (count == m_rowCount)
        return;
    m_rowCount = count;
    applySizeRule();
}

void TSWDBCtrlGrid::setPanelWidth(int width)
{
    width = std::clamp(width, 1, maximumPanelSize);
    if (width == m_panelWidth)
        return;
    m_panelWidth = width;
    applySizeRule();
}

void TSWDBCtrlGrid::setPanelHeight(int height)
{
    height = std::clamp(height, 1, maximumPanelSize);
    if (height == m_panelHeight)
        return;
    m_panelHeight = height;
    applySizeRule();
}

void TSWDBCtrlGrid::setOrientation(TDBCtrlGridOrientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    m_scrollBar->setOrientation(orientation == goVertical ? Qt::Vertical : Qt::Horizontal);
    // The scroll bar moves from the width to the height or back, so the grid's own size changes as
    // well.
    applySizeRule();
}

void TSWDBCtrlGrid::setPanelBorder(TDBCtrlGridBorder border)
{
    if (border == m_panelBorder)
        return;
    m_panelBorder = border;
    update();
    m_panel->update();
}

void TSWDBCtrlGrid::setColor(const QColor &color)
{
    m_color = color;
    // The current row's color follows the general one until it is given a different value.
    if (!m_selectedColorSet)
        m_selectedColor = color;
    update();
    m_panel->update();
}

void TSWDBCtrlGrid::setSelectedColor(const QColor &color)
{
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    // Choosing the general color again ends the separate setting, and later calls of setColor()
    // carry both along.
    m_selectedColorSet = color != m_color;
    m_panel->update();
}

void TSWDBCtrlGrid::setShowFocus(bool on)
{
    m_showFocus = on;
    m_panel->update();
}

void TSWDBCtrlGrid::setTabStop(bool on)
{
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void TSWDBCtrlGrid::setNumberedScrollBar(bool on)
{
    m_numberedScrollBar = on;
    updateScrollBar();
}

void TSWDBCtrlGrid::setDataSource(data::DataSource *source)
{
    // The link and the edits hold the source separately, so both must be told. The search is
    // recursive to reach edits inside containers, and the mark leaves out edits that are inner
    // parts of some other control.
    m_link.setDataSource(source);
    for (DataAwareEdit *edit : m_panel->findChildren<DataAwareEdit *>()) {
        if (isOnPanel(edit))
            edit->setDataSource(source);
    }
}

QSize TSWDBCtrlGrid::sizeHint() const
{
    const int extent = scrollBarExtent();
    return {m_panelWidth * m_colCount + (m_orientation == goVertical ? extent : 0),
            m_panelHeight * m_rowCount + (m_orientation == goHorizontal ? extent : 0)};
}

// ---- sizes, reset and reposition ----

int TSWDBCtrlGrid::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
}

void TSWDBCtrlGrid::applySizeRule()
{
    // The resize event divides this size back into the same panel size and so needs no reset of
    // its own. The call below does it, also when the grid's size has not changed.
    resize(sizeHint());
    reset();
}

void TSWDBCtrlGrid::layoutChildren()
{
    const int extent = scrollBarExtent();
    if (m_orientation == goVertical)
        m_scrollBar->setGeometry(width() - extent, 0, extent, height());
    else
        m_scrollBar->setGeometry(0, height() - extent, width(), extent);
}

void TSWDBCtrlGrid::resizeEvent(QResizeEvent *event)
{
    // Bounds set directly make the panels fit them.
    const int extent = scrollBarExtent();
    // Takes the bar off and shares out the rest, rounding down: a vertical grid 416 wide with a
    // bar of 16 and 3 columns gets panels of 133. The pixel left over is filled by paintEvent().
    // The clamp gives 1 when the grid is narrower than its bar.
    const int width =
        std::clamp((this->width() - (m_orientation == goVertical ? extent : 0)) / m_colCount, 1,
                   maximumPanelSize);
    const int height =
        std::clamp((this->height() - (m_orientation == goHorizontal ? extent : 0)) / m_rowCount, 1,
                   maximumPanelSize);
    layoutChildren();
    if (width != m_panelWidth || height != m_panelHeight) {
        m_panelWidth = width;
        m_panelHeight = height;
        reset();
    }
    QWidget::resizeEvent(event);
}

void TSWDBCtrlGrid::reset()
{
    // Changes that the link reports while its buffer is being resized are ignored, because the
    // call of reposition() below covers them all at once.
    m_resetting = true;
    m_link.setBufferCount(bufferSize());
    m_resetting = false;
    layoutChildren();
    reposition(true);
}

void TSWDBCtrlGrid::onLinkActiveChanged()
{
    onLinkBufferChanged();
}

void TSWDBCtrlGrid::onLinkBufferChanged()
{
    if (m_resetting)
        return;
    // Only the fact that something changed is kept. The last unfreezeDisplay() then repositions
    // once, however many changes came in.
    if (m_frozen > 0) {
        m_repositionPending = true;
        return;
    }
    reposition(false);
}

void TSWDBCtrlGrid::reposition(bool resetting)
{
    // Moving the live panel leaves the focus where it is: a Qt widget keeps the focus while its
    // parent moves, so the focused control's exit and enter do not run for a mere move.
    int newIndex = 0;
    int newCount = 0;
    // An active but empty data set still counts as one row, so the live panel stays visible.
    // Without an active link the count is 0 and the panel is hidden.
    if (isLinkActive()) {
        newIndex = m_link.activeRecord();
        newCount = std::max(1, m_link.recordCount());
    }
    m_panel->setGeometry(panelBounds(newIndex));
    m_panelIndex = newIndex;
    m_panelCount = newCount;
    m_panel->setVisible(newCount > 0);
    m_panel->update();
    // Paints before returning. The new index is already stored, as paintEvent() uses it to skip
    // the live panel's place and to picture the one just left.
    if (!resetting && isVisible())
        repaint();
    updateScrollBar();
}

void TSWDBCtrlGrid::updateScrollBar()
{
    int minimum = unnumberedFirst;
    int maximum = unnumberedLast;
    int page = 0;
    int position = unnumberedFirst;
    if (isLinkActive()) {
        const data::Table &data = *table();
        if (m_numberedScrollBar) {
            // Qt's maximum is the last position (the record count), not the last position plus
            // the page as the Windows scroll bar counts it.
            minimum = 1;
            page = bufferSize();
            maximum = std::max(1, data.recordCount());
            const auto state = data.state();
            position = state == data::Table::State::Browse || state == data::Table::State::Edit
                           ? data.recNo()
                           : m_scrollBar->value(); // a new record keeps the old place
        } else {
            // When both ends hold at once, the start wins and the thumb goes to the first
            // position.
            position = data.bof()   ? unnumberedFirst
                       : data.eof() ? unnumberedLast
                                    : unnumberedMiddle;
        }
    }
    position = std::clamp(position, minimum, maximum);
    if (m_scrollBar->minimum() != minimum || m_scrollBar->maximum() != maximum)
        m_scrollBar->setRange(minimum, maximum);
    if (m_scrollBar->pageStep() != page)
        m_scrollBar->setPageStep(page);
    // With tracking off, the thumb can stand away from value() after a drag. Both are compared, or
    // a thumb dropped in the wrong place would stay there.
    if (m_scrollBar->value() != position || m_scrollBar->sliderPosition() != position)
        m_scrollBar->setValue(position);
}

QRect TSWDBCtrlGrid::panelBounds(int index) const
{
    int column = 0;
    int row = 0;
    // A vertical grid fills line by line, a horizontal one column by column. With 3 columns, index
    // 4 is column 1, row 1 in a vertical grid; with 2 rows it is column 2, row 0 in a horizontal
    // one.
    if (m_orientation == goVertical) {
        column = index % m_colCount;
        row = index / m_colCount;
    } else {
        column = index / m_rowCount;
        row = index % m_rowCount;
    }
    return {column * m_panelWidth, row * m_panelHeight, m_panelWidth, m_panelHeight};
}

// ---- painting ----

QPixmap &TSWDBCtrlGrid::acquireOffscreen()
{
    // The first user fixes the size and the pixel ratio; nested users get the same image. Painting
    // on it uses logical coordinates, while the pixels match the screen.
    if (m_offscreenUsers++ == 0) {
        const qreal ratio = devicePixelRatioF();
        m_offscreen = QPixmap(QSize(m_panelWidth, m_panelHeight) * ratio);
        m_offscreen.setDevicePixelRatio(ratio);
    }
    return m_offscreen;
}

void TSWDBCtrlGrid::releaseOffscreen()
{
    if (--m_offscreenUsers == 0)
        m_offscreen = QPixmap();
}

void TSWDBCtrlGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    runGuarded([&] {
        QList<PictureEdit> edits;
        const bool fromBackground = pictureEdits(edits);
        const QPixmap *background = nullptr;   // taken at the first picture
        std::optional<OffscreenUse> offscreen; // for the panels painted whole
        for (int index = 0; index < bufferSize(); ++index) {
            const QRect bounds = panelBounds(index);
            if (!bounds.intersects(dirty))
                continue;
            if (m_panelCount > 0 && index == m_panelIndex)
                continue; // the live panel paints itself
            if (fromBackground && index < m_panelCount) {
                // The edits lie inside the panel, so their texts stay within it as they would
                // within the off-screen image.
                if (!background)
                    background = &pictureBackground(edits, index);
                painter.drawPixmap(bounds.topLeft(), *background);
                for (const PictureEdit &picture : std::as_const(edits)) {
                    picture.edit->renderPictureText(
                        &painter, picture.rect.translated(bounds.topLeft()), picture.look,
                        pictureText(*picture.edit, index));
                }
                continue;
            }
            if (!offscreen)
                offscreen.emplace(*this);
            {
                QPainter imagePainter(&offscreen->image());
                if (index < m_panelCount)
                    paintPicture(imagePainter, index);
                else
                    paintEmptyPanel(imagePainter);
            }
            painter.drawPixmap(bounds.topLeft(), offscreen->image());
        }
    });

    // Right of the last column and below the last row, up to the scroll bar.
    const int extent = scrollBarExtent();
    const int clientWidth = width() - (m_orientation == goVertical ? extent : 0);
    const int clientHeight = height() - (m_orientation == goHorizontal ? extent : 0);
    const int panelsWidth = m_panelWidth * m_colCount;
    const int panelsHeight = m_panelHeight * m_rowCount;
    if (clientWidth > panelsWidth)
        painter.fillRect(QRect(panelsWidth, 0, clientWidth - panelsWidth, clientHeight), m_color);
    if (clientHeight > panelsHeight)
        painter.fillRect(
            QRect(0, panelsHeight, std::min(panelsWidth, clientWidth), clientHeight - panelsHeight),
            m_color);
}

void TSWDBCtrlGrid::paintPanel(QPainter &painter, int index)
{
    const QRect area(0, 0, m_panelWidth, m_panelHeight);
    const bool active = isLinkActive();
    const bool current = active && index == m_panelIndex;
    painter.fillRect(area, current ? m_selectedColor : m_color);
    if (m_panelBorder == gbRaised)
        drawRaisedEdge(painter, area);
    // Without an active link there is no record to speak of, so neither the handler nor the focus
    // rectangle follows.
    if (!active)
        return;

    if (m_onPaintPanel) {
        // The canvas of OnPaintPanel is this panel's painter while the handler runs.
        struct CanvasBinding
        {
            TSWDBCtrlGrid &grid;
            QPainter &painter;
            CanvasBinding(TSWDBCtrlGrid &owner, QPainter &panelPainter)
                : grid(owner)
                , painter(panelPainter)
            {
                painter.save();
                painter.setFont(grid.font());
                painter.setBrush(QBrush(grid.m_color, Qt::SolidPattern));
                grid.m_canvas = &painter;
            }
            // Runs also when the handler throws, so no pointer to a finished painter stays behind.
            // Restoring the state keeps the handler's pen, font or transform away from what is
            // drawn next.
            ~CanvasBinding()
            {
                grid.m_canvas = nullptr;
                painter.restore();
            }
            CanvasBinding(const CanvasBinding &) = delete;
            CanvasBinding &operator=(const CanvasBinding &) = delete;
        } binding(*this, painter);
        m_onPaintPanel(*this, index);
    }

    // m_focused stands for the grid's own focus. In field mode a control on the panel has it, and
    // no rectangle is drawn.
    if (m_showFocus && m_focused && current) {
        const int inset = m_panelBorder == gbRaised ? focusInset : 0;
        drawFocusRectangle(painter, area.adjusted(inset, inset, -inset, -inset));
    }
}

void TSWDBCtrlGrid::paintEmptyPanel(QPainter &painter)
{
    const QRect area(0, 0, m_panelWidth, m_panelHeight);
    painter.fillRect(area, m_color);
    if (m_panelBorder == gbRaised)
        drawRaisedEdge(painter, area);
}

void TSWDBCtrlGrid::paintPicture(QPainter &painter, int index)
{
    paintPanel(painter, index);
    paintControlPictures(painter, m_panel, index);
}

bool TSWDBCtrlGrid::pictureEdits(QList<PictureEdit> &edits) const
{
    // OnPaintPanel paints each picture its own way; other controls paint themselves whole.
    if (m_onPaintPanel)
        return false;
    const QRect area(0, 0, m_panelWidth, m_panelHeight);
    for (QWidget *control : childControls(m_panel)) {
        if (control->isHidden())
            continue;
        const auto *edit = qobject_cast<const DataAwareEdit *>(control);
        if (!edit || dynamic_cast<const PanelPictureSource *>(control))
            return false;
        const QRect rect = control->geometry();
        // An edit over another would have its text covered by the later frame.
        const bool apart =
            std::none_of(edits.cbegin(), edits.cend(),
                         [&](const PictureEdit &other) { return other.rect.intersects(rect); });
        if (!area.contains(rect) || !apart)
            return false;
        edits.append({edit, rect, edit->pictureLook(rect.size())});
    }
    return true;
}

const QPixmap &TSWDBCtrlGrid::pictureBackground(const QList<PictureEdit> &edits, int index)
{
    PictureBackground &kept = m_pictureBackground;
    const QSize panelSize(m_panelWidth, m_panelHeight);
    const qreal ratio = devicePixelRatioF();
    const bool raised = m_panelBorder == gbRaised;
    const QColor light = raised ? palette().color(QPalette::Light) : QColor();
    const QColor dark = raised ? palette().color(QPalette::Dark) : QColor();
    const auto sameEdit = [](const PictureEdit &a, const PictureEdit &b) {
        return a.rect == b.rect && a.look.sameFrame(b.look);
    };
    // A picture is never the current panel: its colour is the grid's, with no focus rectangle.
    const bool same =
        !kept.pixmap.isNull() && kept.panelSize == panelSize && kept.ratio == ratio &&
        kept.color == m_color && kept.border == m_panelBorder && kept.light == light &&
        kept.dark == dark &&
        std::equal(kept.edits.cbegin(), kept.edits.cend(), edits.cbegin(), edits.cend(), sameEdit);
    if (same)
        return kept.pixmap;
    // As the off-screen image would hold it before the texts.
    kept.pixmap = QPixmap(panelSize * ratio);
    kept.pixmap.setDevicePixelRatio(ratio);
    {
        QPainter painter(&kept.pixmap);
        paintPanel(painter, index);
        for (const PictureEdit &picture : edits)
            picture.edit->renderPictureFrame(&painter, picture.rect, picture.look);
    }
    kept.panelSize = panelSize;
    kept.ratio = ratio;
    kept.color = m_color;
    kept.border = m_panelBorder;
    kept.light = light;
    kept.dark = dark;
    kept.edits = edits;
    return kept.pixmap;
}

void TSWDBCtrlGrid::paintControlPictures(QPainter &painter, const QWidget *container, int slot)
{
    for (QWidget *control : childControls(container)) {
        // Asks for isHidden() because isVisible() also depends on the parents, and would leave out
        // controls while the grid or its window is not shown.
        if (!control->isHidden())
            paintControlPicture(painter, control, control->geometry(), slot);
    }
}

void TSWDBCtrlGrid::paintControlPicture(QPainter &painter, QWidget *control, const QRect &rect,
                                        int slot)
{
    // This test comes before the one for edits, so an edit that implements the interface paints
    // its own picture. The interface is no QObject, hence the dynamic_cast.
    if (const auto *source = dynamic_cast<const PanelPictureSource *>(control)) {
        source->paintPanelPicture(painter, rect, m_link, slot);
        return;
    }
    if (const auto *edit = qobject_cast<const DataAwareEdit *>(control)) {
        edit->renderPicture(&painter, rect, pictureText(*edit, slot));
        return;
    }
    // Labels and plain containers: their own look, then the pictures of what they hold.
    painter.save();
    // Moves the origin to the control, as the geometry of its children counts from there.
    painter.translate(rect.topLeft());
    // The empty flags leave the children out. Rendered with their parent they would show the
    // current record; the recursive call paints them for the slot.
    control->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    paintControlPictures(painter, control, slot);
    painter.restore();
}

QStringList TSWDBCtrlGrid::panelTexts(int index) const
{
    QStringList texts;
    for (QWidget *control : m_panel->controlsInTabOrder()) {
        if (const auto *edit = qobject_cast<const DataAwareEdit *>(control))
            texts.append(pictureText(*edit, index).trimmed());
    }
    return texts;
}

QString TSWDBCtrlGrid::pictureText(const DataAwareEdit &edit, int slot) const
{
    const data::Table *bound = table();
    // The link test must stand first: only after it is the table pointer used.
    if (!isLinkActive() || !bound->hasField(edit.dataField()))
        return QString();
    return m_link.fieldText(slot, edit.dataField());
}

void TSWDBCtrlGrid::drawRaisedEdge(QPainter &painter, const QRect &rect) const
{
    const QRect &edge = rect;
    painter.save();
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    // Drawn second, so the dark color wins at the two corners that both pairs of lines share.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    painter.restore();
}

void TSWDBCtrlGrid::drawFocusRectangle(QPainter &painter, const QRect &rect) const
{
    painter.save();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A rectangle drawn with a pen of one pixel covers one more pixel than its width and height,
    // so it is shrunk to stay inside.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// ---- controls on the panel ----

bool TSWDBCtrlGrid::canPaintPicture(const QWidget *control)
{
    if (!control)
        return false;
    if (dynamic_cast<const PanelPictureSource *>(control) ||
        qobject_cast<const DataAwareEdit *>(control) || qobject_cast<const QLabel *>(control))
        return true;
    if (!isPlainContainer(control))
        return false;
    // A container is accepted when everything inside it is, at any depth. An empty one passes.
    const QList<QWidget *> children = childControls(control);
    return std::all_of(children.begin(), children.end(),
                       [](const QWidget *child) { return canPaintPicture(child); });
}

void TSWDBCtrlGrid::addControl(QWidget *control)
{
    if (!control)
        return;
    // Checked before anything is changed, so a refused control stays with its parent and keeps its
    // settings.
    if (!canPaintPicture(control))
        throw Error(refusalText());
    // Must be read before setParent(), which hides the widget. A control that was never shown is
    // hidden too, so the attribute tells it from one that was hidden by a call.
    const bool explicitlyHidden =
        control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
    control->setParent(m_panel);
    adoptControl(control);
    control->setVisible(!explicitlyHidden);
}

void TSWDBCtrlGrid::adoptControl(QWidget *control)
{
    // Adopting twice must not store the reduced policy as the original one, or the control would
    // lose its tab stop for good.
    if (!isOnPanel(control)) {
        const Qt::FocusPolicy policy = control->focusPolicy();
        control->setProperty(originalFocusPolicyProperty, int(policy));
        // A strong focus policy becomes click focus, and tab focus alone becomes none. setFocus()
        // still works on such a control, which is how navigateFields() reaches it.
        control->setFocusPolicy(policy & Qt::ClickFocus ? Qt::ClickFocus : Qt::NoFocus);
        control->installEventFilter(this);
    }
    bindDataSource(control);
    if (isPlainContainer(control)) {
        for (QWidget *child : childControls(control))
            adoptControl(child);
    }
}

void TSWDBCtrlGrid::releaseControl(QWidget *control)
{
    if (!isOnPanel(control))
        return;
    control->removeEventFilter(this);
    // Read the stored policy before the property goes. The invalid value in the next line removes
    // the property, and with it the mark that isOnPanel() looks for.
    control->setFocusPolicy(originalFocusPolicy(control));
    control->setProperty(originalFocusPolicyProperty, QVariant());
    if (auto *edit = qobject_cast<DataAwareEdit *>(control))
        edit->setDataSource(nullptr);
    // Children without the mark are skipped by the test at the top, so inner parts of a composite
    // control are left alone.
    for (QWidget *child : childControls(control))
        releaseControl(child);
}

void TSWDBCtrlGrid::bindDataSource(QWidget *control)
{
    if (auto *edit = qobject_cast<DataAwareEdit *>(control))
        edit->setDataSource(m_link.dataSource());
}

bool TSWDBCtrlGrid::isControlTabStop(const QWidget *control)
{
    // Asks the stored policy, since the control's present one has lost its tab focus on the panel.
    return isOnPanel(control) && (originalFocusPolicy(control) & Qt::TabFocus);
}

bool TSWDBCtrlGrid::canControlTakeFocus(const QWidget *control)
{
    return isOnPanel(control) && originalFocusPolicy(control) != Qt::NoFocus &&
           control->isEnabled() && control->isVisible();
}

// ---- focus and field mode ----

bool TSWDBCtrlGrid::fieldMode() const
{
    // The mode has no flag of its own: it is on while the focus is on the panel or inside it. The
    // window's focus widget is used, which holds its answer while another window is active.
    const QWidget *focus = window()->focusWidget();
    return focus && (focus == m_panel || m_panel->isAncestorOf(focus));
}

void TSWDBCtrlGrid::setFieldMode(bool on)
{
    if (on == fieldMode())
        return;
    if (!on) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // The first usable tab stop gets the focus. If there is none, nothing happens and the mode
    // stays off.
    for (QWidget *control : m_panel->controlsInTabOrder()) {
        if (isControlTabStop(control) && canControlTakeFocus(control)) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Also succeeds when a control on the panel has the focus already, which then stays there.
bool TSWDBCtrlGrid::takeFocus()
{
    if (window()->focusWidget() == this || fieldMode())
        return true;
    if (!isEnabled() || !isVisible())
        return false;
    setFocus(Qt::OtherFocusReason);
    // Looks again instead of assuming success, because code run by the focus change may have sent
    // the focus elsewhere.
    return window()->focusWidget() == this;
}

void TSWDBCtrlGrid::focusInEvent(QFocusEvent *event)
{
    m_focused = true;
    m_panel->update();
    QWidget::focusInEvent(event);
}

void TSWDBCtrlGrid::focusOutEvent(QFocusEvent *event)
{
    m_focused = false;
    m_panel->update();
    QWidget::focusOutEvent(event);
}

// ---- actions ----

int TSWDBCtrlGrid::horizontalStep() const
{
    // In a vertical grid with 3 columns, Right is one record and Down is three. In a horizontal
    // grid with 2 rows, Right is two records and Down is one.
    return m_orientation == goVertical ? 1 : m_rowCount;
}

int TSWDBCtrlGrid::verticalStep() const
{
    return m_orientation == goVertical ? m_colCount : 1;
}

void TSWDBCtrlGrid::doAction(GridAction action)
{
    if (!isLinkActive())
        return;
    data::Table &data = *table();
    switch (action) {
    case GridAction::None:
        return;
    case GridAction::ToggleFieldMode:
        setFieldMode(!fieldMode());
        return;
    case GridAction::PreviousField:
        navigateFields(false);
        return;
    case GridAction::NextField:
        navigateFields(true);
        return;
    case GridAction::Left:
        moveBy(-horizontalStep(), false);
        return;
    case GridAction::Right:
        moveBy(horizontalStep(), false);
        return;
    case GridAction::Up:
        moveBy(-verticalStep(), false);
        return;
    case GridAction::Down:
        moveBy(verticalStep(), false);
        return;
    // Lines and pages scroll the records under the current panel, while the four directions above
    // move from panel to panel and scroll only at the edge.
    case GridAction::LineUp:
        moveBy(-verticalStep(), true);
        return;
    case GridAction::LineDown:
        moveBy(verticalStep(), true);
        return;
    case GridAction::PageUp:
        moveBy(-bufferSize(), true);
        return;
    case GridAction::PageDown:
        moveBy(bufferSize(), true);
        return;
    case GridAction::First:
        data.first();
        return;
    case GridAction::Last:
        data.last();
        return;
    case GridAction::Insert:
        if (m_allowInsert && data.canModify()) {
            data.insert();
            // Puts the focus into the new record's first tab stop, ready for typing.
            setFieldMode(true);
        }
        return;
    case GridAction::Append:
        if (m_allowInsert && data.canModify()) {
            data.append();
            setFieldMode(true);
        }
        return;
    case GridAction::Delete:
        if (m_allowDelete && data.canModify()) {
            data.remove();
            setFieldMode(false);
        }
        return;
    case GridAction::Cancel:
        data.cancel();
        setFieldMode(false);
        return;
    }
}

void TSWDBCtrlGrid::freezeDisplay()
{
    ++m_frozen;
}

void TSWDBCtrlGrid::unfreezeDisplay()
{
    // Nested freezes must all have ended. The pending flag is cleared before the reposition, so a
    // change arriving during it is not lost.
    if (--m_frozen > 0 || !m_repositionPending)
        return;
    m_repositionPending = false;
    reposition(false);
}

void TSWDBCtrlGrid::moveBy(int step, bool viewLock)
{
    if (!isLinkActive() || step == 0)
        return;
    data::Table &data = *table();

    // The whole step is spent on ending the new record, whichever way that goes. The pending input
    // is collected before isModified() is asked, so that it counts as typed.
    if (data.state() == data::Table::State::Insert) {
        // A new record: keep it when something was typed, drop it when untouched, but never move
        // on from it. A forward step from an untouched new record at the end does nothing.
        data.collectPendingInput();
        if (data.isModified())
            data.post();
        else if (step < 0 || !data.eof())
            data.cancel();
        return;
    }

    // Comes before the freeze, so a row that changes its place by being stored is followed at once
    // and the panel index read below is up to date.
    data.finishEdit();
    FrozenDisplay frozen(*this);
    const int buffer = bufferSize();
    const int index = m_panelIndex;
    if (viewLock) {
        // Overshoot so that the view scrolls by the step, then come back: the current record
        // keeps its panel unless the data set ends first.
        const int moved =
            step > 0 ? data.moveBy(step + buffer - index - 1) : data.moveBy(step - index);
        // With 6 places, the current one at 2 and a step of 2, the first move goes 5 records on
        // and scrolls the view by 2. This one goes back 3, which leaves the record 2 further on,
        // again in place 2. Using the distance really moved keeps the sum right near the end of
        // the data.
        data.moveBy(step - moved);
    } else {
        const int target = index + step;
        if (target >= 0 && target < buffer) {
            // The target is in view, so the live panel just moves and nothing scrolls.
            data.moveBy(step);
        } else if (data.moveBy(step) == step) {
            // The view scrolled: make it begin at a whole line of panels, so that the current
            // record keeps its column (vertical) or row (horizontal).
            const int line = m_orientation == goVertical ? m_colCount : m_rowCount;
            // With 3 columns and 6 places, going down from place 4 gives target 7 and extra 1;
            // going up from place 1 gives target -2 and extra -1. One record further the view
            // begins at a whole line, and the way back leaves the column unchanged.
            const int extra = step > 0 ? line - 1 - target % line : 1 - line - (target + 1) % line;
            if (extra != 0) {
                const int went = data.moveBy(extra);
                // Goes back by the distance covered, which is less than asked when the data set
                // ends on the way.
                data.moveBy(-went);
            }
        }
    }
    // A step of one that runs into the end opens a new record; longer steps just stop. This serves
    // Right in a vertical grid, Down in a single column and Tab out of the last field.
    if (step == 1 && data.eof() && m_allowInsert && data.canModify())
        data.append();
}

void TSWDBCtrlGrid::navigateFields(bool forward)
{
    QWidget *host = window();
    // A guarded pointer, because handlers run by the record move below may delete the control.
    QPointer<QWidget> active = host ? host->focusWidget() : nullptr;
    if (!active || !(active == this || isAncestorOf(active)))
        return;

    const QList<QWidget *> controls = m_panel->controlsInTabOrder();
    const int count = int(controls.size());
    if (count == 0)
        return;
    const auto nextPlace = [&](int place) {
        // Adding the count keeps the result from going negative: with 3 controls, going back from
        // 0 gives 2.
        return forward ? (place + 1) % count : (place - 1 + count) % count;
    };
    const auto findFrom = [&](int from) {
        int place = from;
        // The starting place is tried last, so a lone tab stop finds itself. The result is -1 when
        // no control qualifies.
        do {
            place = nextPlace(place);
            const QWidget *control = controls.at(place);
            if (isControlTabStop(control) && canControlTakeFocus(control))
                return place;
        } while (place != from);
        return -1;
    };

    int start = int(controls.indexOf(active.data()));
    // Starting at the opposite end makes the search begin with the first control going forward, or
    // the last going back.
    if (start < 0)
        start = forward ? count - 1 : 0;
    int found = findFrom(start);
    if (found < 0)
        return;
    // Passing the end of the ring means changing the record. With 3 tab stops, going forward from
    // 2 finds 0 and steps on by one; from 0 it finds 1 and stays. A lone tab stop changes the
    // record each time.
    const int recordStep = forward ? (found <= start ? 1 : 0) : (found >= start ? -1 : 0);

    // Takes the focus off the control before the record changes. The panel counts as field mode,
    // so the mode does not flicker. During an edit the control keeps the focus until the move is
    // done.
    if (!isLinkActive() || !m_link.isEditing())
        m_panel->setFocus(Qt::OtherFocusReason);
    if (recordStep != 0) {
        try {
            moveBy(recordStep, false);
        } catch (...) {
            // The record did not change, so the user returns to the control they were in, and the
            // error goes on to the guard.
            if (active)
                active->setFocus(Qt::OtherFocusReason);
            throw;
        }
    }
    // The new record may have disabled or hidden the control chosen before the move, so the search
    // goes on from there.
    if (!canControlTakeFocus(controls.at(found))) {
        found = findFrom(found);
        if (found < 0)
            return;
    }
    controls.at(found)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// ---- keys ----

int TSWDBCtrlGrid::raiseKeyDown(QObject *sender, int key, Qt::KeyboardModifiers modifiers)
{
    if (m_onKeyDown)
        m_onKeyDown(sender, key, modifiers);
    return key;
}

TSWDBCtrlGrid::GridAction TSWDBCtrlGrid::gridKeyAction(int key,
                                                       Qt::KeyboardModifiers modifiers) const
{
    // Control is the one modifier that matters here. It turns Insert into Append, and Delete does
    // nothing without it.
    const bool control = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Escape:
        return GridAction::Cancel;
    case Qt::Key_PageUp:
        return GridAction::PageUp;
    case Qt::Key_PageDown:
        return GridAction::PageDown;
    case Qt::Key_Home:
        return GridAction::First;
    case Qt::Key_End:
        return GridAction::Last;
    case Qt::Key_Left:
        return GridAction::Left;
    case Qt::Key_Right:
        return GridAction::Right;
    case Qt::Key_Up:
        return GridAction::Up;
    case Qt::Key_Down:
        return GridAction::Down;
    case Qt::Key_Insert:
        return control ? GridAction::Append : GridAction::Insert;
    case Qt::Key_Delete:
        return control ? GridAction::Delete : GridAction::None;
    case Qt::Key_F2:
        return m_tastiFunzione ? GridAction::ToggleFieldMode : GridAction::None;
    default:
        return GridAction::None;
    }
}

// None leaves the key to the control. Arrows, Home, End and the page keys are therefore the
// control's own while it has the focus.
TSWDBCtrlGrid::GridAction TSWDBCtrlGrid::controlKeyAction(QWidget *control, int key,
                                                          Qt::KeyboardModifiers modifiers) const
{
    if (key == Qt::Key_Escape)
        return GridAction::Cancel;
    if (isTabKey(key) || isEnterKey(key)) {
        // A dropped-down list of a combo box never gets here: Qt hands its keys to the list.
        if (modifiers & Qt::ControlModifier)
            return GridAction::None;
        // Applies to Enter as well, so a text that takes Tab also keeps Enter for its line breaks.
        if (wantsTab(control))
            return GridAction::None;
        const bool backwards = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        return backwards ? GridAction::PreviousField : GridAction::NextField;
    }
    if (key == Qt::Key_F2)
        return m_tastiFunzione ? GridAction::ToggleFieldMode : GridAction::None;
    if (key == Qt::Key_F5)
        return m_tastiFunzione ? GridAction::Cancel : GridAction::None;
    return GridAction::None;
}

void TSWDBCtrlGrid::keyPressEvent(QKeyEvent *event)
{
    if (window()->focusWidget() != this) {
        // Enter that a control of the panel left unused, on its way to the window.
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    int key = event->key();
    runGuarded([&] {
        // The key returned by the handler counts from here on, also for the decision below whether
        // the event is accepted.
        key = raiseKeyDown(this, key, modifiers);
        doAction(gridKeyAction(key, modifiers));
    });
    // Enter is not the grid's: the window's own navigation gets it.
    event->setAccepted(!isEnterKey(key));
}

bool TSWDBCtrlGrid::handleControlKey(QWidget *control, QKeyEvent *event)
{
    bool handled = false;
    runGuarded([&] {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const int key = raiseKeyDown(control, event->key(), modifiers);
        const GridAction action = controlKeyAction(control, key, modifiers);
        if (action == GridAction::None)
            return;
        // Set before the action, so a key whose action fails is still used up and does not reach
        // the control as well.
        handled = true;
        doAction(action);
    });
    if (handled)
        event->accept();
    return handled;
}

void TSWDBCtrlGrid::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // A notch moves as many records as the scroll bar's arrows would, clicked that many times.
    m_wheelRemainder +=
        m_orientation == goVertical ? event->angleDelta().y() : event->angleDelta().x();
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder %= QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0)
        return;
    const int steps = std::abs(notches) * QApplication::wheelScrollLines();
    runGuarded([&] {
        if (!takeFocus())
            return;
        // A refused step throws: the rest of the turn goes with it.
        for (int step = 0; step < steps; ++step)
            doAction(notches > 0 ? GridAction::LineUp : GridAction::LineDown);
    });
    updateScrollBar();
}

bool TSWDBCtrlGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollBar && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    if (watched == m_panel && event->type() == QEvent::KeyPress) {
        // A key that a control of the panel left unused is neither the grid's nor the window's,
        // except Enter, which goes on to the window as it does from the grid itself.
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnterKey(key->key()))
            return false;
        key->accept();
        return true;
    }
    auto *control = qobject_cast<QWidget *>(watched);
    if (control && isOnPanel(control)) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Containers only pass on what their controls left unused.
            if (isPlainContainer(control))
                break;
            return handleControlKey(control, static_cast<QKeyEvent *>(event));
        case QEvent::ParentChange:
            // Taken out of the panel: it loses the grid's data source and gets its tab stop back.
            if (!m_panel->isAncestorOf(control))
                releaseControl(control);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- mouse ----

void TSWDBCtrlGrid::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_forwardingMouse)
        return; // a control that got the click passed it back
    runGuarded([&] {
        QPoint position = event->position().toPoint();
        if (isLinkActive()) {
            int clicked = -1;
            // Places without a record are not searched, so a click on an empty panel changes no
            // record. The live panel is left out because its clicks need no move.
            for (int index = 0; index < m_panelCount; ++index) {
                if (index != m_panelIndex && panelBounds(index).contains(position))
                    clicked = index;
            }
            if (clicked >= 0) {
                // The record under the mouse becomes current and the live panel moves there;
                // a control of it at the clicked spot gets the click as if it had been there.
                const QPoint inPanel = position - panelBounds(clicked).topLeft();
                if (goToRecordInPanel(clicked)) {
                    // Where the record sits now: the rows may have slid under the mouse.
                    position = panelBounds(m_panelIndex).topLeft() + inPanel;
                    // Null when the spot is bare panel; the click then goes on to the grid below,
                    // at the corrected position.
                    QWidget *target = m_panel->childAt(inPanel);
                    if (target) {
                        forwardMousePress(event, target, position);
                        return;
                    }
                }
            }
        }
        if (!takeFocus())
            return;
        if (panelBounds(m_panelIndex).contains(position)) {
            // A click on the panel beside its controls takes the focus back to the grid itself.
            setFieldMode(false);
            emit clicked();
        }
    });
}

bool TSWDBCtrlGrid::goToRecordInPanel(int index)
{
    // The record is followed by its place among the display rows, through the end of the pending
    // edit: the pending row leaves its place (an untouched new row is dropped, a posted row takes
    // its key-order place), and the rows after it shift. The panels alone would be out by one.
    data::Table &data = *table();
    int target = m_link.displayRowOf(index);
    if (data.state() == data::Table::State::Edit || data.state() == data::Table::State::Insert) {
        const bool wasNew = data.state() == data::Table::State::Insert;
        const int left = data.currentDisplayRow();
        const int storedBefore = data.recordCount();
        data.finishEdit();
        if (data.state() != data::Table::State::Browse)
            return false; // a rule of the post started a new record: it stays current
        const bool kept = !wasNew || data.recordCount() > storedBefore;
        if (target > left)
            --target;
        if (kept && target >= data.currentDisplayRow())
            ++target;
    }
    data.moveBy(target - data.currentDisplayRow());
    if (data.currentDisplayRow() != target)
        return false;
    // The record keeps the panel it was clicked in, where the rows before it allow: a second
    // click there reaches it again.
    m_link.placeCurrentAt(index);
    return true;
}

void TSWDBCtrlGrid::forwardMousePress(QMouseEvent *event, QWidget *target, const QPoint &position)
{
    // The moves and the release that follow reach the same control, shifted as the press was.
    m_mouseTarget = target;
    // The distance between where the mouse is and where the clicked spot lies now; it is zero
    // unless the rows have shifted.
    m_mouseShift = position - event->position().toPoint();
    if (target->focusPolicy() & Qt::ClickFocus)
        target->setFocus(Qt::MouseFocusReason);
    forwardMouseEvent(event);
}

void TSWDBCtrlGrid::forwardMouseEvent(QMouseEvent *event)
{
    QWidget *target = m_mouseTarget.data();
    if (!target)
        return;
    const QPoint position = event->position().toPoint() + m_mouseShift;
    QMouseEvent forwarded(event->type(), QPointF(target->mapFrom(this, position)),
                          event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers(), event->pointingDevice());
    // A mouse event that the control does not accept travels up to its parents and so back to this
    // grid. The flag makes the grid's handlers ignore it instead of forwarding it again.
    m_forwardingMouse = true;
    QCoreApplication::sendEvent(target, &forwarded);
    m_forwardingMouse = false;
    // The release ends the sequence, and later events are no longer passed on.
    if (event->type() == QEvent::MouseButtonRelease)
        m_mouseTarget = nullptr;
}

void TSWDBCtrlGrid::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_mouseTarget && !m_forwardingMouse)
        forwardMouseEvent(event);
}

void TSWDBCtrlGrid::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_mouseTarget && !m_forwardingMouse)
        forwardMouseEvent(event);
}

void TSWDBCtrlGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    // Counts on the live panel alone, bare parts included.
    if (!m_forwardingMouse && panelBounds(m_panelIndex).contains(event->position().toPoint()))
        runGuarded([this] { emit doubleClicked(); });
}

// ---- scroll bar ----

void TSWDBCtrlGrid::onScrollBarAction(int action)
{
    // A box the action shows runs an event loop of its own and takes the mouse button's release:
    // the bar would go on repeating the action, under the box and after it. One action at a
    // time, and after a refusal the bar lets go.
    if (m_scrollBarActionRunning)
        return;
    const QScopedValueRollback running(m_scrollBarActionRunning, true);
    const bool done = runGuarded([&] {
        // The control that has the focus kept it (it refused what it holds): stop here too.
        if (!takeFocus())
            throw Abort();
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            doAction(GridAction::LineUp);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            doAction(GridAction::LineDown);
            break;
        case QAbstractSlider::SliderPageStepSub:
            doAction(GridAction::PageUp);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            doAction(GridAction::PageDown);
            break;
        case QAbstractSlider::SliderToMinimum:
            doAction(GridAction::First);
            break;
        case QAbstractSlider::SliderToMaximum:
            doAction(GridAction::Last);
            break;
        default:
            break; // dragging the thumb: nothing until it is released
        }
    });
    if (!done)
        releaseScrollBar();
    // The bar shows where the data set is, not the step it took by itself.
    updateScrollBar();
}

void TSWDBCtrlGrid::releaseScrollBar()
{
    // As if the button had come up over the bar: it repeats no more, and is drawn pressed no
    // more.
    const QPointF outside(-1, -1);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, m_scrollBar->mapToGlobal(outside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_scrollBar, &release);
}

void TSWDBCtrlGrid::onScrollBarReleased()
{
    // Read before anything else runs, because taking the focus or moving may refresh the bar and
    // put the thumb elsewhere.
    const int position = m_scrollBar->sliderPosition();
    runGuarded([&] {
        if (!takeFocus() || !isLinkActive())
            return;
        if (m_numberedScrollBar) {
            // Both ends go through First and Last, and a position in between is taken as a record
            // number.
            if (position <= 1)
                doAction(GridAction::First);
            else if (position >= table()->recordCount())
                doAction(GridAction::Last);
            else
                goToRecordNumber(position);
            return;
        }
        switch (position) {
        case unnumberedFirst:
            doAction(GridAction::First);
            break;
        case unnumberedPageUp:
            doAction(GridAction::PageUp);
            break;
        case unnumberedPageDown:
            doAction(GridAction::PageDown);
            break;
        case unnumberedLast:
            doAction(GridAction::Last);
            break;
        // A thumb dropped in the middle asks for nothing, and the refresh below puts it back.
        default:
            break;
        }
    });
    updateScrollBar();
}

void TSWDBCtrlGrid::goToRecordNumber(int number)
{
    data::Table &data = *table();
    data.finishEdit();
    if (data.state() != data::Table::State::Browse)
        return; // a rule of the post started a new record: it stays current
    // The distance is worked out after the edit has ended, because storing the record may have
    // given it another number.
    data.moveBy(number - data.recNo());
}

// ---- the guard ----

bool TSWDBCtrlGrid::runGuarded(const std::function<void()> &handler)
{
    // Abort ends the handler without a message. Other errors are passed on for reporting, with
    // standard exceptions wrapped as Error first. The result is false whenever the handler was cut
    // short by one of these.
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const Error &error) {
        passError(error);
    } catch (const std::exception &other) {
        passError(Error(QString::fromLocal8Bit(other.what())));
    }
    return false;
}

void TSWDBCtrlGrid::passError(const Error &error) const
{
    // A handler set on the grid replaces the general report, so an error is shown by one of the
    // two and not by both.
    if (m_errorHandler)
        m_errorHandler(error);
    else
        velmora::reportError(error);
}

} // namespace velmora

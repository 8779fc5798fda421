// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TSWDBCtrlGrid: a data-aware grid of identical panels, one per record, in RowCount rows and
// ColCount columns.
//
// Controls are put once onto the live panel (addControl). Only that panel is real: it holds the
// controls, always sits on the current record and moves with it. Every other visible panel is a
// picture of the live panel showing its own record (panelpicture.h), painted through one
// off-screen image that exists only while painting. When the panel holds only data-aware edits,
// none over another, and there is no OnPaintPanel, what every picture shares (the panel's colour
// and border with the edits' frames) is painted once and kept while it stays the same; each
// picture is then that background and its texts, the same pixels. Panels past the last record
// are painted empty (colour and border). The link's record buffer holds one record per panel; the
// grid's arithmetic relies on the buffer window rules of data::DataLink.
//
// Keys. On the grid itself: Escape cancel, Page Up/Down a page, Home/End first/last, arrows a
// panel, Insert insert (Ctrl: append), Ctrl+Delete delete, F2 field mode (with TastiFunzione).
// Tab and Enter are not the grid's: they go to the window's navigation. In a control of the live
// panel the grid sees the key first: Escape cancel, Tab/Enter next field (Shift: previous; with
// Ctrl the control gets it), F2 field mode and F5 cancel (with TastiFunzione). Passing the last
// field posts and goes to the next record's first field.
//
// Focus. For the window's Tab order the grid is one stop: the controls of the live panel are
// reached only by field navigation, field mode and the mouse (the grid takes TabFocus away from
// them while they are on the panel, and gives it back when they leave). The grid takes the focus
// itself when it is clicked.
//
// Errors. The grid's own event handlers (keys, mouse, scroll bar, painting) run under a guard:
// Abort ends the handler silently; any other error goes to errorHandler() when the owner has set
// one, else to the component layer's reportError() (the standard error box, or the reporter the
// program installed). doAction(), moveBy() and navigateFields() throw, for owners that guard
// their own handlers.

#include "dataawareedit.h"
#include "datasource.h"
#include "errors.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QPainter;
class QScrollBar;

namespace velmora {

class TSWDBCtrlGrid;

// The grid's link to its data source: it tells the grid when the data set is opened or closed and
// when its records change or scroll. Its buffer holds ColCount x RowCount records.
class TDBCtrlGridLink : public data::DataLink
{
    Q_OBJECT

public:
    explicit TDBCtrlGridLink(TSWDBCtrlGrid *grid);

    TSWDBCtrlGrid *grid() const { return m_grid; }

private:
    TSWDBCtrlGrid *m_grid;
};

// The live panel: child of the grid, parent of the controls. It paints opaquely (its background,
// border, OnPaintPanel and focus rectangle through the grid's off-screen image); a click on its
// background that misses its controls reaches the grid.
class TDBCtrlPanel : public QWidget
{
    Q_OBJECT

public:
    TSWDBCtrlGrid *grid() const { return m_grid; }

    // The controls of the panel in tab order, nested ones included.
    QList<QWidget *> controlsInTabOrder() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TSWDBCtrlGrid;
    explicit TDBCtrlPanel(TSWDBCtrlGrid *grid);

    TSWDBCtrlGrid *m_grid;
};

class TSWDBCtrlGrid : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool TastiFunzione READ tastiFunzione WRITE setTastiFunzione)
    Q_PROPERTY(bool AllowInsert READ allowInsert WRITE setAllowInsert)
    Q_PROPERTY(bool AllowDelete READ allowDelete WRITE setAllowDelete)
    Q_PROPERTY(int ColCount READ colCount WRITE setColCount)
    Q_PROPERTY(int RowCount READ rowCount WRITE setRowCount)
    Q_PROPERTY(int PanelWidth READ panelWidth WRITE setPanelWidth)
    Q_PROPERTY(int PanelHeight READ panelHeight WRITE setPanelHeight)
    Q_PROPERTY(TDBCtrlGridOrientation Orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(TDBCtrlGridBorder PanelBorder READ panelBorder WRITE setPanelBorder)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(QColor SelectedColor READ selectedColor WRITE setSelectedColor)
    Q_PROPERTY(bool ShowFocus READ showFocus WRITE setShowFocus)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)

public:
    enum TDBCtrlGridOrientation { goVertical, goHorizontal };
    Q_ENUM(TDBCtrlGridOrientation)
    enum TDBCtrlGridBorder { gbNone, gbRaised };
    Q_ENUM(TDBCtrlGridBorder)

    // What keys, the scroll bar and commands turn into.
    enum class GridAction {
        None,
        ToggleFieldMode,
        PreviousField,
        NextField,
        Left,
        Right,
        Up,
        Down,
        LineUp,
        LineDown,
        PageUp,
        PageDown,
        First,
        Last,
        Insert,
        Append,
        Delete,
        Cancel
    };
    Q_ENUM(GridAction)

    // OnPaintPanel: raised while a panel is painted, live or as a picture, after its background
    // and before the focus rectangle; `index` is the panel's slot in the link's buffer. canvas()
    // then paints on that panel (origin at its top left), with the grid's font and a solid brush
    // in the grid's colour.
    using PaintPanelHandler = std::function<void(TSWDBCtrlGrid &grid, int index)>;
    // The key-down event, before the grid picks its action; `sender` is the grid or the control of
    // the live panel that got the key. The handler may change `key` (0: no action).
    using KeyDownHandler =
        std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers modifiers)>;
    using ErrorHandler = std::function<void(const Error &error)>;

    explicit TSWDBCtrlGrid(QWidget *parent = nullptr);
    ~TSWDBCtrlGrid() override;

    // ---- properties ----
    bool tastiFunzione() const { return m_tastiFunzione; }
    void setTastiFunzione(bool on) { m_tastiFunzione = on; }
    bool allowInsert() const { return m_allowInsert; }
    void setAllowInsert(bool on) { m_allowInsert = on; }
    bool allowDelete() const { return m_allowDelete; }
    void setAllowDelete(bool on) { m_allowDelete = on; }

    int colCount() const { return m_colCount; }
    void setColCount(int count); // 1..100
    int rowCount() const { return m_rowCount; }
    void setRowCount(int count); // 1..100
    int panelWidth() const { return m_panelWidth; }
    void setPanelWidth(int width); // 1..65535
    int panelHeight() const { return m_panelHeight; }
    void setPanelHeight(int height); // 1..65535

    TDBCtrlGridOrientation orientation() const { return m_orientation; }
    void setOrientation(TDBCtrlGridOrientation orientation);
    TDBCtrlGridBorder panelBorder() const { return m_panelBorder; }
    void setPanelBorder(TDBCtrlGridBorder border);

    // The grid's colour: background of the panels and of the area around them.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Background of the current record's panel; follows color() until set to another value.
    QColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor &color);

    bool showFocus() const { return m_showFocus; }
    void setShowFocus(bool on);
    bool tabStop() const { return focusPolicy() != Qt::NoFocus; }
    void setTabStop(bool on);

    // Binds every data-aware control on the live panel (nested ones included) to it.
    data::DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(data::DataSource *source);
    const TDBCtrlGridLink &dataLink() const { return m_link; }

    void setOnPaintPanel(PaintPanelHandler handler) { m_onPaintPanel = std::move(handler); }
    void setOnKeyDown(KeyDownHandler handler) { m_onKeyDown = std::move(handler); }
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }
    const ErrorHandler &errorHandler() const { return m_errorHandler; }
    // The drawing canvas of OnPaintPanel; nullptr outside the handler.
    QPainter *canvas() const { return m_canvas; }

    // ---- controls ----
    TDBCtrlPanel *panel() const { return m_panel; }
    // Puts a control (with the controls inside it) onto the live panel. A control that cannot
    // paint a picture of itself is refused with the Error "Control cannot be used in a
    // DBCtrlGrid" and stays where it was. Setting the control's parent to something else takes it
    // out again.
    void addControl(QWidget *control);
    static bool canPaintPicture(const QWidget *control);

    // ---- state ----
    // Slot of the current record among the panels; panels that show a record (at least 1 with an
    // active link, also on an empty data set; 0 without).
    int panelIndex() const { return m_panelIndex; }
    int panelCount() const { return m_panelCount; }
    // The grid itself, not one of its controls, holds the keyboard focus.
    bool isFocused() const { return m_focused; }
    // The keyboard focus is on a control of the live panel.
    bool fieldMode() const;
    // On: the focus to the first control of the live panel that is a tab stop and can take it;
    // off: the focus to the grid itself.
    void setFieldMode(bool on);
    // Where panel `index` of the buffer sits in the grid.
    QRect panelBounds(int index) const;
    // The texts panel `index` shows, one per data-aware control in tab order: what assistive
    // technology reads of a panel painted as a picture.
    QStringList panelTexts(int index) const;
    QScrollBar *scrollBar() const { return m_scrollBar; }
    // Off: the scroll bar shows only start (0), middle (2) and end (4) of the data set, for data
    // sets that do not number their records. On by default: the table handle numbers its rows.
    bool numberedScrollBar() const { return m_numberedScrollBar; }
    void setNumberedScrollBar(bool on);

    // ---- navigation (these throw; the grid's own handlers guard them) ----
    void doAction(GridAction action);
    // Moves by `step` records; with the view locked the current record keeps its panel while the
    // view scrolls.
    void moveBy(int step, bool viewLock);
    void navigateFields(bool forward);

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TDBCtrlGridLink;
    friend class TDBCtrlPanel;
    class OffscreenUse;
    class FrozenDisplay;

    // Sizes and layout.
    int scrollBarExtent() const;
    void applySizeRule();
    void layoutChildren();
    void reset();
    void reposition(bool resetting);
    void updateScrollBar();

    // The link's notices.
    void onLinkActiveChanged();
    void onLinkBufferChanged();

    // Painting.
    QPixmap &acquireOffscreen();
    void releaseOffscreen();
    void paintPanel(QPainter &painter, int index);
    void paintEmptyPanel(QPainter &painter);
    void paintPicture(QPainter &painter, int index);
    void paintControlPictures(QPainter &painter, const QWidget *container, int slot);
    void paintControlPicture(QPainter &painter, QWidget *control, const QRect &rect, int slot);
    // An edit of a picture painted as the kept background and its text.
    struct PictureEdit
    {
        const DataAwareEdit *edit = nullptr;
        QRect rect; // in the panel
        DataAwareEdit::PictureLook look;
    };
    // The panel's edits when the pictures can be painted so, in painting order; false when not.
    bool pictureEdits(QList<PictureEdit> &edits) const;
    // The background of picture `index` for these edits, painted again only when it changed.
    const QPixmap &pictureBackground(const QList<PictureEdit> &edits, int index);
    QString pictureText(const DataAwareEdit &edit, int slot) const;
    void drawRaisedEdge(QPainter &painter, const QRect &rect) const;
    void drawFocusRectangle(QPainter &painter, const QRect &rect) const;

    // Controls.
    void adoptControl(QWidget *control);
    void releaseControl(QWidget *control);
    void bindDataSource(QWidget *control);
    static bool isControlTabStop(const QWidget *control);
    static bool canControlTakeFocus(const QWidget *control);

    // Keys, mouse, focus, scroll bar.
    GridAction gridKeyAction(int key, Qt::KeyboardModifiers modifiers) const;
    GridAction controlKeyAction(QWidget *control, int key, Qt::KeyboardModifiers modifiers) const;
    int raiseKeyDown(QObject *sender, int key, Qt::KeyboardModifiers modifiers);
    bool handleControlKey(QWidget *control, QKeyEvent *event);
    bool takeFocus();
    void onScrollBarAction(int action);
    void onScrollBarReleased();
    void goToRecordNumber(int number);
    // Makes the record shown in panel `index` current; false when the data set stays elsewhere.
    bool goToRecordInPanel(int index);
    void forwardMousePress(QMouseEvent *event, QWidget *target, const QPoint &position);
    void forwardMouseEvent(QMouseEvent *event);

    // Moves and field navigation.
    bool isLinkActive() const { return m_link.isActive(); }
    data::Table *table() const { return m_link.table(); }
    int horizontalStep() const;
    int verticalStep() const;
    int bufferSize() const { return m_colCount * m_rowCount; }
    void freezeDisplay();
    void unfreezeDisplay();

    // The guard at the event-handler boundary.
    bool runGuarded(const std::function<void()> &handler);
    // Stops the bar's repeating and its pressed look, after an action that was refused.
    void releaseScrollBar();
    void passError(const Error &error) const;

    TDBCtrlGridLink m_link;
    TDBCtrlPanel *m_panel = nullptr;
    QScrollBar *m_scrollBar = nullptr;

    bool m_tastiFunzione = false;
    bool m_allowInsert = true;
    bool m_allowDelete = true;
    int m_colCount = 1;
    int m_rowCount = 3;
    int m_panelWidth = 200;
    int m_panelHeight = 72;
    TDBCtrlGridOrientation m_orientation = goVertical;
    TDBCtrlGridBorder m_panelBorder = gbRaised;
    QColor m_color;
    QColor m_selectedColor;
    bool m_selectedColorSet = false;
    bool m_showFocus = true;
    bool m_numberedScrollBar = true;

    int m_panelIndex = 0;
    int m_panelCount = 0;
    bool m_focused = false;
    bool m_resetting = false;
    int m_frozen = 0;
    bool m_scrollBarActionRunning = false;
    int m_wheelRemainder = 0; // of a turn of the wheel smaller than a notch
    bool m_repositionPending = false;

    QPixmap m_offscreen;
    int m_offscreenUsers = 0;
    // The kept background of the pictures, and what it was painted for.
    struct PictureBackground
    {
        QPixmap pixmap;
        QSize panelSize;
        qreal ratio = 0;
        QColor color;
        TDBCtrlGridBorder border = gbNone;
        QColor light;
        QColor dark;
        QList<PictureEdit> edits;
    };
    PictureBackground m_pictureBackground;
    QPainter *m_canvas = nullptr;

    QPointer<QWidget> m_mouseTarget; // a control that got a forwarded button press
    QPoint m_mouseShift;             // from the clicked spot to where its record moved
    bool m_forwardingMouse = false;

    PaintPanelHandler m_onPaintPanel;
    KeyDownHandler m_onKeyDown;
    ErrorHandler m_errorHandler;
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "titledgrid.h"

#include "eventguard.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScopedValueRollback>
#include <cmath>
#include <utility>

namespace velmora {

namespace {

// Lists the rows of a data::Table and keeps the view's current row and the table's current record
// in step. Data runs from the table through data::TableModel and TitleProxy to the view, while the
// two header classes ask the grid directly for titles, colours and the record marker. A row chosen
// in the view goes through onCurrentRowChanged to moveTableTo; followTable brings the table's
// position back, with m_following set so that its own selection change is not taken for the
// user's. A new source, table or column list passes through rebuildModel, which replaces the model
// and then restores widths and selection.
constexpr int indicatorWidth = 12;
// Pixels that defaultWidth adds on each side of a column's widest expected value.
constexpr int cellPadding = 3;
// A title's text starts 2 pixels in from its section's edge, inside the raised border.
constexpr int titlePadding = 2;

// Lights the top and left sides and darkens the bottom and right ones. The dark lines come second,
// so the two corners they share with the light lines end up dark.
void drawRaisedEdge(QPainter &painter, const QRect &rect, const QColor &face)
{
    // For a rect of 10 by 10 pixels at 0,0 the lines run along 0 and 8, so the last pixel column
    // and row keep the face colour.
    const QRect edge = rect.adjusted(0, 0, -1, -1);
    painter.setPen(face.lighter(150));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(face.darker(200));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
}

// The values of a display row, to find it again after the rows moved.
QVariantList displayValues(const data::Table &table, int row)
{
    QVariantList values;
    for (int field = 0; field < table.fieldCount(); ++field)
        values.append(table.displayValue(row, field));
    return values;
}

// Compares whole rows from the top and returns the first match, so among rows with equal values
// the uppermost is taken; -1 when none is equal. Every row tried has all its fields read.
int findDisplayRow(const data::Table &table, const QVariantList &values)
{
    for (int row = 0; row < table.displayRowCount(); ++row) {
        if (displayValues(table, row) == values)
            return row;
    }
    return -1;
}

} // namespace

// Titles and value alignment on top of the table's model.
class TitledGrid::TitleProxy : public QIdentityProxyModel
{
public:
    explicit TitleProxy(TitledGrid *grid)
        : QIdentityProxyModel(grid)
        , m_grid(grid)
    {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The column's alignment says where a value stands horizontally; the vertical centring is
        // added here for all cells.
        if (role == Qt::TextAlignmentRole && index.isValid())
            return QVariant::fromValue(m_grid->alignmentOf(index.column()) | Qt::AlignVCenter);
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Titles come from the grid's column list and not from the source model. The vertical
        // header gets an empty value, so rows carry no numbers; the other roles pass through.
        if (role == Qt::DisplayRole)
            return orientation == Qt::Horizontal ? QVariant(m_grid->titleText(section))
                                                 : QVariant();
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

private:
    TitledGrid *m_grid;
};

// Column titles, each on its own colour.
class TitledGrid::TitleHeader : public QHeaderView
{
public:
    explicit TitleHeader(TitledGrid *grid)
        : QHeaderView(Qt::Horizontal, grid)
        , m_grid(grid)
    {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const QColor face = m_grid->titleColorOf(logicalIndex);
        painter->save();
        painter->fillRect(rect, face);
        drawRaisedEdge(*painter, rect, face);
        painter->setFont(m_grid->titleFont());
        painter->setPen(m_grid->titleFontColorOf(logicalIndex));
        const QRect textRect = rect.adjusted(titlePadding, 1, -titlePadding, -1);
        // Only the horizontal part of the column's setting counts: right and top becomes right and
        // vertically centred.
        const Qt::Alignment alignment =
            (m_grid->titleAlignmentOf(logicalIndex) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        painter->drawText(textRect, int(alignment), m_grid->titleText(logicalIndex));
        painter->restore();
    }

    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        // The width is the same titleRoom that designedWidth uses as its lower limit, so the
        // header's size hint and the column widths agree on what a title needs.
        return QSize(m_grid->titleRoom(logicalIndex),
                     QFontMetrics(m_grid->titleFont()).height() + 6);
    }

private:
    TitledGrid *m_grid;
};

// The row indicator: the current record's row is marked by the table's state.
class TitledGrid::RowIndicator : public QHeaderView
{
public:
    explicit RowIndicator(TitledGrid *grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid)
    {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        const QColor face = palette().color(QPalette::Button);
        painter->save();
        painter->fillRect(rect, face);
        drawRaisedEdge(*painter, rect, face);
        const data::TableModel *model = m_grid->tableModel();
        const data::Table *table = m_grid->table();
        // The proxy keeps the row order of its source, so the header's logical row can be compared
        // with the model's row directly.
        if (model && table && logicalIndex == model->currentRow())
            paintMarker(*painter, rect, table->state());
        painter->restore();
    }

    QSize sectionSizeFromContents(int) const override
    {
        return QSize(indicatorWidth, m_grid->verticalHeader()->defaultSectionSize());
    }

private:
    // Draws around the centre of the section, reaching at most 4 pixels up or down and 3 to either
    // side, which stays inside the 12 pixel wide indicator.
    static void paintMarker(QPainter &painter, const QRect &rect, data::Table::State state)
    {
        const QPoint centre = rect.center();
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        switch (state) {
        case data::Table::State::Edit:
            painter.drawLine(centre.x(), centre.y() - 4, centre.x(), centre.y() + 4);
            painter.drawLine(centre.x() - 2, centre.y() - 4, centre.x() + 2, centre.y() - 4);
            painter.drawLine(centre.x() - 2, centre.y() + 4, centre.x() + 2, centre.y() + 4);
            return;
        case data::Table::State::Insert:
            painter.drawLine(centre.x() - 3, centre.y(), centre.x() + 3, centre.y());
            painter.drawLine(centre.x(), centre.y() - 3, centre.x(), centre.y() + 3);
            painter.drawLine(centre.x() - 2, centre.y() - 2, centre.x() + 2, centre.y() + 2);
            painter.drawLine(centre.x() - 2, centre.y() + 2, centre.x() + 2, centre.y() - 2);
            return;
        // A closed table shares the browsing triangle, so each state has a marker.
        case data::Table::State::Browse:
        case data::Table::State::Closed:
            painter.drawPolygon(QPolygon({QPoint(centre.x() - 2, centre.y() - 4),
                                          QPoint(centre.x() + 2, centre.y()),
                                          QPoint(centre.x() - 2, centre.y() + 4)}));
            return;
        }
    }

    TitledGrid *m_grid;
};

TitledGrid::TitledGrid(QWidget *parent)
    : QTableView(parent)
{
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setBackgroundColor(colors::gray());
    setTextColor(colors::navy());
    QPalette look = palette();
    // Set without a colour group, these two apply to all of them, so the current row keeps its
    // navy bar while another control has the focus.
    look.setColor(QPalette::Highlight, colors::navy());
    look.setColor(QPalette::HighlightedText, colors::white());
    setPalette(look);

    setHorizontalHeader(new TitleHeader(this));
    setVerticalHeader(new RowIndicator(this));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(indicatorWidth);
    verticalHeader()->setHighlightSections(false);
    // Must follow setVerticalHeader: the height is stored in the header that is installed at the
    // time of the call.
    updateRowHeights();

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // Whole rows, one at a time: reassertTableRow relies on this when it expects exactly one
    // selected row.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    m_proxy = new TitleProxy(this);
    // setModel creates the selection model, so the connection below has to come after it. The
    // proxy stays the view's model for good and only its source changes later, which keeps that
    // selection model and its connection alive.
    setModel(m_proxy);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onCurrentRowChanged(current); });
}

TitledGrid::~TitledGrid() = default;

data::Table *TitledGrid::table() const
{
    // m_source is a QPointer, so a data source that was destroyed reads as none here.
    return m_source ? m_source->table() : nullptr;
}

void TitledGrid::setDataSource(data::DataSource *source)
{
    if (m_source == source)
        return;
    // Drops all connections from the old source to this grid, the lambda included, since it was
    // connected with the grid as its context.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &data::DataSource::tableChanged, this, &TitledGrid::rebuildModel);
        // A change of state alters the marker but not the rows, so repainting the indicator is
        // enough.
        connect(m_source, &data::DataSource::stateChanged, this,
                [this] { verticalHeader()->viewport()->update(); });
    }
    rebuildModel();
}

// Runs for a new source, a new table behind the source and a new column list. The old model stays
// alive until the proxy has let go of it.
void TitledGrid::rebuildModel()
{
    data::TableModel *previous = m_model;
    data::Table *shown = table();
    // Remembered sizes belong to one table. A new column list on the same table keeps them, so
    // columns hold their widths even if the table is closed just then. The old model is asked for
    // its table here, before it is deleted.
    if (!previous || previous->table() != shown)
        m_fieldSizes.clear();
    m_model = shown ? new data::TableModel(shown, this) : nullptr;
    if (m_model) {
        QStringList fieldNames;
        for (const Column &column : std::as_const(m_columns))
            fieldNames.append(column.fieldName);
        m_model->setFieldNames(fieldNames);
        connect(m_model, &data::TableModel::currentRowChanged, this, &TitledGrid::followTable);
        connect(m_model, &QAbstractItemModel::modelReset, this, &TitledGrid::applyColumnWidths);
    }
    // The proxy takes its new source before the old model is deleted, so it does not point at a
    // deleted object in between. The change resets the view's selection, which followTable
    // restores at the end.
    m_proxy->setSourceModel(m_model);
    delete previous;
    applyColumnWidths();
    followTable();
}

void TitledGrid::setColumns(const QList<Column> &columns)
{
    m_columns = columns;
    rebuildModel();
}

int TitledGrid::columnOf(const QString &fieldName) const
{
    for (int column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return column;
    }
    return -1;
}

QString TitledGrid::titleText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    const Column &shown = m_columns.at(column);
    // A column without a title of its own shows its field name, also when titleRoom measures it.
    return shown.title.isEmpty() ? shown.fieldName : shown.title;
}

QColor TitledGrid::titleColorOf(int column) const
{
    const QColor own =
        column >= 0 && column < m_columns.size() ? m_columns.at(column).titleColor : QColor();
    // An invalid colour, from the column or from an index out of range, falls back to the grid's
    // common title colour.
    return own.isValid() ? own : m_titleColor;
}

QColor TitledGrid::titleFontColorOf(int column) const
{
    const QColor own =
        column >= 0 && column < m_columns.size() ? m_columns.at(column).titleFontColor : QColor();
    return own.isValid() ? own : m_titleFontColor;
}

Qt::Alignment TitledGrid::titleAlignmentOf(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).titleAlignment
                                                    : Qt::AlignLeft;
}

Qt::Alignment TitledGrid::alignmentOf(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).alignment
                                                    : Qt::AlignLeft;
}

void TitledGrid::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    horizontalHeader()->viewport()->update();
}

void TitledGrid::setTitleFontColor(const QColor &color)
{
    m_titleFontColor = color;
    horizontalHeader()->viewport()->update();
}

QFont TitledGrid::titleFont() const
{
    // Until setTitleFont is called, the title font is worked out from the grid's font at each call
    // and so follows its changes.
    if (m_titleFontSet)
        return m_titleFont;
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void TitledGrid::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    m_titleFontSet = true;
    horizontalHeader()->updateGeometry();
    horizontalHeader()->viewport()->update();
}

QColor TitledGrid::backgroundColor() const
{
    return palette().color(QPalette::Active, QPalette::Base);
}

void TitledGrid::setBackgroundColor(const QColor &color)
{
    QPalette look = palette();
    look.setColor(QPalette::Base, color);
    // The alternate colour is set too, so rows would look alike even with alternating row colours
    // switched on.
    look.setColor(QPalette::AlternateBase, color);
    setPalette(look);
}

QColor TitledGrid::textColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

void TitledGrid::setTextColor(const QColor &color)
{
    QPalette look = palette();
    // Only the active and inactive groups are set; a disabled grid keeps the palette's own text
    // colour.
    look.setColor(QPalette::Active, QPalette::Text, color);
    look.setColor(QPalette::Inactive, QPalette::Text, color);
    setPalette(look);
}

int TitledGrid::titleRoom(int column) const
{
    const qreal text = QFontMetricsF(titleFont()).horizontalAdvance(titleText(column));
    // Rounded up so that a fraction of a pixel does not cut the last letter: a text of 41.3 pixels
    // gives 42 + 2 * 2 = 46.
    return int(std::ceil(text)) + 2 * titlePadding;
}

int TitledGrid::defaultWidth(int column) const
{
    // As many capitals as the field holds (ten for fields without a size), so that codes in
    // capitals show whole. A closed table keeps the sizes it had, so the columns keep their
    // widths while it is closed.
    const int size = m_fieldSizes.value(m_columns.at(column).fieldName.toLower(), 0);
    const int characters = size > 0 ? size : 10;
    // With an M of 11 pixels, a field of size 6 gets 11 * 6 + 2 * 3 = 72 pixels, and one without a
    // size gets 116.
    return fontMetrics().horizontalAdvance(u'M') * characters + 2 * cellPadding;
}

int TitledGrid::designedWidth(int column) const
{
    const Column &shown = m_columns.at(column);
    const int width = shown.width > 0 ? shown.width : defaultWidth(column);
    // A set width of 30 under a title that needs 46 gives 46. This also keeps the limits in
    // fitColumnsToViewport in order.
    return std::max(width, titleRoom(column));
}

// Gives each column its designed width, which also undoes widths the user has dragged, and then
// lets the yielding column shrink. Field sizes are noted only while the table is open, for use by
// defaultWidth after it closes.
void TitledGrid::applyColumnWidths()
{
    const data::Table *source = table();
    if (source && source->isOpen()) {
        for (const Column &column : std::as_const(m_columns)) {
            if (source->hasField(column.fieldName))
                m_fieldSizes.insert(column.fieldName.toLower(),
                                    source->fieldSize(column.fieldName));
        }
    }
    for (int column = 0; column < m_columns.size(); ++column)
        setColumnWidth(column, designedWidth(column));
    fitColumnsToViewport();
}

void TitledGrid::setYieldingColumn(const QString &fieldName)
{
    m_yieldingField = fieldName;
    // The full pass is needed, not just the fitting, because the column that yielded before must
    // get its designed width back.
    applyColumnWidths();
}

void TitledGrid::fitColumnsToViewport()
{
    const int yielding = columnOf(m_yieldingField);
    if (yielding < 0)
        return;
    // A grid not shown has no real viewport yet: it fits when it shows.
    if (!isVisible()) {
        setColumnWidth(yielding, designedWidth(yielding));
        return;
    }
    int others = 0;
    for (int column = 0; column < m_columns.size(); ++column) {
        // Hidden columns take no room in the viewport and are left out of the sum.
        if (column != yielding && !isColumnHidden(column))
            others += columnWidth(column);
    }
    // With 220 pixels in the other columns, a title needing 46 and a designed width of 120, a
    // viewport of 300 leaves 80. One of 240 would leave 20, so the title's 46 holds; one of 400
    // would leave 180, so the designed 120 holds. std::clamp needs its lower limit not above the
    // upper, which designedWidth ensures.
    const int width =
        std::clamp(viewport()->width() - others, titleRoom(yielding), designedWidth(yielding));
    if (columnWidth(yielding) != width)
        setColumnWidth(yielding, width);
}

void TitledGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // The widget counts as visible by now, so the fitting that was put off while it was hidden can
    // use the real viewport.
    fitColumnsToViewport();
}

bool TitledGrid::viewportEvent(QEvent *event)
{
    const bool handled = QTableView::viewportEvent(event);
    // The vertical scroll bar came or went.
    if (event->type() == QEvent::Resize)
        fitColumnsToViewport();
    return handled;
}

void TitledGrid::updateRowHeights()
{
    // The header does not take a default size below its minimum, so the minimum is lowered first;
    // otherwise a small font could not give low rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TitledGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateRowHeights();
        horizontalHeader()->updateGeometry();
        // Default widths and title widths are measured with the grid's font, so they are worked
        // out again after it changes.
        applyColumnWidths();
    }
}

void TitledGrid::onCurrentRowChanged(const QModelIndex &current)
{
    // With m_following set, the change comes from followTable or from rows being removed, and must
    // not move the table.
    if (m_following || !current.isValid())
        return;
    data::Table *shown = table();
    if (!shown || !shown->isOpen())
        return;
    // The row number is copied because moving the table can reset the model, after which the index
    // would no longer hold.
    const int row = current.row();
    guardEvent([&] { moveTableTo(row); });
    // Where the table really is: the move may have failed, or the rows moved meanwhile.
    followTable();
}

// Needs a table, which onCurrentRowChanged has checked. May leave the table where it was; the
// caller then brings the view back with followTable.
void TitledGrid::moveTableTo(int displayRow)
{
    data::Table &shown = *table();
    if (displayRow == shown.currentDisplayRow())
        return;
    if (shown.state() == data::Table::State::Edit || shown.state() == data::Table::State::Insert) {
        // Finishing the edit may move rows (a posted row takes its key place, an untouched new
        // row goes): find the chosen row again afterwards.
        const QVariantList chosen = displayValues(shown, displayRow);
        shown.finishEdit();
        // The edit did not end in browsing, so the table stays on its record and the chosen row is
        // given up.
        if (shown.state() != data::Table::State::Browse)
            return;
        displayRow = findDisplayRow(shown, chosen);
        if (displayRow < 0)
            return;
    }
    // moveBy takes a distance: from row 3 to row 7 it is 4. The current row is read again here
    // because finishing the edit may have changed it.
    shown.moveBy(displayRow - shown.currentDisplayRow());
}

void TitledGrid::followTable()
{
    // Selecting a row below raises currentRowChanged, which would move the table again. The
    // rollback restores the earlier value, so a call made while the flag was already set leaves it
    // set.
    const QScopedValueRollback following(m_following, true);
    const int row = m_model ? m_model->currentRow() : -1;
    // Without a current record, or with a row the proxy does not hold, nothing is selected and the
    // current index is cleared as well.
    if (row < 0 || row >= m_proxy->rowCount()) {
        selectionModel()->clear();
    } else {
        // Keeps the column the user was in; without a current index the column is -1 and the first
        // one is taken.
        const QModelIndex index = m_proxy->index(row, std::max(0, currentIndex().column()));
        if (index.isValid()) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
            scrollTo(index);
        }
    }
    verticalHeader()->viewport()->update();
}

void TitledGrid::reassertTableRow()
{
    const int row = m_model ? m_model->currentRow() : -1;
    const QModelIndexList selected = selectionModel()->selectedRows();
    // Without a current record nothing may be selected; otherwise the current index and the single
    // selected row must both be the table's row.
    const bool showsTableRow = row < 0 ? selected.isEmpty()
                                       : currentIndex().row() == row && selected.size() == 1 &&
                                             selected.first().row() == row;
    // Following only on a mismatch avoids scrolling and repainting at each mouse move.
    if (!showsTableRow)
        followTable();
}

void TitledGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The view moves its current index off the rows that go; that is no move of the user's.
    const QScopedValueRollback following(m_following, true);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void TitledGrid::mousePressEvent(QMouseEvent *event)
{
    // The focus is given before the press arrives; the window's focus stays elsewhere only when
    // the control left took it back.
    m_clickRefused = window()->focusWidget() != this && (focusPolicy() & Qt::ClickFocus);
    if (m_clickRefused) {
        event->accept();
        return;
    }
    // The view's own handling already moves the table through currentRowChanged; the check after
    // it corrects the highlight if the table did not go along.
    QTableView::mousePressEvent(event);
    reassertTableRow();
}

void TitledGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (m_clickRefused) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
    reassertTableRow();
}

void TitledGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The release ends a refused click, so the flag is read and cleared in one step and later
    // mouse moves are handled normally again.
    if (std::exchange(m_clickRefused, false)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
    reassertTableRow();
}

void TitledGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click comes as an event of its own after the first release has cleared the flag, so
    // the focus is checked anew.
    m_clickRefused = window()->focusWidget() != this && (focusPolicy() & Qt::ClickFocus);
    if (m_clickRefused) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
    reassertTableRow();
}

void TitledGrid::keyPressEvent(QKeyEvent *event)
{
    QTableView::keyPressEvent(event);
    reassertTableRow();
}

void TitledGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Switching to another window or opening a popup does not count as leaving the grid, so the
    // new record stays.
    if (!m_cancelsInsertOnExit || reason == Qt::ActiveWindowFocusReason ||
        reason == Qt::PopupFocusReason)
        return;
    data::Table *shown = table();
    // A new record with something written into it is kept; only an untouched one is cancelled.
    if (shown && shown->state() == data::Table::State::Insert && !shown->isModified())
        guardEvent([shown] { shown->cancel(); });
}

} // namespace velmora

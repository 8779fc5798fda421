// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TitledGrid: the read-only grid that lists a table, with coloured column titles.
//
// It shows the rows of the table behind a DataSource (through data::TableModel), one column per
// field named in setColumns(), each with its own title text, width, alignment, title colour and
// title font colour. The row indicator at the left marks the current record: a triangle while
// browsing, an I-beam while it is edited, a star for a new record being inserted.
//
// Tab and Shift+Tab leave the grid for the next control, as on every other control; the arrow
// keys move within it.
//
// The grid and the table move together: selecting a row (mouse or keys) makes it the table's
// current record, finishing a pending edit first as every move of the table does; every move of
// the table selects its row. A move the table refuses (a post that fails) leaves the highlight,
// the current index and the row indicator on the record the table stayed on.

#include "datasource.h"
#include "namedcolors.h"
#include "tablemodel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTableView>

namespace velmora {

class TitledGrid : public QTableView
{
    Q_OBJECT

public:
    struct Column
    {
        QString fieldName;
        QString title; // empty: the field's name
        int width = 0; // pixels; 0: fits the field's size; never narrower than the title
        Qt::Alignment alignment = Qt::AlignLeft; // of the values
        Qt::Alignment titleAlignment = Qt::AlignLeft;
        QColor titleColor;     // invalid: the grid's titleColor()
        QColor titleFontColor; // invalid: the grid's titleFontColor()
    };

    explicit TitledGrid(QWidget *parent = nullptr);
    ~TitledGrid() override;

    data::DataSource *dataSource() const { return m_source; }
    void setDataSource(data::DataSource *source);
    data::Table *table() const;
    // The model over the table; nullptr without a table.
    data::TableModel *tableModel() const { return m_model; }

    const QList<Column> &columns() const { return m_columns; }
    void setColumns(const QList<Column> &columns);
    // The column that shows the field (any case), -1 when none does.
    int columnOf(const QString &fieldName) const;

    // What a column shows as its title, and in which colours.
    QString titleText(int column) const;
    // The width in which a column's title shows whole; no column is narrower.
    int titleRoom(int column) const;
    QColor titleColorOf(int column) const;
    QColor titleFontColorOf(int column) const;
    Qt::Alignment titleAlignmentOf(int column) const;
    Qt::Alignment alignmentOf(int column) const;

    // Defaults for the titles: teal, yellow, the grid's font in bold.
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);
    QColor titleFontColor() const { return m_titleFontColor; }
    void setTitleFontColor(const QColor &color);
    QFont titleFont() const;
    void setTitleFont(const QFont &font);

    // The cells: grey with navy text unless set.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor textColor() const;
    void setTextColor(const QColor &color);

    // The column (by field name) that gives up width, down to its title's, so that the last
    // column ends inside the viewport, as when the vertical scroll bar takes its place; it has
    // its own width again once there is room. None unless set.
    QString yieldingColumn() const { return m_yieldingField; }
    void setYieldingColumn(const QString &fieldName);

    // On: a new record being inserted with nothing written into it is cancelled when the grid
    // loses the focus. Off unless set.
    bool cancelsInsertOnExit() const { return m_cancelsInsertOnExit; }
    void setCancelsInsertOnExit(bool on) { m_cancelsInsertOnExit = on; }

protected:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    // A click that could not take the focus (the control left kept it, e.g. its exit check
    // refused) does nothing, to the end of that click.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class TitleHeader;
    class RowIndicator;
    class TitleProxy;

    void rebuildModel();
    void applyColumnWidths();
    int defaultWidth(int column) const;
    // The column's own width, or its default, never narrower than its title.
    int designedWidth(int column) const;
    void fitColumnsToViewport();
    void onCurrentRowChanged(const QModelIndex &current);
    void moveTableTo(int displayRow);
    void followTable();
    // After the view's own handling of a key or a click, which selects the row it moved to
    // whether or not the table went there.
    void reassertTableRow();
    void updateRowHeights();

    QPointer<data::DataSource> m_source;
    data::TableModel *m_model = nullptr;
    TitleProxy *m_proxy = nullptr;
    QList<Column> m_columns;
    QString m_yieldingField;
    // Field sizes (by lower-case field name) seen while the table was open.
    QHash<QString, int> m_fieldSizes;
    QColor m_titleColor = colors::teal();
    QColor m_titleFontColor = colors::yellow();
    QFont m_titleFont;
    bool m_titleFontSet = false;
    bool m_cancelsInsertOnExit = false;
    bool m_following = false;
    bool m_clickRefused = false;
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A control grid as the Causali Mastrino window uses it (one column of record panels, 746 x 27,
// three upper-case typed edits on Causale, Descrizione and Zona) over a small real Quilmar.DB
// table, in a window of its own that tests show and activate.

#include "database.h"
#include "databasefixture.h"
#include "datasource.h"
#include "swdbcgrids.h"
#include "table.h"
#include "typededit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSqlQuery>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>

namespace velmora::test {

// Keys "K002", "K004", ... in the table's order.
inline QString ledgerKey(int index)
{
    return QStringLiteral("K%1").arg(index * 2 + 2, 3, 10, QLatin1Char('0'));
}

inline QString ledgerDescription(int index)
{
    return QStringLiteral("CAUSALE NUMERO %1").arg(index);
}

inline QString ledgerZone(int index)
{
    return QStringLiteral("Z%1").arg(index % 1000, 3, 10, QLatin1Char('0'));
}

// Rows 0 .. count-1 of Quilmar.DB, written in one transaction.
inline void insertLedgerRows(int count)
{
    data::Transaction transaction;
    for (int index = 0; index < count; ++index) {
        data::Database::execute(
            QStringLiteral("INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                           "VALUES (?, ?, ?, ?)"),
            {ledgerKey(index), ledgerDescription(index), ledgerZone(index), 0});
    }
    transaction.commit();
}

inline QString storedText(const QString &column, const QString &key)
{
    QSqlQuery query = data::Database::execute(
        QStringLiteral("SELECT %1 FROM quilmar WHERE causale = ?").arg(column), {key});
    return query.next() ? query.value(0).toString() : QStringLiteral("<missing>");
}

// Records the keys that reached a control: installed before the grid's own filter, it sees only
// the keys that the grid left to the control.
class KeyProbe : public QObject
{
public:
    struct Key
    {
        QString control;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Key> keys;

    bool reached(const QString &control, int key) const
    {
        return std::any_of(keys.begin(), keys.end(), [&](const Key &seen) {
            return seen.control == control && seen.key == key;
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            keys.append({watched->objectName(), key->key(), key->modifiers()});
        }
        return false;
    }
};

struct GridLayout
{
    int rows = 15;
    int columns = 1;
    TSWDBCtrlGrid::TDBCtrlGridOrientation orientation = TSWDBCtrlGrid::goVertical;
};

class CtrlGridFixture
{
public:
    explicit CtrlGridFixture(int records, GridLayout layout = {})
        : database(QStringLiteral("SQLite"))
    {
        if (!database.isReady())
            return;
        insertLedgerRows(records);
        table.open();

        window.setObjectName(QStringLiteral("GridWindow"));
        window.resize(1000, 1000);
        grid = new TSWDBCtrlGrid(&window);
        grid->setObjectName(QStringLiteral("SWDBCtrlGrid1"));
        grid->move(18, 24);
        grid->setOrientation(layout.orientation);
        grid->setColCount(layout.columns);
        grid->setRowCount(layout.rows);
        grid->setPanelWidth(746);
        grid->setPanelHeight(27);
        grid->setColor(QColor(46, 109, 156));
        grid->setErrorHandler([this](const Error &error) { errors.append(error.text()); });

        causale = addEdit(QStringLiteral("DBEditN1"), QStringLiteral("Causale"), {8, 2, 45, 24});
        descrizione =
            addEdit(QStringLiteral("DBEditN2"), QStringLiteral("Descrizione"), {62, 2, 611, 24});
        zona = addEdit(QStringLiteral("DBEditN3"), QStringLiteral("Zona"), {680, 2, 57, 24});
        grid->setDataSource(&source);
    }

    bool isReady() const { return database.isReady() && table.isOpen(); }

    // Shows the window and makes it the active one, so that focus and keys behave as on screen.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // The key of the record in a panel, "new" for a new record, empty for an empty panel.
    QString keyInPanel(int index) const
    {
        const data::DataLink &link = grid->dataLink();
        if (index >= link.recordCount())
            return QString();
        return link.isNewRecord(index) ? QStringLiteral("new")
                                       : link.fieldText(index, QStringLiteral("Causale"));
    }

    QString currentKey() const
    {
        if (table.state() == data::Table::State::Insert)
            return QStringLiteral("new");
        return table.fieldText(QStringLiteral("Causale"));
    }

    // Moves the table to the record with this 0-based index.
    void goToRecord(int index)
    {
        table.first();
        table.moveBy(index);
    }

    // A key pressed on the keyboard: it goes to the control that has the focus.
    static void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "no control has the focus");
        QTest::keyClick(focus, key, modifiers);
    }

    static void type(const QString &text)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "no control has the focus");
        QTest::keyClicks(focus, text);
    }

    // A click at a point of the window, delivered to the widget under it as the mouse would.
    void clickAt(const QPoint &windowPoint)
    {
        QWidget *target = window.childAt(windowPoint);
        if (!target)
            target = &window;
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          target->mapFrom(&window, windowPoint));
    }

    // A point of a panel, in the window's coordinates.
    QPoint windowPointInPanel(int index, const QPoint &inPanel) const
    {
        return grid->mapTo(&window, grid->panelBounds(index).topLeft() + inPanel);
    }

    TestDatabase database;
    data::Table table{QStringLiteral("Quilmar.DB")};
    data::DataSource source{&table};
    QStringList errors; // what reached the grid's error handler
    KeyProbe keyProbe;  // keys that reached the edits
    QWidget window;
    TSWDBCtrlGrid *grid = nullptr;
    DbTypedEdit *causale = nullptr;
    DbTypedEdit *descrizione = nullptr;
    DbTypedEdit *zona = nullptr;

private:
    DbTypedEdit *addEdit(const QString &name, const QString &field, const QRect &geometry)
    {
        auto *edit = new DbTypedEdit;
        edit->setObjectName(name);
        edit->setDataField(field);
        edit->setCharCase(LineEdit::CharCase::Upper);
        edit->setGeometry(geometry);
        edit->installEventFilter(&keyProbe);
        grid->addControl(edit);
        return edit;
    }
};

// The picture an edit paints of itself showing `text`, as the grid draws it into a panel.
inline QImage editPicture(const DataAwareEdit &edit, const QString &text, const QColor &background)
{
    QImage image(edit.size(), QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    edit.renderPicture(&painter, QRect(QPoint(0, 0), edit.size()), text);
    return image;
}

// What the grid shows on screen, as one image in the grid's coordinates.
inline QImage gridImage(TSWDBCtrlGrid &grid)
{
    return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace velmora::test

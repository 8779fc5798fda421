// SPDX-License-Identifier: GPL-3.0-or-later
// The control grid's navigation: keys on the grid itself and in the controls of its live panel,
// the moves with and without view lock, field navigation across records (posting on the way),
// the scroll bar, the mouse, refused posts and errors during a move, and an inactive link.

#include "ctrlgridfixture.h"

#include <QKeyCombination>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using velmora::Abort;
using velmora::DbTypedEdit;
using velmora::Error;
using velmora::TSWDBCtrlGrid;
using velmora::data::Table;
using namespace velmora::test;

namespace {

using Orientation = TSWDBCtrlGrid::TDBCtrlGridOrientation;
using Keys = QList<int>;

// A key with its modifiers, as a list entry.
int keyCode(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The modifiers take the high bits and the key the low ones, so one int holds both without
    // overlap: Ctrl+Insert is 0x04000000 | 0x01000006 = 0x05000006. fromCombined() takes such a
    // value apart again, which lets a test table carry key sequences as plain ints.
    return QKeyCombination(modifiers, key).toCombined();
}

// Sends the keys in list order, each one acting on the state the one before it left, as in {down,
// up}, where Up meets the record that Down appended. It names no target widget, so the caller must
// have given the focus to the right one and waited for it.
void pressKeys(const Keys &keys)
{
    for (int code : keys) {
        const QKeyCombination combination = QKeyCombination::fromCombined(code);
        CtrlGridFixture::pressKey(combination.key(), combination.keyboardModifiers());
    }
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : u"<none>"_s;
}

// The key of a record by its 0-based index; -1 stands for a new record.
QString keyOf(int record)
{
    return record < 0 ? u"new"_s : ledgerKey(record);
}

// Expected result of focusName() when the grid itself has the focus, so it must stay equal to the
// grid's object name.
const QString gridName = u"SWDBCtrlGrid1"_s;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs before its namesake, which
// is then called once per row; the pairing goes by name, so both must be renamed together. Each
// test builds its own CtrlGridFixture and thus starts from fresh records. The usual order is:
// settings, show(), goToRecord(), focus, action, checks. A failed QVERIFY or QCOMPARE returns from
// the slot at once, so later checks may rely on the earlier ones.
class tst_CtrlGridNavigation : public QObject
{
    Q_OBJECT

private slots:
    void keysOnTheGrid_data();
    void keysOnTheGrid();
    void escapeOnTheGridCancelsTheEdit();
    void downOnAnUntouchedInsertedRecordDropsIt();
    void stepFromATypedNewRecordPostsItWithoutMoving();
    void keyDownHandlerMayChangeTheKey();

    void keysInAField_data();
    void keysInAField();
    void passingTheLastFieldPostsTheRecord();
    void fieldModeSwitches();

    void refusedPostStopsTheMove_data();
    void refusedPostStopsTheMove();
    void errorDuringAMoveStopsWhereItArose();
    void inactiveLinkDoesNothing();

    void scrollBarActions_data();
    void scrollBarActions();
    void scrollBarThumbReleased_data();
    void scrollBarThumbReleased();
    void scrollBarTakesTheFocus();

    void clickIntoAnotherRowsField_data();
    void clickIntoAnotherRowsField();
    void clickIntoAnotherRowFromAnUntouchedNewRecord_data();
    void clickIntoAnotherRowFromAnUntouchedNewRecord();
    void clickOnAnotherRowsBackground();
    void clickOnTheLivePanelBackground();
    void clickWhileThePostIsRefused();
};

// The values of a row must follow the columns in order and in type, since Qt Test matches them
// only at run time. For stored records the three position columns depend on each other: record =
// first shown + panel, as in 17 = 15 + 2. The exceptions are a new record, which has no number,
// and the deletion, after which the records below keep their old numbers but move up a panel.
void tst_CtrlGridNavigation::keysOnTheGrid_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("allowInsert");
    QTest::addColumn<bool>("allowDelete");
    QTest::addColumn<bool>("tastiFunzione");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<int>("expectedRecord"); // -1: a new record
    QTest::addColumn<int>("expectedPanel");
    QTest::addColumn<int>("expectedFirstShown"); // record in panel 0
    QTest::addColumn<QString>("expectedFocus");
    // A new record that is not posted yet does not count: the rows that insert or append still
    // expect 40, and only the Ctrl+Delete that is allowed to act brings it to 39.
    QTest::addColumn<int>("expectedStored");

    const auto vertical = TSWDBCtrlGrid::goVertical;
    const auto horizontal = TSWDBCtrlGrid::goHorizontal;
    const int down = keyCode(Qt::Key_Down);
    const int up = keyCode(Qt::Key_Up);

    // 15 x 1, 40 records, Causali Mastrino's settings unless said otherwise.
    QTest::newRow("Down") << 15 << 1 << vertical << 40 << 0 << false << false << false << Keys{down}
                          << 1 << 1 << 0 << gridName << 40;
    QTest::newRow("Up") << 15 << 1 << vertical << 40 << 5 << false << false << false << Keys{up}
                        << 4 << 4 << 0 << gridName << 40;
    QTest::newRow("Left moves by one in one column")
        << 15 << 1 << vertical << 40 << 5 << false << false << false << Keys{keyCode(Qt::Key_Left)}
        << 4 << 4 << 0 << gridName << 40;
    QTest::newRow("Right moves by one in one column")
        << 15 << 1 << vertical << 40 << 5 << false << false << false << Keys{keyCode(Qt::Key_Right)}
        << 6 << 6 << 0 << gridName << 40;
    // Record 15 has no place in panels 0 to 14, so the view starts one record later and the
    // current record stays in the last panel: 1 + 14 = 15.
    QTest::newRow("Down past the last panel scrolls by one")
        << 15 << 1 << vertical << 40 << 14 << false << false << false << Keys{down} << 15 << 14 << 1
        << gridName << 40;
    // View and record both move by a full 15, so the panel stays the same: the record goes from 2
    // to 17 and the first one shown from 0 to 15.
    QTest::newRow("Page Down from the third panel: 15 on, still in the third panel")
        << 15 << 1 << vertical << 40 << 2 << false << false << false
        << Keys{keyCode(Qt::Key_PageDown)} << 17 << 2 << 15 << gridName << 40;
    QTest::newRow("Page Down and Page Up come back")
        << 15 << 1 << vertical << 40 << 2 << false << false << false
        << Keys{keyCode(Qt::Key_PageDown), keyCode(Qt::Key_PageUp)} << 2 << 2 << 0 << gridName
        << 40;
    // 30 + 15 would be 45, beyond the last record, so the move ends on 39. The view stays full,
    // which makes the first record shown 40 - 15 = 25.
    QTest::newRow("Page Down near the end stops at the last record")
        << 15 << 1 << vertical << 40 << 30 << false << false << false
        << Keys{keyCode(Qt::Key_PageDown)} << 39 << 14 << 25 << gridName << 40;
    // The record still goes back by the full 15, from 20 to 5. The view cannot start before record
    // 0, so the record lands in panel 5.
    QTest::newRow("Page Up near the start keeps the distance to the first record")
        << 15 << 1 << vertical << 40 << 20 << false << false << false
        << Keys{keyCode(Qt::Key_PageUp)} << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("Home") << 15 << 1 << vertical << 40 << 20 << false << false << false
                          << Keys{keyCode(Qt::Key_Home)} << 0 << 0 << 0 << gridName << 40;
    QTest::newRow("End") << 15 << 1 << vertical << 40 << 0 << false << false << false
                         << Keys{keyCode(Qt::Key_End)} << 39 << 14 << 25 << gridName << 40;

    // Keys that do nothing with these settings.
    QTest::newRow("Enter does nothing")
        << 15 << 1 << vertical << 40 << 5 << false << false << false
        << Keys{keyCode(Qt::Key_Return)} << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("F2 without TastiFunzione does nothing")
        << 15 << 1 << vertical << 40 << 5 << false << false << false << Keys{keyCode(Qt::Key_F2)}
        << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("Insert without AllowInsert does nothing")
        << 15 << 1 << vertical << 40 << 5 << false << false << false
        << Keys{keyCode(Qt::Key_Insert)} << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("Ctrl+Insert without AllowInsert does nothing")
        << 15 << 1 << vertical << 40 << 5 << false << false << false
        << Keys{keyCode(Qt::Key_Insert, Qt::ControlModifier)} << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("Ctrl+Delete without AllowDelete does nothing")
        << 15 << 1 << vertical << 40 << 5 << false << false << false
        << Keys{keyCode(Qt::Key_Delete, Qt::ControlModifier)} << 5 << 5 << 0 << gridName << 40;
    // Both permissions are on here, so the missing Ctrl is the one thing that can keep the record
    // from being deleted.
    QTest::newRow("Delete without Ctrl does nothing")
        << 15 << 1 << vertical << 40 << 5 << true << true << false << Keys{keyCode(Qt::Key_Delete)}
        << 5 << 5 << 0 << gridName << 40;
    QTest::newRow("Down on the last record without AllowInsert does nothing")
        << 15 << 1 << vertical << 40 << 39 << false << false << false << Keys{down} << 39 << 14
        << 25 << gridName << 40;

    // Keys that change the data set.
    QTest::newRow("Insert inserts before the current record and goes into the first field")
        << 15 << 1 << vertical << 40 << 5 << true << false << false << Keys{keyCode(Qt::Key_Insert)}
        << -1 << 5 << 0 << u"DBEditN1"_s << 40;
    // The appended record is the 41st row, with index 40. In the last panel it leaves 40 - 14 = 26
    // as the first record shown.
    QTest::newRow("Ctrl+Insert appends and goes into the first field")
        << 15 << 1 << vertical << 40 << 5 << true << false << false
        << Keys{keyCode(Qt::Key_Insert, Qt::ControlModifier)} << -1 << 14 << 26 << u"DBEditN1"_s
        << 40;
    // No second key confirms the deletion. Record 6 moves up into panel 5 and becomes the current
    // one.
    QTest::newRow("Ctrl+Delete deletes at once")
        << 15 << 1 << vertical << 40 << 5 << false << true << false
        << Keys{keyCode(Qt::Key_Delete, Qt::ControlModifier)} << 6 << 5 << 0 << gridName << 39;
    // The counterpart of the row without AllowInsert above. Unlike Ctrl+Insert, this way of
    // appending leaves the focus on the grid.
    QTest::newRow("Down on the last record with AllowInsert appends")
        << 15 << 1 << vertical << 40 << 39 << true << false << false << Keys{down} << -1 << 14 << 26
        << gridName << 40;
    // The first Down appends; the second finds a new record with nothing typed in it and must
    // neither post it nor append another one.
    QTest::newRow("Down on an untouched new record at the end does nothing")
        << 15 << 1 << vertical << 40 << 39 << true << false << false << Keys{down, down} << -1 << 14
        << 26 << gridName << 40;
    // Dropping the new record uses up the key: the current record is then 39, not 38, and the view
    // goes back from 26 to 25 to stay full.
    QTest::newRow("Up on an untouched new record drops it and stays")
        << 15 << 1 << vertical << 40 << 39 << true << false << false << Keys{down, up} << 39 << 14
        << 25 << gridName << 40;
    QTest::newRow("F2 with TastiFunzione goes into the first field")
        << 15 << 1 << vertical << 40 << 5 << false << false << true << Keys{keyCode(Qt::Key_F2)}
        << 5 << 5 << 0 << u"DBEditN1"_s << 40;

    // Several columns (vertical) or rows (horizontal): a view that scrolls begins at a whole line.
    QTest::newRow("3 x 3: Right inside the view")
        << 3 << 3 << vertical << 40 << 0 << false << false << false << Keys{keyCode(Qt::Key_Right)}
        << 1 << 1 << 0 << gridName << 40;
    // In the vertical orientation the records run along the rows, so a step down is as long as a
    // row has columns: 1 + 3 = 4.
    QTest::newRow("3 x 3: Down inside the view")
        << 3 << 3 << vertical << 40 << 1 << false << false << false << Keys{down} << 4 << 4 << 0
        << gridName << 40;
    // 7 + 3 = 10 lies outside records 0 to 8. The view moves by one whole row to start at 3, so
    // record 10 appears in panel 7, the same column as before.
    QTest::newRow("3 x 3: Down out of the view keeps the column")
        << 3 << 3 << vertical << 40 << 7 << false << false << false << Keys{down} << 10 << 7 << 3
        << gridName << 40;
    // The records passed are 10, 7, 4 and 1. With the view starting at 3, records 7 and 4 are
    // still visible in panels 4 and 1; only the last step scrolls it back to 0.
    QTest::newRow("3 x 3: Up out of the view keeps the column")
        << 3 << 3 << vertical << 40 << 7 << false << false << false << Keys{down, up, up, up} << 1
        << 1 << 0 << gridName << 40;
    // In the horizontal orientation the records run down the columns, so Right and Down swap their
    // step sizes: Right goes from 1 to 1 + 3 = 4, and Down in the next row from 1 to 2.
    QTest::newRow("3 x 3 horizontal: Right moves a whole column")
        << 3 << 3 << horizontal << 40 << 1 << false << false << false
        << Keys{keyCode(Qt::Key_Right)} << 4 << 4 << 0 << gridName << 40;
    QTest::newRow("3 x 3 horizontal: Down moves by one")
        << 3 << 3 << horizontal << 40 << 1 << false << false << false << Keys{down} << 2 << 2 << 0
        << gridName << 40;
    // The mirror image of leaving a vertical view downwards: the view moves by one whole column,
    // from 0 to 3, and record 10 stays in panel 7.
    QTest::newRow("3 x 3 horizontal: Right out of the view keeps the row")
        << 3 << 3 << horizontal << 40 << 7 << false << false << false
        << Keys{keyCode(Qt::Key_Right)} << 10 << 7 << 3 << gridName << 40;
}

// Runs one row of the table: sets up the grid, goes to the start record, sends the keys with the
// focus on the grid, then compares the data set, the live panel, the painted rows and the focus.
// These are checked separately because each of them could be right while another lags behind.
void tst_CtrlGridNavigation::keysOnTheGrid()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(Orientation, orientation);
    QFETCH(int, records);
    QFETCH(int, start);
    QFETCH(bool, allowInsert);
    QFETCH(bool, allowDelete);
    QFETCH(bool, tastiFunzione);
    QFETCH(Keys, keys);
    QFETCH(int, expectedRecord);
    QFETCH(int, expectedPanel);
    QFETCH(int, expectedFirstShown);
    QFETCH(QString, expectedFocus);
    QFETCH(int, expectedStored);

    CtrlGridFixture fixture(records, {rows, columns, orientation});
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    fixture.window.resize(2400, 1200);
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setAllowInsert(allowInsert);
    grid.setAllowDelete(allowDelete);
    grid.setTastiFunzione(tastiFunzione);
    QVERIFY(fixture.show());
    fixture.goToRecord(start);
    grid.setFocus();
    // The focus may arrive only once events are processed, so the test waits for it; keys sent
    // earlier could go elsewhere. isFocused() means the grid itself, not a field in its panel.
    QTRY_VERIFY(grid.isFocused());

    pressKeys(keys);

    QCOMPARE(fixture.currentKey(), keyOf(expectedRecord));
    QCOMPARE(grid.panelIndex(), expectedPanel);
    // The index alone would not show that the panel widget really moved, so its geometry is
    // compared with the place that belongs to the index.
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(expectedPanel));
    QCOMPARE(fixture.keyInPanel(0), keyOf(expectedFirstShown));
    QCOMPARE(focusName(), expectedFocus);
    QCOMPARE(fixture.table.recordCount(), expectedStored);
    // An exception during a key press is not seen by the test as such; its message ends up in this
    // list, so an empty list is part of the expected result.
    QCOMPARE(fixture.errors, QStringList());
}

// Changes the record through the table rather than by typing, then moves the focus to the grid,
// which leaves the edit open. Escape there must cancel it and bring the stored description back
// into the control, without leaving the record.
void tst_CtrlGridNavigation::escapeOnTheGridCancelsTheEdit()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    fixture.goToRecord(4);
    // The table has to be in the Edit state before a field text is set. The control follows the
    // change, which the next check makes sure of, so that the text found after Escape proves
    // something.
    fixture.table.edit();
    fixture.table.setFieldText(u"Descrizione"_s, u"ALTRA"_s);
    QCOMPARE(fixture.descrizione->text(), u"ALTRA"_s);
    fixture.grid->setFocus();
    QTRY_VERIFY(fixture.grid->isFocused());

    CtrlGridFixture::pressKey(Qt::Key_Escape);
    QCOMPARE(fixture.table.state(), Table::State::Browse);
    QCOMPARE(fixture.descrizione->text(), ledgerDescription(4));
    QCOMPARE(fixture.currentKey(), ledgerKey(4));
}

// The new record stands in panel 5 and pushes record 5 down to panel 6. Down drops it, record 5
// returns to panel 5 and the key is spent. At the end of the data set the same key leaves an
// untouched new record alone, as the table of grid keys shows.
void tst_CtrlGridNavigation::downOnAnUntouchedInsertedRecordDropsIt()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    fixture.goToRecord(5);
    fixture.table.insert(); // before record 5, not at the end
    QCOMPARE(fixture.grid->panelIndex(), 5);
    fixture.grid->setFocus();
    QTRY_VERIFY(fixture.grid->isFocused());

    CtrlGridFixture::pressKey(Qt::Key_Down);
    QCOMPARE(fixture.table.state(), Table::State::Browse);
    QCOMPARE(fixture.currentKey(), ledgerKey(5)); // dropped, and no step further
    QCOMPARE(fixture.grid->panelIndex(), 5);
    QCOMPARE(fixture.table.recordCount(), 40);
}

// Once something has been typed, a step posts the new record instead of dropping it. The step
// itself is spent on the post, so the current record is still the new one: 40 records become 41
// and Z999 stays current.
void tst_CtrlGridNavigation::stepFromATypedNewRecordPostsItWithoutMoving()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    fixture.grid->setAllowInsert(true);
    QVERIFY(fixture.show());
    fixture.goToRecord(5);
    fixture.grid->setFocus();
    QTRY_VERIFY(fixture.grid->isFocused());

    CtrlGridFixture::pressKey(Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), fixture.causale);
    // Typed in lower case and expected as Z999 below: the fields turn their input into upper case.
    CtrlGridFixture::type(u"z999"_s);
    CtrlGridFixture::pressKey(Qt::Key_Tab);
    CtrlGridFixture::type(u"nuova"_s);
    // A line down (view locked) from the new record keeps it and goes no further.
    fixture.grid->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);

    QCOMPARE(fixture.table.state(), Table::State::Browse);
    QCOMPARE(fixture.currentKey(), u"Z999"_s);
    QCOMPARE(storedText(u"descrizione"_s, u"Z999"_s), u"NUOVA"_s);
    QCOMPARE(fixture.table.recordCount(), 41);
    // The grid was in field mode when the scroll bar was used, so the focus must remain in the
    // description field.
    QCOMPARE(QApplication::focusWidget(), fixture.descrizione);
}

// The handler gets the key by reference and the grid goes on with whatever it leaves there. Return
// turned into Down moves a record on; a key set to 0 is not handled by the grid and goes through
// to the field that had the focus.
void tst_CtrlGridNavigation::keyDownHandlerMayChangeTheKey()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    QList<QObject *> senders;
    fixture.grid->setOnKeyDown([&](QObject *sender, int &key, Qt::KeyboardModifiers) {
        senders.append(sender);
        if (key == Qt::Key_Return)
            key = Qt::Key_Down; // Enter on the grid moves down
        else if (key == Qt::Key_Tab)
            key = 0; // Tab in a field is the field's
    });
    fixture.grid->setFocus();
    QTRY_VERIFY(fixture.grid->isFocused());

    CtrlGridFixture::pressKey(Qt::Key_Return);
    QCOMPARE(fixture.currentKey(), ledgerKey(1));
    // Exactly one call for one key press, with the grid as the sender. For a key pressed in a
    // field the sender is that field, as checked further down.
    QCOMPARE(senders, QList<QObject *>({fixture.grid}));

    fixture.causale->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.causale);
    CtrlGridFixture::pressKey(Qt::Key_Tab);
    QCOMPARE(senders.last(), fixture.causale);
    // The probe shows that the Tab reached the field after the handler had set the key to 0; the
    // unchanged record shows that the grid did nothing with it.
    QVERIFY(fixture.keyProbe.reached(u"DBEditN1"_s, Qt::Key_Tab));
    QCOMPARE(fixture.currentKey(), ledgerKey(1));
}

// Each row presses one key in a named field. A non-empty "typed" text opens an edit first, which
// tells the keys that cancel (state Browse afterwards) from those that leave the edit open (state
// Edit). "reachesTheField" separates keys the grid takes for itself from those it passes on.
void tst_CtrlGridNavigation::keysInAField_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("allowInsert");
    QTest::addColumn<bool>("tastiFunzione");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedRecord"); // -1: a new record
    QTest::addColumn<QString>("expectedFocus");
    QTest::addColumn<bool>("reachesTheField");
    QTest::addColumn<Table::State>("expectedState");

    const int tab = keyCode(Qt::Key_Tab);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab, so the table
    // has to use that form.
    const int backtab = keyCode(Qt::Key_Backtab, Qt::ShiftModifier);
    const int enter = keyCode(Qt::Key_Return);
    const int shiftEnter = keyCode(Qt::Key_Return, Qt::ShiftModifier);
    const auto browse = Table::State::Browse;

    // 15 x 1 over 20 records.
    QTest::newRow("Tab to the next field") << 3 << u"DBEditN1"_s << false << false << QString()
                                           << tab << 3 << u"DBEditN2"_s << false << browse;
    QTest::newRow("Enter to the next field") << 3 << u"DBEditN1"_s << false << false << QString()
                                             << enter << 3 << u"DBEditN2"_s << false << browse;
    QTest::newRow("Shift+Tab to the previous field")
        << 3 << u"DBEditN2"_s << false << false << QString() << backtab << 3 << u"DBEditN1"_s
        << false << browse;
    QTest::newRow("Shift+Enter to the previous field")
        << 3 << u"DBEditN2"_s << false << false << QString() << shiftEnter << 3 << u"DBEditN1"_s
        << false << browse;
    QTest::newRow("Tab in the last field: first field of the next record")
        << 3 << u"DBEditN3"_s << false << false << QString() << tab << 4 << u"DBEditN1"_s << false
        << browse;
    QTest::newRow("Enter in the last field: first field of the next record")
        << 3 << u"DBEditN3"_s << false << false << QString() << enter << 4 << u"DBEditN1"_s << false
        << browse;
    QTest::newRow("Shift+Tab in the first field: last field of the previous record")
        << 3 << u"DBEditN1"_s << false << false << QString() << backtab << 2 << u"DBEditN3"_s
        << false << browse;
    QTest::newRow("Shift+Enter in the first field: last field of the previous record")
        << 3 << u"DBEditN1"_s << false << false << QString() << shiftEnter << 2 << u"DBEditN3"_s
        << false << browse;
    // There is no record before the first one, so the step back wraps round inside the record. The
    // next row does the same at the other end, from the last field to the first.
    QTest::newRow("Shift+Tab in the first field of the first record: its last field")
        << 0 << u"DBEditN1"_s << false << false << QString() << backtab << 0 << u"DBEditN3"_s
        << false << browse;
    QTest::newRow("Tab in the last field of the last record without AllowInsert: its first field")
        << 19 << u"DBEditN3"_s << false << false << QString() << tab << 19 << u"DBEditN1"_s << false
        << browse;
    // Here the step past the end appends instead of wrapping, and the table is left in the Insert
    // state.
    QTest::newRow("Tab in the last field of the last record with AllowInsert: a new record")
        << 19 << u"DBEditN3"_s << true << false << QString() << tab << -1 << u"DBEditN1"_s << false
        << Table::State::Insert;
    QTest::newRow("Ctrl+Tab is the field's: the focus stays")
        << 3 << u"DBEditN1"_s << false << false << QString()
        << keyCode(Qt::Key_Tab, Qt::ControlModifier) << 3 << u"DBEditN1"_s << true << browse;
    QTest::newRow("Ctrl+Shift+Tab is the field's: the focus stays")
        << 3 << u"DBEditN2"_s << false << false << QString()
        << keyCode(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier) << 3 << u"DBEditN2"_s
        << true << browse;
    QTest::newRow("Ctrl+Enter is the field's")
        << 3 << u"DBEditN1"_s << false << false << QString()
        << keyCode(Qt::Key_Return, Qt::ControlModifier) << 3 << u"DBEditN1"_s << true << browse;
    QTest::newRow("Escape cancels and goes to the grid")
        << 3 << u"DBEditN2"_s << false << false << u"X"_s << keyCode(Qt::Key_Escape) << 3
        << gridName << false << browse;
    QTest::newRow("F2 without TastiFunzione is the field's")
        << 3 << u"DBEditN2"_s << false << false << u"X"_s << keyCode(Qt::Key_F2) << 3
        << u"DBEditN2"_s << true << Table::State::Edit;
    QTest::newRow("F5 without TastiFunzione is the field's")
        << 3 << u"DBEditN2"_s << false << false << u"X"_s << keyCode(Qt::Key_F5) << 3
        << u"DBEditN2"_s << true << Table::State::Edit;
    // With the same setting F2 and F5 both go to the grid but treat the edit differently: F2 keeps
    // it open, F5 in the next row cancels it.
    QTest::newRow("F2 with TastiFunzione goes to the grid, the edit goes on")
        << 3 << u"DBEditN2"_s << false << true << u"X"_s << keyCode(Qt::Key_F2) << 3 << gridName
        << false << Table::State::Edit;
    QTest::newRow("F5 with TastiFunzione cancels and goes to the grid")
        << 3 << u"DBEditN2"_s << false << true << u"X"_s << keyCode(Qt::Key_F5) << 3 << gridName
        << false << browse;
}

// Brings the named field into the state the row asks for, presses the one key and checks where
// record, focus and key ended up. The field is looked up by object name, so the names in the table
// must match those of the controls.
void tst_CtrlGridNavigation::keysInAField()
{
    QFETCH(int, start);
    QFETCH(QString, field);
    QFETCH(bool, allowInsert);
    QFETCH(bool, tastiFunzione);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, expectedRecord);
    QFETCH(QString, expectedFocus);
    QFETCH(bool, reachesTheField);
    QFETCH(Table::State, expectedState);

    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setAllowInsert(allowInsert);
    grid.setTastiFunzione(tastiFunzione);
    QVERIFY(fixture.show());
    fixture.goToRecord(start);
    auto *edit = fixture.window.findChild<DbTypedEdit *>(field);
    QVERIFY(edit);
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    CtrlGridFixture::type(typed);

    const QKeyCombination combination = QKeyCombination::fromCombined(key);
    // Typing also passes through the probe, so its list is emptied just before the key under test.
    fixture.keyProbe.keys.clear();
    CtrlGridFixture::pressKey(combination.key(), combination.keyboardModifiers());

    QCOMPARE(fixture.currentKey(), keyOf(expectedRecord));
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(grid.panelIndex()));
    QCOMPARE(focusName(), expectedFocus);
    // Asks about the field where the key was pressed, not the one that has the focus afterwards.
    QCOMPARE(fixture.keyProbe.reached(field, combination.key()), reachesTheField);
    QCOMPARE(fixture.table.state(), expectedState);
    // In the Edit state the control shows the typed text, and a new record has no stored
    // description to compare with, so both cases are left out.
    if (expectedState == Table::State::Browse && expectedRecord >= 0) {
        // Cancelled or never changed: the stored description.
        QCOMPARE(fixture.descrizione->text(), ledgerDescription(expectedRecord));
    }
    QCOMPARE(fixture.errors, QStringList());
}

// Moving from field to field keeps the edit open; only the step past the last field posts it. The
// test therefore expects Edit while in the zone field and Browse on the next record, then reads
// both changed columns back from storage.
void tst_CtrlGridNavigation::passingTheLastFieldPostsTheRecord()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    fixture.goToRecord(3);
    fixture.descrizione->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.descrizione);

    // Enter and Tab through the row, typing on the way: upper case, posted at the record's end.
    CtrlGridFixture::pressKey(Qt::Key_End);
    CtrlGridFixture::type(u" bis"_s);
    CtrlGridFixture::pressKey(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), fixture.zona);
    // Selecting the old zone makes the typed text replace it; in the description the End key was
    // used to add to the text instead.
    fixture.zona->selectAll();
    CtrlGridFixture::type(u"q1"_s);
    QCOMPARE(fixture.table.state(), Table::State::Edit);
    CtrlGridFixture::pressKey(Qt::Key_Tab);

    QCOMPARE(fixture.currentKey(), ledgerKey(4));
    QCOMPARE(QApplication::focusWidget(), fixture.causale);
    QCOMPARE(fixture.table.state(), Table::State::Browse);
    QCOMPARE(storedText(u"descrizione"_s, ledgerKey(3)), ledgerDescription(3) + u" BIS"_s);
    QCOMPARE(storedText(u"zona"_s, ledgerKey(3)), u"Q1"_s);

    // And back: Shift+Tab from the first field to the last field of the record just posted.
    CtrlGridFixture::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    // Going back lands on the last field of the record before, and the control must show the value
    // just posted, not the one loaded before the edit.
    QCOMPARE(fixture.currentKey(), ledgerKey(3));
    QCOMPARE(QApplication::focusWidget(), fixture.zona);
    QCOMPARE(fixture.zona->text(), u"Q1"_s);
}

// Field mode follows the focus: it is on while a control of the live panel has it and off while
// the grid itself has it. Switching it on goes to the first field that can take the focus,
// switching it off goes back to the grid.
void tst_CtrlGridNavigation::fieldModeSwitches()
{
    CtrlGridFixture fixture(5);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setFocus();
    QTRY_VERIFY(grid.isFocused());
    QVERIFY(!grid.fieldMode());

    grid.setFieldMode(true);
    QCOMPARE(QApplication::focusWidget(), fixture.causale);
    QVERIFY(grid.fieldMode());
    QVERIFY(!grid.isFocused());

    // Already on: the focus stays where it is.
    fixture.zona->setFocus();
    grid.setFieldMode(true);
    QCOMPARE(QApplication::focusWidget(), fixture.zona);

    // A field that cannot take the focus is passed over.
    fixture.causale->setEnabled(false);
    grid.setFieldMode(false);
    QCOMPARE(QApplication::focusWidget(), &grid);
    grid.setFieldMode(true);
    QCOMPARE(QApplication::focusWidget(), fixture.descrizione);
}

// Crosses two ways of leaving a record with two kinds of refusal. An Error has a message that must
// be shown; an Abort means that the message has been shown already, so nothing more may appear.
void tst_CtrlGridNavigation::refusedPostStopsTheMove_data()
{
    QTest::addColumn<bool>("fromAField");       // else from the grid itself
    QTest::addColumn<bool>("refusalIsAnError"); // else a rule that showed its box (Abort)

    QTest::newRow("Tab past the last field, a rule refuses") << true << false;
    QTest::newRow("Tab past the last field, the database refuses") << true << true;
    QTest::newRow("Page Down on the grid, a rule refuses") << false << false;
    QTest::newRow("Page Down on the grid, the database refuses") << false << true;
}

// Leaves record 3 with an open edit whose post is refused and checks that nothing has moved:
// record, state, typed text, focus and panel. It tries the key first, then the scroll bar, and
// finally lets the post through and repeats the key.
void tst_CtrlGridNavigation::refusedPostStopsTheMove()
{
    QFETCH(bool, fromAField);
    QFETCH(bool, refusalIsAnError);

    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // The handler reads this flag by reference, so setting it to false further down lets the next
    // post pass without replacing the handler.
    bool refuse = true;
    fixture.table.setOnBeforePost([&](Table &) {
        if (!refuse)
            return;
        if (refusalIsAnError)
            throw Error(u"Chiave duplicata"_s);
        throw Abort();
    });
    fixture.goToRecord(3);
    fixture.zona->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.zona);
    fixture.zona->selectAll();
    CtrlGridFixture::type(u"R1"_s);
    // Moving the focus from the field to the grid does not post, so the edit is still open when
    // Page Down is pressed.
    if (!fromAField) {
        grid.setFocus();
        QTRY_VERIFY(grid.isFocused());
    }
    QWidget *const focusBefore = QApplication::focusWidget();
    const Qt::Key key = fromAField ? Qt::Key_Tab : Qt::Key_PageDown;

    CtrlGridFixture::pressKey(key);
    QCOMPARE(fixture.currentKey(), ledgerKey(3));
    QCOMPARE(fixture.table.state(), Table::State::Edit);
    QCOMPARE(fixture.zona->text(), u"R1"_s);
    QCOMPARE(QApplication::focusWidget(), focusBefore);
    QCOMPARE(grid.panelIndex(), 3);
    // The control still shows R1 while the database keeps the old zone: the refusal came before
    // anything was written.
    QCOMPARE(storedText(u"zona"_s, ledgerKey(3)), ledgerZone(3));
    // An Error gives exactly one message, not one for each step the move consists of; an Abort
    // gives none.
    QCOMPARE(fixture.errors,
             refusalIsAnError ? QStringList({u"Chiave duplicata"_s}) : QStringList());
    // The scroll bar, refused the same way, stays on the record's number.
    grid.scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(fixture.currentKey(), ledgerKey(3));
    // Record 3 has number 4. A slider action first changes the slider position and copies it to
    // the value afterwards, so the grid has to put the position back itself; otherwise the bar
    // would show a step that never took place. That is why both are compared.
    QCOMPARE(grid.scrollBar()->value(), 4);
    QCOMPARE(grid.scrollBar()->sliderPosition(), 4);
    QCOMPARE(QApplication::focusWidget(), focusBefore);

    // The display was not left frozen: the next move shows at once.
    refuse = false;
    CtrlGridFixture::pressKey(key);
    // Tab goes on to the next record, 3 + 1 = 4; Page Down goes on by a full view, 3 + 15 = 18.
    const int expected = fromAField ? 4 : 18;
    QCOMPARE(fixture.currentKey(), ledgerKey(expected));
    QCOMPARE(grid.panelIndex(), grid.dataLink().activeRecord());
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(grid.panelIndex()));
    QCOMPARE(storedText(u"zona"_s, ledgerKey(3)), u"R1"_s);
}

// A page move takes two steps, and here the first one fails after the data set has already moved.
// The grid must not go back or finish the move, but has to show the record it is on: panel, data
// link and scroll bar must all agree on record 29.
void tst_CtrlGridNavigation::errorDuringAMoveStopsWhereItArose()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.goToRecord(3);
    grid.setFocus();
    QTRY_VERIFY(grid.isFocused());
    // Page Down from the fourth panel first overshoots to record 29, then comes back 11.
    fixture.table.setOnAfterScroll([](Table &table) {
        if (table.fieldText(u"Causale"_s) == ledgerKey(29))
            throw Error(u"Errore di lettura"_s);
    });

    // The overshoot is a page plus the distance to the last panel: 15 + (14 - 3) = 26, and 3 + 26
    // = 29. The way back by 11 would have ended on 18 in panel 3; because of the error it is not
    // taken, which leaves the record in panel 14.
    CtrlGridFixture::pressKey(Qt::Key_PageDown);
    QCOMPARE(fixture.errors, QStringList({u"Errore di lettura"_s}));
    QCOMPARE(fixture.currentKey(), ledgerKey(29));
    QCOMPARE(grid.panelIndex(), 14);
    QCOMPARE(grid.panelIndex(), grid.dataLink().activeRecord());
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(14));
    QCOMPARE(grid.scrollBar()->value(), 30);
}

// Closes the table while the grid is visible, then goes through the actions, keys, scroll bar and
// mouse. None of them may raise an error, move the focus or bring a panel back.
void tst_CtrlGridNavigation::inactiveLinkDoesNothing()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    TSWDBCtrlGrid &grid = *fixture.grid;
    // Without this setting F2 is ignored on the grid anyway, and the key press below would say
    // nothing about the closed table.
    grid.setTastiFunzione(true);
    QVERIFY(fixture.show());
    fixture.table.close();
    grid.setFocus();
    QTRY_VERIFY(grid.isFocused());

    using Action = TSWDBCtrlGrid::GridAction;
    // These are direct calls, so an exception would come straight out of doAction() and be caught
    // by the macro. Errors from the keys and the mouse are looked for in the fixture's list
    // instead.
    for (Action action :
         {Action::ToggleFieldMode, Action::PreviousField, Action::NextField, Action::Left,
          Action::Right, Action::Up, Action::Down, Action::LineUp, Action::LineDown, Action::PageUp,
          Action::PageDown, Action::First, Action::Last, Action::Insert, Action::Append,
          Action::Delete, Action::Cancel})
        VELMORA_VERIFY_NO_ERROR(grid.doAction(action));
    pressKeys({keyCode(Qt::Key_Down), keyCode(Qt::Key_PageDown), keyCode(Qt::Key_End),
               keyCode(Qt::Key_Insert), keyCode(Qt::Key_Delete, Qt::ControlModifier),
               keyCode(Qt::Key_F2), keyCode(Qt::Key_Escape)});
    grid.scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, grid.panelBounds(4).center());

    QCOMPARE(fixture.errors, QStringList());
    QCOMPARE(grid.panelCount(), 0);
    QCOMPARE(QApplication::focusWidget(), &grid);
    // With no current record the bar rests at 0, below the number 1 that stands for the first
    // record.
    QCOMPARE(grid.scrollBar()->value(), 0);
}

// In contrast to the Down key, a line step moves the records under the live panel: from record 2
// to 3 the panel stays 2 and the view starts at 3 - 2 = 1. Where the view cannot scroll that far
// the panel has to give way, as in page up from 20, which ends in panel 5 with the view at 0.
void tst_CtrlGridNavigation::scrollBarActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expectedRecord");
    QTest::addColumn<int>("expectedPanel");
    QTest::addColumn<int>("expectedFirstShown");

    // 15 x 1 over 40 records; the line and page moves keep the current record's panel.
    QTest::newRow("line down") << int(QAbstractSlider::SliderSingleStepAdd) << 2 << 3 << 2 << 1;
    QTest::newRow("line up") << int(QAbstractSlider::SliderSingleStepSub) << 20 << 19 << 14 << 5;
    QTest::newRow("page down") << int(QAbstractSlider::SliderPageStepAdd) << 2 << 17 << 2 << 15;
    QTest::newRow("page up") << int(QAbstractSlider::SliderPageStepSub) << 20 << 5 << 5 << 0;
    QTest::newRow("top") << int(QAbstractSlider::SliderToMinimum) << 20 << 0 << 0 << 0;
    QTest::newRow("bottom") << int(QAbstractSlider::SliderToMaximum) << 0 << 39 << 14 << 25;
    QTest::newRow("dragging the thumb does nothing")
        << int(QAbstractSlider::SliderMove) << 5 << 5 << 5 << 0;
}

// Triggers the action on the bar as a click on its arrows or trough would, then checks the record,
// the panel, the first row and the bar itself. The action travels through the table as an int and
// is cast back here.
void tst_CtrlGridNavigation::scrollBarActions()
{
    QFETCH(int, action);
    QFETCH(int, start);
    QFETCH(int, expectedRecord);
    QFETCH(int, expectedPanel);
    QFETCH(int, expectedFirstShown);

    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.goToRecord(start);

    grid.scrollBar()->triggerAction(QAbstractSlider::SliderAction(action));
    QCOMPARE(fixture.currentKey(), ledgerKey(expectedRecord));
    QCOMPARE(grid.panelIndex(), expectedPanel);
    QCOMPARE(fixture.keyInPanel(0), ledgerKey(expectedFirstShown));
    // The bar shows the record's number, not a step of its own.
    QCOMPARE(grid.scrollBar()->value(), expectedRecord + 1);
    // The position is checked along with the value because the slider moves its position by its
    // own step before the grid reacts to the action.
    QCOMPARE(grid.scrollBar()->sliderPosition(), expectedRecord + 1);
}

// A numbered bar counts records from 1, so position 25 means record index 24. A bar without
// numbers has only the positions 0 to 4: the ends stand for the first and last record, 1 and 3 for
// a page up or down, and 2 is the resting place in between.
void tst_CtrlGridNavigation::scrollBarThumbReleased_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedRecord");

    // 15 x 1 over 40 records.
    QTest::newRow("numbered, at 1: first") << true << 10 << 1 << 0;
    QTest::newRow("numbered, at the record count: last") << true << 0 << 40 << 39;
    QTest::newRow("numbered, at 25: record number 25") << true << 0 << 25 << 24;
    QTest::newRow("numbered, at 2: record number 2") << true << 30 << 2 << 1;
    QTest::newRow("not numbered, at 0: first") << false << 10 << 0 << 0;
    QTest::newRow("not numbered, at 1: page up") << false << 20 << 1 << 5;
    QTest::newRow("not numbered, at 2: nothing") << false << 10 << 2 << 10;
    QTest::newRow("not numbered, at 3: page down") << false << 2 << 3 << 17;
    QTest::newRow("not numbered, at 4: last") << false << 10 << 4 << 39;
}

// Plays a drag with the slider's own calls: press, move, release. The record may change only on
// release, and afterwards the bar must settle on the place that belongs to the record reached, not
// where the thumb was let go.
void tst_CtrlGridNavigation::scrollBarThumbReleased()
{
    QFETCH(bool, numbered);
    QFETCH(int, start);
    QFETCH(int, position);
    QFETCH(int, expectedRecord);

    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setNumberedScrollBar(numbered);
    fixture.goToRecord(start);

    QScrollBar &bar = *grid.scrollBar();
    bar.setSliderDown(true);
    bar.setSliderPosition(position);
    QCOMPARE(fixture.currentKey(), ledgerKey(start)); // nothing while dragging
    bar.setSliderDown(false);

    QCOMPARE(fixture.currentKey(), ledgerKey(expectedRecord));
    QCOMPARE(grid.panelIndex(), grid.dataLink().activeRecord());
    // Without numbers the bar goes back to 2 unless the record is the first or the last. A page up
    // released at 1 goes from record 20 to 5, so the bar shows 2 and is ready for the next drag in
    // either direction.
    const int shown = numbered               ? expectedRecord + 1
                      : expectedRecord == 0  ? 0
                      : expectedRecord == 39 ? 4
                                             : 2;
    QCOMPARE(bar.value(), shown);
    QCOMPARE(bar.sliderPosition(), shown);
}

// Using the scroll bar brings the focus to the grid from a control outside it, but must not take
// it out of a field of the live panel. Each step moves one record on, from 0 to 1 and then to 2.
void tst_CtrlGridNavigation::scrollBarTakesTheFocus()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    // Created before the window is shown, because a child added to a visible window stays hidden
    // until it is shown itself and could not take the focus. The window owns it and deletes it.
    auto *other = new QLineEdit(&fixture.window);
    other->move(10, 600);
    QVERIFY(fixture.show());
    other->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), other);

    fixture.grid->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(QApplication::focusWidget(), fixture.grid);
    QCOMPARE(fixture.currentKey(), ledgerKey(1));

    // In field mode the grid holds the focus already: it stays in the field.
    fixture.descrizione->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.descrizione);
    fixture.grid->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(QApplication::focusWidget(), fixture.descrizione);
    QCOMPARE(fixture.currentKey(), ledgerKey(2));
}

// The rows differ in the direction of the move, in the field, in the place clicked within it, and
// in whether the focus starts on the grid or in a field.
void tst_CtrlGridNavigation::clickIntoAnotherRowsField_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("atTheStart"); // else right of the text
    QTest::addColumn<bool>("startInAField");

    QTest::newRow("description below, from the grid") << 6 << u"DBEditN2"_s << true << false;
    QTest::newRow("description below, right of the text") << 6 << u"DBEditN2"_s << false << false;
    QTest::newRow("code above, from a field") << 1 << u"DBEditN1"_s << false << true;
    QTest::newRow("zone in the last row, from a field") << 14 << u"DBEditN3"_s << true << true;
}

// The clicked row has no controls of its own before the click, since the live panel is on record
// 4. The click must first move the panel there and then act on the field that has arrived under
// the mouse: focus it and set the cursor. The view starts at record 0, so the panel number is also
// the record's index.
void tst_CtrlGridNavigation::clickIntoAnotherRowsField()
{
    QFETCH(int, panel);
    QFETCH(QString, field);
    QFETCH(bool, atTheStart);
    QFETCH(bool, startInAField);

    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.goToRecord(4);
    QWidget *start = startInAField ? static_cast<QWidget *>(fixture.zona) : &grid;
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);
    auto *edit = fixture.window.findChild<DbTypedEdit *>(field);
    QVERIFY(edit);

    // The geometry is relative to the live panel. As the rows share one layout, the same offset
    // points at the field's picture in any other panel.
    const QRect inPanel = edit->geometry();
    const QPoint point(atTheStart ? inPanel.left() + 3 : inPanel.right() - 3, inPanel.center().y());
    fixture.clickAt(fixture.windowPointInPanel(panel, point));

    QCOMPARE(fixture.currentKey(), ledgerKey(panel));
    QCOMPARE(grid.panelIndex(), panel);
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(panel));
    QCOMPARE(QApplication::focusWidget(), edit);
    // Three pixels inside the left edge the cursor goes before the first character; near the right
    // edge, beyond the text, it goes after the last one. This shows that the field received the
    // click at its real place and not just the focus.
    QCOMPARE(edit->cursorPosition(), atTheStart ? 0 : int(edit->text().size()));
    // Taking the focus must not select the whole text, or the next key typed would replace it.
    QVERIFY(!edit->hasSelectedText());
}

// In the long list the new record is in panel 14 and the view starts at 26. The first row
// therefore shows record 26, and the row above the new one shows 39. Once the new record is
// dropped the view starts at 25, so these two are found in panels 1 and 14.
void tst_CtrlGridNavigation::clickIntoAnotherRowFromAnUntouchedNewRecord_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("rowsAbove"); // the clicked row, counted up from the new record's row

    // Few records: dropping the new record moves no row. Many: the rows above it slide down one
    // panel as the view fills up again, so the clicked record is no longer under the mouse.
    QTest::newRow("short list, the row above") << 5 << 1;
    QTest::newRow("short list, three rows above") << 5 << 3;
    QTest::newRow("long list, the row above") << 40 << 1;
    QTest::newRow("long list, the first row") << 40 << 14;
}

// The record meant is the one the user saw under the mouse, even if dropping the new record shifts
// the rows during the click. The test notes the key and description of the clicked row beforehand,
// so that it can recognise the record wherever it ends up.
void tst_CtrlGridNavigation::clickIntoAnotherRowFromAnUntouchedNewRecord()
{
    QFETCH(int, records);
    QFETCH(int, rowsAbove);

    CtrlGridFixture fixture(records);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.goToRecord(records - 1);
    fixture.table.append();
    fixture.causale->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.causale);
    QCOMPARE(fixture.keyInPanel(grid.panelIndex()), u"new"_s);

    // Right of the description shown in that row, as the user sees it before the click.
    const int row = grid.panelIndex() - rowsAbove;
    // Read before the click: afterwards the same row number may belong to another record.
    const QString clickedKey = fixture.keyInPanel(row);
    const QString clickedDescription = grid.dataLink().fieldText(row, u"Descrizione"_s);
    // Makes sure that the row shows a stored record, so that the comparisons below cannot succeed
    // with two empty texts.
    QVERIFY(!clickedKey.isEmpty() && clickedKey != u"new"_s);
    const QRect field = fixture.descrizione->geometry();
    fixture.clickAt(fixture.windowPointInPanel(row, {field.right() - 3, field.center().y()}));

    QCOMPARE(fixture.table.state(), Table::State::Browse);
    QCOMPARE(fixture.table.recordCount(), records);
    QCOMPARE(fixture.currentKey(), clickedKey);
    // The panel number is not fixed here, since it depends on whether the rows slid. What counts
    // is that the live panel stands on the row that shows the clicked record.
    QCOMPARE(fixture.keyInPanel(grid.panelIndex()), clickedKey);
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(grid.panelIndex()));
    QCOMPARE(QApplication::focusWidget(), fixture.descrizione);
    QCOMPARE(fixture.descrizione->text(), clickedDescription);
    QCOMPARE(fixture.descrizione->cursorPosition(), int(clickedDescription.size()));

    // What is typed now goes into the clicked record.
    CtrlGridFixture::type(u"x"_s);
    // The first Tab goes from the description to the zone, the second passes the last field and so
    // posts the record.
    CtrlGridFixture::pressKey(Qt::Key_Tab);
    CtrlGridFixture::pressKey(Qt::Key_Tab);
    QCOMPARE(storedText(u"descrizione"_s, clickedKey), clickedDescription + u"X"_s);
    // The focus was in the code field before the click. An unchanged code shows that the typed
    // letter did not end up there.
    QCOMPARE(storedText(u"causale"_s, clickedKey), clickedKey);
    QCOMPARE(fixture.errors, QStringList());
}

// A click beside the fields still selects the row, but gives the focus to the grid itself, even
// when it was in a field before. Moving the live panel during the click must not cost or double
// the signal, so exactly one is expected.
void tst_CtrlGridNavigation::clickOnAnotherRowsBackground()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.descrizione->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.descrizione);
    QSignalSpy clicked(&grid, &TSWDBCtrlGrid::clicked);

    // Left of the first field of panel 6.
    fixture.clickAt(fixture.windowPointInPanel(6, {3, 13}));
    QCOMPARE(fixture.currentKey(), ledgerKey(6));
    QCOMPARE(grid.panelIndex(), 6);
    QCOMPARE(QApplication::focusWidget(), &grid);
    QCOMPARE(clicked.count(), 1);
}

// Here the mouse hits the live panel widget, not the grid's own surface, so the click has to be
// passed on to the grid. The record stays the same, field mode ends, and click and double click
// each have to arrive as the grid's signals.
void tst_CtrlGridNavigation::clickOnTheLivePanelBackground()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.goToRecord(2);
    fixture.zona->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.zona);
    QSignalSpy clicked(&grid, &TSWDBCtrlGrid::clicked);
    QSignalSpy doubleClicked(&grid, &TSWDBCtrlGrid::doubleClicked);

    // The click misses the controls of the live panel: the grid gets it, field mode goes off.
    const QPoint background = fixture.windowPointInPanel(2, {3, 13});
    // Confirms that the point really lies on the panel and not on one of its controls; with
    // another layout the test would otherwise check the wrong thing.
    QCOMPARE(fixture.window.childAt(background), grid.panel());
    fixture.clickAt(background);
    QCOMPARE(QApplication::focusWidget(), &grid);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(fixture.currentKey(), ledgerKey(2));

    // Sent to the panel directly, so the point is relative to the panel and not to the window.
    QTest::mouseDClick(grid.panel(), Qt::LeftButton, Qt::NoModifier, {3, 13});
    QCOMPARE(doubleClicked.count(), 1);
}

// A click into another row has to post the open record first. If that is refused, the click must
// have no effect: record 0 stays current in panel 0, and the focus goes back to neither the grid
// nor the clicked description but stays in the zone field, with the typed text intact.
void tst_CtrlGridNavigation::clickWhileThePostIsRefused()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    fixture.table.setOnBeforePost([](Table &) { throw Abort(); });
    fixture.zona->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fixture.zona);
    fixture.zona->selectAll();
    CtrlGridFixture::type(u"R1"_s);

    fixture.clickAt(fixture.windowPointInPanel(5, fixture.descrizione->geometry().center()));
    QCOMPARE(fixture.currentKey(), ledgerKey(0));
    QCOMPARE(grid.panelIndex(), 0);
    QCOMPARE(fixture.table.state(), Table::State::Edit);
    QCOMPARE(QApplication::focusWidget(), fixture.zona);
    QCOMPARE(fixture.zona->text(), u"R1"_s);
    // An Abort carries no message for the user, so the list must stay empty.
    QCOMPARE(fixture.errors, QStringList());
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots of the class.
// Since that class is declared in this source file and uses Q_OBJECT, its moc output has to be
// included below it.
QTEST_MAIN(tst_CtrlGridNavigation)
#include "tst_ctrlgridnavigation.moc"

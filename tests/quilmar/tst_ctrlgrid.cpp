// SPDX-License-Identifier: GPL-3.0-or-later
// The control grid's panels: properties and their limits, sizes, where the live panel sits, the
// pictures of the other records, empty panels, colours, border, focus rectangle, OnPaintPanel,
// the scroll bar's values, and which controls the panel takes.

#include "ctrlgridfixture.h"
#include "panelpicture.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

using namespace Qt::StringLiterals;
using velmora::DataAwareEdit;
using velmora::DbTypedEdit;
using velmora::Error;
using velmora::PanelPictureSource;
using velmora::TSWDBCtrlGrid;
using velmora::data::DataLink;
using velmora::data::DataSource;
using namespace velmora::test;

namespace {

using Orientation = TSWDBCtrlGrid::TDBCtrlGridOrientation;

// The style is asked with the grid's own scroll bar as the widget, so the expected sizes follow
// whatever style the tests run under instead of a fixed pixel number.
int scrollBarExtent(const TSWDBCtrlGrid &grid)
{
    return grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.scrollBar());
}

// Every pixel of the image has this colour.
bool isUniform(const QImage &image, const QColor &color)
{
    // The first differing pixel ends the search. QColor::rgb() carries full alpha and pixel()
    // compares alpha too, so the image must be opaque. An image without pixels counts as uniform.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != color.rgb())
                return false;
        }
    }
    return true;
}

// The opposite question to isUniform: one matching pixel is enough, so it also finds lines with
// gaps. An image without pixels gives false.
bool containsColor(const QImage &image, const QColor &color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == color.rgb())
                return true;
        }
    }
    return false;
}

// A control of its own that shows the Causale of the record it is painted for, and remembers
// which slots it was asked for.
class KeyBadge : public QWidget, public PanelPictureSource
{
public:
    using QWidget::QWidget;

    // The text is read from the grid's link by slot, so a record other than the current one can be
    // painted without moving the data set.
    void paintPanelPicture(QPainter &painter, const QRect &rect, const DataLink &gridLink,
                           int slot) const override
    {
        // The slot is noted before anything is drawn, so the list holds the calls in the order
        // they came, repeats included.
        paintedSlots.append(slot);
        painter.fillRect(rect, Qt::white);
        painter.drawText(rect, gridLink.fieldText(slot, u"Causale"_s));
    }

    // Mutable because paintPanelPicture is const and still has to record its calls. A test clears
    // the list before the painting it wants to count.
    mutable QList<int> paintedSlots;
};

// The first four kinds are the ones the grid must refuse, the last four the ones it must take.
// Each frame kind differs from its partner in the child alone, which shows that the contents
// decide and not the frame.
enum class ControlKind {
    PushButton,
    PlainLineEdit,
    CheckBox,
    FrameWithButton,
    TypedEdit,
    Label,
    FrameWithEdit,
    OwnPictureSource
};

// Builds the control under the given parent, which owns it from then on, so the caller deletes
// nothing. The switch has no default; the null at the end is reached only by a value outside the
// enum.
QWidget *makeControl(ControlKind kind, QWidget *parent)
{
    switch (kind) {
    case ControlKind::PushButton:
        return new QPushButton(u"OK"_s, parent);
    case ControlKind::PlainLineEdit:
        return new QLineEdit(parent);
    case ControlKind::CheckBox:
        return new QCheckBox(parent);
    case ControlKind::FrameWithButton: {
        // The inner control belongs to the frame and moves with it when the grid gives the frame a
        // new parent.
        auto *frame = new QFrame(parent);
        new QPushButton(u"OK"_s, frame);
        return frame;
    }
    case ControlKind::TypedEdit:
        return new DbTypedEdit(parent);
    case ControlKind::Label:
        return new QLabel(u"Codice"_s, parent);
    case ControlKind::FrameWithEdit: {
        auto *frame = new QFrame(parent);
        new DbTypedEdit(frame);
        return frame;
    }
    case ControlKind::OwnPictureSource:
        return new KeyBadge(parent);
    }
    return nullptr;
}

// The grid painted with an OnPaintPanel that paints nothing: every panel is then painted whole,
// control by control, and looks as it does without the handler.
QImage paintedWhole(TSWDBCtrlGrid &grid)
{
    // The handler's presence is what counts, not what it does. It is taken off again before
    // returning, so the caller's next image is painted the usual way; a handler the grid had
    // before is not put back.
    grid.setOnPaintPanel([](TSWDBCtrlGrid &, int) {});
    const QImage image = gridImage(grid);
    grid.setOnPaintPanel({});
    return image;
}

// What changes once the grid has painted its pictures.
enum class GridChange {
    // Each value has a case in the switch of picturesFollowWhatChanges and a row in its data
    // function. A new value needs both, and the row must say whether the picture in panel 0 is
    // expected to look different.
    Nothing,
    GridColour,
    NoBorder,
    RecordWritten,
    EditDisabled,
    EditIdleColours,
    EditMoved,
    EditHidden,
    EditStyleSheet,
    EditsOverlapping,
    FocusOnAnEdit,
    WindowInactive
};

} // namespace

// Lets the enums travel through the QVariant-based columns of the data functions. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace, after the enums are
// complete.
Q_DECLARE_METATYPE(ControlKind)
Q_DECLARE_METATYPE(GridChange)

class tst_CtrlGrid : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order. A slot whose name ends in _data is not a test:
    // it fills the table for the slot of the same name, which then runs once for each row.
    void valuesAtConstruction();
    void clampsItsProperties_data();
    void clampsItsProperties();
    void sizeFollowsThePanels_data();
    void sizeFollowsThePanels();
    void boundsSetDirectlyResizeThePanels_data();
    void boundsSetDirectlyResizeThePanels();
    void panelBoundsFollowTheOrientation_data();
    void panelBoundsFollowTheOrientation();
    void selectedColorFollowsTheColourUntilSet();

    void panelsShowTheirRecords_data();
    void panelsShowTheirRecords();
    void panelsPastTheLastRecordAreEmpty();
    void emptyDataSetShowsOneLivePanel();
    void inactiveLinkShowsOnlyEmptyPanels();
    void onPaintPanelForEveryPanelWithARecord();
    void currentPanelInSelectedColor();
    void raisedBorder_data();
    void raisedBorder();
    void focusRectangle_data();
    void focusRectangle();

    void refusesControlsWithoutPictures_data();
    void refusesControlsWithoutPictures();
    void takesControlsWithPictures_data();
    void takesControlsWithPictures();
    void ownPictureSourcePaintsEveryOtherRecord();
    void labelsAppearInEveryPicture();
    void picturesShareTheEmptyPanelsBackground();
    void picturesFollowWhatChanges_data();
    void picturesFollowWhatChanges();
    void controlsTakeTheGridsDataSource();
    void panelControlsAreNotTabStopsOfTheWindow();

    void numberedScrollBar();
    void unnumberedScrollBar_data();
    void unnumberedScrollBar();
};

// A grid with neither parent nor data source, so these are purely the constructor's values; the
// sizes and counts further down must already agree with them.
void tst_CtrlGrid::valuesAtConstruction()
{
    TSWDBCtrlGrid grid;
    QCOMPARE(grid.tastiFunzione(), false);
    QCOMPARE(grid.allowInsert(), true);
    QCOMPARE(grid.allowDelete(), true);
    QCOMPARE(grid.colCount(), 1);
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.panelWidth(), 200);
    QCOMPARE(grid.panelHeight(), 72);
    QCOMPARE(grid.orientation(), TSWDBCtrlGrid::goVertical);
    QCOMPARE(grid.panelBorder(), TSWDBCtrlGrid::gbRaised);
    QCOMPARE(grid.selectedColor(), grid.color());
    QCOMPARE(grid.showFocus(), true);
    QCOMPARE(grid.tabStop(), true);
    QCOMPARE(grid.dataSource(), nullptr);

    // One column of 200 plus the bar gives the width, three rows of 72 give a height of 216. The
    // link buffers one record for each place, 1 x 3, although no panel counts as filled while
    // there is no data.
    QCOMPARE(grid.size(), QSize(200 + scrollBarExtent(grid), 3 * 72));
    QCOMPARE(grid.dataLink().bufferCount(), 3);
    QCOMPARE(grid.panelCount(), 0);
    QVERIFY(grid.panel()->isHidden());
    // Without data the bar has the range 0 to 4, the same one unnumberedScrollBar and
    // inactiveLinkShowsOnlyEmptyPanels expect.
    QCOMPARE(grid.scrollBar()->minimum(), 0);
    QCOMPARE(grid.scrollBar()->maximum(), 4);
}

// Counts are held to 1 to 100 and panel sizes to 1 to 65535. The rows try values below, above and
// exactly on a limit; a value out of range is moved to the nearest limit, not ignored.
void tst_CtrlGrid::clampsItsProperties_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("ColCount 0 becomes 1") << "ColCount"_ba << 0 << 1;
    QTest::newRow("ColCount 500 becomes 100") << "ColCount"_ba << 500 << 100;
    QTest::newRow("ColCount -3 becomes 1") << "ColCount"_ba << -3 << 1;
    QTest::newRow("ColCount 100 stays") << "ColCount"_ba << 100 << 100;
    QTest::newRow("RowCount 0 becomes 1") << "RowCount"_ba << 0 << 1;
    QTest::newRow("RowCount 101 becomes 100") << "RowCount"_ba << 101 << 100;
    QTest::newRow("PanelWidth 0 becomes 1") << "PanelWidth"_ba << 0 << 1;
    QTest::newRow("PanelWidth 70000 becomes 65535") << "PanelWidth"_ba << 70000 << 65535;
    QTest::newRow("PanelHeight 0 becomes 1") << "PanelHeight"_ba << 0 << 1;
    QTest::newRow("PanelHeight -5 becomes 1") << "PanelHeight"_ba << -5 << 1;
    QTest::newRow("PanelHeight 65535 stays") << "PanelHeight"_ba << 65535 << 65535;
}

void tst_CtrlGrid::clampsItsProperties()
{
    QFETCH(QByteArray, property);
    QFETCH(int, value);
    QFETCH(int, expected);

    TSWDBCtrlGrid grid;
    // setProperty returns true only for a property declared in the class; a misspelt name would
    // become a dynamic property and return false. Going through the name therefore also proves
    // that the property is declared.
    QVERIFY(grid.setProperty(property.constData(), value));
    QCOMPARE(grid.property(property.constData()).toInt(), expected);
    // The size follows the clamped value.
    QCOMPARE(grid.size(), grid.sizeHint());
    // The buffer must follow the clamped count, not the requested one: ColCount 500 becomes 100,
    // and with the default 3 rows the link holds 300 records.
    QCOMPARE(grid.dataLink().bufferCount(), grid.colCount() * grid.rowCount());
}

void tst_CtrlGrid::sizeFollowsThePanels_data()
{
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("panelHeight");

    // One column of 746 and fifteen rows of 27 give a panel area of 746 x 405, with the bar added
    // to the width.
    QTest::newRow("15 x 1 vertical, as in Causali Mastrino")
        << TSWDBCtrlGrid::goVertical << 1 << 15 << 746 << 27;
    // The two rows with 2 columns share the panel area of 240 x 120 and differ only in the side on
    // which the bar is added.
    QTest::newRow("3 rows x 2 columns vertical")
        << TSWDBCtrlGrid::goVertical << 2 << 3 << 120 << 40;
    QTest::newRow("3 rows x 2 columns horizontal")
        << TSWDBCtrlGrid::goHorizontal << 2 << 3 << 120 << 40;
}

// Works from the panels outwards: the panel size and counts are set and the grid's own size must
// result. boundsSetDirectlyResizeThePanels checks the opposite direction.
void tst_CtrlGrid::sizeFollowsThePanels()
{
    QFETCH(Orientation, orientation);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, panelWidth);
    QFETCH(int, panelHeight);

    QWidget window;
    // The window owns the grid and deletes it at the end of the test.
    auto *grid = new TSWDBCtrlGrid(&window);
    grid->setOrientation(orientation);
    grid->setColCount(columns);
    grid->setRowCount(rows);
    grid->setPanelWidth(panelWidth);
    grid->setPanelHeight(panelHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const int extent = scrollBarExtent(*grid);
    const bool vertical = orientation == TSWDBCtrlGrid::goVertical;
    // The area without the bar. The bar adds its extent to one dimension only, the one across the
    // direction it runs in.
    const QSize panels(panelWidth * columns, panelHeight * rows);
    QCOMPARE(grid->size(), panels + (vertical ? QSize(extent, 0) : QSize(0, extent)));
    QCOMPARE(grid->panelWidth(), panelWidth);
    QCOMPARE(grid->panelHeight(), panelHeight);
    QCOMPARE(grid->dataLink().bufferCount(), columns * rows);
    // The scroll bar runs along the right edge (vertical) or the bottom (horizontal).
    const QRect bar = grid->scrollBar()->geometry();
    // For the 240 x 120 area the vertical bar starts at (240, 0) and is 120 high, the horizontal
    // one starts at (0, 120) and is 240 wide. The bar lies beside the panels and covers none of
    // them.
    if (vertical) {
        QCOMPARE(grid->scrollBar()->orientation(), Qt::Vertical);
        QCOMPARE(bar, QRect(panels.width(), 0, extent, panels.height()));
    } else {
        QCOMPARE(grid->scrollBar()->orientation(), Qt::Horizontal);
        QCOMPARE(bar, QRect(0, panels.height(), panels.width(), extent));
    }
}

void tst_CtrlGrid::boundsSetDirectlyResizeThePanels_data()
{
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<QSize>("bounds");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");

    // 2 columns x 3 rows; the scroll bar's extent is added to the bounds below.
    QTest::newRow("vertical, even") << TSWDBCtrlGrid::goVertical << QSize(300, 150) << 150 << 50;
    // 301 / 2 gives 150 and 152 / 3 gives 50; the remaining 1 and 2 pixels belong to no panel.
    QTest::newRow("vertical, remainders dropped")
        << TSWDBCtrlGrid::goVertical << QSize(301, 152) << 150 << 50;
    QTest::newRow("horizontal") << TSWDBCtrlGrid::goHorizontal << QSize(300, 150) << 150 << 50;
    // The division would give 0 here, so the lower limit of 1 for panel sizes has to take over.
    QTest::newRow("too small: at least one pixel")
        << TSWDBCtrlGrid::goVertical << QSize(1, 1) << 1 << 1;
}

// Works from the bounds inwards: the grid is resized from outside, as a layout or a form would do
// it, and the panel size must be derived from the area left beside the bar.
void tst_CtrlGrid::boundsSetDirectlyResizeThePanels()
{
    QFETCH(Orientation, orientation);
    QFETCH(QSize, bounds);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedHeight);

    QWidget window;
    window.resize(800, 600);
    auto *grid = new TSWDBCtrlGrid(&window);
    grid->setOrientation(orientation);
    grid->setColCount(2);
    grid->setRowCount(3);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const int extent = scrollBarExtent(*grid);
    const bool vertical = orientation == TSWDBCtrlGrid::goVertical;
    // The bar's extent is added so that the panels share exactly the bounds of the row. The row
    // with a width of 1 is left as it is, which makes the grid smaller than its own bar.
    const QSize withBar =
        bounds.width() > 1 ? bounds + (vertical ? QSize(extent, 0) : QSize(0, extent)) : bounds;
    grid->resize(withBar);
    // The grid keeps the size it was given. It must not shrink to a whole number of panels, even
    // where the division leaves a remainder.
    QCOMPARE(grid->size(), withBar);
    QCOMPARE(grid->panelWidth(), expectedWidth);
    QCOMPARE(grid->panelHeight(), expectedHeight);
    // Index 5 is the last of the 2 x 3 panels, so the new size has reached the far end of the grid
    // too.
    QCOMPARE(grid->panelBounds(5).size(), QSize(expectedWidth, expectedHeight));
}

// With three of each, vertical gives column index % 3 and row index / 3, and horizontal swaps the
// two. Index 7 is therefore column 1, row 2 when vertical and column 2, row 1 when horizontal.
void tst_CtrlGrid::panelBoundsFollowTheOrientation_data()
{
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");

    // 3 columns x 3 rows: vertical runs along each row, horizontal down each column.
    QTest::newRow("vertical, first") << TSWDBCtrlGrid::goVertical << 0 << 0 << 0;
    QTest::newRow("vertical, 2") << TSWDBCtrlGrid::goVertical << 2 << 2 << 0;
    QTest::newRow("vertical, 5") << TSWDBCtrlGrid::goVertical << 5 << 2 << 1;
    QTest::newRow("vertical, 7") << TSWDBCtrlGrid::goVertical << 7 << 1 << 2;
    QTest::newRow("horizontal, 2") << TSWDBCtrlGrid::goHorizontal << 2 << 0 << 2;
    QTest::newRow("horizontal, 5") << TSWDBCtrlGrid::goHorizontal << 5 << 1 << 2;
    QTest::newRow("horizontal, 7") << TSWDBCtrlGrid::goHorizontal << 7 << 2 << 1;
}

void tst_CtrlGrid::panelBoundsFollowTheOrientation()
{
    QFETCH(Orientation, orientation);
    QFETCH(int, index);
    QFETCH(int, column);
    QFETCH(int, row);

    TSWDBCtrlGrid grid;
    grid.setOrientation(orientation);
    grid.setColCount(3);
    grid.setRowCount(3);
    grid.setPanelWidth(100);
    grid.setPanelHeight(30);
    // Vertical index 5 is column 2, row 1 and gives the rectangle (200, 30) of 100 x 30. Panels
    // touch each other with no gap between them.
    QCOMPARE(grid.panelBounds(index), QRect(column * 100, row * 30, 100, 30));
}

// The selected colour has two states: following the grid's colour, or fixed. It is fixed by
// setting a value that differs from the grid's colour.
void tst_CtrlGrid::selectedColorFollowsTheColourUntilSet()
{
    TSWDBCtrlGrid grid;
    grid.setColor(Qt::red);
    QCOMPARE(grid.selectedColor(), QColor(Qt::red));

    grid.setSelectedColor(Qt::yellow);
    grid.setColor(Qt::blue);
    QCOMPARE(grid.selectedColor(), QColor(Qt::yellow));

    // Set back to the colour itself: it follows again.
    grid.setSelectedColor(Qt::blue);
    // The further change is what tells the two states apart: a fixed blue would stay blue here, a
    // following colour turns green.
    grid.setColor(Qt::green);
    QCOMPARE(grid.selectedColor(), QColor(Qt::green));
}

// The current record counts from 0. Each row has at least as many records as panels, so no panel
// is left empty and every one can be compared; the second row also forces the grid to scroll.
void tst_CtrlGrid::panelsShowTheirRecords_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Orientation>("orientation");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("current");

    QTest::newRow("15 x 1 at the first record") << 15 << 1 << TSWDBCtrlGrid::goVertical << 40 << 0;
    QTest::newRow("15 x 1 scrolled to record 20")
        << 15 << 1 << TSWDBCtrlGrid::goVertical << 40 << 20;
    QTest::newRow("3 x 2 vertical") << 3 << 2 << TSWDBCtrlGrid::goVertical << 12 << 4;
    QTest::newRow("3 x 2 horizontal") << 3 << 2 << TSWDBCtrlGrid::goHorizontal << 12 << 4;
}

// Compares every picture pixel by pixel with one made by editPicture for the text its record
// should have, and so checks both which record a panel stands for and how it is painted.
void tst_CtrlGrid::panelsShowTheirRecords()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(Orientation, orientation);
    QFETCH(int, records);
    QFETCH(int, current);

    CtrlGridFixture fixture(records, {rows, columns, orientation});
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    fixture.window.resize(2400, 1200);
    QVERIFY(fixture.show());
    fixture.goToRecord(current);

    TSWDBCtrlGrid &grid = *fixture.grid;
    // However many panels, one set of real controls.
    QCOMPARE(fixture.window.findChildren<DataAwareEdit *>().size(), 3);
    QCOMPARE(grid.panelCount(), rows * columns);
    // The live panel is a real widget and has to lie exactly over the place of the current record,
    // while its edits show that record through the data source.
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(grid.panelIndex()));
    QCOMPARE(fixture.causale->text(), ledgerKey(current));

    const QImage shown = gridImage(grid);
    // The live panel ties places to records. If record 20 sits on panel 14, panel 0 shows record 6
    // and panel 3 shows record 9; the same sum holds in both orientations because indexes run in
    // record order.
    const int firstShown = current - grid.panelIndex();
    for (int index = 0; index < grid.panelCount(); ++index) {
        // This place holds the real controls and not a picture, so there is nothing painted to
        // compare.
        if (index == grid.panelIndex())
            continue;
        const int record = firstShown + index;
        const QList<std::pair<DbTypedEdit *, QString>> fields = {
            {fixture.causale, ledgerKey(record)},
            {fixture.descrizione, ledgerDescription(record)},
            {fixture.zona, ledgerZone(record)}};
        for (const auto &[edit, text] : fields) {
            // An edit's geometry is relative to the live panel. Moving it to the corner of another
            // panel gives the spot where that panel's picture of the same edit must be.
            const QRect region = edit->geometry().translated(grid.panelBounds(index).topLeft());
            const QImage painted = shown.copy(region);
            QVERIFY2(painted == editPicture(*edit, text, grid.color()),
                     qPrintable(u"panel %1 does not show %2 in %3"_s.arg(index).arg(
                         text, edit->objectName())));
            // A picture of the wrong text would not match.
            QVERIFY(painted != editPicture(*edit, text + u'X', grid.color()));
        }
    }
}

// Five records on fifteen places: panels 0 to 4 show something, panels 5 to 14 only background and
// border.
void tst_CtrlGrid::panelsPastTheLastRecordAreEmpty()
{
    CtrlGridFixture fixture(5);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    QCOMPARE(grid.panelCount(), 5);

    const QImage shown = gridImage(grid);
    for (int index = 0; index < 15; ++index) {
        // One pixel is taken off each side to leave out the border, which would otherwise make
        // even an empty panel look non-uniform.
        const QRect inside = grid.panelBounds(index).adjusted(1, 1, -1, -1);
        const QImage panel = shown.copy(inside);
        const bool empty = isUniform(panel, grid.color());
        // Comparing the two answers checks both directions at once: a filled panel that looks
        // empty fails just as an empty one that shows something does.
        QVERIFY2(empty == (index >= 5), qPrintable(u"panel %1"_s.arg(index)));
        // Empty or not, the raised border is there.
        QCOMPARE(shown.pixel(grid.panelBounds(index).topLeft()),
                 grid.palette().color(QPalette::Light).rgb());
    }
}

// An open table without records still has one panel, the live one, so there is a place to type in
// a first record. A closed table, as in inactiveLinkShowsOnlyEmptyPanels, has none.
void tst_CtrlGrid::emptyDataSetShowsOneLivePanel()
{
    CtrlGridFixture fixture(0);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;

    QCOMPARE(grid.panelCount(), 1);
    QCOMPARE(grid.panelIndex(), 0);
    QVERIFY(grid.panel()->isVisible());
    QCOMPARE(grid.panel()->geometry(), grid.panelBounds(0));
    QCOMPARE(fixture.causale->text(), QString());
    QCOMPARE(fixture.descrizione->text(), QString());

    const QImage shown = gridImage(grid);
    // Starts at 1 because panel 0 is live and shows its edits even though they are blank.
    for (int index = 1; index < 15; ++index)
        QVERIFY(
            isUniform(shown.copy(grid.panelBounds(index).adjusted(1, 1, -1, -1)), grid.color()));
}

void tst_CtrlGrid::inactiveLinkShowsOnlyEmptyPanels()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // Moves away from the first record before closing; otherwise the zero scroll value and the
    // zero panel index checked later would prove no reset.
    fixture.goToRecord(7);

    fixture.table.close();
    // Closing the table must hide the live panel and turn the bar from its record numbers back to
    // the range 0 to 4 at value 0. Nothing else tells the grid about it; the change arrives
    // through its data link.
    QCOMPARE(grid.panelCount(), 0);
    QVERIFY(grid.panel()->isHidden());
    QCOMPARE(grid.scrollBar()->minimum(), 0);
    QCOMPARE(grid.scrollBar()->maximum(), 4);
    QCOMPARE(grid.scrollBar()->value(), 0);
    const QImage shown = gridImage(grid);
    // This loop includes panel 0, since the hidden live panel no longer covers it and the grid
    // paints that place as an empty one.
    for (int index = 0; index < 15; ++index)
        QVERIFY(
            isUniform(shown.copy(grid.panelBounds(index).adjusted(1, 1, -1, -1)), grid.color()));

    // Opened again: the live panel is back on the first record.
    fixture.table.open();
    QCOMPARE(grid.panelCount(), 15);
    QVERIFY(grid.panel()->isVisible());
    QCOMPARE(grid.panelIndex(), 0);
}

void tst_CtrlGrid::onPaintPanelForEveryPanelWithARecord()
{
    CtrlGridFixture fixture(5);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // The font is set before painting so that the canvas font compared in the handler is one the
    // test has chosen.
    grid.setFont(QFont(u"Liberation Sans"_s, 10));

    QList<int> painted;
    const QRect mark(739, 10, 4, 4); // right of the last edit
    // The canvas exists only while the handler runs and comes prepared with the grid's font and a
    // solid brush in its colour. A failed check in here is recorded but leaves only the handler,
    // not the test function.
    grid.setOnPaintPanel([&](TSWDBCtrlGrid &sender, int index) {
        QCOMPARE(&sender, &grid);
        QPainter *canvas = sender.canvas();
        QVERIFY(canvas);
        QCOMPARE(canvas->font(), grid.font());
        QCOMPARE(canvas->brush().color(), grid.color());
        QCOMPARE(canvas->brush().style(), Qt::SolidPattern);
        painted.append(index);
        canvas->fillRect(mark, Qt::red);
    });

    const QImage shown = gridImage(grid);
    // Once painting is over the canvas is null again, so a handler must not keep the pointer.
    QVERIFY(!grid.canvas());
    for (int index = 0; index < 15; ++index) {
        const bool withRecord = index < 5;
        // Asks whether a panel was painted and not how often, so repeated painting is allowed.
        // Panels 5 to 14 have no record and must not reach the handler at all.
        QCOMPARE(painted.contains(index), withRecord);
        // The centre of the mark is pixel (740, 11) of the panel. Looking there shows that the
        // canvas draws in coordinates relative to the panel, and that what the handler draws stays
        // visible, on the live panel as well.
        const QPoint markInPanel = grid.panelBounds(index).topLeft() + mark.center();
        QCOMPARE(shown.pixel(markInPanel) == QColor(Qt::red).rgb(), withRecord);
    }
}

void tst_CtrlGrid::currentPanelInSelectedColor()
{
    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // The colour differs from the grid's, so from here on it is fixed and can be told apart from
    // the background of the pictures.
    grid.setSelectedColor(Qt::yellow);
    fixture.goToRecord(3);

    const QPoint background(4, 20); // inside the border, left of the first edit, below the focus
    const QImage shown = gridImage(grid);
    // The panels on both sides of the current one are checked too, since a selected colour that
    // spread to a neighbour would otherwise go unnoticed.
    QCOMPARE(shown.pixel(grid.panelBounds(3).topLeft() + background), QColor(Qt::yellow).rgb());
    QCOMPARE(shown.pixel(grid.panelBounds(2).topLeft() + background), grid.color().rgb());
    QCOMPARE(shown.pixel(grid.panelBounds(4).topLeft() + background), grid.color().rgb());
}

void tst_CtrlGrid::raisedBorder_data()
{
    QTest::addColumn<TSWDBCtrlGrid::TDBCtrlGridBorder>("border");
    QTest::newRow("raised") << TSWDBCtrlGrid::gbRaised;
    QTest::newRow("none") << TSWDBCtrlGrid::gbNone;
}

void tst_CtrlGrid::raisedBorder()
{
    QFETCH(TSWDBCtrlGrid::TDBCtrlGridBorder, border);

    CtrlGridFixture fixture(3);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setPanelBorder(border);
    // No focus rectangle on the live panel.
    fixture.descrizione->setFocus();
    // Focus changes arrive through events, so the test waits for the edit to have it before taking
    // the image.
    QTRY_COMPARE(QApplication::focusWidget(), fixture.descrizione);

    const bool raised = border == TSWDBCtrlGrid::gbRaised;
    // Without a border the same edge pixels must show the plain grid colour, so one set of checks
    // serves both rows.
    const QColor light = raised ? grid.palette().color(QPalette::Light) : grid.color();
    const QColor dark = raised ? grid.palette().color(QPalette::Dark) : grid.color();
    const QImage shown = gridImage(grid);
    // A picture (panel 1), an empty panel (panel 8) and the live panel (panel 0).
    for (int index : {0, 1, 8}) {
        const QRect bounds = grid.panelBounds(index);
        // The four points lie on the top, left, bottom and right edge in turn.
        // QRect::bottomRight() is the last pixel inside the rectangle, so the dark lines belong to
        // the panel itself and not to its neighbour.
        QCOMPARE(shown.pixel(bounds.topLeft() + QPoint(3, 0)), light.rgb());
        QCOMPARE(shown.pixel(bounds.topLeft() + QPoint(0, 20)), light.rgb());
        QCOMPARE(shown.pixel(bounds.bottomRight() - QPoint(3, 0)), dark.rgb());
        QCOMPARE(shown.pixel(bounds.bottomRight() - QPoint(0, 20)), dark.rgb());
    }
}

// The rectangle is expected only when the grid itself has the focus and ShowFocus is on. The
// border merely moves it: 2 pixels inwards when raised, to the very edge when there is none.
void tst_CtrlGrid::focusRectangle_data()
{
    QTest::addColumn<bool>("gridFocused");
    QTest::addColumn<bool>("showFocus");
    QTest::addColumn<TSWDBCtrlGrid::TDBCtrlGridBorder>("border");
    QTest::addColumn<bool>("expected");

    QTest::newRow("grid focused, raised border: inset by 2")
        << true << true << TSWDBCtrlGrid::gbRaised << true;
    QTest::newRow("grid focused, no border: at the edge")
        << true << true << TSWDBCtrlGrid::gbNone << true;
    QTest::newRow("grid focused, ShowFocus off")
        << true << false << TSWDBCtrlGrid::gbRaised << false;
    QTest::newRow("an edit focused") << false << true << TSWDBCtrlGrid::gbRaised << false;
}

void tst_CtrlGrid::focusRectangle()
{
    QFETCH(bool, gridFocused);
    QFETCH(bool, showFocus);
    QFETCH(TSWDBCtrlGrid::TDBCtrlGridBorder, border);
    QFETCH(bool, expected);

    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    grid.setShowFocus(showFocus);
    grid.setPanelBorder(border);
    fixture.goToRecord(2);
    // The cast gives both branches of the conditional one common type; the grid and the edit are
    // otherwise unrelated pointer types to it.
    QWidget *focus = gridFocused ? static_cast<QWidget *>(&grid) : fixture.descrizione;
    focus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focus);
    // isFocused() means the grid's own focus. It is false while an edit on its panel has the
    // focus, although that edit lies inside the grid.
    QCOMPARE(grid.isFocused(), gridFocused);

    // The top line of the rectangle, left of the first edit.
    const int inset = border == TSWDBCtrlGrid::gbRaised ? 2 : 0;
    const QRect line = QRect(inset, inset, 8 - inset, 1).translated(grid.panelBounds(2).topLeft());
    const QImage shown = gridImage(grid);
    // One pixel in the text colour is enough, so a dotted line counts as well as a solid one.
    QCOMPARE(containsColor(shown.copy(line), grid.palette().color(QPalette::WindowText)), expected);
    // Never on a picture.
    const QRect pictureLine = line.translated(0, -grid.panelHeight());
    QVERIFY(!containsColor(shown.copy(pictureLine), grid.palette().color(QPalette::WindowText)));
}

void tst_CtrlGrid::refusesControlsWithoutPictures_data()
{
    QTest::addColumn<ControlKind>("kind");
    QTest::newRow("push button") << ControlKind::PushButton;
    QTest::newRow("plain line edit") << ControlKind::PlainLineEdit;
    QTest::newRow("check box") << ControlKind::CheckBox;
    QTest::newRow("frame holding a push button") << ControlKind::FrameWithButton;
}

// A refusal has to be complete: it throws, and the control stays with the parent it had.
void tst_CtrlGrid::refusesControlsWithoutPictures()
{
    QFETCH(ControlKind, kind);

    QWidget holder;
    TSWDBCtrlGrid grid;
    QWidget *control = makeControl(kind, &holder);
    try {
        grid.addControl(control);
        // Reached only if addControl did not throw; QFAIL then ends the test function.
        QFAIL("the control was taken");
    } catch (const Error &error) {
        QCOMPARE(error.text(), u"Control cannot be used in a DBCtrlGrid"_s);
    }
    QCOMPARE(control->parentWidget(), &holder);
    // canPaintPicture is the same decision without the exception, so a caller can ask it before
    // trying to add a control.
    QVERIFY(!TSWDBCtrlGrid::canPaintPicture(control));
}

void tst_CtrlGrid::takesControlsWithPictures_data()
{
    QTest::addColumn<ControlKind>("kind");
    QTest::newRow("typed edit") << ControlKind::TypedEdit;
    QTest::newRow("label") << ControlKind::Label;
    QTest::newRow("frame holding a typed edit") << ControlKind::FrameWithEdit;
    QTest::newRow("control with a picture of its own") << ControlKind::OwnPictureSource;
}

// Taking a control moves it from its old parent to the live panel, which owns it afterwards. The
// grid is declared after the holder and so is destroyed first, together with the control.
void tst_CtrlGrid::takesControlsWithPictures()
{
    QFETCH(ControlKind, kind);

    QWidget holder;
    TSWDBCtrlGrid grid;
    QWidget *control = makeControl(kind, &holder);
    grid.addControl(control);
    QCOMPARE(control->parentWidget(), grid.panel());
    // A widget is hidden when its parent changes, so addControl has to show it again. isVisible()
    // could not tell, because the panel itself is hidden while the grid has no data.
    QVERIFY(!control->isHidden());
    // A typed edit inside a frame is on the panel too: it is listed and bound with the others.
    const QList<DataAwareEdit *> edits = control->findChildren<DataAwareEdit *>();
    // findChildren looks only below the control, so the list holds an edit for the frame and is
    // empty for the other rows.
    for (DataAwareEdit *edit : edits)
        QVERIFY(grid.panel()->controlsInTabOrder().contains(edit));
}

void tst_CtrlGrid::ownPictureSourcePaintsEveryOtherRecord()
{
    CtrlGridFixture fixture(8);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    // Made without a parent; addControl puts it on the live panel, whose coordinates its geometry
    // then uses.
    auto *badge = new KeyBadge;
    badge->setGeometry(738, 2, 6, 6);
    fixture.grid->addControl(badge);
    QVERIFY(fixture.show());
    fixture.goToRecord(3);

    // Showing the window and moving to record 3 may already have painted pictures. Clearing here
    // leaves only the slots of the next image.
    badge->paintedSlots.clear();
    gridImage(*fixture.grid);
    // The order in which panels are painted is not part of the rule, so the slots are sorted
    // before they are compared.
    std::sort(badge->paintedSlots.begin(), badge->paintedSlots.end());
    // Eight records fill slots 0 to 7. Slot 3 is absent because the real badge stands there, and
    // the exact list also rules out a slot painted twice or one past the last record.
    QCOMPARE(badge->paintedSlots, QList<int>({0, 1, 2, 4, 5, 6, 7}));
}

void tst_CtrlGrid::labelsAppearInEveryPicture()
{
    CtrlGridFixture fixture(4);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    fixture.zona->hide();
    auto *label = new QLabel(u"Z:"_s);
    label->setGeometry(680, 2, 57, 24);
    fixture.grid->addControl(label);
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;

    // Filled with the grid's colour first, because the label paints only its text and lets the
    // panel's background show through.
    QImage expected(label->size(), QImage::Format_RGB32);
    expected.fill(grid.color());
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&expected);
        // The empty flags leave out the window background that render() would draw by default, so
        // the grid's colour stays beneath the text.
        label->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    // Makes sure the text has really been drawn; two blank images would otherwise match in the
    // comparison that follows.
    QVERIFY(!isUniform(expected, grid.color()));
    const QImage shown = gridImage(grid);
    // The hidden Zona edit beneath the label has no picture: the region is the label's alone.
    for (int index = 1; index < 4; ++index)
        QCOMPARE(shown.copy(label->geometry().translated(grid.panelBounds(index).topLeft())),
                 expected);
    // Panels past the records show no label.
    QVERIFY(isUniform(shown.copy(label->geometry().translated(grid.panelBounds(5).topLeft())),
                      grid.color()));
}

// Outside the edits, a picture shows what an empty panel shows: the grid's colour and border.
void tst_CtrlGrid::picturesShareTheEmptyPanelsBackground()
{
    CtrlGridFixture fixture(5);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // Collected in panel coordinates, so the one region serves for every panel.
    QRegion edits;
    for (DbTypedEdit *edit : {fixture.causale, fixture.descrizione, fixture.zona})
        edits += edit->geometry();

    const QImage shown = gridImage(grid);
    // Panel 10 lies past the five records and serves as the pattern of background and border.
    const QImage empty = shown.copy(grid.panelBounds(10));
    for (int index = 1; index < 5; ++index) {
        const QImage picture = shown.copy(grid.panelBounds(index));
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Pixels inside an edit differ by right and are passed over; all others, the
                // border included, must be the same as in the empty panel.
                if (!edits.contains(QPoint(x, y)) && picture.pixel(x, y) != empty.pixel(x, y))
                    QFAIL(qPrintable(u"panel %1 differs at %2, %3"_s.arg(index).arg(x).arg(y)));
            }
        }
    }
}

// The second column speaks of the picture in panel 0. A disabled edit, a focused edit and an
// inactive window are states of the live controls, and the pictures must not take them over.
void tst_CtrlGrid::picturesFollowWhatChanges_data()
{
    QTest::addColumn<GridChange>("change");
    QTest::addColumn<bool>("picturesChange");

    QTest::newRow("nothing") << GridChange::Nothing << false;
    QTest::newRow("grid colour") << GridChange::GridColour << true;
    QTest::newRow("no border") << GridChange::NoBorder << true;
    QTest::newRow("a record shown in a picture written") << GridChange::RecordWritten << true;
    QTest::newRow("an edit disabled") << GridChange::EditDisabled << false;
    QTest::newRow("an edit's idle colours") << GridChange::EditIdleColours << true;
    QTest::newRow("an edit moved") << GridChange::EditMoved << true;
    QTest::newRow("an edit hidden") << GridChange::EditHidden << true;
    QTest::newRow("another style sheet on an edit") << GridChange::EditStyleSheet << true;
    QTest::newRow("edits overlapping") << GridChange::EditsOverlapping << true;
    QTest::newRow("the focus on an edit") << GridChange::FocusOnAnEdit << false;
    QTest::newRow("the window inactive") << GridChange::WindowInactive << false;
}

// The pictures are painted again from what the grid and its edits are now, as a grid that paints
// every panel whole paints them.
void tst_CtrlGrid::picturesFollowWhatChanges()
{
    QFETCH(GridChange, change);
    QFETCH(bool, picturesChange);

    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    TSWDBCtrlGrid &grid = *fixture.grid;
    // Gives the edit a first style sheet before anything is painted, so the later case replaces
    // one sheet with another instead of going from none to one.
    if (change == GridChange::EditStyleSheet)
        fixture.zona->setStyleSheet(u"QLineEdit { border: 2px solid red; }"_s);
    // Puts the live panel on place 3, which leaves panel 0 as a picture to be watched.
    fixture.goToRecord(3);
    grid.setFocus();
    QTRY_VERIFY(grid.isFocused());
    const QImage before = gridImage(grid);
    // Both ways of painting must agree before the change too; otherwise a difference found later
    // could not be put down to the change.
    QCOMPARE(before, paintedWhole(grid));

    // Declared outside the switch so that it stays open and active while the images after the
    // change are taken.
    QWidget other;
    switch (change) {
    case GridChange::Nothing:
        break;
    case GridChange::GridColour:
        grid.setColor(Qt::darkGreen);
        break;
    case GridChange::NoBorder:
        grid.setPanelBorder(TSWDBCtrlGrid::gbNone);
        break;
    case GridChange::RecordWritten:
        // The record of panel 0 can be written only while it is current. Going back to record 3
        // turns its panel into a picture again, which must then show the new text and not one kept
        // from before.
        fixture.goToRecord(0);
        fixture.table.edit();
        fixture.table.setFieldText(u"Descrizione"_s, u"CAUSALE CAMBIATA"_s);
        fixture.table.post();
        fixture.goToRecord(3);
        break;
    case GridChange::EditDisabled:
        fixture.zona->setEnabled(false);
        break;
    case GridChange::EditIdleColours: {
        // The colours are a local copy, so changing a member has no effect until the whole set is
        // handed back.
        velmora::TypedEditColors colours = fixture.descrizione->focusColors();
        colours.colorOnNotFocus = Qt::yellow;
        fixture.descrizione->setFocusColors(colours);
        break;
    }
    case GridChange::EditMoved:
        fixture.zona->move(fixture.zona->pos() + QPoint(4, 0));
        break;
    case GridChange::EditHidden:
        fixture.zona->hide();
        break;
    case GridChange::EditStyleSheet:
        fixture.zona->setStyleSheet(u"QLineEdit { border: 2px solid blue; }"_s);
        break;
    case GridChange::EditsOverlapping:
        // Thirty pixels more make the edit reach over the one to its right, so the picture has to
        // stack them in the same order as the real controls.
        fixture.descrizione->resize(fixture.descrizione->width() + 30,
                                    fixture.descrizione->height());
        break;
    case GridChange::FocusOnAnEdit:
        fixture.descrizione->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), fixture.descrizione);
        break;
    case GridChange::WindowInactive:
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The case means nothing unless the grid's own window has really lost its active state.
        QVERIFY(!fixture.window.isActiveWindow());
        break;
    }
    // No change may have moved the live panel; panel 0 is then a picture in both images and the
    // two can be compared.
    QCOMPARE(grid.panelIndex(), 3);

    const QImage after = gridImage(grid);
    // The main check: whatever changed, the usual painting must give the same pixels as painting
    // every panel whole. The next comparison only tells whether a difference was expected.
    QCOMPARE(after, paintedWhole(grid));
    const QRect picture = grid.panelBounds(0);
    QCOMPARE(after.copy(picture) != before.copy(picture), picturesChange);
    // Agreement of the two ways would not notice if both still showed the old text, so the field
    // is also compared with a picture of the text just written.
    if (change == GridChange::RecordWritten) {
        const QRect field = fixture.descrizione->geometry().translated(picture.topLeft());
        QCOMPARE(after.copy(field),
                 editPicture(*fixture.descrizione, u"CAUSALE CAMBIATA"_s, grid.color()));
    }
}

// The grid hands its data source to the edits on its panel and takes it back when they leave, so
// an edit there needs no binding of its own.
void tst_CtrlGrid::controlsTakeTheGridsDataSource()
{
    CtrlGridFixture fixture(3);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    TSWDBCtrlGrid &grid = *fixture.grid;
    for (DbTypedEdit *edit : {fixture.causale, fixture.descrizione, fixture.zona})
        QCOMPARE(edit->dataSource(), &fixture.source);

    // A second source on the same table: only the binding changes, not the records.
    DataSource other(&fixture.table);
    grid.setDataSource(&other);
    for (DbTypedEdit *edit : {fixture.causale, fixture.descrizione, fixture.zona})
        QCOMPARE(edit->dataSource(), &other);

    // On the panel an edit is no stop of the window's Tab order; taken out, it is again, and it
    // loses the grid's data source.
    QCOMPARE(fixture.descrizione->focusPolicy(), Qt::ClickFocus);
    // A plain change of parent is enough to leave the panel; no call on the grid is needed.
    fixture.descrizione->setParent(&fixture.window);
    QCOMPARE(fixture.descrizione->dataSource(), nullptr);
    QCOMPARE(fixture.descrizione->focusPolicy(), Qt::StrongFocus);
    // The edit must also be gone from the panel's own Tab list, while the two that remain keep
    // their order.
    QVERIFY(!grid.panel()->controlsInTabOrder().contains(fixture.descrizione));
    QCOMPARE(grid.panel()->controlsInTabOrder(), QList<QWidget *>({fixture.causale, fixture.zona}));
}

void tst_CtrlGrid::panelControlsAreNotTabStopsOfTheWindow()
{
    CtrlGridFixture fixture(3);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    // Created after the grid, so it follows it in the window's Tab order.
    auto *after = new QLineEdit(&fixture.window);
    after->setObjectName(u"After"_s);
    after->move(10, 600);
    QVERIFY(fixture.show());

    fixture.grid->setFocus();
    QTRY_VERIFY(fixture.grid->isFocused());
    // One Tab has to pass all three edits of the panel in a single step.
    CtrlGridFixture::pressKey(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    // On the way back the focus must land on the grid itself and not on the last edit of its
    // panel.
    CtrlGridFixture::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), fixture.grid);
}

// By default the bar counts records from 1: its maximum is the number of records and a page is the
// 15 panels on view.
void tst_CtrlGrid::numberedScrollBar()
{
    CtrlGridFixture fixture(40);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    QVERIFY(fixture.show());
    const QScrollBar &bar = *fixture.grid->scrollBar();
    QCOMPARE(bar.minimum(), 1);
    QCOMPARE(bar.maximum(), 40);
    QCOMPARE(bar.pageStep(), 15);
    QCOMPARE(bar.value(), 1);

    fixture.goToRecord(20);
    // goToRecord counts from 0 and the bar from 1, so record 20 stands at 21.
    QCOMPARE(bar.value(), 21);
    // A new record keeps the place the bar had.
    fixture.table.insert();
    QCOMPARE(bar.value(), 21);
    fixture.table.cancel();
    // After the cancel the bar must agree with the record number of the table again, whichever
    // record it has returned to.
    QCOMPARE(bar.value(), fixture.table.recNo());
    fixture.table.last();
    QCOMPARE(bar.value(), 40);
}

// Unnumbered, the bar knows only three places within 0 to 4: 0 at the start, 4 at the end and 2
// for everything between. Record 5 of 20 therefore gives 2, not a proportional value.
void tst_CtrlGrid::unnumberedScrollBar_data()
{
    QTest::addColumn<int>("record"); // -1: the last
    QTest::addColumn<int>("expected");
    QTest::newRow("at the start") << 0 << 0;
    QTest::newRow("in between") << 5 << 2;
    QTest::newRow("at the end") << -1 << 4;
}

void tst_CtrlGrid::unnumberedScrollBar()
{
    QFETCH(int, record);
    QFETCH(int, expected);

    CtrlGridFixture fixture(20);
    QVERIFY2(fixture.isReady(), qPrintable(fixture.database.errorText()));
    // Switched off before the move, so the value is set under the rule being tested.
    fixture.grid->setNumberedScrollBar(false);
    if (record < 0)
        fixture.table.last();
    else
        fixture.goToRecord(record);
    const QScrollBar &bar = *fixture.grid->scrollBar();
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 4);
    // With no record numbers behind the range there is no page to measure, so the step is 0
    // instead of the number of panels.
    QCOMPARE(bar.pageStep(), 0);
    QCOMPARE(bar.value(), expected);
}

// Supplies a main() that creates the application object widgets need and runs the slots. The moc
// output is included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(tst_CtrlGrid)
#include "tst_ctrlgrid.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The data-aware edit (DbTypedEdit, as in the ledger grid's row) on a real table: what it shows,
// how typing puts the record into edit, when the text is written back, and its picture.

#include "databasefixture.h"
#include "datasource.h"
#include "eventguard.h"
#include "namedcolors.h"
#include "table.h"
#include "typededit.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using velmora::DbTypedEdit;
using velmora::LineEdit;
using velmora::data::DataSource;
using velmora::data::Table;
using namespace velmora::test;

namespace {

// Each row holds a code and a description. The zone and the permission are the same for all, which
// is why the permission edit shows 0 whatever the record.
void insertLedgerReasons(const TestDatabase &db, const QList<QStringList> &rows)
{
    for (const QStringList &row : rows) {
        db.exec(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                u"VALUES (?, ?, ?, ?)"_s,
                {row.value(0), row.value(1), u"0000"_s, 0});
    }
}

// Reads past the Table object, straight from the database, so it sees posted values only. A
// missing row gives an empty string, the same as an empty description.
QString storedDescription(const TestDatabase &db, const QString &code)
{
    QSqlQuery query = db.exec(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {code});
    return query.next() ? query.value(0).toString() : QString();
}

// The tests rely on this order: K002 is the record shown after opening, K004 the next one and K006
// the last.
const QList<QStringList> threeReasons{
    {u"K002"_s, u"INCASSO"_s}, {u"K004"_s, u"PAGAMENTO"_s}, {u"K006"_s, u"GIROCONTO"_s}};

// The ledger row: three bound edits and a plain field to move the focus to.
struct LedgerRow
{
    // The order of these members matters on destruction, which runs backwards: the window goes
    // first and takes the bound edits with it, then the source, then the table the source points
    // to.
    Table table{u"Quilmar.DB"_s};
    DataSource source{&table};
    QWidget window;
    DbTypedEdit *code = nullptr;
    DbTypedEdit *description = nullptr;
    DbTypedEdit *permission = nullptr;
    QLineEdit *elsewhere = nullptr;

    // The edits are bound while the table is still closed; open() comes later, so a test can look
    // at them, or change the table, before there is a record.
    LedgerRow()
    {
        auto *layout = new QVBoxLayout(&window);
        code = addEdit(u"DBEditN1"_s, u"Causale"_s);
        code->setCharCase(LineEdit::CharCase::Upper);
        description = addEdit(u"DBEditN2"_s, u"Descrizione"_s);
        permission = addEdit(u"Modificabile"_s, u"Modificabile"_s);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
    }

    DbTypedEdit *addEdit(const QString &name, const QString &field)
    {
        auto *edit = new DbTypedEdit(&window);
        edit->setObjectName(name);
        edit->setDataSource(&source);
        edit->setDataField(field);
        // Needs the layout to be installed on the window already, which is why the constructor
        // creates it before the first call.
        window.layout()->addWidget(edit);
        return edit;
    }

    bool open()
    {
        table.open();
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Focus by the mouse (no select-all), caret at the end.
    void enter(DbTypedEdit *edit)
    {
        edit->setFocus(Qt::MouseFocusReason);
        // With the caret at the end and nothing marked, typed keys are appended: " CASSA" after
        // INCASSO gives "INCASSO CASSA".
        edit->end(false);
    }
};

// What changes between two looks of the edit taken for its pictures.
enum class LookChange { Nothing, Disabled, ReadOnly, IdleColours, OtherStyleSheet, OtherSize };

// The frame of a picture of `edit` with `look`, over the ledger grid's work area colour.
QImage framePicture(const DbTypedEdit &edit, const DbTypedEdit::PictureLook &look)
{
    QImage image(look.frame.rect.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before painting. The test that
    // compares whole and split pictures fills with the same colour, or the pixels the frame leaves
    // uncovered would differ.
    image.fill(QColor(46, 109, 156));
    QPainter painter(&image);
    edit.renderPictureFrame(&painter, look.frame.rect, look);
    return image;
}

} // namespace

// Lets the enum travel through addColumn and QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(LookChange)

class tst_DataAwareEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every data row, so an error reported during a test fails it even
    // where the test itself does not look at m_errors.
    void cleanup();

    // Qt Test pairs a _data slot with the test of the same name.
    void showsFieldOfCurrentRecord_data() { addDatabaseRows(); }
    void showsFieldOfCurrentRecord();
    void typingEditsRecordAndExitWritesIt_data() { addDatabaseRows(); }
    void typingEditsRecordAndExitWritesIt();
    void typingIntoEmptyTableKeepsTheKeys_data() { addDatabaseRows(); }
    void typingIntoEmptyTableKeepsTheKeys();
    void upperCaseAndFieldSize_data() { addDatabaseRows(); }
    void upperCaseAndFieldSize();
    void escapeShowsFieldAgain_data() { addDatabaseRows(); }
    void escapeShowsFieldAgain();
    void readOnlyTableRefusesTyping_data() { addDatabaseRows(); }
    void readOnlyTableRefusesTyping();
    void postCollectsPendingInput_data() { addDatabaseRows(); }
    void postCollectsPendingInput();
    void integerFieldTakesDigitsOnly_data() { addDatabaseRows(); }
    void integerFieldTakesDigitsOnly();
    void cancelShowsStoredValue_data() { addDatabaseRows(); }
    void cancelShowsStoredValue();
    void pictureLooksLikeTheEditOnThatRecord_data() { addDatabaseRows(); }
    void pictureLooksLikeTheEditOnThatRecord();
    void pictureInTwoPartsIsTheSame_data();
    void pictureInTwoPartsIsTheSame();

private:
    QStringList m_errors;
};

void tst_DataAwareEdit::initTestCase()
{
    velmora::setErrorReporter(
        [this](const velmora::Error &error) { m_errors.append(error.text()); });
}

void tst_DataAwareEdit::cleanup()
{
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

void tst_DataAwareEdit::showsFieldOfCurrentRecord()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    // Bound to a table that is not open yet, the edit is simply empty; closing the table at the
    // end brings it back to that.
    QCOMPARE(row.code->text(), QString());
    QVERIFY(row.open());

    QCOMPARE(row.code->text(), u"K002"_s);
    QCOMPARE(row.description->text(), u"INCASSO"_s);
    row.table.next();
    QCOMPARE(row.description->text(), u"PAGAMENTO"_s);
    row.table.last();
    QCOMPARE(row.code->text(), u"K006"_s);
    QCOMPARE(row.permission->text(), u"0"_s);
    row.table.close();
    QCOMPARE(row.code->text(), QString());
}

void tst_DataAwareEdit::typingEditsRecordAndExitWritesIt()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    QStringList fieldAtExit;
    QList<QColor> colourAtExit;
    // Takes the field and the colour at the very moment the signal comes. Looking only afterwards
    // could not show that the text was already in the record, and the idle colour already back,
    // when exited was emitted.
    connect(row.description, &LineEdit::exited, this, [&] {
        fieldAtExit.append(row.table.fieldText(u"Descrizione"_s));
        colourAtExit.append(row.description->backgroundColor());
    });

    row.enter(row.description);
    // Entering the edit does not touch the record; the first key does.
    QCOMPARE(row.table.state(), Table::State::Browse);
    QTest::keyClicks(row.description, u" CASSA"_s);
    QCOMPARE(row.table.state(), Table::State::Edit);
    QVERIFY(row.description->hasPendingInput());
    // While the focus stays, the typed text lives in the edit alone and the record's field keeps
    // its old value.
    QCOMPARE(row.table.fieldText(u"Descrizione"_s), u"INCASSO"_s);

    row.elsewhere->setFocus(Qt::TabFocusReason);
    // A list of one entry also proves that leaving the edit emitted the signal exactly once.
    QCOMPARE(fieldAtExit, QStringList{u"INCASSO CASSA"_s});
    QCOMPARE(colourAtExit, QList<QColor>{velmora::colors::silver()});
    QVERIFY(!row.description->hasPendingInput());

    row.table.post();
    QCOMPARE(storedDescription(db, u"K002"_s), u"INCASSO CASSA"_s);
}

void tst_DataAwareEdit::typingIntoEmptyTableKeepsTheKeys()
{
    VELMORA_USE_TEST_DATABASE(db);
    LedgerRow row;
    QVERIFY(row.open());
    row.enter(row.code);
    QTest::keyClicks(row.code, u"z9"_s);
    // With no record to edit, the first key starts a new one. Both keys must survive that change
    // of state: z9 ends up as Z9, not as 9 or as nothing.
    QCOMPARE(row.table.state(), Table::State::Insert);
    QCOMPARE(row.code->text(), u"Z9"_s);
    // Moving on to another edit of the same row is an exit too, so the code is written into the
    // record still being inserted.
    row.enter(row.description);
    QCOMPARE(row.table.fieldText(u"Causale"_s), u"Z9"_s);
}

void tst_DataAwareEdit::upperCaseAndFieldSize()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    // Neither edit was given a limit, so 4 and 40 come from the sizes of the bound fields.
    QCOMPARE(row.code->maxLength(), 4);
    QCOMPARE(row.description->maxLength(), 40);

    row.enter(row.code);
    // K002 already fills the four places, so the text must be marked to be replaced, or no key
    // would fit.
    row.code->selectAll();
    // The first four letters go in as ABCD; e and f find the edit full and are dropped.
    QTest::keyClicks(row.code, u"abcdef"_s);
    QCOMPARE(row.code->text(), u"ABCD"_s);
    row.enter(row.description);
    QCOMPARE(row.table.fieldText(u"Causale"_s), u"ABCD"_s);

    // A limit of its own wins over the field's size.
    row.code->setLengthLimit(2);
    QCOMPARE(row.code->maxLength(), 2);
}

void tst_DataAwareEdit::escapeShowsFieldAgain()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    row.enter(row.description);
    QTest::keyClicks(row.description, u"XYZ"_s);
    // The text was INCASSOXYZ. Escape puts the field's value back and drops the pending input, so
    // the exit that follows has nothing to write.
    QTest::keyClick(row.description, Qt::Key_Escape);
    QCOMPARE(row.description->text(), u"INCASSO"_s);
    QVERIFY(!row.description->hasPendingInput());
    row.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(row.table.fieldText(u"Descrizione"_s), u"INCASSO"_s);
}

void tst_DataAwareEdit::readOnlyTableRefusesTyping()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    row.table.setReadOnly(true);
    QVERIFY(row.open());
    row.enter(row.description);
    QTest::keyClicks(row.description, u"XY"_s);
    // Deleting is tried as well as typing, since it changes the text without entering a character.
    QTest::keyClick(row.description, Qt::Key_Backspace);
    QCOMPARE(row.description->text(), u"INCASSO"_s);
    QCOMPARE(row.table.state(), Table::State::Browse);
}

void tst_DataAwareEdit::postCollectsPendingInput()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    row.table.next();
    row.enter(row.description);
    // On the second record, PAGAMENTO loses its O and gains an I, which makes PAGAMENTI.
    QTest::keyClick(row.description, Qt::Key_Backspace);
    QTest::keyClicks(row.description, u"I"_s);

    // No exit has written the text yet, so post() itself must fetch it from the edit, or the old
    // description would be stored.
    row.table.post(); // the focus is still in the edit

    QCOMPARE(storedDescription(db, u"K004"_s), u"PAGAMENTI"_s);
    QCOMPARE(row.description->text(), u"PAGAMENTI"_s);
}

void tst_DataAwareEdit::integerFieldTakesDigitsOnly()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    row.enter(row.permission);
    row.permission->selectAll();
    // The marked 0 is replaced by 1, the letter and the comma are refused, and 2 follows, which
    // leaves 12.
    QTest::keyClicks(row.permission, u"1a,2"_s);
    QCOMPARE(row.permission->text(), u"12"_s);
}

void tst_DataAwareEdit::cancelShowsStoredValue()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    row.enter(row.description);
    QTest::keyClicks(row.description, u"!"_s);
    // The exit writes INCASSO! into the record first. This is what sets the test apart from the
    // Escape one: cancel() must undo a value that already left the edit, and the edit must then
    // read the field again.
    row.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(row.description->text(), u"INCASSO!"_s);

    row.table.cancel();
    QCOMPARE(row.description->text(), u"INCASSO"_s);
}

void tst_DataAwareEdit::pictureLooksLikeTheEditOnThatRecord()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    // The picture is compared with the edit at rest, so the focus must be elsewhere; the caret and
    // the focus colours would spoil the comparison.
    row.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(row.description->text(), u"INCASSO"_s);

    // The picture of the third record, painted while the edit shows the first.
    const QSize size = row.description->size();
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // Both images start out transparent, so pixels that neither painting covers compare as equal.
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is used again.
        QPainter painter(&picture);
        row.description->renderPicture(&painter, QRect(QPoint(0, 0), size), u"GIROCONTO"_s);
    }
    // Painting another record's text must not change the text the edit itself holds.
    QCOMPARE(row.description->text(), u"INCASSO"_s);

    row.table.last();
    QCOMPARE(row.description->text(), u"GIROCONTO"_s);
    QImage live(size, QImage::Format_ARGB32_Premultiplied);
    live.fill(Qt::transparent);
    // The edit alone, without the window's background in its rounded corners.
    row.description->render(&live, QPoint(), QRegion(), QWidget::DrawChildren);

    QCOMPARE(picture, live);
}

void tst_DataAwareEdit::pictureInTwoPartsIsTheSame_data()
{
    // The database column is added first, so every row below has to stream the database name first
    // too.
    addDatabaseColumn();
    QTest::addColumn<LookChange>("change");
    QTest::addColumn<bool>("sameFrame");
    const QList<std::tuple<const char *, LookChange, bool>> changes = {
        {"nothing changed", LookChange::Nothing, true},
        {"disabled", LookChange::Disabled, false},
        {"read-only", LookChange::ReadOnly, false},
        {"other idle colours", LookChange::IdleColours, false},
        {"another style sheet", LookChange::OtherStyleSheet, false},
        {"another size", LookChange::OtherSize, false}};
    // Every change is tried on every database; the row name joins the two, as in
    // "database:disabled".
    for (const QString &database : testDatabaseNames()) {
        for (const auto &[name, change, same] : changes)
            QTest::addRow("%s:%s", qPrintable(database), name) << database << change << same;
    }
}

// A painter of many pictures keeps the frame while the look stays the same, and paints each
// text over a copy of it: the pixels are those of the whole picture, and a look that changes
// the frame is never the same look.
void tst_DataAwareEdit::pictureInTwoPartsIsTheSame()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(LookChange, change);
    QFETCH(bool, sameFrame);
    insertLedgerReasons(db, threeReasons);
    LedgerRow row;
    QVERIFY(row.open());
    row.elsewhere->setFocus(Qt::TabFocusReason);
    DbTypedEdit &edit = *row.description;
    // Starts this case from a style sheet of its own, so that one sheet replaces another. The two
    // differ only in the border's colour, red against blue, with the same width.
    if (change == LookChange::OtherStyleSheet)
        edit.setStyleSheet(u"QLineEdit { border: 2px solid red; }"_s);

    // A copy of the size. The size case enlarges only this copy by 20 pixels and asks for a look
    // of that size; the edit itself is not resized.
    QSize size = edit.size();
    const DbTypedEdit::PictureLook before = edit.pictureLook(size);
    const QImage frameBefore = framePicture(edit, before);
    switch (change) {
    case LookChange::Nothing:
        break;
    case LookChange::Disabled:
        edit.setEnabled(false);
        break;
    case LookChange::ReadOnly:
        edit.setReadOnly(true);
        break;
    case LookChange::IdleColours: {
        // The colours are taken as a copy, so the change has no effect until they are set again.
        velmora::TypedEditColors colours = edit.focusColors();
        colours.colorOnNotFocus = velmora::colors::yellow();
        edit.setFocusColors(colours);
        break;
    }
    case LookChange::OtherStyleSheet:
        edit.setStyleSheet(u"QLineEdit { border: 2px solid blue; }"_s);
        break;
    case LookChange::OtherSize:
        size += QSize(20, 0);
        break;
    }
    const DbTypedEdit::PictureLook after = edit.pictureLook(size);
    // Compares the looks, not the pixels. A painter that keeps a frame relies on this answer to
    // know when to paint it anew, so each change that matters must give false.
    QCOMPARE(after.sameFrame(before), sameFrame);
    const QImage frameAfter = framePicture(edit, after);
    if (sameFrame)
        QCOMPARE(frameAfter, frameBefore);
    // For these two changes the pixels must differ as well, which shows that the new colours
    // really reach the frame. For the disabled and read-only cases only the looks are compared.
    if (change == LookChange::IdleColours || change == LookChange::OtherStyleSheet)
        QVERIFY(frameAfter != frameBefore);

    QImage whole(size, QImage::Format_RGB32);
    // The same ground colour as in framePicture, since the two results are compared pixel by
    // pixel.
    whole.fill(QColor(46, 109, 156));
    {
        QPainter painter(&whole);
        edit.renderPicture(&painter, QRect(QPoint(0, 0), size), u"GIROCONTO"_s);
    }
    // QImage shares its pixels until one copy is painted on, so the text goes into parts only. The
    // frame stays as it was and can still serve for the last comparison.
    QImage parts = frameAfter;
    {
        QPainter painter(&parts);
        edit.renderPictureText(&painter, QRect(QPoint(0, 0), size), after, u"GIROCONTO"_s);
    }
    QCOMPARE(parts, whole);
    QVERIFY(parts != frameAfter); // the text is there
}

QTEST_MAIN(tst_DataAwareEdit)
#include "tst_dataawareedit.moc"

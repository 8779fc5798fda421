// SPDX-License-Identifier: GPL-3.0-or-later
// The Causali Mastrino window over a real SQLite Quilmar.DB: the zone default at posting, the
// protection of records with Modificabile = 1 against changes and deletion, Uscita keeping or
// dropping the record being typed, Escape and the focus on the grid itself, Ctrl+Tab in a field,
// Elimina without a stored record, database refusals, moves from an edited record, clicks into
// another row while a blank record waits, the work area's font, the column captions, and
// Stampa's preview.
#include "application.h"
#include "colorbutton.h"
#include "database.h"
#include "frmquilmar.h"
#include "looks.h"
#include "messages.h"
#include "preview.h"
#include "recordingservices.h"
#include "swdbcgrids.h"
#include "table.h"
#include "tablepeer.h"
#include "typededit.h"
#include "windowtestsuite.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

// These texts are compared character for character with what the message recorder holds, so a
// changed word or mark of punctuation in the window's messages has to be changed here too. They
// end in "!" or "?" and are expected as they stand, while the data layer's errors are expected
// through withFullStop.
const QString notModifiable = u"Questa causale non può essere Modificata!"_s;
const QString notDeletable = u"Questa causale non può essere eliminata!"_s;
const QString deleteQuestion = u"Confermi l'eliminazione di questa causale?"_s;
// What the window shows first when the database refuses a key that exists.
const QString duplicateKeySentence = u"Esiste già un record con la stessa chiave."_s;

// Writes the row by SQL, past the window and its table, so none of the window's rules (zone
// default, protection, capitals) touch it. The tests call this before openWindow, so the record is
// already there when the window reads the table. With modificabile = 1 the record is a protected
// one.
void storeCausale(const QString &causale, const QString &descrizione, const QString &zona,
                  int modificabile)
{
    data::Database::execute(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                            u"VALUES (?, ?, ?, ?)"_s,
                            {causale, descrizione, zona, modificabile});
}

// The stored value of a column, "<missing>" when there is no such record.
QString storedText(const QString &column, const QString &causale)
{
    // The column name goes in through arg because SQL cannot bind an identifier; the key is bound
    // as a value. A column that holds NULL or an empty text gives "", which stays distinct from
    // "<missing>".
    QSqlQuery query = data::Database::execute(
        u"SELECT %1 FROM quilmar WHERE causale = ?"_s.arg(column), {causale});
    return query.next() ? query.value(0).toString() : u"<missing>"_s;
}

// Counts the rows in the database itself, not those the window's table knows. Tests compare it
// beside recordCount() to tell a record that is merely being typed from one that was stored. The
// -1 matches no count that a test expects.
int storedCount()
{
    QSqlQuery query = data::Database::execute(u"SELECT COUNT(*) FROM quilmar"_s);
    return query.next() ? query.value(0).toInt() : -1;
}

// Returns the texts in the order in which the boxes were asked for. Comparing the whole list
// therefore checks the number of boxes and their order at once: one message shown twice fails just
// as a wrong one does.
QStringList shownTexts(const RecordingMessageService &messages)
{
    QStringList texts;
    for (const MessageBoxRequest &request : messages.requests())
        texts.append(request.text);
    return texts;
}

// The standard error box as it shows an error of the data layer.
MessageBoxRequest errorBox(const QString &errorText)
{
    // Goes through withFullStop as the window's box does, so callers pass the bare error text. A
    // text that already ends in a full stop has to come back from it unchanged:
    // rowEditTakesCodePageTextOnly passes the finished sentence.
    return {MessageKind::Errore, applicationTitle(), withFullStop(errorText), MessageIcon::Critical,
            MessageButtons::Ok};
}

// What the database itself answers to a statement that it refuses ("" when it takes it).
QString databaseRefusal(const QString &statement, const QVariantList &values)
{
    // The statement really runs. When the database takes it, its effect stays and the answer is
    // "", so use this just with statements that must fail, and check the text that comes back
    // before relying on it.
    try {
        data::Database::execute(statement, values);
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

QString focusedName()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : u"<none>"_s;
}

// A key as the user presses it: it goes to the control that has the focus.
void press(int keyWithModifiers)
{
    // Key and modifiers travel as one int so that a data table can hold them in a plain column;
    // here they are split again for QTest.
    const QKeyCombination combination = QKeyCombination::fromCombined(keyWithModifiers);
    // The focus is looked up anew at each call, so a series of calls follows it: of two Tabs that
    // start in Descrizione, the first goes to Descrizione and the second to Zona. Without a focus
    // the QVERIFY2 marks the test as failed but leaves this helper alone, and the caller goes on.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "no control has the focus");
    QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
}

// Types text one key per character, as a keyboard layout that has the characters sends them
// (QTest::keyClicks sends Latin-1 only).
void typeText(QWidget *edit, const QString &text)
{
    // The key code comes from the capital, as Qt's key codes do, while the text sent is the
    // character itself. For "ł" that is the key code of "Ł" with the text "ł", so turning it into
    // a capital is left to the edit under test.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(character.toUpper().unicode()),
                            QString(character), Qt::NoModifier);
    }
}

// Replaces the whole text of an edit that has the focus, as the user would.
void retype(QWidget *edit, const QString &text)
{
    // End, then Shift+Home, selects the whole text wherever the caret was, and Delete clears it
    // before the typing starts. The text has to be Latin-1, because it goes through
    // QTest::keyClicks.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Ways the user makes the window post the record being typed.
enum class PostTrigger { TabPastZona, Inserisci, Uscita };

// How an untouched blank record comes to be pending.
enum class BlankRecord { AfterInserisci, AfterPostedRecord };

// A click at a point of the window, delivered to the widget under it as the mouse would.
void clickAtWindowPoint(QWidget *window, const QPoint &point)
{
    // childAt picks the innermost visible child at that point, so the click lands on whatever
    // really lies there: the live edit, the panel or the grid. clickField, by contrast, names the
    // widget that it clicks. The point is then translated into the target's own coordinates.
    QWidget *target = window->childAt(point);
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, point));
}

// Ways back from the grid itself into a field.
enum class FieldEntry { ClickCurrentRow, ClickAnotherRow, Inserisci };

} // namespace

// Each test stores its records with SQL, opens the window and drives it by mouse and keyboard. It
// then compares up to four views of the outcome: the text in the edits, the state and current
// record of the window's table, the rows in the database, and the messages that the recorder
// caught. Qt Test runs init and cleanup around each data row, so a row starts with its own suite
// and an empty table, and the same keys can be stored again.
class tst_FrmQuilmar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAsDesigned();
    // A slot whose name ends in _data fills the rows for the slot of the same name without the
    // ending. Qt Test calls it first, then the test once for each row, and QFETCH reads the
    // columns by name, so the names and types in both must agree.
    void workAreaWritesInArial13_data();
    void workAreaWritesInArial13();
    void postedZoneDefaultsToZeros_data();
    void postedZoneDefaultsToZeros();
    void protectedRecordChangeRefused();
    void eliminaOnProtectedRecord_data();
    void eliminaOnProtectedRecord();
    void uscitaOnNewRecord_data();
    void uscitaOnNewRecord();
    void uscitaKeepsWindowWhenPostRefused();
    void stampaShowsStoredRecordsWithoutAgency();

    void escapeAbandonsChangesAndFocusesGrid_data();
    void escapeAbandonsChangesAndFocusesGrid();
    void gridItselfIgnoresKeysThatDoNothing_data();
    void gridItselfIgnoresKeysThatDoNothing();
    void fieldReachedAgainFromGrid_data();
    void fieldReachedAgainFromGrid();
    void ctrlTabLeavesTheFocusInTheField_data();
    void ctrlTabLeavesTheFocusInTheField();

    void eliminaOnEmptyTableShowsDataLayerRefusal();
    void eliminaOnNewRecord_data();
    void eliminaOnNewRecord();
    void databaseRefusesDeletion();

    void databaseRefusesPost_data();
    void databaseRefusesPost();
    void rowEditTakesCodePageTextOnly_data();
    void rowEditTakesCodePageTextOnly();
    void storedCharacterOutsideTheCodePageKeepsTheTypedText_data();
    void storedCharacterOutsideTheCodePageKeepsTheTypedText();

    void moveFromEditedStoredRecord_data();
    void moveFromEditedStoredRecord();
    void clickIntoAnotherRowAfterEditingStoredRecord();
    void clickIntoAnotherRowFromBlankRecord_data();
    void clickIntoAnotherRowFromBlankRecord();
    void clickedRecordStaysUnderTheMouse_data();
    void clickedRecordStaysUnderTheMouse();

    void columnCaptionsShowTheirText_data();
    void columnCaptionsShowTheirText();

    void otherRecordsFollowAnotherProgramWhileANewOneIsTyped();
    void scrollBarActionStopsAtARefusal_data();
    void scrollBarActionStopsAtARefusal();
    void wheelMovesRecordsAsTheArrowsDo();

private:
    void openWindow();
    // The click goes straight to the button without first leaving the field being typed in.
    // Whatever has to happen to the pending record must therefore come from the button's own
    // handling or from the focus change it causes.
    void click(ColorButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // A click into a field of the row that shows record `row` (its place among the panels).
    void clickField(DbTypedEdit *edit, int row);
    // A click on the current row between its fields: the grid itself takes the focus.
    void clickCurrentRowBackground();
    void storeFourRecords();

    // Declared before m_window so that, should both be destroyed with the test object, the window
    // goes first. cleanup keeps the same order explicitly.
    std::unique_ptr<test::WindowTestSuite> m_suite;
    std::unique_ptr<TFrmQuilmar> m_window;
};

void tst_FrmQuilmar::init()
{
    // The suite has to stand before a record is stored or the window is made, since both go to its
    // database, and the recorder that catches the messages belongs to it.
    m_suite = std::make_unique<test::WindowTestSuite>();
    QVERIFY(m_suite->isValid());
}

void tst_FrmQuilmar::cleanup()
{
    // The reverse of the order in which they were made: the window, with its open table, goes
    // while the suite beneath it is still there.
    m_window.reset();
    m_suite.reset();
}

void tst_FrmQuilmar::openWindow()
{
    // Replaces any earlier window. Records that a test wants to see from the start must be stored
    // by now.
    m_window = std::make_unique<TFrmQuilmar>();
    // The window must be active, not just visible: QApplication::focusWidget() and hasFocus()
    // report a focus in the active window alone, and nearly all tests depend on them.
    QVERIFY(test::showActive(m_window.get()));
}

void tst_FrmQuilmar::clickField(DbTypedEdit *edit, int row)
{
    // There is one set of live edits, and it lies on the panel of the current row. A click into
    // that row goes to the edit itself; for another row the grid is clicked at the place where the
    // edit would lie on that row's panel. For Zona, with geometry (680, 2, 57, 24), that is the
    // point (708, 13) from the panel's corner.
    TSWDBCtrlGrid *grid = m_window->grid();
    if (row == grid->panelIndex()) {
        QTest::mouseClick(edit, Qt::LeftButton);
    } else {
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier,
                          grid->panelBounds(row).topLeft() + edit->geometry().center());
    }
    // Waits instead of checking once, because the focus may arrive after the click has returned.
    // The test goes on as soon as the edit has it.
    QTRY_VERIFY(edit->hasFocus());
}

void tst_FrmQuilmar::clickCurrentRowBackground()
{
    // Just right of the Causale edit, short of the Descrizione edit.
    const QRect causale = m_window->causaleEdit()->geometry();
    // With the designed geometry Causale ends at x = 52, so the click falls at x = 56, in the gap
    // before Descrizione, which begins at 62. If the edits move closer together, this point would
    // hit a field and the grid itself would not get the focus.
    QTest::mouseClick(m_window->grid()->panel(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(causale.right() + 4, causale.center().y()));
    QTRY_VERIFY(m_window->grid()->hasFocus());
}

void tst_FrmQuilmar::storeFourRecords()
{
    // Stored in key order, so a record's row number is its place here: row 0 is A1, row 3 is D1.
    // The zones all differ, which lets a test recognise a record by its zone: "0003" can only be
    // C1.
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    storeCausale(u"C1"_s, u"RESI"_s, u"0003"_s, 0);
    storeCausale(u"D1"_s, u"STORNI"_s, u"0004"_s, 0);
}

void tst_FrmQuilmar::layoutAsDesigned()
{
    openWindow();
    TSWDBCtrlGrid *grid = m_window->grid();
    QCOMPARE(grid->pos(), QPoint(18, 24));
    // Fifteen rows of 27 pixels, 405 in all. Tests that need a scrolled list store more than
    // fifteen records.
    QCOMPARE(grid->height(), 15 * 27);
    // The 746 pixels are for the panel; the bar's width depends on the style in use, so it is
    // asked for instead of written as a number.
    QCOMPARE(grid->width(), 746 + grid->scrollBar()->sizeHint().width());
    QCOMPARE(grid->dataSource(), m_window->dsCausali());
    // These positions are relative to the panel, not to the window. clickField and
    // clickCurrentRowBackground work from the same geometry, so a change of layout here reaches
    // them too.
    QCOMPARE(m_window->causaleEdit()->geometry(), QRect(8, 2, 45, 24));
    QCOMPARE(m_window->descrizioneEdit()->geometry(), QRect(62, 2, 611, 24));
    QCOMPARE(m_window->zonaEdit()->geometry(), QRect(680, 2, 57, 24));

    const QList<std::pair<ColorButton *, QString>> buttons{
        {m_window->stampaButton(), u"&Stampa"_s},
        {m_window->eliminaButton(), u"&Elimina"_s},
        {m_window->inserisciButton(), u"&Inserisci"_s},
        {m_window->uscitaButton(), u"&Uscita"_s}};
    // The steps are uneven (105, 106 and 105 pixels for buttons 97 wide), so the positions are
    // listed and not computed from a common distance.
    const QList<int> lefts{384, 489, 595, 700};
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        QCOMPARE(buttons.at(index).first->text(), buttons.at(index).second);
        QCOMPARE(buttons.at(index).first->geometry(), QRect(lefts.at(index), 2, 97, 37));
    }
}

void tst_FrmQuilmar::workAreaWritesInArial13_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("work area") << u"AreaDiLavoro"_s;
    QTest::newRow("grid") << u"SWDBCtrlGrid1"_s;
    QTest::newRow("Causale") << u"DBEditN1"_s;
    QTest::newRow("Descrizione") << u"DBEditN2"_s;
    QTest::newRow("Zona") << u"DBEditN3"_s;
}

void tst_FrmQuilmar::workAreaWritesInArial13()
{
    QFETCH(QString, name);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    openWindow();
    // Found by object name, so one test body serves the work area, the grid and the three edits. A
    // renamed control gives a null pointer here, and the check below stops the row before it is
    // used.
    const auto *control = m_window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->font().family(), u"Arial"_s);
    // What the font asks for. The system may answer with another font, so the checks further down
    // look at the one really used and at the height of its lines.
    QCOMPARE(control->font().pixelSize(), 13);
    QVERIFY(!control->font().bold());
    // The text on screen is as tall as Arial 13 (or its metric twin) writes it.
    QCOMPARE(QFontInfo(control->font()).pixelSize(), 13);
    QCOMPARE(control->fontMetrics().height(), QFontMetrics(arialFont(13)).height());
}

void tst_FrmQuilmar::postedZoneDefaultsToZeros_data()
{
    QTest::addColumn<QString>("typedZone");
    QTest::addColumn<QString>("storedZone");
    // An empty zone is filled with "0000" at posting, yet a short one is not padded: "12" is
    // stored as "12", not "0012".
    QTest::newRow("empty zone") << QString() << u"0000"_s;
    QTest::newRow("short zone kept") << u"12"_s << u"12"_s;
}

void tst_FrmQuilmar::postedZoneDefaultsToZeros()
{
    QFETCH(QString, typedZone);
    QFETCH(QString, storedZone);
    openWindow();

    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    // Typed in small letters on purpose: the lookups below use the key "A1" and expect "VENDITE",
    // so they also show that the edits turn the typing into capitals before it is stored.
    QTest::keyClicks(m_window->causaleEdit(), u"a1"_s);
    QTest::keyClick(m_window->causaleEdit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->descrizioneEdit()->hasFocus());
    QTest::keyClicks(m_window->descrizioneEdit(), u"vendite"_s);
    QTest::keyClick(m_window->descrizioneEdit(), Qt::Key_Tab);
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    QTest::keyClicks(m_window->zonaEdit(), typedZone);
    // Enter in Zona, the last field, leaves the row and so posts it. Other tests do the same with
    // Tab.
    QTest::keyClick(m_window->zonaEdit(), Qt::Key_Return);

    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"VENDITE"_s);
    QCOMPARE(storedText(u"zona"_s, u"A1"_s), storedZone);
    QCOMPARE(storedText(u"modificabile"_s, u"A1"_s), u"0"_s);
    // The post is followed by a blank new record, ready in its Causale field.
    QCOMPARE(m_window->tbCausali()->state(), data::Table::State::Insert);
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::protectedRecordChangeRefused()
{
    // A1 sorts first and is therefore current when the window opens, so the edit clicked below
    // belongs to the protected record. The free B1 is there as a record the window could wrongly
    // move to.
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    storeCausale(u"B1"_s, u"LIBERA"_s, u"0002"_s, 0);
    openWindow();
    data::Table *table = m_window->tbCausali();
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);

    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_VERIFY(descrizione->hasFocus());
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);
    QTest::keyClick(descrizione, Qt::Key_Tab);
    // The first Tab only changes field, and the change is still pending with no message. It is the
    // second Tab, past Zona, that leaves the row, tries to post and meets the protection.
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    QTest::keyClick(m_window->zonaEdit(), Qt::Key_Tab);

    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{notModifiable});
    QCOMPARE(m_suite->recorder().messages.last().kind, MessageKind::Semplice);
    // A refusal by the protection rule throws the change away and returns the table to Browse on
    // the same record. A refusal by the database is different: there the record stays in edit as
    // typed, as databaseRefusesPost shows.
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(table->fieldText(u"Descrizione"_s), u"PROTETTA"_s);
    QCOMPARE(descrizione->text(), u"PROTETTA"_s);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
}

void tst_FrmQuilmar::eliminaOnProtectedRecord_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("texts");
    // The question comes before the protection is looked at. Answering yes gives two boxes, the
    // question and then the refusal; answering no ends after the first.
    QTest::newRow("yes: asked, then refused") << true << QStringList{deleteQuestion, notDeletable};
    QTest::newRow("no: asked only") << false << QStringList{deleteQuestion};
}

void tst_FrmQuilmar::eliminaOnProtectedRecord()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, texts);
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    openWindow();

    // The answer has to be laid down before the click, because the question is asked and answered
    // while the click is still being handled.
    m_suite->recorder().messages.answerNext(answer);
    click(m_window->eliminaButton());

    QCOMPARE(shownTexts(m_suite->recorder().messages), texts);
    QCOMPARE(m_suite->recorder().messages.requests().constFirst().kind, MessageKind::Domanda);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
    // The table's own count is checked as well as the stored row, since a record could vanish from
    // the list while it still stands in the database.
    QCOMPARE(m_window->tbCausali()->recordCount(), 1);
}

void tst_FrmQuilmar::uscitaOnNewRecord_data()
{
    QTest::addColumn<QString>("causale");
    QTest::addColumn<QString>("descrizione");
    QTest::addColumn<QString>("storedZone");
    // The storedZone column says two things: "<missing>" means that Uscita must drop the record,
    // and anything else is the zone it must be stored with. A Causale alone is not enough to keep
    // a record; with a Descrizione it is stored, and its empty zone becomes "0000".
    QTest::newRow("nothing typed: dropped") << QString() << QString() << u"<missing>"_s;
    QTest::newRow("only causale: dropped") << u"zz"_s << QString() << u"<missing>"_s;
    QTest::newRow("causale and descrizione: stored") << u"zz"_s << u"resi"_s << u"0000"_s;
}

void tst_FrmQuilmar::uscitaOnNewRecord()
{
    QFETCH(QString, causale);
    QFETCH(QString, descrizione);
    QFETCH(QString, storedZone);
    openWindow();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    // For the row with nothing typed the text is empty and no key is sent, so the blank record
    // stays untouched.
    QTest::keyClicks(m_window->causaleEdit(), causale);
    if (!descrizione.isEmpty()) {
        QTest::keyClick(m_window->causaleEdit(), Qt::Key_Tab);
        QTRY_VERIFY(m_window->descrizioneEdit()->hasFocus());
        QTest::keyClicks(m_window->descrizioneEdit(), descrizione);
    }

    click(m_window->uscitaButton());

    QVERIFY(!m_window->isVisible());
    // Looked up as "ZZ" although "zz" was typed, because the edit stores capitals.
    QCOMPARE(storedText(u"zona"_s, u"ZZ"_s), storedZone);
    // The blank record that follows a post is not stored.
    QCOMPARE(storedCount(), storedZone == u"<missing>"_s ? 0 : 1);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::uscitaKeepsWindowWhenPostRefused()
{
    storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    openWindow();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    QTest::mouseClick(descrizione, Qt::LeftButton);
    QTRY_VERIFY(descrizione->hasFocus());
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);

    // The changed text is still in the focused edit, with no Tab before the click, so Uscita
    // itself has to bring the change to the post. The refusal must then stop the closing, or the
    // window would go without the user seeing the record restored.
    click(m_window->uscitaButton());
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{notModifiable});
    QVERIFY(m_window->isVisible());

    // Nothing is being typed any more: the second Uscita closes.
    click(m_window->uscitaButton());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
}

void tst_FrmQuilmar::stampaShowsStoredRecordsWithoutAgency()
{
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    openWindow();
    // The service is not handed to the window: it has to exist before Stampa is clicked so that
    // the preview reaches it and its documents can be read afterwards.
    report::RecordingPreviewService previews;

    click(m_window->stampaButton());

    QCOMPARE(previews.documents().size(), 1);
    // The expected title begins with the colon itself, with nothing in front of it.
    QCOMPARE(previews.documents().constFirst().title, u": Elenco Causali del Mastrino"_s);
}

void tst_FrmQuilmar::escapeAbandonsChangesAndFocusesGrid_data()
{
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("escapeFrom");
    QTest::addColumn<QString>("currentCausale");
    QTest::newRow("stored record, Escape in the edit typed into")
        << false << u"x"_s << u"DBEditN2"_s << u"A1"_s;
    QTest::newRow("stored record, Escape in the next field")
        << false << u"x"_s << u"DBEditN3"_s << u"A1"_s;
    QTest::newRow("stored record, Escape on the grid itself")
        << false << u"x"_s << u"SWDBCtrlGrid1"_s << u"A1"_s;
    // A new record stands after the last stored one, so when it is dropped the last record becomes
    // current. That is why these rows expect B1, while the rows that edit a stored record expect
    // to stay on A1.
    QTest::newRow("typed new record: dropped") << true << u"resi"_s << u"DBEditN2"_s << u"B1"_s;
    QTest::newRow("typed new record, Escape on the grid itself: dropped")
        << true << u"resi"_s << u"SWDBCtrlGrid1"_s << u"B1"_s;
    QTest::newRow("untouched new record: dropped") << true << QString() << u"DBEditN2"_s << u"B1"_s;
}

void tst_FrmQuilmar::escapeAbandonsChangesAndFocusesGrid()
{
    QFETCH(bool, newRecord);
    QFETCH(QString, typed);
    QFETCH(QString, escapeFrom);
    QFETCH(QString, currentCausale);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    openWindow();
    data::Table *table = m_window->tbCausali();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();

    if (newRecord) {
        click(m_window->inserisciButton());
        QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
        // Causale is left empty here. Moving to the next field does not post, so a record without
        // a key can still be typed into, and Escape must drop it without a complaint about the
        // missing key.
        press(Qt::Key_Tab);
    } else {
        clickField(descrizione, 0);
        QTest::keyClick(descrizione, Qt::Key_End);
    }
    QTRY_VERIFY(descrizione->hasFocus());
    QTest::keyClicks(descrizione, typed);
    // Escape has to work from three places: the edit typed into, the next field, where the change
    // has already left its edit, and the grid itself, where no field has the focus at all.
    if (escapeFrom == u"DBEditN3"_s) {
        press(Qt::Key_Tab);
        QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    } else if (escapeFrom == u"SWDBCtrlGrid1"_s) {
        clickCurrentRowBackground();
    }
    // Checks the preparation, not the window: if the focus were elsewhere, the Escape below would
    // test another case than the row's name says.
    QCOMPARE(focusedName(), escapeFrom);

    press(Qt::Key_Escape);

    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(focusedName(), u"SWDBCtrlGrid1"_s);
    QVERIFY(m_window->grid()->isFocused());
    // The grid tells its own focus from that of a field inside it. After Escape it must be focused
    // and out of field mode, so that the next keys go to the grid and not into an edit.
    QVERIFY(!m_window->grid()->fieldMode());
    QCOMPARE(table->recordCount(), 2);
    QCOMPARE(storedCount(), 2);
    QCOMPARE(table->fieldText(u"Causale"_s), currentCausale);
    // The edit must show the record's value again: the "X" typed after "VENDITE" has to be gone
    // from the screen as well as from the table.
    QCOMPARE(descrizione->text(), table->fieldText(u"Descrizione"_s));
    QCOMPARE(m_window->causaleEdit()->text(), currentCausale);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"VENDITE"_s);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::gridItselfIgnoresKeysThatDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    // Kept as one int with its modifier and taken apart again by press.
    QTest::newRow("keypad Enter") << (Qt::KeypadModifier | Qt::Key_Enter).toCombined();
    QTest::newRow("F2") << int(Qt::Key_F2);
    QTest::newRow("F5") << int(Qt::Key_F5);
    QTest::newRow("Insert") << int(Qt::Key_Insert);
    QTest::newRow("Ctrl+Insert") << (Qt::ControlModifier | Qt::Key_Insert).toCombined();
    QTest::newRow("Ctrl+Delete") << (Qt::ControlModifier | Qt::Key_Delete).toCombined();
}

void tst_FrmQuilmar::gridItselfIgnoresKeysThatDoNothing()
{
    QFETCH(int, key);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    openWindow();
    clickField(m_window->descrizioneEdit(), 0);
    // Nothing was typed, so this Escape abandons no change; it is the way to put the focus on the
    // grid itself with A1 still current.
    press(Qt::Key_Escape);
    QCOMPARE(focusedName(), u"SWDBCtrlGrid1"_s);

    press(key);

    QCOMPARE(focusedName(), u"SWDBCtrlGrid1"_s);
    data::Table *table = m_window->tbCausali();
    // Insert must not open a new record, Enter and F2 must not begin an edit, and Ctrl+Delete must
    // neither ask nor delete. State, current record, both counts and the empty message list
    // together would show each of these.
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(table->recordCount(), 2);
    QCOMPARE(storedCount(), 2);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::fieldReachedAgainFromGrid_data()
{
    QTest::addColumn<FieldEntry>("entry");
    QTest::addColumn<QString>("focusedField");
    QTest::addColumn<QString>("currentCausale");
    QTest::addColumn<data::Table::State>("state");
    QTest::newRow("click into a field of the current row")
        << FieldEntry::ClickCurrentRow << u"DBEditN3"_s << u"A1"_s << data::Table::State::Browse;
    QTest::newRow("click into a field of another row")
        << FieldEntry::ClickAnotherRow << u"DBEditN2"_s << u"B1"_s << data::Table::State::Browse;
    // The new record is blank, so the current Causale is expected to be empty, and the focus goes
    // to its first field and not to the one that was left.
    QTest::newRow("Inserisci") << FieldEntry::Inserisci << u"DBEditN1"_s << QString()
                               << data::Table::State::Insert;
}

void tst_FrmQuilmar::fieldReachedAgainFromGrid()
{
    QFETCH(FieldEntry, entry);
    QFETCH(QString, focusedField);
    QFETCH(QString, currentCausale);
    QFETCH(data::Table::State, state);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    openWindow();
    clickField(m_window->descrizioneEdit(), 0);
    press(Qt::Key_Escape);
    QCOMPARE(focusedName(), u"SWDBCtrlGrid1"_s);

    switch (entry) {
    case FieldEntry::ClickCurrentRow:
        clickField(m_window->zonaEdit(), 0);
        break;
    case FieldEntry::ClickAnotherRow:
        // Row 1 is B1, which is not current, so this click goes to the grid and has to move the
        // record as well as set the focus.
        clickField(m_window->descrizioneEdit(), 1);
        break;
    case FieldEntry::Inserisci:
        click(m_window->inserisciButton());
        break;
    }

    QTRY_COMPARE(focusedName(), focusedField);
    QCOMPARE(m_window->tbCausali()->state(), state);
    QCOMPARE(m_window->tbCausali()->fieldText(u"Causale"_s), currentCausale);
    // False while a field has the focus, although the field lies inside the grid: isFocused speaks
    // of the grid itself alone.
    QVERIFY(!m_window->grid()->isFocused());
}

void tst_FrmQuilmar::ctrlTabLeavesTheFocusInTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Tab in Causale")
        << u"DBEditN1"_s << (Qt::ControlModifier | Qt::Key_Tab).toCombined();
    QTest::newRow("Ctrl+Tab in Descrizione")
        << u"DBEditN2"_s << (Qt::ControlModifier | Qt::Key_Tab).toCombined();
    // With Shift held, Qt reports the Tab key as Backtab, so a plain Key_Tab with Shift would not
    // be the event that a keyboard sends.
    QTest::newRow("Ctrl+Shift+Tab in Zona")
        << u"DBEditN3"_s
        << (Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab).toCombined();
}

// The grid leaves Ctrl+Tab to the field, and the field does nothing with it: the caret stays
// where it was and the typing goes on there.
void tst_FrmQuilmar::ctrlTabLeavesTheFocusInTheField()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"01"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"02"_s, 0);
    openWindow();
    auto *edit = m_window->findChild<DbTypedEdit *>(field);
    QVERIFY(edit);
    clickField(edit, 0);
    // The caret goes to the end so that the digit typed later shows whether it stayed there: "A1"
    // becomes "A19" in Causale, "01" becomes "019" in Zona. If Ctrl+Tab had selected the text, the
    // digit would replace it.
    QTest::keyClick(edit, Qt::Key_End);
    const QString before = edit->text();

    press(key);

    QCOMPARE(focusedName(), field);
    QVERIFY(!m_window->grid()->isFocused());
    // Sent to whatever has the focus now, not to the remembered edit, so the text arrives in the
    // field only if the focus really stayed.
    QTest::keyClicks(QApplication::focusWidget(), u"9"_s);
    QCOMPARE(edit->text(), before + u"9"_s);
    QCOMPARE(m_window->tbCausali()->fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(m_window->tbCausali()->state(), data::Table::State::Edit);
}

void tst_FrmQuilmar::eliminaOnEmptyTableShowsDataLayerRefusal()
{
    openWindow();
    QString refusal;
    {
        // The data layer's own words for deleting from an empty table.
        data::Table probe(u"Quilmar.DB"_s);
        // A second table on the same file meets the refusal first, so the expected words come from
        // the data layer itself and follow it when they change. The block ends the probe's life
        // before the window's button is clicked.
        probe.open();
        try {
            probe.remove();
        } catch (const Error &error) {
            refusal = error.text();
        }
    }
    // Guards the comparison below: if the removal had not thrown, the text would be empty and
    // prove nothing.
    QVERIFY(!refusal.isEmpty());

    m_suite->recorder().messages.answerNext(true);
    click(m_window->eliminaButton());

    QCOMPARE(shownTexts(m_suite->recorder().messages),
             (QStringList{deleteQuestion, withFullStop(refusal)}));
    QCOMPARE(m_suite->recorder().messages.last(), errorBox(refusal));
    // The error leaves the window usable: the table is in Browse, still empty, and the window
    // stays open.
    QCOMPARE(m_window->tbCausali()->state(), data::Table::State::Browse);
    QCOMPARE(m_window->tbCausali()->recordCount(), 0);
    QCOMPARE(storedCount(), 0);
    QVERIFY(m_window->isVisible());
}

void tst_FrmQuilmar::eliminaOnNewRecord_data()
{
    QTest::addColumn<bool>("afterProtectedRecord");
    QTest::addColumn<QString>("typedCausale");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<data::Table::State>("state");
    QTest::newRow("typed, on an empty table, Sì: dropped")
        << false << u"zz"_s << true << data::Table::State::Browse;
    QTest::newRow("untouched, on an empty table, Sì: dropped")
        << false << QString() << true << data::Table::State::Browse;
    // A1 is protected and was current before Inserisci. Elimina must look at the new record and
    // not at the one it came from, so no refusal follows the question.
    QTest::newRow("typed, after a protected record, Sì: dropped without refusal")
        << true << u"zz"_s << true << data::Table::State::Browse;
    QTest::newRow("typed, No: still being typed")
        << true << u"zz"_s << false << data::Table::State::Insert;
}

void tst_FrmQuilmar::eliminaOnNewRecord()
{
    QFETCH(bool, afterProtectedRecord);
    QFETCH(QString, typedCausale);
    QFETCH(bool, answer);
    QFETCH(data::Table::State, state);
    if (afterProtectedRecord)
        storeCausale(u"A1"_s, u"PROTETTA"_s, u"0001"_s, 1);
    // Taken before the window opens: 0 or 1, depending on the row. The same number has to hold at
    // the end, because neither answer stores or deletes anything.
    const int stored = storedCount();
    openWindow();
    data::Table *table = m_window->tbCausali();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QTest::keyClicks(m_window->causaleEdit(), typedCausale);

    m_suite->recorder().messages.answerNext(answer);
    click(m_window->eliminaButton());

    // Dropping a new record deletes nothing: the protection rule is not asked.
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{deleteQuestion});
    QCOMPARE(table->state(), state);
    // Holds in the row answered with No too, where the new record is still being typed:
    // recordCount() does not include it until it is posted.
    QCOMPARE(table->recordCount(), stored);
    QCOMPARE(storedCount(), stored);
    if (state == data::Table::State::Insert) {
        QCOMPARE(m_window->causaleEdit()->text(), typedCausale.toUpper());
        QVERIFY(m_window->causaleEdit()->hasFocus());
    } else {
        // With the new record gone the window falls back to A1 or, on an empty table, to a blank
        // Causale.
        QCOMPARE(m_window->causaleEdit()->text(), afterProtectedRecord ? u"A1"_s : QString());
    }
    if (afterProtectedRecord)
        QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"PROTETTA"_s);
}

void tst_FrmQuilmar::databaseRefusesDeletion()
{
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    // RAISE(ABORT, ...) undoes the statement and hands its text to the caller. The trigger fires
    // on every deletion from this table, from the window or from here, and has to exist before the
    // next statement, which would otherwise really delete A1.
    data::Database::execute(u"CREATE TRIGGER keep_quilmar BEFORE DELETE ON quilmar "
                            u"BEGIN SELECT RAISE(ABORT, 'archivio protetto'); END"_s);
    const QString refusal = databaseRefusal(u"DELETE FROM quilmar WHERE causale = ?"_s, {u"A1"_s});
    // A refusal of no kind the window explains: the database's text alone.
    QCOMPARE(refusal, u"archivio protetto"_s);
    openWindow();

    m_suite->recorder().messages.answerNext(true);
    click(m_window->eliminaButton());

    QCOMPARE(shownTexts(m_suite->recorder().messages),
             (QStringList{deleteQuestion, withFullStop(refusal)}));
    QCOMPARE(m_suite->recorder().messages.last(), errorBox(refusal));
    data::Table *table = m_window->tbCausali();
    QCOMPARE(table->recordCount(), 2);
    // The record that could not be deleted is still the current one: the window must not move on
    // as though the deletion had worked.
    QCOMPARE(table->fieldText(u"Causale"_s), u"A1"_s);
    QCOMPARE(storedCount(), 2);
    QVERIFY(m_window->isVisible());
}

void tst_FrmQuilmar::databaseRefusesPost_data()
{
    QTest::addColumn<bool>("storedRecord");
    QTest::addColumn<PostTrigger>("trigger");
    // Both kinds of record are crossed with the three commands that post, because each command has
    // something of its own to hold back after a refusal: the move to the next field, the opening
    // of a new record, or the closing of the window.
    QTest::newRow("new record, Tab past Zona") << false << PostTrigger::TabPastZona;
    QTest::newRow("new record, Inserisci") << false << PostTrigger::Inserisci;
    QTest::newRow("new record, Uscita") << false << PostTrigger::Uscita;
    QTest::newRow("stored record, Tab past Zona") << true << PostTrigger::TabPastZona;
    QTest::newRow("stored record, Inserisci") << true << PostTrigger::Inserisci;
    QTest::newRow("stored record, Uscita") << true << PostTrigger::Uscita;
}

// A duplicate key: the new record takes the key of A1, or the stored A1 the key of B1. The
// database refuses; the record must stay as typed, in its state, until the key is mended.
void tst_FrmQuilmar::databaseRefusesPost()
{
    QFETCH(bool, storedRecord);
    QFETCH(PostTrigger, trigger);
    storeCausale(u"A1"_s, u"VENDITE"_s, u"0001"_s, 0);
    storeCausale(u"B1"_s, u"ACQUISTI"_s, u"0002"_s, 0);
    // The same violation is made directly in SQL to learn the exact text the window should show.
    // Both statements break the unique key, so they fail and leave the two rows as they were
    // stored.
    const QString refusal =
        storedRecord ? databaseRefusal(u"UPDATE quilmar SET causale = ? WHERE causale = ?"_s,
                                       {u"B1"_s, u"A1"_s})
                     : databaseRefusal(u"INSERT INTO quilmar (causale, descrizione, zona, "
                                       u"modificabile) VALUES (?, ?, ?, ?)"_s,
                                       {u"A1"_s, u"DOPPIA"_s, u"0000"_s, 0});
    // Italian first, then the database's own text.
    QVERIFY2(refusal.startsWith(duplicateKeySentence + u"\nMessaggio del database: "_s),
             qPrintable(refusal));
    QVERIFY2(refusal.contains(u"UNIQUE constraint failed: quilmar.causale"_s), qPrintable(refusal));
    openWindow();
    data::Table *table = m_window->tbCausali();
    DbTypedEdit *causale = m_window->causaleEdit();
    const QString duplicate = storedRecord ? u"B1"_s : u"A1"_s;
    const QString description = storedRecord ? u"VENDITE"_s : u"DOPPIA"_s;

    // Both ways leave a duplicate key in a record not yet posted: the stored A1 renamed to "B1",
    // or a new record with the key "A1". The typing itself raises no message, since the key is
    // checked when the database gets the row.
    if (storedRecord) {
        clickField(causale, 0);
        retype(causale, duplicate.toLower());
    } else {
        click(m_window->inserisciButton());
        QTRY_VERIFY(causale->hasFocus());
        QTest::keyClicks(causale, duplicate.toLower());
        press(Qt::Key_Tab);
        QTest::keyClicks(m_window->descrizioneEdit(), description.toLower());
    }
    // Kept as one function because the same command is given twice: first with the duplicate key,
    // which must be refused, then with "C1", which must go through.
    const auto postByTrigger = [&] {
        switch (trigger) {
        case PostTrigger::TabPastZona:
            // panelIndex() is the row being typed, so the click goes to the live Zona edit and
            // stays within the record.
            clickField(m_window->zonaEdit(), m_window->grid()->panelIndex());
            press(Qt::Key_Tab);
            break;
        case PostTrigger::Inserisci:
            click(m_window->inserisciButton());
            break;
        case PostTrigger::Uscita:
            click(m_window->uscitaButton());
            break;
        }
    };

    postByTrigger();

    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{withFullStop(refusal)});
    QCOMPARE(m_suite->recorder().messages.last(), errorBox(refusal));
    QVERIFY(m_window->isVisible());
    // The state must not change with the refusal. Falling back to Browse would lose the typing,
    // and a new record turned into Edit would no longer be inserted at the second attempt.
    QCOMPARE(table->state(), storedRecord ? data::Table::State::Edit : data::Table::State::Insert);
    QCOMPARE(table->fieldText(u"Causale"_s), duplicate);
    QCOMPARE(table->fieldText(u"Descrizione"_s), description);
    QCOMPARE(causale->text(), duplicate);
    QCOMPARE(m_window->descrizioneEdit()->text(), description);
    // The move past Zona is held back together with the post, so the user is still where Tab was
    // pressed.
    if (trigger == PostTrigger::TabPastZona)
        QCOMPARE(focusedName(), u"DBEditN3"_s);
    // Neither record was touched: the count and both descriptions are those stored at the start.
    QCOMPARE(storedCount(), 2);
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"VENDITE"_s);
    QCOMPARE(storedText(u"descrizione"_s, u"B1"_s), u"ACQUISTI"_s);

    // Nothing was lost: with the key mended the same command stores the record.
    clickField(causale, m_window->grid()->panelIndex());
    retype(causale, u"c1"_s);
    postByTrigger();

    // Still the one box from the first attempt: the second post shows nothing.
    QCOMPARE(m_suite->recorder().messages.requests().size(), 1);
    QCOMPARE(storedText(u"descrizione"_s, u"C1"_s), description);
    // The renamed record brings A1's zone "0001" along under its new key, while the new record had
    // none typed and gets the default "0000".
    QCOMPARE(storedText(u"zona"_s, u"C1"_s), storedRecord ? u"0001"_s : u"0000"_s);
    // Renaming A1 to C1 leaves two rows; a new C1 beside A1 and B1 makes three.
    QCOMPARE(storedCount(), storedRecord ? 2 : 3);
    // Uscita closes the window once the record is stored; after the other two commands it stays
    // open.
    QCOMPARE(m_window->isVisible(), trigger != PostTrigger::Uscita);
}

void tst_FrmQuilmar::rowEditTakesCodePageTextOnly_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("messages");
    // The message names the first character that does not fit and the field's caption, and adds
    // that nothing was pasted. Typing has no message of its own: see the empty lists in the rows
    // below.
    const QString refusedPaste =
        u"Il carattere «Ł» non è ammesso nel campo Descrizione: il testo deve stare nel set "
        u"Windows-1252.\nIl testo non è stato incollato."_s;
    // Typed characters are judged one at a time: Ł, Ź and the snowman are left out in silence,
    // while Ó, D and the blank go in, which leaves "ÓD " with its trailing blank.
    QTest::newRow("typed capitals") << false << u"ŁÓDŹ ☃"_s << u"ÓD "_s << QStringList();
    QTest::newRow("typed small letters") << false << u"łódź ☃"_s << u"ÓD "_s << QStringList();
    // The euro sign and both forms of œ lie in Windows-1252 but not in Latin-1, so this row would
    // fail if the edit kept to the smaller set, or if capitals were not made of accented letters.
    QTest::newRow("typed code page letters")
        << false << u"città € œ"_s << u"CITTÀ € Œ"_s << QStringList();
    // A paste goes in whole or not at all. Ó and D would fit, yet the field stays empty, so the
    // user never gets a text with letters silently missing.
    QTest::newRow("pasted: refused whole")
        << true << u"ŁÓDŹ ☃"_s << QString() << QStringList{refusedPaste};
    QTest::newRow("pasted code page letters")
        << true << u"Città €"_s << u"CITTÀ €"_s << QStringList();
}

// Quilmar.DB holds Windows-1252 text: the description of a new record, typed or pasted, keeps
// to it, and what the row shows is what is stored.
void tst_FrmQuilmar::rowEditTakesCodePageTextOnly()
{
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);
    openWindow();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QTest::keyClicks(m_window->causaleEdit(), u"a1"_s);
    press(Qt::Key_Tab);
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    QTRY_VERIFY(descrizione->hasFocus());

    if (pasted) {
        // Set immediately before the paste, because the clipboard is shared with whatever else
        // runs in the session.
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(descrizione, Qt::Key_V, Qt::ControlModifier);
    } else {
        typeText(descrizione, input);
    }

    QCOMPARE(descrizione->text(), shown);
    QCOMPARE(shownTexts(m_suite->recorder().messages), messages);
    if (!messages.isEmpty())
        QCOMPARE(m_suite->recorder().messages.last(), errorBox(messages.last()));
    // The box shown after a refused paste may have taken the focus, so the test waits for its
    // return before it presses Tab.
    QTRY_VERIFY(descrizione->hasFocus());
    press(Qt::Key_Tab);
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    press(Qt::Key_Return);

    // The refused paste still leaves a record to store, with Causale "A1" and an empty
    // description. The expected value is then "", and "<missing>" would show that the record was
    // not stored at all.
    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), shown);
    QCOMPARE(shownTexts(m_suite->recorder().messages), messages);
}

// The ways out of the Descrizione edit. They ask for different things (the next field, another
// record, a new record), and the refusal has to stop them all at the same point.
enum class LeaveField { Tab, ClickAnotherRow, Inserisci };

void tst_FrmQuilmar::storedCharacterOutsideTheCodePageKeepsTheTypedText_data()
{
    QTest::addColumn<LeaveField>("leave");
    QTest::newRow("Tab") << LeaveField::Tab;
    QTest::newRow("a click into another row") << LeaveField::ClickAnotherRow;
    QTest::newRow("Inserisci") << LeaveField::Inserisci;
}

// A description that another program stored with a character outside Windows-1252: typing into
// it and leaving the field shows the refusal once, and the row stays in edit with what the user
// typed and the focus, so that the character can be taken out and the record stored.
void tst_FrmQuilmar::storedCharacterOutsideTheCodePageKeepsTheTypedText()
{
    QFETCH(LeaveField, leave);
    storeFourRecords();
    // Written by SQL because the edit would not let these characters in, as
    // rowEditTakesCodePageTextOnly shows.
    data::Database::execute(u"UPDATE quilmar SET descrizione = ? WHERE causale = ?"_s,
                            {u"ŁÓDŹ"_s, u"B1"_s});
    openWindow();
    // Boxes are really opened here instead of just being recorded, so the window loses the focus
    // as it does for a user, and the check further down shows that it comes back to the edit.
    test::showRealBoxes(m_suite->recorder().messages);
    data::Table *table = m_window->tbCausali();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    clickField(descrizione, 1);
    QCOMPARE(table->fieldText(u"Causale"_s), u"B1"_s);
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u" nord"_s);
    // The old characters stay while the new ones are added: typing checks what is typed and not
    // the text already there. The refusal comes when the whole text leaves the edit.
    QCOMPARE(descrizione->text(), u"ŁÓDŹ NORD"_s);

    switch (leave) {
    case LeaveField::Tab:
        // This Tab would only go to Zona, without leaving the record, and it is refused all the
        // same: the text is checked on leaving the field, ahead of any post.
        press(Qt::Key_Tab);
        break;
    case LeaveField::ClickAnotherRow: {
        TSWDBCtrlGrid *grid = m_window->grid();
        // Row 3 is D1. The click must not get there: the checks below expect B1 still on panel 1.
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier,
                          grid->panelBounds(3).topLeft() + descrizione->geometry().center());
        break;
    }
    case LeaveField::Inserisci:
        click(m_window->inserisciButton());
        break;
    }

    const QString refusal = u"Il carattere «Ł» non è ammesso nel campo Descrizione: il testo "
                            u"deve stare nel set Windows-1252."_s;
    // Exactly one box. Leaving by a click or by Inserisci can touch the pending text more than
    // once (focus change, then post), and the refusal must not be repeated for it. Ł alone is
    // named, although Ź does not fit either.
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{refusal});
    QCOMPARE(table->fieldText(u"Causale"_s), u"B1"_s);
    QCOMPARE(table->state(), data::Table::State::Edit);
    QCOMPARE(m_window->grid()->panelIndex(), 1);
    QCOMPARE(descrizione->text(), u"ŁÓDŹ NORD"_s);
    QTRY_VERIFY(descrizione->hasFocus());
    QCOMPARE(storedText(u"descrizione"_s, u"B1"_s), u"ŁÓDŹ"_s);
    QCOMPARE(storedCount(), 4);

    // Both characters out, the record goes in.
    QTest::keyClick(descrizione, Qt::Key_Home);
    // Delete at the start takes out Ł. The caret then passes Ó and D, and the second Delete takes
    // out Ź: "ŁÓDŹ NORD" becomes "ÓDŹ NORD", then "ÓD NORD".
    QTest::keyClick(descrizione, Qt::Key_Delete);
    QTest::keyClick(descrizione, Qt::Key_Right);
    QTest::keyClick(descrizione, Qt::Key_Right);
    QTest::keyClick(descrizione, Qt::Key_Delete);
    QCOMPARE(descrizione->text(), u"ÓD NORD"_s);
    press(Qt::Key_Tab);
    QTRY_VERIFY(m_window->zonaEdit()->hasFocus());
    // The Tab past Zona posts the record; the one before it merely left Descrizione, this time
    // without a refusal.
    press(Qt::Key_Tab);
    QCOMPARE(storedText(u"descrizione"_s, u"B1"_s), u"ÓD NORD"_s);
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{refusal});
}

void tst_FrmQuilmar::moveFromEditedStoredRecord_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("currentCausale");
    QTest::addColumn<QString>("focusedField");
    // Two keys, because the typing is in Descrizione: the first goes to Zona and the second leaves
    // the record. Backwards it is the same by way of Causale.
    const QList<int> tabTab{Qt::Key_Tab, Qt::Key_Tab};
    const QList<int> enterEnter{Qt::Key_Return, Qt::Key_Return};
    const int shiftTab = (Qt::ShiftModifier | Qt::Key_Backtab).toCombined();
    // The moves end away from the last record, where a blank record appended after the post
    // would be dropped again.
    QTest::newRow("Tab past Zona of the first record: Causale of the second")
        << 0 << tabTab << u"B1"_s << u"DBEditN1"_s;
    QTest::newRow("Enter past Zona of the second record: Causale of the third")
        << 1 << enterEnter << u"C1"_s << u"DBEditN1"_s;
    // There is no record after D1, so the focus returns to the first field of the same record. The
    // checks on state and count make sure that no blank record is left pending.
    QTest::newRow("Tab past Zona of the last record: Causale of the same record")
        << 3 << tabTab << u"D1"_s << u"DBEditN1"_s;
    QTest::newRow("Shift+Tab before Causale of the second record: Zona of the first")
        << 1 << QList<int>{shiftTab, shiftTab} << u"A1"_s << u"DBEditN3"_s;
}

void tst_FrmQuilmar::moveFromEditedStoredRecord()
{
    QFETCH(int, startRow);
    QFETCH(QList<int>, keys);
    QFETCH(QString, currentCausale);
    QFETCH(QString, focusedField);
    storeFourRecords();
    openWindow();
    data::Table *table = m_window->tbCausali();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    clickField(descrizione, startRow);
    const QString editedCausale = table->fieldText(u"Causale"_s);
    // Built from the record found in the clicked row, so the test follows startRow; the "x" typed
    // below arrives as a capital.
    const QString editedDescrizione = table->fieldText(u"Descrizione"_s) + u"X"_s;
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);

    for (const int key : keys)
        press(key);

    // Read from the database, which proves that the move posted the change and did not just carry
    // it along in the edit.
    QCOMPARE(storedText(u"descrizione"_s, editedCausale), editedDescrizione);
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), currentCausale);
    QCOMPARE(m_window->causaleEdit()->text(), currentCausale);
    QTRY_COMPARE(focusedName(), focusedField);
    QCOMPARE(table->recordCount(), 4);
    QCOMPARE(storedCount(), 4);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::clickIntoAnotherRowAfterEditingStoredRecord()
{
    storeFourRecords();
    openWindow();
    data::Table *table = m_window->tbCausali();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    clickField(descrizione, 0);
    QTest::keyClick(descrizione, Qt::Key_End);
    QTest::keyClicks(descrizione, u"x"_s);

    // Row 2 is C1. The click has two things to do in order: post the pending change of A1, then
    // make C1 current with its Zona focused. Were the order reversed, the "X" could end up in the
    // wrong record.
    clickField(m_window->zonaEdit(), 2);

    QCOMPARE(storedText(u"descrizione"_s, u"A1"_s), u"VENDITEX"_s);
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), u"C1"_s);
    QCOMPARE(m_window->zonaEdit()->text(), u"0003"_s);
    QCOMPARE(table->recordCount(), 4);
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::clickIntoAnotherRowFromBlankRecord_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<BlankRecord>("blank");
    // Four records and the blank one fit on the fifteen panels, twenty do not. The longer list is
    // scrolled when the blank record appears, so the rows may shift when it goes away.
    QTest::newRow("four records, after Inserisci") << 4 << BlankRecord::AfterInserisci;
    QTest::newRow("four records, after a posted record") << 4 << BlankRecord::AfterPostedRecord;
    QTest::newRow("twenty records, after Inserisci") << 20 << BlankRecord::AfterInserisci;
    QTest::newRow("twenty records, after a posted record") << 20 << BlankRecord::AfterPostedRecord;
}

// With the blank record pending, a click into the description of the row above it: that row's
// record becomes current, the caret is where the user clicked, and the typing goes into it.
void tst_FrmQuilmar::clickIntoAnotherRowFromBlankRecord()
{
    QFETCH(int, records);
    QFETCH(BlankRecord, blank);
    // The keys sort as text, not as numbers: E10 comes before E2, and of twenty the last is E9.
    // For this reason the test reads the clicked row's key from the grid and does not work it out.
    for (int record = 1; record <= records; ++record)
        storeCausale(u"E%1"_s.arg(record), u"CAUSALE %1"_s.arg(record), u"0001"_s, 0);
    openWindow();
    data::Table *table = m_window->tbCausali();
    TSWDBCtrlGrid *grid = m_window->grid();
    DbTypedEdit *causale = m_window->causaleEdit();
    click(m_window->inserisciButton());
    QTRY_VERIFY(causale->hasFocus());
    int stored = records;
    if (blank == BlankRecord::AfterPostedRecord) {
        QTest::keyClicks(causale, u"zz"_s);
        press(Qt::Key_Tab);
        QTest::keyClicks(m_window->descrizioneEdit(), u"nuova"_s);
        // From Descrizione to Zona, then past Zona, which posts ZZ and opens the next blank record
        // by itself.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(storedText(u"descrizione"_s, u"ZZ"_s), u"NUOVA"_s);
        ++stored;
    }
    // Both ways arrive at the same situation, an untouched blank record in Insert with the focus
    // in its Causale, so the rest of the test is shared.
    QCOMPARE(table->state(), data::Table::State::Insert);
    QTRY_VERIFY(causale->hasFocus());

    // The panel above the blank one. What it shows is read now, since the click drops the blank
    // record and the rows may then be elsewhere.
    const int row = grid->panelIndex() - 1;
    const QString clickedCausale = grid->dataLink().fieldText(row, u"Causale"_s);
    const QString clickedDescrizione = grid->dataLink().fieldText(row, u"Descrizione"_s);
    const QRect field = m_window->descrizioneEdit()->geometry();
    // With the designed geometry this is x = 669 on the panel, well to the right of the short
    // descriptions stored here. A click there puts the caret after the last character, which the
    // cursor position below confirms.
    const QPoint rightOfText(field.right() - 3, field.center().y());
    clickAtWindowPoint(m_window.get(),
                       grid->mapTo(m_window.get(), grid->panelBounds(row).topLeft() + rightOfText));

    QTRY_COMPARE(focusedName(), u"DBEditN2"_s);
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), clickedCausale);
    QCOMPARE(causale->text(), clickedCausale);
    QCOMPARE(m_window->descrizioneEdit()->text(), clickedDescrizione);
    QCOMPARE(m_window->descrizioneEdit()->cursorPosition(), int(clickedDescrizione.size()));

    QTest::keyClicks(m_window->descrizioneEdit(), u"x"_s);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);

    // The capital X stands at the end of the clicked record's text, so both the click and the
    // typing reached that record and no other.
    QCOMPARE(storedText(u"descrizione"_s, clickedCausale), clickedDescrizione + u"X"_s);
    QCOMPARE(storedText(u"causale"_s, clickedCausale), clickedCausale);
    QCOMPARE(storedCount(), stored);
    // Looks at the remaining records one by one for a misplaced "X". When the clicked record is
    // ZZ, none of the E keys is skipped.
    for (int record = 1; record <= records; ++record) {
        const QString key = u"E%1"_s.arg(record);
        if (key != clickedCausale)
            QCOMPARE(storedText(u"descrizione"_s, key), u"CAUSALE %1"_s.arg(record));
    }
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// The two pending rows that disappear from their place on a click: one is dropped, the other is
// posted and sorts elsewhere.
enum class PendingRow { BlankAfterInserisci, EditedKeyMovesDown };

void tst_FrmQuilmar::clickedRecordStaysUnderTheMouse_data()
{
    QTest::addColumn<PendingRow>("pending");
    QTest::newRow("blank record after Inserisci, at the end of the list")
        << PendingRow::BlankAfterInserisci;
    QTest::newRow("an edited key that moves its record below the clicked one")
        << PendingRow::EditedKeyMovesDown;
}

// In a scrolled list the pending row leaves its place when the user clicks another record: the
// rows around it shift, yet the clicked record stays where it was clicked, so that a second
// click there reaches it again.
void tst_FrmQuilmar::clickedRecordStaysUnderTheMouse()
{
    QFETCH(PendingRow, pending);
    // Padded to four digits so that the order of the keys as text is also their order as numbers,
    // which the panel positions below rely on.
    for (int i = 1; i <= 200; ++i)
        storeCausale(u"%1"_s.arg(i, 4, 10, QLatin1Char('0')), u"CAUSALE %1"_s.arg(i), u"0000"_s, 0);
    openWindow();
    data::Table *table = m_window->tbCausali();
    TSWDBCtrlGrid *grid = m_window->grid();
    DbTypedEdit *descrizione = m_window->descrizioneEdit();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    // Lies between the pending row and the far end of the list in both cases, so a shift of the
    // rows would be noticed here.
    int clickedPanel = 5;
    if (pending == PendingRow::EditedKeyMovesDown) {
        // Back from the blank record to 0188 (the third panel), its key made to sort last.
        press(Qt::Key_Escape);
        clickField(m_window->causaleEdit(), 2);
        QCOMPARE(table->fieldText(u"Causale"_s), u"0188"_s);
        // "02A0" differs from "0200" at the third character, where A sorts after 0, so posting
        // sends the record from the place of 0188 to the end. The rows below it then move up by
        // one, among them the clicked one: panel 5 holds 0191 before the post, three after 0188.
        retype(m_window->causaleEdit(), u"02A0"_s);
    }
    // Read before the click, because afterwards another record could stand on this panel, and that
    // is the very thing to find out.
    const QString clickedCausale = grid->dataLink().fieldText(clickedPanel, u"Causale"_s);
    QVERIFY(!clickedCausale.isEmpty());
    const QRect field = descrizione->geometry();
    // Kept in window coordinates and used for both clicks, so the second one hits the same pixel
    // even if the panels have moved in between.
    const QPoint spot =
        grid->mapTo(m_window.get(), grid->panelBounds(clickedPanel).topLeft() + field.center());

    clickAtWindowPoint(m_window.get(), spot);

    QTRY_COMPARE(focusedName(), u"DBEditN2"_s);
    QCOMPARE(table->state(), data::Table::State::Browse);
    QCOMPARE(table->fieldText(u"Causale"_s), clickedCausale);
    // The record and its panel are checked separately: the right record on another panel would
    // mean that the list had scrolled away under the mouse.
    QCOMPARE(grid->panelIndex(), clickedPanel);
    // The live panel, which shows the current record, lies under the mouse.
    QCOMPARE(grid->panel()->geometry(), grid->panelBounds(clickedPanel));
    // The live edit itself must lie at the spot. If it did not, the second click would meet the
    // grid or another row in its place.
    QCOMPARE(m_window->window()->childAt(spot), descrizione);
    // toInt drops the leading zeros of the key: "0191" gives 191, and so "CAUSALE 191".
    QCOMPARE(descrizione->text(), u"CAUSALE %1"_s.arg(clickedCausale.toInt()));

    // A quick second click at the same spot.
    clickAtWindowPoint(m_window.get(), spot);
    QCOMPARE(table->fieldText(u"Causale"_s), clickedCausale);
    QCOMPARE(grid->panelIndex(), clickedPanel);
    QVERIFY(descrizione->hasFocus());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
    // In one case the blank record was dropped, in the other 0188 only changed its key, so the
    // number of rows stays the same.
    QCOMPARE(storedCount(), 200);
}

void tst_FrmQuilmar::columnCaptionsShowTheirText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("designedWidth");
    QTest::addColumn<bool>("fixedSize");
    // The caption of the narrowest column is the one allowed to grow beyond its design when its
    // text needs more room; the other two keep their width exactly.
    QTest::newRow("Codice") << u"StaticText1"_s << u"Codice"_s << 26 << 44 << false;
    // The leading blanks belong to the caption and take part in the measured width.
    QTest::newRow("Descrizione") << u"StaticText2"_s << u"      Descrizione dell'operazione"_s << 82
                                 << 609 << true;
    QTest::newRow("Zona") << u"StaticText3"_s << u"Zona"_s << 700 << 55 << true;
}

void tst_FrmQuilmar::columnCaptionsShowTheirText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, left);
    QFETCH(int, designedWidth);
    QFETCH(bool, fixedSize);
    openWindow();
    const auto *label = m_window->workArea()->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), QPoint(left, 2));
    QCOMPARE(label->height(), 20);

    // Room for the text inside the frame, the margins and the indent the label keeps.
    const QFontMetrics metrics(label->font());
    // A negative indent tells QLabel to work it out itself: half the width of an "x" when it has a
    // frame, nothing when it has none. The same rule is applied here, since indent() alone would
    // return the negative number and make the text seem narrower.
    const int indent = label->indent() >= 0      ? label->indent()
                       : label->frameWidth() > 0 ? metrics.horizontalAdvance(u'x') / 2
                                                 : 0;
    // A centred text does not use the indent, so it is left out of the sum below.
    const bool centred = label->alignment() & Qt::AlignHCenter;
    const int needed = metrics.horizontalAdvance(text) + 2 * label->frameWidth() +
                       2 * label->margin() + (centred ? 0 : indent);
    QVERIFY2(needed <= label->width(),
             qPrintable(u"%1 needs %2 pixels, has %3"_s.arg(text).arg(needed).arg(label->width())));
    QVERIFY(metrics.height() <= label->contentsRect().height());
    // A fixed caption has its designed width exactly. The other may be wider than designed, but no
    // wider than its text needs: designed 44 and needed 50 allows up to 50, while needed 40 still
    // allows 44.
    if (fixedSize)
        QCOMPARE(label->width(), designedWidth);
    else
        QVERIFY(label->width() <= std::max(designedWidth, needed));
}

// A new record being typed, the blank row that is the window's usual state after an entry: the
// records around it still follow another program's changes, and what is typed stays.
void tst_FrmQuilmar::otherRecordsFollowAnotherProgramWhileANewOneIsTyped()
{
    storeFourRecords();
    openWindow();
    click(m_window->inserisciButton());
    QTRY_VERIFY(m_window->causaleEdit()->hasFocus());
    QTest::keyClicks(m_window->causaleEdit(), u"ZZ"_s);
    data::Table *table = m_window->tbCausali();
    QCOMPARE(table->state(), data::Table::State::Insert);

    // The other program talks to the same database by commands and gives a textual answer to each.
    // Every answer is checked, so a failed step shows up here and not as a window that does not
    // refresh.
    test::TablePeer other;
    QVERIFY2(other.start(), qPrintable(other.lastAnswer()));
    // B5 sorts between B1 and C1, so the new row has to appear in the middle of the list and push
    // the later ones down, not just follow at the end.
    QCOMPARE(other.send(u"insert Quilmar.DB Causale=B5 Descrizione=NUOVA Zona=0005"_s), u"ok"_s);
    // The order counts: find makes C1 the peer's current record, set changes a field of it, and
    // the change becomes visible to others only with post.
    QCOMPARE(other.send(u"find Quilmar.DB C1"_s), u"ok found"_s);
    QCOMPARE(other.send(u"set Quilmar.DB Descrizione RESI CAMBIATI"_s), u"ok"_s);
    QCOMPARE(other.send(u"post Quilmar.DB"_s), u"ok"_s);

    // Reads what the grid's link holds for its rows, not the database, and is evaluated afresh
    // each time the waiting comparison tries again.
    const auto shown = [&](const QString &field) {
        QStringList texts;
        const data::DataLink &link = m_window->grid()->dataLink();
        for (int slot = 0; slot < link.recordCount(); ++slot)
            texts.append(link.fieldText(slot, field));
        return texts;
    };
    // The others as the other program left them; after the last, the new record, whose typed
    // text is still in its edit.
    QTRY_COMPARE(shown(u"Causale"_s).mid(0, 5),
                 QStringList({u"A1"_s, u"B1"_s, u"B5"_s, u"C1"_s, u"D1"_s}));
    QCOMPARE(m_window->grid()->dataLink().recordCount(), 6);
    // Five stored records fill the slots 0 to 4, so the new one is in slot 5.
    QVERIFY(m_window->grid()->dataLink().isNewRecord(5));
    // C1 is fourth now that B5 has come in before it. The changed text shows that existing rows
    // are read again too, not only new ones added.
    QCOMPARE(shown(u"Descrizione"_s).at(3), u"RESI CAMBIATI"_s);
    QCOMPARE(table->state(), data::Table::State::Insert);
    // The new record stood on panel 4 behind four records and has moved down by one. The live
    // edits must move with it, keeping the text and the focus.
    QCOMPARE(m_window->grid()->panelIndex(), 5);
    QCOMPARE(m_window->causaleEdit()->text(), u"ZZ"_s);
    QVERIFY(m_window->causaleEdit()->hasFocus());
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

void tst_FrmQuilmar::scrollBarActionStopsAtARefusal_data()
{
    // The part of the scroll bar to press, held as an int and turned back into a
    // QStyle::SubControl below.
    QTest::addColumn<int>("control");
    QTest::addColumn<bool>("refusedText"); // else a protected record
    QTest::addRow("protected record, down arrow") << int(QStyle::SC_ScrollBarAddLine) << false;
    QTest::addRow("protected record, trough below the thumb")
        << int(QStyle::SC_ScrollBarAddPage) << false;
    QTest::addRow("refused text, down arrow") << int(QStyle::SC_ScrollBarAddLine) << true;
    QTest::addRow("refused text, trough below the thumb")
        << int(QStyle::SC_ScrollBarAddPage) << true;
}

// A protected record changed, or a text the record refuses typed, then the scroll bar pressed:
// the refusal shows once (a real box, which takes the button's release as a user's click on OK
// does), and the grid stays on the record, however long the bar would have gone on repeating.
void tst_FrmQuilmar::scrollBarActionStopsAtARefusal()
{
    QFETCH(int, control);
    QFETCH(bool, refusedText);
    // Two hundred records leave the bar plenty of room to go on. Record 7 alone is special: either
    // its description holds characters that are refused, or it is protected, never both.
    for (int i = 1; i <= 200; ++i)
        storeCausale(u"%1"_s.arg(i, 4, 10, QLatin1Char('0')),
                     i == 7 && refusedText ? u"ŁÓDŹ"_s : u"CAUSALE %1"_s.arg(i), u"0000"_s,
                     i == 7 && !refusedText ? 1 : 0);
    openWindow();
    test::showRealBoxes(m_suite->recorder().messages);
    TSWDBCtrlGrid *grid = m_window->grid();
    clickField(m_window->descrizioneEdit(), 6);
    QCOMPARE(m_window->tbCausali()->fieldText(u"Causale"_s), u"0007"_s);
    // Makes the change pending. No message comes yet; it is the scroll bar's attempt to leave the
    // record that brings the refusal.
    QTest::keyClicks(m_window->descrizioneEdit(), u"X"_s);

    QScrollBar *bar = grid->scrollBar();
    // Filled in by hand because the bar's own function for it is protected. Range, value and page
    // step decide where the style puts the thumb, and with it the trough below, so leaving one out
    // would give a rectangle in the wrong place.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect target = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                      QStyle::SubControl(control), bar);
    QVERIFY(!target.isEmpty());
    // Pressed and not released: the release comes at the end of the test, after the bar has had
    // time to repeat.
    QTest::mousePress(bar, Qt::LeftButton, {}, target.center());
    // The bar repeats after half a second, then every 50 ms, for as long as it believes the
    // button down: waiting is what shows whether it does.
    QTest::qWait(1500);

    const QString refusal = refusedText
                                ? u"Il carattere «Ł» non è ammesso nel campo Descrizione: il "
                                  u"testo deve stare nel set Windows-1252."_s
                                : notModifiable;
    // One refusal in the whole wait. Had the bar gone on repeating, there would be further boxes
    // here or a record other than 0007 current.
    QCOMPARE(shownTexts(m_suite->recorder().messages), QStringList{refusal});
    QCOMPARE(m_window->tbCausali()->fieldText(u"Causale"_s), u"0007"_s);
    QCOMPARE(grid->panelIndex(), 6);
    // The two refusals end differently: the protected change is thrown away and the table is back
    // in Browse, while the refused text stays in edit for the user to correct.
    QCOMPARE(m_window->tbCausali()->state(),
             refusedText ? data::Table::State::Edit : data::Table::State::Browse);
    if (refusedText)
        QCOMPARE(m_window->descrizioneEdit()->text(), u"ŁÓDŹX"_s);
    QVERIFY(!bar->isSliderDown());
    // The late release finds a bar that no longer counts itself as pressed, and it must not move
    // the record either.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, target.center());
    QCOMPARE(m_window->tbCausali()->fieldText(u"Causale"_s), u"0007"_s);
}

// The wheel over the grid, its scroll bar or its fields moves records as the bar's arrows do.
void tst_FrmQuilmar::wheelMovesRecordsAsTheArrowsDo()
{
    for (int i = 1; i <= 30; ++i)
        storeCausale(u"%1"_s.arg(i, 4, 10, QLatin1Char('0')), u"CAUSALE %1"_s.arg(i), u"0000"_s, 0);
    openWindow();
    TSWDBCtrlGrid *grid = m_window->grid();
    data::Table *table = m_window->tbCausali();
    // Lines per notch is a setting of the system, so the expected records are computed from it.
    // With 3 lines the steps below go from record 1 to 4, then 10, then 7. The furthest is 1 + 3 *
    // perNotch, which thirty records cover for up to 9 lines.
    const int perNotch = QApplication::wheelScrollLines();
    const auto turn = [&](QWidget *over, int notches) {
        const QPoint at = over->rect().center();
        // One notch is 120 units of angle, and a negative number turns towards the user. The pixel
        // distance stays empty, as with an ordinary mouse wheel.
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system delivers it: to the widget under the pointer, going on to its
        // parents while none takes it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(over, &wheel);
    };
    turn(grid, -1); // towards the user: down
    QCOMPARE(table->recNo(), 1 + perNotch);
    turn(grid->scrollBar(), -2);
    QCOMPARE(table->recNo(), 1 + 3 * perNotch);
    turn(grid, 1);
    QCOMPARE(table->recNo(), 1 + 2 * perNotch);
    // The bar's value is the record number itself, counted from 1, so the two must agree after
    // moves made over the grid as well as over the bar.
    QCOMPARE(grid->scrollBar()->value(), table->recNo());

    // Over the fields of the current record, where the pointer mostly is, typing in them or not.
    turn(m_window->descrizioneEdit(), -1);
    QCOMPARE(table->recNo(), 1 + 3 * perNotch);
    // The same turn once more, now with the focus in the field under the pointer: the field must
    // let the wheel through to the grid and not keep it.
    clickField(m_window->descrizioneEdit(), grid->panelIndex());
    turn(m_window->descrizioneEdit(), 1);
    QCOMPARE(table->recNo(), 1 + 2 * perNotch);
    // The keys are the record numbers padded to four digits, so with 3 lines a notch record 7 must
    // show "0007".
    QCOMPARE(table->fieldText(u"Causale"_s),
             u"%1"_s.arg(1 + 2 * perNotch, 4, 10, QLatin1Char('0')));
    QVERIFY(m_suite->recorder().messages.requests().isEmpty());
}

// Makes the application object and runs the private slots in the order of their declaration. The
// class is declared in this source and not in a header, so the code that moc generates for it has
// to be included after it.
QTEST_MAIN(tst_FrmQuilmar)
#include "tst_frmquilmar.moc"

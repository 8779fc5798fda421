// SPDX-License-Identifier: GPL-3.0-or-later
// Every edit that writes into a table (the typed edits, the focus-colour edits, plain and
// data-aware) takes Windows-1252 text only, whichever way the text comes in: typed, pasted by
// the keys, by the context menu, dropped, or from an input method. The focus-colour edits live in
// controls/, but they share the edit base that holds the rule, so they are tried here with the
// others.

#include "afedit.h"
#include "databasefixture.h"
#include "datasource.h"
#include "eventguard.h"
#include "table.h"
#include "typededit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;
using velmora::DbTypedEdit;
using velmora::LineEdit;
using velmora::TAFDBEdit;
using velmora::TAFEdit;
using velmora::TypedEdit;
using velmora::data::DataSource;
using velmora::data::Table;
using namespace velmora::test;

namespace {

enum class EditKind { TypedEdit, DbTypedEdit, TAFEdit, TAFDBEdit };
enum class InputWay { Typed, CtrlV, ShiftInsert, ContextMenu, Drop, InputMethod };

bool isDataAware(EditKind kind)
{
    return kind == EditKind::DbTypedEdit || kind == EditKind::TAFDBEdit;
}

// The ledger row's edits are upper case (Quilmar); the others keep the case typed.
bool isUpperCase(EditKind kind)
{
    return kind == EditKind::DbTypedEdit;
}

// One key press per character (a surrogate pair is one character), as a keyboard layout that
// has the character sends it.
void typeText(QWidget *edit, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        const Qt::Key key =
            length == 1 ? Qt::Key(character.at(0).toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, edit, key, character, Qt::NoModifier);
        i += length - 1;
    }
}

void pasteFromContextMenu(QLineEdit *edit)
{
    QContextMenuEvent request(QContextMenuEvent::Keyboard, edit->rect().center(),
                              edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &request);
    auto *menu = edit->findChild<QMenu *>();
    QVERIFY2(menu, "no context menu");
    // The user finds Paste by its caption.
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    QAction *paste = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == caption)
            paste = action;
    }
    QVERIFY2(paste, "the context menu has no Paste");
    QVERIFY(paste->isEnabled());
    paste->trigger();
    menu->close();
}

void drop(QLineEdit *edit, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPointF end(edit->width() - 4, edit->height() / 2);
    QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDropEvent dropped(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &dropped);
}

void commitFromInputMethod(QLineEdit *edit, const QString &text)
{
    QInputMethodEvent composed(QString(), {});
    composed.setCommitString(text);
    QApplication::sendEvent(edit, &composed);
}

// An edit of one kind in a window, bound to Descrizione of a stored ledger row when it is
// data-aware, with a plain edit to move the focus to.
struct Ground
{
    TestDatabase db{u"SQLite"_s};
    Table table{u"Quilmar.DB"_s};
    DataSource source{&table};
    QWidget window;
    LineEdit *edit = nullptr;
    QLineEdit *elsewhere = nullptr;

    explicit Ground(EditKind kind)
    {
        auto *layout = new QVBoxLayout(&window);
        switch (kind) {
        case EditKind::TypedEdit:
            edit = new TypedEdit(&window);
            break;
        case EditKind::DbTypedEdit:
            edit = bind(new DbTypedEdit(&window));
            break;
        case EditKind::TAFEdit:
            edit = new TAFEdit(&window);
            break;
        case EditKind::TAFDBEdit:
            edit = bind(new TAFDBEdit(&window));
            break;
        }
        if (isUpperCase(kind))
            edit->setCharCase(LineEdit::CharCase::Upper);
        layout->addWidget(edit);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
    }

    template <typename DataEdit>
    DataEdit *bind(DataEdit *dataEdit)
    {
        dataEdit->setDataSource(&source);
        dataEdit->setDataField(u"descrizione"_s); // the message spells it as the table does
        return dataEdit;
    }

    bool open()
    {
        if (!db.isReady())
            return false;
        db.exec(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                u"VALUES ('K1', '', '0000', 0)"_s);
        table.open();
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus(Qt::MouseFocusReason);
        return edit->hasFocus();
    }

    QString storedDescription() const
    {
        QSqlQuery query = db.exec(u"SELECT descrizione FROM quilmar WHERE causale = 'K1'"_s);
        return query.next() ? query.value(0).toString() : u"<missing>"_s;
    }
};

} // namespace

Q_DECLARE_METATYPE(EditKind)
Q_DECLARE_METATYPE(InputWay)

class tst_CodePageInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { m_errors.clear(); }

    void onlyCodePageTextGoesIn_data();
    void onlyCodePageTextGoesIn();
    void keyPressHandlerSeesRefusedKey_data();
    void keyPressHandlerSeesRefusedKey();

private:
    QStringList m_errors;
};

void tst_CodePageInput::initTestCase()
{
    velmora::setErrorReporter(
        [this](const velmora::Error &error) { m_errors.append(error.text()); });
}

void tst_CodePageInput::onlyCodePageTextGoesIn_data()
{
    QTest::addColumn<EditKind>("kind");
    QTest::addColumn<InputWay>("way");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");      // in an edit that keeps the case
    QTest::addColumn<QString>("shownUpper"); // in an upper-case edit
    QTest::addColumn<QString>("refusedOne"); // the character a refused paste names

    struct Case
    {
        const char *name;
        InputWay way;
        QString input;
        QString shown;
        QString shownUpper;
        QString refusedOne;
    };
    // Typed characters that do not fit are refused one by one; a paste that holds one is
    // refused whole, with a message; an input method's text loses what does not fit.
    const QList<Case> cases = {
        {"typed capitals", InputWay::Typed, u"ŁÓDŹ ☃"_s, u"ÓD "_s, u"ÓD "_s, {}},
        {"typed small letters", InputWay::Typed, u"łódź ☃"_s, u"ód "_s, u"ÓD "_s, {}},
        {"typed emoji", InputWay::Typed, u"😀 ok"_s, u" ok"_s, u" OK"_s, {}},
        {"typed joiner", InputWay::Typed, u"a\u200Db"_s, u"ab"_s, u"AB"_s, {}},
        {"typed code page extras",
         InputWay::Typed,
         u"città € – “sì” ÿ"_s,
         u"città € – “sì” ÿ"_s,
         u"CITTÀ € – “SÌ” Ÿ"_s,
         {}},
        {"typed letters whose capital lies outside",
         InputWay::Typed,
         u"µƒ"_s,
         u"µƒ"_s,
         u"µƒ"_s,
         {}},
        {"Ctrl+V refused whole", InputWay::CtrlV, u"ŁÓDŹ ☃"_s, QString(), QString(), u"Ł"_s},
        {"Ctrl+V of code page text", InputWay::CtrlV, u"Città €"_s, u"Città €"_s, u"CITTÀ €"_s, {}},
        {"Shift+Insert refused whole", InputWay::ShiftInsert, u"Zona ☃"_s, QString(), QString(),
         u"☃"_s},
        {"Shift+Insert of code page text",
         InputWay::ShiftInsert,
         u"Zona"_s,
         u"Zona"_s,
         u"ZONA"_s,
         {}},
        {"context menu refused whole", InputWay::ContextMenu, u"Łódź"_s, QString(), QString(),
         u"Ł"_s},
        {"context menu of code page text",
         InputWay::ContextMenu,
         u"Città"_s,
         u"Città"_s,
         u"CITTÀ"_s,
         {}},
        {"drop refused whole", InputWay::Drop, u"x😀"_s, QString(), QString(), u"😀"_s},
        {"drop of code page text", InputWay::Drop, u"Città"_s, u"Città"_s, u"CITTÀ"_s, {}},
        {"input method keeps what fits", InputWay::InputMethod, u"żé"_s, u"é"_s, u"É"_s, {}},
        {"input method, nothing fits", InputWay::InputMethod, u"☃"_s, QString(), QString(), {}},
    };
    const QList<std::pair<const char *, EditKind>> kinds = {
        {"TypedEdit", EditKind::TypedEdit},
        {"DbTypedEdit", EditKind::DbTypedEdit},
        {"TAFEdit", EditKind::TAFEdit},
        {"TAFDBEdit", EditKind::TAFDBEdit},
    };
    for (const auto &[kindName, kind] : kinds) {
        for (const Case &row : cases) {
            QTest::addRow("%s: %s", kindName, row.name)
                << kind << row.way << row.input << row.shown << row.shownUpper << row.refusedOne;
        }
    }
}

void tst_CodePageInput::onlyCodePageTextGoesIn()
{
    QFETCH(EditKind, kind);
    QFETCH(InputWay, way);
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QFETCH(QString, shownUpper);
    QFETCH(QString, refusedOne);
    Ground ground(kind);
    QVERIFY2(ground.open(), qPrintable(ground.db.errorText()));
    LineEdit *edit = ground.edit;

    switch (way) {
    case InputWay::Typed:
        typeText(edit, input);
        break;
    case InputWay::CtrlV:
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
    case InputWay::ShiftInsert:
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case InputWay::ContextMenu:
        QGuiApplication::clipboard()->setText(input);
        pasteFromContextMenu(edit);
        break;
    case InputWay::Drop:
        drop(edit, input);
        break;
    case InputWay::InputMethod:
        commitFromInputMethod(edit, input);
        break;
    }

    const QString expected = isUpperCase(kind) ? shownUpper : shown;
    QCOMPARE(edit->text(), expected);
    QStringList refusals;
    if (!refusedOne.isEmpty()) {
        const QString where = isDataAware(kind) ? u" nel campo Descrizione"_s : QString();
        refusals.append(u"Il carattere «%1» non è ammesso%2: il testo deve stare nel set "
                        u"Windows-1252.\nIl testo non è stato incollato."_s.arg(refusedOne, where));
        // Nothing of the user's is lost: the clipboard still holds the text.
        if (way != InputWay::Drop)
            QCOMPARE(QGuiApplication::clipboard()->text(), input);
    }
    QCOMPARE(m_errors, refusals);
    if (!isDataAware(kind))
        return;

    // What the row stores: an edit that took nothing left the record alone.
    ground.elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ground.elsewhere->hasFocus());
    QCOMPARE(ground.table.state(), expected.isEmpty() ? Table::State::Browse : Table::State::Edit);
    if (ground.table.state() == Table::State::Edit)
        VELMORA_VERIFY_NO_ERROR(ground.table.post());
    QCOMPARE(ground.storedDescription(), expected);
    QVERIFY(m_errors == refusals);
}

void tst_CodePageInput::keyPressHandlerSeesRefusedKey_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("replacedBy"); // what the handler puts for "x" (empty: nothing)
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("shown");
    QTest::newRow("refused as 15") << u"a☃b"_s << QString() << u"a\u000Fb"_s << u"ab"_s;
    QTest::newRow("handler's replacement outside") << u"axb"_s << u"☃"_s << u"axb"_s << u"ab"_s;
    QTest::newRow("handler's replacement inside") << u"axb"_s << u"€"_s << u"axb"_s << u"a€b"_s;
}

// A refused character reaches the window's OnKeyPress handler as the refused key 15, as a
// filter's refusal does; a handler cannot put a character outside the code page in either.
void tst_CodePageInput::keyPressHandlerSeesRefusedKey()
{
    QFETCH(QString, typed);
    QFETCH(QString, replacedBy);
    QFETCH(QString, seen);
    QFETCH(QString, shown);
    Ground ground(EditKind::TypedEdit);
    QVERIFY2(ground.open(), qPrintable(ground.db.errorText()));
    QString handled;
    ground.edit->setOnKeyPress([&](LineEdit &, QChar &key) {
        handled.append(key);
        if (key == u'x' && !replacedBy.isEmpty())
            key = replacedBy.at(0);
    });

    typeText(ground.edit, typed);

    QCOMPARE(handled, seen);
    QCOMPARE(ground.edit->text(), shown);
    QVERIFY(m_errors.isEmpty());
}

QTEST_MAIN(tst_CodePageInput)
#include "tst_codepageinput.moc"

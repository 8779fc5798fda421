// SPDX-License-Identifier: GPL-3.0-or-later
// Data sources and links: the record buffer window that grids rely on, reading and writing
// through a link, and the notices a bound control receives.

#include "databasefixture.h"
#include "datasource.h"
#include "table.h"
#include "tablefixtures.h"

#include <QSignalSpy>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::DataLink;
using velmora::data::DataSource;
using velmora::data::Table;
using namespace velmora::test;

namespace {

// The buffer as text: one entry per slot, the key or "new" for the row being inserted, the
// active slot marked with '*'.
QString bufferText(const DataLink &link)
{
    QStringList entries;
    for (int slot = 0; slot < link.recordCount(); ++slot) {
        // A row under insertion has no key to identify it yet, so it is tested first and shown as
        // "new" instead of reading its field.
        const QString entry =
            link.isNewRecord(slot) ? u"new"_s : link.fieldText(slot, u"Causale"_s);
        // The mark goes in front of whatever the slot shows, so an active unposted row reads
        // "*new". With K002 and K004 in the buffer and slot 1 active, the result is "K002 *K004".
        entries.append(slot == link.activeRecord() ? u'*' + entry : entry);
    }
    // A buffer without records leaves the list empty and gives an empty string, which the cases
    // for an empty table compare with QString().
    return entries.join(u' ');
}

// Runs one textual step against the table or the link. The results of locate and findKey are not
// looked at, so a search that misses shows up only as a different buffer text. An unknown verb
// throws instead of being skipped, because a misspelt step could otherwise leave a case passing
// without having tested anything.
void perform(Table &table, DataLink &link, const QString &step)
{
    // The text before the first space is the verb and everything after it is the argument: "moveBy
    // -6" gives "moveBy" and "-6", while "next" gives an empty argument.
    const QString verb = step.section(u' ', 0, 0);
    const QString argument = step.section(u' ', 1);
    if (verb == u"first")
        table.first();
    else if (verb == u"last")
        table.last();
    else if (verb == u"next")
        table.next();
    else if (verb == u"prior")
        table.prior();
    else if (verb == u"moveBy")
        table.moveBy(argument.toInt());
    else if (verb == u"append")
        table.append();
    else if (verb == u"insert")
        table.insert();
    else if (verb == u"cancel")
        table.cancel();
    else if (verb == u"delete")
        table.remove();
    else if (verb == u"edit") {
        // The row is left in edit with its new key pending; a later "post" step stores it, which
        // lets a case look at the two stages separately.
        table.edit();
        table.setFieldText(u"Causale"_s, argument);
    } else if (verb == u"post") {
        // With a key, as in "post K029", the step fills in a freshly inserted row before posting.
        // A bare "post" stores what an earlier "edit" left pending and must not overwrite it.
        if (!argument.isEmpty()) {
            table.setFieldText(u"Causale"_s, argument);
            table.setFieldText(u"Descrizione"_s, u"NUOVA"_s);
        }
        table.post();
    } else if (verb == u"locate")
        table.locate(u"Causale"_s, argument);
    else if (verb == u"findKey")
        table.findKey({argument});
    else if (verb == u"buffer")
        link.setBufferCount(argument.toInt());
    else if (verb == u"place")
        link.placeCurrentAt(argument.toInt());
    else
        throw Error(u"unknown step "_s + step);
}

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data runs before its namesake
// and supplies the rows, and the test then runs once for each row, so both names have to stay in
// step.
class tst_DataLink : public QObject
{
    Q_OBJECT

private slots:
    void bufferWindow_data();
    void bufferWindow();
    void readsCurrentRowWithPendingChanges_data() { addDatabaseRows(); }
    void readsCurrentRowWithPendingChanges();
    void writingPutsBrowseRowIntoEdit_data() { addDatabaseRows(); }
    void writingPutsBrowseRowIntoEdit();
    void writingWithoutAutoEditIsRefused_data() { addDatabaseRows(); }
    void writingWithoutAutoEditIsRefused();
    void controlsWritePendingInputBeforePost_data() { addDatabaseRows(); }
    void controlsWritePendingInputBeforePost();
    void noticesFollowTheTable_data() { addDatabaseRows(); }
    void noticesFollowTheTable();
    void linkJoiningAnOpenTable_data() { addDatabaseRows(); }
    void linkJoiningAnOpenTable();
};

void tst_DataLink::bufferWindow_data()
{
    // Values are streamed into a row in the order the columns are declared. This column comes
    // first, so the database name must also be the first value in the loop at the end.
    addDatabaseColumn();
    QTest::addColumn<int>("rows"); // keys K002, K004, ... K(2*rows)
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    // The cases fill this struct by position, so reordering its members means reordering the
    // values in each case. The two neighbouring ints would swap without a compile error.
    struct Case
    {
        const char *name;
        // Keys go up in steps of two, which leaves odd keys free for rows inserted in between:
        // K029 sorts between K028 and K030.
        int rows;
        int bufferSize;
        // Steps run in order on one open table, starting from the first row, so each depends on
        // where the previous one left the cursor and the window.
        QStringList steps;
        QString expected;
    };
    // The window scrolls only as far as it must. From K002, "moveBy 5" reaches K012, which takes
    // the last slot: K004 to K012. Going back from K040, "moveBy -6" puts K028 in the first slot.
    // A posted row keeps its slot if there are enough rows around it: K029 stays in slot 2 with
    // K026 and K028 before it, but K999 has nothing after it, so earlier rows fill the window and
    // it ends in slot 4. In the page down case K006 is in slot 2; 27 rows on is K060, and 12 back
    // is K036, in slot 2 again.
    const QList<Case> cases = {
        {"open fills from the first row", 20, 5, {}, u"*K002 K004 K006 K008 K010"_s},
        {"open with fewer rows than slots", 3, 5, {}, u"*K002 K004 K006"_s},
        {"open of an empty table", 0, 5, {}, QString()},
        {"move inside the window", 20, 5, {u"next"_s, u"next"_s}, u"K002 K004 *K006 K008 K010"_s},
        {"move forward out of the window", 20, 5, {u"moveBy 5"_s}, u"K004 K006 K008 K010 *K012"_s},
        {"step forward past the last slot",
         20,
         5,
         {u"moveBy 4"_s, u"next"_s},
         u"K004 K006 K008 K010 *K012"_s},
        {"move back out of the window",
         20,
         5,
         {u"last"_s, u"moveBy -6"_s},
         u"*K028 K030 K032 K034 K036"_s},
        {"step back past the first slot",
         20,
         5,
         {u"moveBy 5"_s, u"moveBy -4"_s, u"prior"_s},
         u"*K002 K004 K006 K008 K010"_s},
        {"last", 20, 5, {u"last"_s}, u"K032 K034 K036 K038 *K040"_s},
        {"last with fewer rows than slots", 3, 5, {u"last"_s}, u"K002 K004 *K006"_s},
        {"first after last", 20, 5, {u"last"_s, u"first"_s}, u"*K002 K004 K006 K008 K010"_s},
        {"append to a full window", 20, 5, {u"append"_s}, u"K034 K036 K038 K040 *new"_s},
        {"append with room in the window", 3, 5, {u"append"_s}, u"K002 K004 K006 *new"_s},
        {"append to an empty table", 0, 5, {u"append"_s}, u"*new"_s},
        {"insert takes the current slot",
         20,
         5,
         {u"next"_s, u"next"_s, u"insert"_s},
         u"K002 K004 *new K006 K008"_s},
        {"insert into an empty table", 0, 5, {u"insert"_s}, u"*new"_s},
        {"cancelled insert gives the window back",
         20,
         5,
         {u"next"_s, u"next"_s, u"insert"_s, u"cancel"_s},
         u"K002 K004 *K006 K008 K010"_s},
        {"cancelled append", 20, 5, {u"append"_s, u"cancel"_s}, u"K032 K034 K036 K038 *K040"_s},
        {"cancelled append with room", 3, 5, {u"append"_s, u"cancel"_s}, u"K002 K004 *K006"_s},
        {"move from an untouched new row",
         20,
         5,
         {u"append"_s, u"prior"_s},
         u"K032 K034 K036 *K038 K040"_s},
        {"posted row keeps its slot",
         20,
         5,
         {u"next"_s, u"next"_s, u"insert"_s, u"post K029"_s},
         u"K026 K028 *K029 K030 K032"_s},
        {"posted row near the end fills the window",
         20,
         5,
         {u"next"_s, u"next"_s, u"insert"_s, u"post K999"_s},
         u"K034 K036 K038 K040 *K999"_s},
        {"posted row at the start",
         20,
         5,
         {u"last"_s, u"insert"_s, u"post K000"_s},
         u"*K000 K002 K004 K006 K008"_s},
        {"appended row posted at the end",
         20,
         5,
         {u"append"_s, u"post K041"_s},
         u"K034 K036 K038 K040 *K041"_s},
        {"edited key moves the row",
         20,
         5,
         {u"next"_s, u"edit K031"_s, u"post"_s},
         u"K030 *K031 K032 K034 K036"_s},
        {"edited key staying in place",
         20,
         5,
         {u"next"_s, u"next"_s, u"edit K007"_s, u"post"_s},
         u"K002 K004 *K007 K008 K010"_s},
        {"delete in the middle",
         20,
         5,
         {u"next"_s, u"next"_s, u"delete"_s},
         u"K002 K004 *K008 K010 K012"_s},
        {"delete of the last row", 20, 5, {u"last"_s, u"delete"_s}, u"K030 K032 K034 K036 *K038"_s},
        {"delete with fewer rows than slots", 3, 5, {u"last"_s, u"delete"_s}, u"K002 *K004"_s},
        {"delete of the only row", 1, 5, {u"delete"_s}, QString()},
        {"locate inside the window", 20, 5, {u"locate K008"_s}, u"K002 K004 K006 *K008 K010"_s},
        {"locate forward out of the window",
         20,
         5,
         {u"locate K030"_s},
         u"K022 K024 K026 K028 *K030"_s},
        {"findKey back out of the window",
         20,
         5,
         {u"last"_s, u"findKey K004"_s},
         u"*K004 K006 K008 K010 K012"_s},
        {"smaller buffer keeps the slot where it can",
         20,
         5,
         {u"moveBy 3"_s, u"buffer 2"_s},
         u"K006 *K008"_s},
        {"larger buffer fills as far as the rows allow",
         20,
         5,
         {u"last"_s, u"buffer 8"_s},
         u"K026 K028 K030 K032 K034 K036 K038 *K040"_s},
        // The grid's page down with view lock: move by (15 + 15 - panel - 1), then back.
        {"page down keeps the third panel",
         40,
         15,
         {u"next"_s, u"next"_s, u"moveBy 27"_s, u"moveBy -12"_s},
         u"K032 K034 *K036 K038 K040 K042 K044 K046 K048 K050 K052 K054 K056 K058 K060"_s},
        {"current row placed lower",
         20,
         5,
         {u"moveBy 10"_s, u"place 3"_s},
         u"K016 K018 K020 *K022 K024"_s},
        {"current row placed higher",
         20,
         5,
         {u"moveBy 10"_s, u"place 1"_s},
         u"K020 *K022 K024 K026 K028"_s},
        {"placed near the end: the last slots stay empty",
         20,
         5,
         {u"last"_s, u"place 2"_s},
         u"K036 K038 *K040"_s},
        {"placed lower than the rows before it allow",
         20,
         5,
         {u"next"_s, u"place 4"_s},
         u"K002 *K004 K006 K008 K010"_s},
        {"a move fills the window again",
         20,
         5,
         {u"last"_s, u"place 2"_s, u"prior"_s},
         u"K036 *K038 K040"_s},
        {"going to the last row fills it",
         20,
         5,
         {u"last"_s, u"place 2"_s, u"first"_s, u"last"_s},
         u"K032 K034 K036 K038 *K040"_s},
    };
    // The whole list is repeated for each test database, and the row name carries both parts, so a
    // failure tells which database and which case it belongs to.
    for (const QString &database : testDatabaseNames()) {
        for (const Case &c : cases) {
            QTest::addRow("%s:%s", qPrintable(database), c.name)
                << database << c.rows << c.bufferSize << c.steps << c.expected;
        }
    }
}

void tst_DataLink::bufferWindow()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(int, rows);
    QFETCH(int, bufferSize);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    insertNumberedLedgerReasons(rows);

    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    DataLink link;
    // Size and source are set before the table opens, so the first window is filled by the open
    // itself. A link attached afterwards is covered by linkJoiningAnOpenTable.
    link.setBufferCount(bufferSize);
    link.setDataSource(&source);
    VELMORA_VERIFY_NO_ERROR(table.open());
    for (const QString &step : steps)
        VELMORA_VERIFY_NO_ERROR(perform(table, link, step));
    QCOMPARE(bufferText(link), expected);
    // Holds after any sequence of steps: there may be fewer records than slots, never more.
    QVERIFY(link.recordCount() <= link.bufferCount());
    // The active slot and the table's cursor must name the same display row. With no records there
    // is no such row, and the link has to answer -1 even though it is still asked about its active
    // slot.
    QCOMPARE(link.displayRowOf(link.activeRecord()),
             link.recordCount() == 0 ? -1 : table.currentDisplayRow());
}

void tst_DataLink::readsCurrentRowWithPendingChanges()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(3);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    DataLink link;
    link.setDataSource(&source);
    // Written in lower case while the other reads use "Descrizione": field names are matched
    // without regard to case.
    link.setFieldName(u"descrizione"_s);
    link.setBufferCount(3);
    // Before the table opens, a link reads as empty text and zero records instead of throwing, so
    // a bound control can be drawn at any time.
    QVERIFY(!link.isActive());
    QCOMPARE(link.fieldText(), QString());
    QCOMPARE(link.recordCount(), 0);

    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(link.isActive());
    QCOMPARE(link.fieldText(), u"CAUSALE 0"_s);
    QCOMPARE(link.fieldSize(), 40);
    table.next();
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"IN CORSO"_s);
    // The edit has not been posted, yet it is visible both through the link's own field and
    // through slot 1, the active one. Slot 0 still shows its stored text, so pending changes
    // belong to the current row alone.
    QCOMPARE(link.fieldText(), u"IN CORSO"_s);
    QCOMPARE(link.fieldText(1, u"Descrizione"_s), u"IN CORSO"_s);
    QCOMPARE(link.fieldText(0, u"Descrizione"_s), u"CAUSALE 0"_s);
    QCOMPARE(link.fieldValue(2, u"Modificabile"_s).toInt(), 0);
    QCOMPARE(link.fieldText(5, u"Descrizione"_s), QString()); // outside the buffer
    // A slot outside the buffer reads as empty, but an unknown field name throws even for a valid
    // slot.
    QVERIFY_THROWS_EXCEPTION(Error, link.fieldText(0, u"Nessuno"_s));
}

void tst_DataLink::writingPutsBrowseRowIntoEdit()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(2);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    DataLink link;
    link.setDataSource(&source);
    link.setFieldName(u"Zona"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());

    // The spies are attached after the open, so the counts below cover only what the write itself
    // causes.
    QSignalSpy states(&link, &DataLink::stateChanged);
    QSignalSpy changes(&link, &DataLink::recordChanged);
    // The table is still in Browse. The link switches it to Edit first and then writes, which
    // gives one state notice and one record notice carrying the name of the field.
    VELMORA_VERIFY_NO_ERROR(link.setFieldText(u"12"_s));
    QCOMPARE(table.state(), Table::State::Edit);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<Table::State>(), Table::State::Edit);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), u"Zona"_s);
    QVERIFY(table.isModified());
    // Five characters do not fit the field. The refused write throws and leaves the earlier
    // pending "12" in place, which is then what gets posted.
    QVERIFY_THROWS_EXCEPTION(Error, link.setFieldText(u"12345"_s)); // longer than Zona
    QCOMPARE(link.fieldText(), u"12"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(storedTexts(u"SELECT zona FROM quilmar WHERE causale = ?"_s, {ledgerKey(0)}),
             QStringList{u"12"_s});

    // On an empty table the first keystroke starts a new row.
    table.close();
    Table empty(u"CausaliCoge.DB"_s);
    // The link stays attached to the source and only the source changes table. The field name is
    // set anew because the link now reads from a table with different fields.
    source.setTable(&empty);
    link.setFieldName(u"Codice"_s);
    VELMORA_VERIFY_NO_ERROR(empty.open());
    // There is no row to edit, so edit() succeeds by starting an insert, and the state is Insert
    // instead of Edit.
    QVERIFY(link.edit());
    QCOMPARE(empty.state(), Table::State::Insert);
}

void tst_DataLink::writingWithoutAutoEditIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(1);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    // With automatic editing off, a write through the link no longer moves the table out of
    // Browse: edit() returns false, setFieldText() throws, and the state is unchanged.
    source.setAutoEdit(false);
    DataLink link;
    link.setDataSource(&source);
    link.setFieldName(u"Descrizione"_s);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(!link.edit());
    QVERIFY_THROWS_EXCEPTION(Error, link.setFieldText(u"X"_s));
    QCOMPARE(table.state(), Table::State::Browse);

    Table readOnly(u"Quilmar.DB"_s);
    readOnly.setReadOnly(true);
    // This source keeps its automatic editing setting as constructed, so here the refusal comes
    // from the table being read-only.
    DataSource readOnlySource(&readOnly);
    DataLink readOnlyLink;
    readOnlyLink.setDataSource(&readOnlySource);
    VELMORA_VERIFY_NO_ERROR(readOnly.open());
    QVERIFY(!readOnlyLink.edit());
    // This link has no field name of its own, so the field is passed with the call.
    QVERIFY_THROWS_EXCEPTION(Error, readOnlyLink.setFieldText(u"Descrizione"_s, u"X"_s));
}

void tst_DataLink::controlsWritePendingInputBeforePost()
{
    VELMORA_USE_TEST_DATABASE(db);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    DataLink code;
    DataLink description;
    code.setDataSource(&source);
    code.setFieldName(u"Causale"_s);
    description.setDataSource(&source);
    description.setFieldName(u"Descrizione"_s);
    // Controls that keep what is typed and write it when asked.
    QString typedCode = u"AB"_s;
    QString typedDescription = u"SCRITTA NEL CONTROLLO"_s;
    // The strings are captured by reference, so a handler writes whatever they hold when the
    // request arrives. Each handler writes through its own link, as a control would.
    connect(&code, &DataLink::pendingInputRequested, this, [&] { code.setFieldText(typedCode); });
    connect(&description, &DataLink::pendingInputRequested, this,
            [&] { description.setFieldText(typedDescription); });

    VELMORA_VERIFY_NO_ERROR(table.open());
    table.append();
    // At this point the typed text exists only in the strings, and the table sees an untouched new
    // row.
    QVERIFY(!table.isModified());
    // Input has to be requested before the table decides whether the row has changed. Decided the
    // other way round, the row would count as untouched and the typed text would be lost instead
    // of stored.
    VELMORA_VERIFY_NO_ERROR(table.finishEdit()); // the controls' input counts as a change
    QCOMPARE(table.recordCount(), 1);
    QCOMPARE(storedTexts(u"SELECT descrizione FROM quilmar WHERE causale = ?"_s, {u"AB"_s}),
             QStringList{u"SCRITTA NEL CONTROLLO"_s});
}

void tst_DataLink::noticesFollowTheTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(4);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    DataLink link;
    link.setDataSource(&source);
    // Two slots are enough for next() to move the active record from slot 0 to slot 1 without
    // scrolling.
    link.setBufferCount(2);
    QSignalSpy active(&link, &DataLink::activeChanged);
    QSignalSpy buffer(&link, &DataLink::bufferChanged);
    QSignalSpy record(&link, &DataLink::recordChanged);

    VELMORA_VERIFY_NO_ERROR(table.open());
    // Only the presence and the last value of this notice are checked, so opening may send it more
    // than once.
    QVERIFY(!active.isEmpty());
    QCOMPARE(active.last().at(0).toBool(), true);
    // Drops the notices sent by the open, so that the check below can only be met by next().
    buffer.clear();
    table.next();
    QVERIFY(!buffer.isEmpty());
    QCOMPARE(link.activeRecord(), 1);
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"X"_s);
    // Drops the notices from the edit, so the count of one belongs to cancel() alone. Cancelling
    // has to announce the record because its text goes back from "X" to "CAUSALE 1".
    record.clear();
    table.cancel();
    QCOMPARE(record.count(), 1);
    QCOMPARE(link.fieldText(u"Descrizione"_s), u"CAUSALE 1"_s);

    // Closing must send a final inactive notice and empty the buffer, so that a control stops
    // showing rows of a closed table.
    table.close();
    QCOMPARE(active.last().at(0).toBool(), false);
    QVERIFY(!link.isActive());
    QCOMPARE(link.recordCount(), 0);
}

void tst_DataLink::linkJoiningAnOpenTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertNumberedLedgerReasons(6);
    Table table(u"Quilmar.DB"_s);
    DataSource source(&table);
    VELMORA_VERIFY_NO_ERROR(table.open());
    // The cursor is moved before the link exists, so the link cannot have learned the position
    // from a notice and must take it from the table when it is attached.
    table.last();
    DataLink link;
    link.setBufferCount(3);
    link.setDataSource(&source);
    // With six rows and three slots, the current row K012 takes the last slot and the two rows
    // before it fill the rest.
    QCOMPARE(bufferText(link), u"K008 K010 *K012"_s);

    // A source switched to another table carries its links along.
    Table other(u"Quilmar.DB"_s);
    VELMORA_VERIFY_NO_ERROR(other.open());
    // The other table is already open and sends no opening notice, so setTable() itself has to
    // refill the window. The position is that of the new table, its first row, and nothing is kept
    // from K012.
    source.setTable(&other);
    QCOMPARE(bufferText(link), u"*K002 K004 K006"_s);
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DataLink)
#include "tst_datalink.moc"

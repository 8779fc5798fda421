// SPDX-License-Identifier: GPL-3.0-or-later
// The CAU/PCN loader on every configured database: the records each kind of line gives, the
// counts, the progress and message calls, the result lines, and the all-or-nothing stages.

#include "archiveloader.h"
#include "cp1252.h"
#include "database.h"
#include "databasefixture.h"
#include "importfile.h"
#include "loadlog.h"
#include "rowstatement.h"
#include "table.h"
#include "tablepeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QtTest/QTest>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using velmora::Abort;
using velmora::Error;
using velmora::data::Table;
using namespace velmora::ostrevo;
using namespace velmora::test;

using Records = QList<QStringList>;

namespace {

// Columns 1-16 are not read: a filler shows that nothing leaks from them.
QString headerLine(const QString &codice, const QString &descrizione, const QString &classe)
{
    // The code lands in columns 17-19, the marker 000 in 22-24, the description in 25-54 and the
    // class in 55-56, so a full header is 56 characters long. leftJustified pads but does not cut:
    // a code of four characters would move everything after it one column to the right.
    return QString(16, u'#') + codice.leftJustified(3) + u"##000"_s +
           descrizione.leftJustified(30) + classe;
}

// The marker decides the kind of line: "000" in columns 22-24 is a header, and the other markers
// tried here give an account line. The data starts at column 25, as three groups of one letter and
// eight digits, so a complete line ends at column 51.
QString accountLine(const QString &accounts, const QString &marker = u"001"_s)
{
    return QString(21, u'#') + marker + accounts;
}

// DaAv1 Conto1 DaAv2 Conto2 DaAv3 Conto3 in the order of the columns from 25.
const QString firstAccounts = u"D11111111A22222222D33333333"_s;
// The letters are the reverse of those in firstAccounts and the digits differ too, so a field left
// over from the first account line shows up in the comparison.
const QString secondAccounts = u"A44444444D55555555A66666666"_s;

// The description fills columns 1-40, two fillers stand in 41-42, and mastroContoTipo starts at
// 43: two characters of mastro, six of conto, one of tipo. "10000001P" thus reads as 10, 000001
// and P.
QString pcnLine(const QString &descrizione, const QString &mastroContoTipo)
{
    return descrizione.leftJustified(40) + u"##"_s + mastroContoTipo;
}

// The loader keeps the blanks of a fixed-width column, so an expected description needs them too:
// "Vendite" is compared as 7 letters and 23 blanks.
QString description30(const QString &text)
{
    return text.leftJustified(30);
}

// Every row of a query as texts; NULL shows as "<NULL>", since the tables keep '' for empty.
Records rowsOf(const TestDatabase &db, const QString &sql)
{
    return db.rows(sql);
}

// Two orders matter to the expected records. conto3 comes before daav3 here, so a list of accounts
// ends with the number and then the letter, and the rows come sorted by codice, not in the order
// of the file.
Records causaliRows(const TestDatabase &db)
{
    return rowsOf(db, u"SELECT codice, classe, descrizione, daav1, conto1, daav2, conto2, conto3, "
                      u"daav3 FROM causalicoge ORDER BY codice"_s);
}

// Sorted by the two fields of the key, so expected records are written in key order whatever the
// order of the lines in the file.
Records pianoContiRows(const TestDatabase &db)
{
    return rowsOf(db, u"SELECT mastro, conto, descrizione, tipo FROM pianoconti "
                      u"ORDER BY mastro, conto"_s);
}

// Puts a row in the table by plain SQL, without a table handle or the loader. The fixed values let
// a test see whether a row survived a load unchanged, not just whether its code is still there.
void insertCausale(const TestDatabase &db, const QString &codice)
{
    db.exec(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2, "
            u"conto3, daav3) VALUES (?, '99', 'di prima', 'D', '99999999', 'A', '88888888', "
            u"'77777777', 'D')"_s,
            {codice});
}

// The type 'X' and the description "di prima" differ from what the tests load, so a stored conto
// that the file also holds counts as changed.
void insertConto(const TestDatabase &db, const QString &mastro, const QString &conto)
{
    db.exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, 'X')"_s,
            {mastro, conto, u"di prima"_s});
}

// Logs the loader's calls: "line", "messages", and each result line.
class RecordingObserver : public LoadObserver
{
public:
    // Calls of all four kinds go into one list, which is what lets a test check their order
    // relative to each other; the counters and the other lists hold the same calls by kind.
    QStringList log;
    QStringList results;
    int lines = 0;
    int messages = 0;
    // Runs inside a load, in the middle of a stage. A test uses it to throw out of the loader or
    // to call the loader again.
    std::function<void()> duringMessages;

    void lineStarted() override
    {
        ++lines;
        log.append(u"line"_s);
    }
    // The counter goes up before the hook runs, so the hook can read messages as the number of the
    // current call: a test that throws when it is 2 throws on the second call.
    void processPendingMessages() override
    {
        ++messages;
        log.append(u"messages"_s);
        if (duringMessages)
            duringMessages();
    }
    void stageCompleted(const QString &resultLine) override
    {
        results.append(resultLine);
        log.append(resultLine);
    }
    QStringList questions;
    // Yes by default, so tests that are not about removals would not be stopped by a question.
    bool answer = true;
    // Returning false makes the load throw LoadDeclined before it handles any line.
    bool confirmRemovals(const QString &question) override
    {
        questions.append(question);
        log.append(u"question"_s);
        return answer;
    }
};

// The order of the members matters: the loader is built from the two tables and the observer, and
// C++ initialises members in the order of their declaration, so these three must stay above it.
struct LoaderUnderTest
{
    Table tbCAU{u"CausaliCoge.DB"_s};
    Table tbPCN{u"PianoConti.db"_s};
    RecordingObserver observer;
    ArchiveLoader loader{tbCAU, tbPCN, observer};
};

// The Error that `load` throws, or a null text when it throws none.
QString loadError(LoaderUnderTest &subject, std::optional<QStringList> cau,
                  std::optional<QStringList> pcn)
{
    // Just Error is caught. Any exception outside that family, such as the one a declined question
    // throws if it is not an Error, goes on to the calling test instead of being turned into a
    // text.
    try {
        subject.loader.load(std::move(cau), std::move(pcn));
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

// The text the database gives when a table handle posts a row with the same key twice (both
// databases may name the key's values in it).
QString duplicateKeyText(const QString &tableName, const QStringList &fields,
                         const QStringList &values)
{
    // The first post is meant to succeed and stays in the table, and the second gives the text.
    // Callers therefore compare the table's rows before calling this, and the key must not be
    // stored yet if the text is to come from the second post.
    Table table(tableName);
    table.open();
    for (int time = 0; time < 2; ++time) {
        table.append();
        for (qsizetype i = 0; i < fields.size(); ++i)
            table.setFieldText(fields.at(i), values.at(i));
        try {
            table.post();
        } catch (const Error &error) {
            return error.text();
        }
    }
    return QString();
}

// A failed load as the user reads it: the file whose stage failed, nothing replaced, then why.
QString notReplaced(const QString &file, const QString &why)
{
    // With an empty reason the result is just the first line and its line break, which tests use
    // as a prefix when the rest of the text depends on the database.
    return u"Il caricamento del file %1 non è riuscito: nessun archivio è stato sostituito.\n"_s
               .arg(file) +
           why;
}

} // namespace

// Runs the loader against real tables and compares what the database then holds with what the
// observer heard. Qt Test calls the function ending in _data first and then the test once per row
// it added, so most tests repeat for the databases configured. Each such test opens its database,
// fills it by plain SQL, runs a load through LoaderUnderTest, and reads the tables back by SQL
// rather than through the loader's own handles. The tests of the message pump, the column slices
// and the result lines need no database.
class tst_ArchiveLoader : public QObject
{
    Q_OBJECT

private slots:
    void messagePumpProcessesAtMostOncePerInterval();
    void columnSlices_data();
    void columnSlices();
    void resultLines();

    // These two have their own row functions because they combine the databases with a list of
    // input files; the tests that have a single scenario use addDatabaseRows directly.
    void causali_data();
    void causali();
    void pianoConti_data();
    void pianoConti();
    void progressMessagesAndResultsInOrder_data() { addDatabaseRows(); }
    void progressMessagesAndResultsInOrder();
    void onlyPianoContiLeavesCausaliUntouched_data() { addDatabaseRows(); }
    void onlyPianoContiLeavesCausaliUntouched();
    void countersRestartAtEachLoad_data() { addDatabaseRows(); }
    void countersRestartAtEachLoad();
    void windowsBytesStoredAsTheirCharacters_data() { addDatabaseRows(); }
    void windowsBytesStoredAsTheirCharacters();
    void everyWindowsCharacterStoredAsItIs_data() { addDatabaseRows(); }
    void everyWindowsCharacterStoredAsItIs();

    // From here on the tests are mainly about loads that are refused, interrupted or declined, and
    // about the tables being exactly as before afterwards.
    void duplicatePianoContiKeyRollsBackTheWholeLoad_data() { addDatabaseRows(); }
    void duplicatePianoContiKeyRollsBackTheWholeLoad();
    void largeRemovalAsksFirst_data();
    void largeRemovalAsksFirst();
    void duplicateCodiceRollsBackAndStopsTheLoad_data() { addDatabaseRows(); }
    void duplicateCodiceRollsBackAndStopsTheLoad();
    void failingObserverRollsBackTheStage_data() { addDatabaseRows(); }
    void failingObserverRollsBackTheStage();
    void tableOpenElsewhereInTheProgramIsNotEmptied_data() { addDatabaseRows(); }
    void tableOpenElsewhereInTheProgramIsNotEmptied();
    void tablesOpenBeforeAreClosedAfter_data() { addDatabaseRows(); }
    void tablesOpenBeforeAreClosedAfter();
    void tableOpenInAnotherProgramIsNotEmptied_data() { addDatabaseRows(); }
    void tableOpenInAnotherProgramIsNotEmptied();
    void secondLoadDuringALoadIsRefused_data() { addDatabaseRows(); }
    void secondLoadDuringALoadIsRefused();
    void valueLongerThanItsFieldIsRefused_data() { addDatabaseRows(); }
    void valueLongerThanItsFieldIsRefused();
    void valueOutsideCodePageIsRefused_data() { addDatabaseRows(); }
    void valueOutsideCodePageIsRefused();

    void duplicateKeyDeepInABigLoadNamesItsLine_data() { addDatabaseRows(); }
    void duplicateKeyDeepInABigLoadNamesItsLine();
    void lineOutsideCodePageNamesItsLine_data() { addDatabaseRows(); }
    void lineOutsideCodePageNamesItsLine();
    void controlCharactersStoredAsRead_data() { addDatabaseRows(); }
    void controlCharactersStoredAsRead();
    void loadKilledInTheMiddleLeavesTheTableAsBefore_data() { addDatabaseRows(); }
    void loadKilledInTheMiddleLeavesTheTableAsBefore();
};

// The pump is checked through messages queued on an object of this thread: they are delivered when
// events are processed, so the counter shows whether a call did process them.
void tst_ArchiveLoader::messagePumpProcessesAtMostOncePerInterval()
{
    QObject receiver;
    int delivered = 0;
    const auto postMessage = [&] {
        QMetaObject::invokeMethod(
            &receiver, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    };

    // With an interval of one hour the second call falls inside it however slow the machine is, so
    // the test does not depend on timing.
    velmora::ostrevo::WindowMessagePump slow(std::chrono::hours(1));
    postMessage();
    slow.processIfDue();
    QCOMPARE(delivered, 1); // the first call always processes
    postMessage();
    slow.processIfDue();
    QCOMPARE(delivered, 1); // within the interval: the message waits

    // A new pump has its own clock, so its first call delivers the message that the slow one left
    // waiting, and the count goes from 1 to 2. With an interval of zero the next call is due at
    // once and gives 3.
    velmora::ostrevo::WindowMessagePump eager(std::chrono::milliseconds(0));
    eager.processIfDue();
    QCOMPARE(delivered, 2);
    postMessage();
    eager.processIfDue();
    QCOMPARE(delivered, 3);
}

// Positions count from 1, as in a description of file columns: position 3 and length 4 of
// "abcdefgh" is "cdef". A slice that runs past the end is shortened, so position 7 and length 5
// gives "gh", and one that starts past the end is empty.
void tst_ArchiveLoader::columnSlices_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("slice");
    QTest::addRow("inside the line") << u"abcdefgh"_s << 3 << 4 << u"cdef"_s;
    QTest::addRow("first column") << u"abcdefgh"_s << 1 << 2 << u"ab"_s;
    QTest::addRow("cut short at the end") << u"abcdefgh"_s << 7 << 5 << u"gh"_s;
    QTest::addRow("last character") << u"abcdefgh"_s << 8 << 3 << u"h"_s;
    QTest::addRow("line too short") << u"abcdefgh"_s << 9 << 2 << QString();
    QTest::addRow("empty line") << QString() << 1 << 40 << QString();
    QTest::addRow("blanks are kept") << u"ab   "_s << 2 << 3 << u"b  "_s;
}

void tst_ArchiveLoader::columnSlices()
{
    QFETCH(QString, line);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(QString, slice);
    // QString treats a null and an empty text as equal, so the rows that expect QString() accept
    // either.
    QCOMPARE(columnSlice(line, position, length), slice);
}

// The line ends with a carriage return alone, and the number has no separator for the thousands,
// unlike the counts in the question about removals.
void tst_ArchiveLoader::resultLines()
{
    QCOMPARE(causaliResultLine(12), u"CAUSALI: elaborati correttamente 12 records\r"_s);
    QCOMPARE(pianoContiResultLine(0), u"PIANO DEI CONTI: elaborati correttamente 0 records\r"_s);
    QCOMPARE(pianoContiResultLine(123456),
             u"PIANO DEI CONTI: elaborati correttamente 123456 records\r"_s);
}

// Each row gives the lines of a CAU file, the records expected in the order of their codes, and
// the expected count. The count is of header lines, not of records, and the two differ when
// account lines come before the first header.
void tst_ArchiveLoader::causali_data()
{
    addDatabaseColumn();
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Records>("records");
    QTest::addColumn<int>("count");

    const QString header = headerLine(u"A01"_s, u"Vendite"_s, u"01"_s);
    const QStringList a01{u"A01"_s, u"01"_s, description30(u"Vendite"_s)};
    const auto withAccounts = [](QStringList record, const QStringList &accounts) {
        return record + accounts;
    };
    // Listed in the order of the query: DaAv1, Conto1, DaAv2, Conto2, Conto3, DaAv3. The last two
    // are the other way round from the line in the file.
    const QStringList first{u"D"_s, u"11111111"_s, u"A"_s, u"22222222"_s, u"33333333"_s, u"D"_s};
    const QStringList second{u"A"_s, u"44444444"_s, u"D"_s, u"55555555"_s, u"66666666"_s, u"A"_s};
    const QStringList none{u""_s, u""_s, u""_s, u""_s, u""_s, u""_s};
    // The codice, classe and descrizione of a record that no header started: empty texts, not
    // NULL.
    const QStringList noHeader{u""_s, u""_s, u""_s};

    for (const QString &database : testDatabaseNames()) {
        // Names the row after the database and the case, and already fills the first column, so
        // each case below adds just its lines, records and count.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(database), name) << database;
        };
        row("header and its account line") << QStringList{header, accountLine(firstAccounts)}
                                           << Records{withAccounts(a01, first)} << 1;
        row("header alone leaves the accounts empty")
            << QStringList{header} << Records{withAccounts(a01, none)} << 1;
        // 16 fillers and the 8 characters of "B02##000" make 24, so the marker is complete and
        // nothing follows it: the line is a header whose description and class are empty.
        row("header of exactly 24 characters")
            << QStringList{QString(16, u'#') + u"B02##000"_s}
            << Records{QStringList{u"B02"_s, u""_s, u""_s} + none} << 1;
        // A full header ends at column 56, so XYZ and the accounts begin at 57. Accounts are taken
        // from an account line and never from the rest of a header.
        row("characters beyond column 56 are ignored")
            << QStringList{header + u"XYZ"_s + firstAccounts} << Records{withAccounts(a01, none)}
            << 1;
        // Near misses of "000", some with the letter O in place of a zero. The comparison is
        // exact, so all of them leave the line an account line and the count stays 1.
        for (const QString &marker : {u"00 "_s, u" 00"_s, u"0O0"_s, u"00A"_s, u"OOO"_s}) {
            row(qPrintable(u"marker \"%1\" makes an account line"_s.arg(marker)))
                << QStringList{header, accountLine(firstAccounts, marker)}
                << Records{withAccounts(a01, first)} << 1;
        }
        // The slice of columns 22-24 is cut to "00", which is not the marker of a header. The line
        // has no accounts either, so it overwrites those of the line before with empty texts.
        row("23 characters ending in 00 is an account line")
            << QStringList{header, accountLine(firstAccounts), QString(21, u'#') + u"00"_s}
            << Records{withAccounts(a01, none)} << 1;
        // One record is stored although the count is 0, because no header was read.
        row("file starting with an account line") << QStringList{accountLine(firstAccounts)}
                                                  << Records{withAccounts(noHeader, first)} << 0;
        // The two leading account lines share one record without a code, and the second overwrites
        // the first. With the header that makes two records but a count of 1; the empty code sorts
        // first.
        row("account lines before a header fill a record of their own")
            << QStringList{accountLine(firstAccounts), accountLine(secondAccounts), header,
                           accountLine(firstAccounts)}
            << Records{withAccounts(noHeader, second), withAccounts(a01, first)} << 1;
        // The second line stops inside Conto2, which becomes "5555", and the fields after it
        // become empty. Nothing of the first account line remains, even where the second has no
        // text.
        row("second account line rewrites all six fields")
            << QStringList{header, accountLine(firstAccounts), accountLine(u"A99999999D5555"_s)}
            << Records{withAccounts(a01, {u"A"_s, u"99999999"_s, u"D"_s, u"5555"_s, u""_s, u""_s})}
            << 1;
        row("empty line is an account line that empties the accounts")
            << QStringList{header, accountLine(firstAccounts), QString()}
            << Records{withAccounts(a01, none)} << 1;
        // The codes are out of order in the file and sorted in the expected records. C03 is the
        // last line and has no accounts, so this also shows that the record still open at the end
        // of the file is written.
        row("each header starts its own record")
            << QStringList{headerLine(u"B02"_s, u"Acquisti"_s, u"02"_s),
                           accountLine(secondAccounts), header, accountLine(firstAccounts),
                           headerLine(u"C03"_s, u"Giroconti"_s, u"03"_s)}
            << Records{withAccounts(a01, first),
                       withAccounts({u"B02"_s, u"02"_s, description30(u"Acquisti"_s)}, second),
                       withAccounts({u"C03"_s, u"03"_s, description30(u"Giroconti"_s)}, none)}
            << 3;
        // Three blanks are a code like any other: they are neither trimmed nor taken as a missing
        // value.
        row("blank code is stored as it is")
            << QStringList{headerLine(u"   "_s, u"Senza codice"_s, u"  "_s)}
            << Records{withAccounts({u"   "_s, u"  "_s, description30(u"Senza codice"_s)}, none)}
            << 1;
        // An empty list is a file that was read and has no lines, so the table is replaced with
        // nothing. A file that was not chosen is std::nullopt and leaves its table alone.
        row("empty CAU file empties the table") << QStringList() << Records() << 0;
    }
}

void tst_ArchiveLoader::causali()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QStringList, lines);
    QFETCH(Records, records);
    QFETCH(int, count);

    insertCausale(db, u"ZZZ"_s); // what the table held before: a load replaces it
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(lines, std::nullopt));

    QCOMPARE(causaliRows(db), records);
    QCOMPARE(subject.loader.ContaCAU(), count);
    QCOMPARE(subject.loader.ContaPCN(), 0);
    QCOMPARE(subject.observer.lines, lines.size());
    // The CAU stage processes messages after each line, account lines included, so this equals the
    // number of lines and not the count of headers.
    QCOMPARE(subject.observer.messages, lines.size());
    QCOMPARE(subject.observer.results, QStringList{causaliResultLine(count)});
    // The handles are closed at the end of a load; here tbPCN was never opened.
    QVERIFY(!subject.tbCAU.isOpen());
    QVERIFY(!subject.tbPCN.isOpen());
}

// A PCN line is a whole record by itself, so here the count equals the number of records. What the
// rows explore is the length of the line: 43 characters are enough for a record, and shorter lines
// are skipped.
void tst_ArchiveLoader::pianoConti_data()
{
    addDatabaseColumn();
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Records>("records");
    QTest::addColumn<int>("count");

    const QString cassa = u"Cassa contanti"_s.leftJustified(40);
    for (const QString &database : testDatabaseNames()) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(database), name) << database;
        };
        row("full line") << QStringList{pcnLine(u"Cassa contanti"_s, u"10000001P"_s)}
                         << Records{{u"10"_s, u"000001"_s, cassa, u"P"_s}} << 1;
        // 40 characters of description, 2 fillers and the "1" make 43. The mastro is then a single
        // character, and conto and tipo are empty texts.
        row("line of exactly 43 characters") << QStringList{pcnLine(u"Cassa contanti"_s, u"1"_s)}
                                             << Records{{u"1"_s, u""_s, cassa, u""_s}} << 1;
        // Five lines and one record: the first has 42 characters, since its text ends just before
        // the mastro, and the last is 42 blanks. A skipped line is no error and does not stop
        // those after it.
        row("lines of 42 characters or fewer are skipped")
            << QStringList{pcnLine(u"Cassa contanti"_s, QString()), u"corta"_s, QString(),
                           pcnLine(u"Banca"_s, u"20000002E"_s), QString(42, u' ')}
            << Records{{u"20"_s, u"000002"_s, u"Banca"_s.leftJustified(40), u"E"_s}} << 1;
        // Skipping depends on the length of the line alone: a blank mastro in a line that is long
        // enough is stored as two blanks.
        row("blanks in columns 43-44 are written")
            << QStringList{pcnLine(u"Senza mastro"_s, u"  000003P"_s)}
            << Records{{u"  "_s, u"000003"_s, u"Senza mastro"_s.leftJustified(40), u"P"_s}} << 1;
        row("characters beyond column 51 are ignored")
            << QStringList{pcnLine(u"Cassa contanti"_s, u"10000001PIGNORATO"_s)}
            << Records{{u"10"_s, u"000001"_s, cassa, u"P"_s}} << 1;
        // "Ab" and 40 blanks fill columns 1-42, so the mastro starts at 43 as it should. The line
        // ends at column 50, which leaves the tipo empty.
        row("short description keeps its columns")
            << QStringList{u"Ab"_s + QString(40, u' ') + u"30000004"_s}
            << Records{{u"30"_s, u"000004"_s, u"Ab"_s.leftJustified(40), u""_s}} << 1;
        row("empty PCN file empties the table") << QStringList() << Records() << 0;
    }
}

void tst_ArchiveLoader::pianoConti()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QStringList, lines);
    QFETCH(Records, records);
    QFETCH(int, count);

    insertConto(db, u"99"_s, u"999999"_s);
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(std::nullopt, lines));

    QCOMPARE(pianoContiRows(db), records);
    QCOMPARE(subject.loader.ContaPCN(), count);
    QCOMPARE(subject.loader.ContaCAU(), 0);
    QCOMPARE(subject.observer.lines, lines.size());
    // Unlike the CAU stage, this one processes messages after a written record and not after a
    // skipped line, while the progress step above counts both.
    QCOMPARE(subject.observer.messages, count);
    QCOMPARE(subject.observer.results, QStringList{pianoContiResultLine(count)});
    QVERIFY(!subject.tbPCN.isOpen());
}

// One step per line of either file before the line is looked at, messages after each CAU line
// and each written PCN line, a result line per stage once the load is done.
void tst_ArchiveLoader::progressMessagesAndResultsInOrder()
{
    VELMORA_USE_TEST_DATABASE(db);
    LoaderUnderTest subject;
    const QStringList cau{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s), accountLine(firstAccounts)};
    const QStringList pcn{pcnLine(u"Cassa"_s, u"10000001P"_s), u"corta"_s,
                          pcnLine(u"Banca"_s, u"10000002P"_s)};
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(cau, pcn));

    const QString line = u"line"_s;
    const QString messages = u"messages"_s;
    // The first four entries are the two CAU lines. Then come the first PCN line with its
    // messages, the short line with a progress step alone, and the last line with its messages.
    // Both result lines stand at the end, because a stage is reported once neither file can fail
    // any more.
    QCOMPARE(subject.observer.log,
             (QStringList{line, messages, line, messages, line, messages, line, line, messages,
                          causaliResultLine(1), pianoContiResultLine(2)}));
    // The bar's maximum is the number of lines of both files: it ends full.
    QCOMPARE(subject.observer.lines, cau.size() + pcn.size());
    QCOMPARE(subject.loader.ContaCAU(), 1);
    QCOMPARE(subject.loader.ContaPCN(), 2);
}

// The CAU argument is std::nullopt, so its stage must neither empty the table nor report a result.
void tst_ArchiveLoader::onlyPianoContiLeavesCausaliUntouched()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    const Records before = causaliRows(db);
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(
        subject.loader.load(std::nullopt, QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s)}));
    QCOMPARE(causaliRows(db), before);
    QCOMPARE(subject.observer.results, QStringList{pianoContiResultLine(1)});
}

// The same loader is used twice on purpose: a counter that was not reset would give 3 causali
// after the second load, and would keep the 1 of the PCN that is not loaded again.
void tst_ArchiveLoader::countersRestartAtEachLoad()
{
    VELMORA_USE_TEST_DATABASE(db);
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(
        QStringList{headerLine(u"A01"_s, u"x"_s, u"01"_s), headerLine(u"B02"_s, u"y"_s, u"02"_s)},
        QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s)}));
    QCOMPARE(subject.loader.ContaCAU(), 2);
    QCOMPARE(subject.loader.ContaPCN(), 1);

    VELMORA_VERIFY_NO_ERROR(
        subject.loader.load(QStringList{headerLine(u"C03"_s, u"z"_s, u"03"_s)}, std::nullopt));
    QCOMPARE(subject.loader.ContaCAU(), 1);
    QCOMPARE(subject.loader.ContaPCN(), 0);
    QCOMPARE(causaliRows(db).size(), 1);
    QCOMPARE(pianoContiRows(db).size(), 1); // not selected this time: untouched
}

// From the file's bytes to the stored text: Windows-1252 characters, through the drive A:.
void tst_ArchiveLoader::windowsBytesStoredAsTheirCharacters()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QString floppy = db.suite().filePath(u"floppy"_s);
    QVERIFY(QDir().mkpath(floppy));
    QFile config(db.suite().configPath());
    // Opened for appending so that the database settings already in the file stay. The leading
    // line break of the new section keeps it off a last line that may have no end.
    QVERIFY(config.open(QIODevice::Append));
    config.write(u"\n[Drives]\nA=%1\n"_s.arg(floppy).toUtf8());
    config.close();

    // The literals are split because a hexadecimal escape in C++ takes as many hex digits as
    // follow: "\xe01" would be read as one escape and not as the byte E0 and the digit 1. The
    // description is 16 bytes plus 14 blanks, which makes its 30 columns.
    const QByteArray cau = QByteArray(16, ' ') + "\x80\xe0" + "1  000" +
                           "Citt\xe0 \x93perch\xe9\x94 \x80" + QByteArray(14, ' ') + "\xe8\xff\n";
    // The split before "00001" has the same reason. This file ends its line with a carriage return
    // alone and the CAU file with a line feed; in both cases the expected fields hold no trace of
    // the line end.
    const QByteArray pcn = QByteArray("Pi\xf9 \x96 meno") + QByteArray(30, ' ') + "  \xc0\xc8" +
                           "\x8a" + "00001\x9f\r";
    for (const auto &[name, bytes] : {std::pair{u"CAU"_s, cau}, std::pair{u"PCN"_s, pcn}}) {
        QFile file(floppy + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The number of bytes written is compared, and the file is closed when it goes out of
        // scope at the end of the turn, so the bytes are on disk before they are read.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // The drive is asked for as "a:" while the configuration names it "A".
    const QString cauPath = importFilePath(u"a:"_s, causaliFileName);
    const QString pcnPath = importFilePath(u"a:"_s, pianoContiFileName);
    QVERIFY(importFileExists(cauPath));
    QVERIFY(importFileExists(pcnPath));
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(
        subject.loader.load(readImportLines(cauPath), readImportLines(pcnPath)));

    // In the code page, byte 80 is the euro sign, 93 and 94 are the curly quotes, and E0 is à. The
    // code, the class and the description are all checked, since each is cut from the line by
    // columns: that works only if one byte has become one character.
    QCOMPARE(causaliRows(db),
             (Records{{u"\u20ac\u00e01"_s, u"\u00e8\u00ff"_s,
                       description30(u"Citt\u00e0 \u201cperch\u00e9\u201d \u20ac"_s), u""_s, u""_s,
                       u""_s, u""_s, u""_s, u""_s}}));
    QCOMPARE(pianoContiRows(db),
             (Records{{u"\u00c0\u00c8"_s, u"\u016000001"_s,
                       u"Pi\u00f9 \u2013 meno"_s.leftJustified(40), u"\u0178"_s}}));
}

// Every character of the code page, 40 at a time in the descriptions of the chart, is stored as
// it was read (one, two and three bytes in UTF-8, as PostgreSQL's COPY gets them).
void tst_ArchiveLoader::everyWindowsCharacterStoredAsItIs()
{
    VELMORA_USE_TEST_DATABASE(db);
    QString every;
    for (int byte = 0x20; byte <= 0xff; ++byte) {
        // A byte is kept if it decodes to a character that the code page holds; 7F and the bytes
        // that decode to the replacement character are left out.
        const QString character = velmora::decodeCp1252(QByteArray(1, char(byte)));
        if (byte != 0x7f && velmora::isCp1252(character.at(0)) && character != u"\ufffd"_s)
            every += character;
    }
    // Guards the filter above: if it dropped too much, the comparison at the end would still pass
    // on the few characters left. The backslash matters most, being the escape character of COPY's
    // text format.
    QVERIFY(every.contains(u'\\') && every.contains(u'€') && every.contains(u'ÿ'));
    QStringList lines;
    Records expected;
    for (qsizetype at = 0; at < every.size(); at += 40) {
        // The offset serves as the conto: 000000, 000040, 000080 and so on. The keys are therefore
        // unique and already in the order in which the query returns the rows.
        const QString conto = u"%1"_s.arg(at, 6, 10, QLatin1Char('0'));
        lines.append(pcnLine(every.mid(at, 40), u"01"_s + conto + u"P"_s));
        expected.append({u"01"_s, conto, every.mid(at, 40).leftJustified(40), u"P"_s});
    }
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(std::nullopt, lines));
    QCOMPARE(pianoContiRows(db), expected);
}

// The two files are one pair: a PCN refused leaves the Causali as they were too.
void tst_ArchiveLoader::duplicatePianoContiKeyRollsBackTheWholeLoad()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    insertConto(db, u"99"_s, u"999999"_s);
    insertConto(db, u"98"_s, u"000001"_s);
    const Records pianoContiBefore = pianoContiRows(db);
    const Records causaliBefore = causaliRows(db);

    LoaderUnderTest subject;
    const QStringList cau{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s), accountLine(firstAccounts)};
    // The third line repeats the key 10 and 000001 of the first with another description and type,
    // so the refusal is about the key alone. Two rows have been accepted before it, and a CAU
    // stage without errors has run before them.
    const QStringList pcn{pcnLine(u"Cassa"_s, u"10000001P"_s), pcnLine(u"Banca"_s, u"10000002P"_s),
                          pcnLine(u"Cassa di nuovo"_s, u"10000001E"_s),
                          pcnLine(u"Mai scritto"_s, u"10000003P"_s)};
    const QString error = loadError(subject, cau, pcn);

    QVERIFY(!error.isEmpty());
    QCOMPARE(pianoContiRows(db), pianoContiBefore);
    QCOMPARE(causaliRows(db), causaliBefore);
    QVERIFY(subject.observer.results.isEmpty());
    // The counters go back to zero although lines had been counted, since none of those records is
    // stored after the rollback.
    QCOMPARE(subject.loader.ContaCAU(), 0);
    QCOMPARE(subject.loader.ContaPCN(), 0);
    QVERIFY(!subject.tbCAU.isOpen());
    QVERIFY(!subject.tbPCN.isOpen());
    QVERIFY(!subject.loader.isRunning());

    // Nothing is left half-done: the next load runs from the beginning.
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(std::nullopt, pcn.first(2)));
    QCOMPARE(pianoContiRows(db).size(), 2);
    QCOMPARE(subject.loader.ContaPCN(), 2);

    // The database's own text, as a table handle reports the same duplicate, and the line.
    db.exec(u"DELETE FROM pianoconti"_s);
    QCOMPARE(error,
             notReplaced(u"PCN"_s, duplicateKeyText(u"PianoConti.db"_s, {u"Mastro"_s, u"Conto"_s},
                                                    {u"10"_s, u"000001"_s}) +
                                       u"\nRiga 3 del file PCN."_s));
}

void tst_ArchiveLoader::largeRemovalAsksFirst_data()
{
    addDatabaseColumn();
    QTest::addColumn<int>("storedConti");   // 01000001, 01000002, ...
    QTest::addColumn<int>("keptConti");     // of them, in the file, which adds one more
    QTest::addColumn<int>("storedCausali"); // C01, C02, ...; no CAU file when 0
    QTest::addColumn<int>("keptCausali");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question"); // none asked when empty
    QTest::addColumn<bool>("logged");      // the log reads the stored rows inside the load
    struct Case
    {
        const char *name;
        int storedConti;
        int keptConti;
        int storedCausali;
        int keptCausali;
        bool answer;
        QString question;
    };
    // 1200 stored and 100 kept means 1100 removed. The record that the file adds is not set off
    // against them.
    const QString most = u"Il file PCN toglie 1 100 dei 1 200 conti del Piano dei Conti"_s;
    // The cases sit on both sides of the limits. Removing 15 of 30 is exactly half and asks
    // nothing, while 16 of 30 asks. Removing 10 of 18 is more than half but still asks nothing, so
    // the number of records removed counts too, not just the share.
    const QList<Case> cases = {
        {"most of the chart: No", 1200, 100, 0, 0, false, most + u": continuare?"_s},
        {"most of the chart: Yes", 1200, 100, 0, 0, true, most + u": continuare?"_s},
        {"a few records only", 18, 8, 0, 0, true, QString()},
        {"exactly half", 30, 15, 0, 0, true, QString()},
        {"more than half", 30, 14, 0, 0, false,
         u"Il file PCN toglie 16 dei 30 conti del Piano dei Conti: continuare?"_s},
        {"both tables: one question", 1200, 100, 40, 2, false,
         u"Il file CAU toglie 38 delle 40 Causali Coge.\n"_s + most + u".\nContinuare?"_s},
        {"the reasons only, the chart kept whole", 20, 20, 40, 2, true,
         u"Il file CAU toglie 38 delle 40 Causali Coge: continuare?"_s},
    };
    for (const QString &database : testDatabaseNames()) {
        // Both ways of running are needed because the log also reads the stored rows: the question
        // must be the same with it and without it.
        for (const bool logged : {false, true}) {
            for (const Case &c : cases) {
                QTest::addRow("%s:%s:%s", qPrintable(database), logged ? "logged" : "plain", c.name)
                    << database << c.storedConti << c.keptConti << c.storedCausali << c.keptCausali
                    << c.answer << c.question << logged;
            }
        }
    }
}

// Before a load that would take away most of a table: one question naming the counts, asked
// before anything is written; No leaves both tables as they were.
void tst_ArchiveLoader::largeRemovalAsksFirst()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(int, storedConti);
    QFETCH(int, keptConti);
    QFETCH(int, storedCausali);
    QFETCH(int, keptCausali);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    const auto conto = [](int number) {
        return u"%1"_s.arg(number, 6, 10, QChar(u'0'));
    };
    for (int number = 1; number <= storedConti; ++number)
        insertConto(db, u"01"_s, conto(number));
    const auto codice = [](int number) {
        return u"C%1"_s.arg(number, 2, 10, QChar(u'0'));
    };
    for (int number = 1; number <= storedCausali; ++number)
        insertCausale(db, codice(number));
    const Records causaliBefore = causaliRows(db);
    const Records pianoContiBefore = pianoContiRows(db);

    QStringList pcn;
    // Kept records have the key of a stored one with another description and type. Should the log
    // count them as unchanged or as added, the numbers checked at the end would differ.
    for (int number = 1; number <= keptConti; ++number)
        pcn.append(pcnLine(u"Tenuto"_s, u"01"_s + conto(number) + u"P"_s));
    pcn.append(pcnLine(u"Nuovo"_s, u"02000001P"_s));
    // Stays without a value when the case has no causali, which is a file not chosen. An empty
    // list would instead be a file that removes all of them.
    std::optional<QStringList> cau;
    if (storedCausali > 0) {
        cau = QStringList();
        for (int number = 1; number <= keptCausali; ++number)
            cau->append(headerLine(codice(number), u"Tenuta"_s, u"01"_s));
    }

    QFETCH(bool, logged);
    LoaderUnderTest subject;
    subject.observer.answer = answer;
    LoadLog log({1, u"prova"_s, u"a:"_s, {}}, 5);
    if (logged)
        subject.loader.setLog(&log);
    bool declined = false;
    // LoadDeclined is the only exception expected here; a load that failed for another reason
    // would end the test instead of passing for a No.
    try {
        subject.loader.load(cau, pcn);
    } catch (const LoadDeclined &) {
        declined = true;
    }

    QCOMPARE(subject.observer.questions,
             question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(declined, !answer);
    const QList<LoadEntry> entries = loadEntries();
    if (!answer) {
        // The question is the whole log: no progress step, no messages and no result line before
        // or after it.
        QCOMPARE(subject.observer.log, QStringList{u"question"_s}); // asked before any line
        QCOMPARE(causaliRows(db), causaliBefore);
        QCOMPARE(pianoContiRows(db), pianoContiBefore);
        QCOMPARE(subject.loader.ContaPCN(), 0);
        QVERIFY(subject.observer.results.isEmpty());
        // A declined load still leaves one entry in the log. It says that no table changed and
        // gives the reason in each of its stages.
        QCOMPARE(entries.size(), logged ? 1 : 0);
        if (logged) {
            QVERIFY(!entries.first().changedTables());
            for (const StageEntry &stage : entries.first().stages)
                QCOMPARE(stage.error,
                         u"Caricamento annullato: nessun archivio è stato sostituito."_s);
        }
    } else {
        QCOMPARE(pianoContiRows(db).size(), keptConti + 1);
        if (cau)
            QCOMPARE(causaliRows(db).size(), keptCausali);
        QCOMPARE(entries.size(), logged ? 1 : 0);
        if (logged) {
            // One entry, its counts those of the rows read once for the question and the stage.
            const StageEntry &chart = entries.first().stages.last();
            QCOMPARE(chart.table, LoadTable::PianoConti);
            QCOMPARE(chart.previous, std::optional<int>(storedConti));
            QCOMPARE(chart.removed, storedConti - keptConti);
            QCOMPARE(chart.added, 1);
            QCOMPARE(chart.changed, keptConti);
        }
    }
    QVERIFY(!subject.loader.isRunning());
}

void tst_ArchiveLoader::duplicateCodiceRollsBackAndStopsTheLoad()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    insertConto(db, u"99"_s, u"999999"_s);
    const Records causaliBefore = causaliRows(db);
    const Records pianoContiBefore = pianoContiRows(db);

    LoaderUnderTest subject;
    const QString error = loadError(subject,
                                    QStringList{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s),
                                                accountLine(firstAccounts),
                                                headerLine(u"A01"_s, u"Ancora"_s, u"02"_s)},
                                    QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s)});

    QVERIFY(!error.isEmpty());
    QCOMPARE(causaliRows(db), causaliBefore);
    QCOMPARE(pianoContiRows(db), pianoContiBefore); // the stage that would follow did not run
    QVERIFY(subject.observer.results.isEmpty());
    // Three steps are the CAU lines, the refused one included; the PCN line would have made a
    // fourth.
    QCOMPARE(subject.observer.lines, 3);
    QCOMPARE(subject.loader.ContaCAU(), 0);
    QVERIFY(!subject.tbCAU.isOpen());

    // Left to the end because duplicateKeyText adds a record A01 to the table, which would spoil
    // the comparison of the rows above.
    QCOMPARE(error, notReplaced(u"CAU"_s,
                                duplicateKeyText(u"CausaliCoge.DB"_s, {u"Codice"_s}, {u"A01"_s}) +
                                    u"\nRiga 3 del file CAU."_s));
}

void tst_ArchiveLoader::failingObserverRollsBackTheStage()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertConto(db, u"99"_s, u"999999"_s);
    const Records before = pianoContiRows(db);

    LoaderUnderTest subject;
    // Throws after the second record has been written and before the third line is read, so there
    // are rows to roll back.
    subject.observer.duringMessages = [&] {
        if (subject.observer.messages == 2)
            throw Abort();
    };
    bool aborted = false;
    try {
        subject.loader.load(std::nullopt, QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s),
                                                      pcnLine(u"Banca"_s, u"10000002P"_s),
                                                      pcnLine(u"Posta"_s, u"10000003P"_s)});
    } catch (const Abort &) {
        // The exception comes out of load as an Abort and not wrapped in the text about files that
        // were not replaced: it is a stop and not a failed file.
        aborted = true;
    }
    QVERIFY(aborted);
    QCOMPARE(pianoContiRows(db), before);
    QVERIFY(subject.observer.results.isEmpty());
    QVERIFY(!subject.tbPCN.isOpen());
    QVERIFY(!subject.loader.isRunning());
}

void tst_ArchiveLoader::tableOpenInAnotherProgramIsNotEmptied()
{
    // Vandrel of another process, or of another desk, holds the chart of accounts: the Piano dei
    // Conti stage is refused, and both tables stay as they were.
    VELMORA_USE_TEST_DATABASE(db);
    insertConto(db, u"99"_s, u"999999"_s);
    insertCausale(db, u"ZZZ"_s);
    const Records before = pianoContiRows(db);
    const Records causaliBefore = causaliRows(db);
    // A separate process, because a handle opened in this one would test the other refusal, that
    // of a table open elsewhere in the same program.
    TablePeer vandrel;
    QVERIFY2(vandrel.start(), qPrintable(vandrel.lastAnswer()));
    QCOMPARE(vandrel.send(u"open PianoConti.db"_s), u"ok"_s);

    LoaderUnderTest subject;
    const QString error =
        loadError(subject, QStringList{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s)},
                  QStringList{pcnLine(u"Cassa"_s, u"01000001A"_s)});
    // Checked in pieces: the file that failed, the table, and the reason. The CAU file comes first
    // and has no fault of its own, so the unchanged causali below show that it waits for the PCN
    // stage.
    QVERIFY2(error.startsWith(notReplaced(u"PCN"_s, QString())) &&
                 error.contains(u"PianoConti.db"_s) &&
                 error.contains(u"aperta in un altro programma"_s),
             qPrintable(error));
    QCOMPARE(pianoContiRows(db), before);
    QCOMPARE(causaliRows(db), causaliBefore);
    QVERIFY(subject.observer.results.isEmpty());

    // Once the other program has closed it, the same load goes through.
    QCOMPARE(vandrel.send(u"close PianoConti.db"_s), u"ok"_s);
    QCOMPARE(loadError(subject, std::nullopt, QStringList{pcnLine(u"Cassa"_s, u"01000001A"_s)}),
             QString());
    // The record that was stored before is gone: this time the table was really emptied and filled
    // again.
    QCOMPARE(pianoContiRows(db),
             Records({{u"01"_s, u"000001"_s, u"Cassa"_s.leftJustified(40), u"A"_s}}));
}

void tst_ArchiveLoader::tableOpenElsewhereInTheProgramIsNotEmptied()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    const Records before = causaliRows(db);
    // A second handle on the same table, as a window of the program might hold; it stays open for
    // the whole load.
    Table grid(u"CausaliCoge.DB"_s);
    grid.open();

    LoaderUnderTest subject;
    const QString error =
        loadError(subject, QStringList{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s)}, std::nullopt);
    QVERIFY2(error.startsWith(
                 notReplaced(u"CAU"_s, u"Impossibile svuotare la tabella CausaliCoge.DB"_s)),
             qPrintable(error));
    QCOMPARE(causaliRows(db), before);
    QVERIFY(subject.observer.results.isEmpty());
    // The table is emptied before the first line is handled, so a refusal at that point comes
    // without any progress step.
    QCOMPARE(subject.observer.lines, 0);
}

void tst_ArchiveLoader::tablesOpenBeforeAreClosedAfter()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    LoaderUnderTest subject;
    // These are the loader's own handles. Open, they do not block the emptying of the table as the
    // handle of another owner does: the loader closes the one it needs and leaves it closed.
    subject.tbCAU.open();
    subject.tbPCN.open();
    QVERIFY(subject.tbCAU.isOpen());

    VELMORA_VERIFY_NO_ERROR(subject.loader.load(
        QStringList{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s)}, std::nullopt));
    QVERIFY(!subject.tbCAU.isOpen());
    QCOMPARE(causaliRows(db).size(), 1);
    // A table whose file was not read is left as it was.
    QVERIFY(subject.tbPCN.isOpen());

    // Opening the handle again must show the new record and not the one it had read before the
    // load.
    subject.tbCAU.open();
    QCOMPARE(subject.tbCAU.recordCount(), 1);
    QCOMPARE(subject.tbCAU.fieldText(u"Codice"_s), u"A01"_s);
}

// A start from a handler that runs while messages are processed must not reach the running load.
void tst_ArchiveLoader::secondLoadDuringALoadIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    LoaderUnderTest subject;
    QStringList refusals;
    // Called three times, after the two CAU lines and the PCN line. The inner load is refused
    // before it processes messages, so the hook does not call itself without end.
    subject.observer.duringMessages = [&] {
        QVERIFY(subject.loader.isRunning());
        refusals.append(
            loadError(subject, QStringList{headerLine(u"X99"_s, u"x"_s, u"99"_s)}, QStringList()));
    };
    const QStringList cau{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s), accountLine(firstAccounts)};
    const QStringList pcn{pcnLine(u"Cassa"_s, u"10000001P"_s)};
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(cau, pcn));

    QCOMPARE(refusals.size(), 3);
    for (const QString &refusal : std::as_const(refusals))
        QCOMPARE(refusal, u"Un caricamento degli archivi è già in corso: attendere che finisca."_s);
    // The refused calls carried a record X99 and an empty PCN file. Had one of them run, there
    // would be another code here, or no conto.
    QCOMPARE(causaliRows(db).size(), 1);
    QCOMPARE(causaliRows(db).first().first(), u"A01"_s);
    QCOMPARE(pianoContiRows(db).size(), 1);
    QCOMPARE(subject.loader.ContaCAU(), 1);
    QCOMPARE(subject.loader.ContaPCN(), 1);
    QCOMPARE(subject.observer.results,
             (QStringList{causaliResultLine(1), pianoContiResultLine(1)}));
    QVERIFY(!subject.loader.isRunning());
}

// The loader's slices fit their fields by construction; a text that does not is refused whole,
// never cut, on both databases (SQLite itself would store it).
void tst_ArchiveLoader::valueLongerThanItsFieldIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    // The field names are written in mixed case on purpose: they are matched without regard to
    // case, and the error below names the field as the table spells it, Mastro.
    RowStatement insert =
        RowStatement::insertInto(u"PianoConti.db"_s, {u"mastro"_s, u"CONTO"_s, u"Tipo"_s});
    QString error;
    try {
        insert.run({u"123"_s, u"000001"_s, u"P"_s});
    } catch (const Error &refusal) {
        error = refusal.text();
    }
    QCOMPARE(error,
             u"Il valore «123» è troppo lungo per il campo Mastro: al massimo 2 caratteri."_s);
    QVERIFY(pianoContiRows(db).isEmpty());

    VELMORA_VERIFY_NO_ERROR(insert.run({u"12"_s, QString(), u"P"_s}));
    // The null text given for the conto is stored as an empty text, while Descrizione, which the
    // statement does not name, is NULL.
    QCOMPARE(pianoContiRows(db), (Records{{u"12"_s, u""_s, u"<NULL>"_s, u"P"_s}}));

    try {
        // An unknown field is refused when the statement is built, before there is any value to
        // write.
        RowStatement::insertInto(u"PianoConti.db"_s, {u"Mastro"_s, u"Sottoconto"_s});
        QFAIL("a field the table lacks was accepted");
    } catch (const Error &refusal) {
        QCOMPARE(refusal.text(), u"Il campo «Sottoconto» non esiste nella tabella PianoConti."_s);
    }
}

// The loader's values are decoded from Windows-1252 files, so they always fit; its statements
// still write no text that a table handle would refuse, by INSERT or by UPDATE.
void tst_ArchiveLoader::valueOutsideCodePageIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    RowStatement insert = RowStatement::insertInto(
        u"PianoConti.db"_s, {u"Mastro"_s, u"Conto"_s, u"Descrizione"_s, u"Tipo"_s});
    // The values for run follow the order of the two lists: first the fields to set, then those of
    // the key. The description therefore comes before the mastro and the conto below.
    RowStatement update =
        RowStatement::update(u"PianoConti.db"_s, {u"Descrizione"_s}, {u"Mastro"_s, u"Conto"_s});
    const QString refusal = u"Il carattere «☃» non è ammesso nel campo Descrizione: il testo deve "
                            u"stare nel set Windows-1252."_s;
    const auto errorOf = [](const std::function<void()> &write) {
        try {
            write();
        } catch (const Error &error) {
            return error.text();
        }
        return QString();
    };

    QCOMPARE(errorOf([&] { insert.run({u"01"_s, u"000100"_s, u"NEVE ☃"_s, u"P"_s}); }), refusal);
    QVERIFY(pianoContiRows(db).isEmpty());

    VELMORA_VERIFY_NO_ERROR(insert.run({u"01"_s, u"000100"_s, u"CITTÀ €"_s, u"P"_s}));
    QCOMPARE(errorOf([&] { update.run({u"NEVE ☃"_s, u"01"_s, u"000100"_s}); }), refusal);
    // The refused update has left the description of the accepted insert as it was, accents and
    // euro sign included.
    QCOMPARE(pianoContiRows(db), (Records{{u"01"_s, u"000100"_s, u"CITTÀ €"_s, u"P"_s}}));
}

// Far enough in that many rows have reached the server before the refused one.
void tst_ArchiveLoader::duplicateKeyDeepInABigLoadNamesItsLine()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertConto(db, u"99"_s, u"999999"_s);
    const Records before = pianoContiRows(db);

    QStringList pcn;
    // Line index 0 has the conto 000000, so the conto of a record equals its index: the key 01 and
    // 000007 belongs to the eighth record.
    for (int line = 0; line < 30000; ++line)
        pcn.append(pcnLine(u"Conto %1"_s.arg(line), u"01%1P"_s.arg(line, 6, 10, QChar(u'0'))));
    pcn[20000] = pcnLine(u"Ancora il conto 7"_s, u"01000007E"_s); // the file's line 20001
    pcn.insert(5, u"riga corta"_s); // skipped: the file's lines, not the rows, are counted

    LoaderUnderTest subject;
    const QString error = loadError(subject, std::nullopt, pcn);
    // The start and the end of the text are checked apart, since a database may put the values of
    // the key between them.
    QVERIFY2(
        error.startsWith(notReplaced(u"PCN"_s, u"Esiste già un record con la stessa chiave."_s)),
        qPrintable(error));
    QVERIFY2(error.endsWith(u"\nRiga 20002 del file PCN."_s), qPrintable(error));
    QCOMPARE(pianoContiRows(db), before);
    QCOMPARE(subject.loader.ContaPCN(), 0);
    QVERIFY(subject.observer.results.isEmpty());
    QVERIFY(!subject.tbPCN.isOpen());

    // The connection is usable again: the same file without the duplicate loads.
    pcn.removeAt(20001);
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(std::nullopt, pcn));
    QCOMPARE(pianoContiRows(db).size(), 29999);
    QCOMPARE(subject.loader.ContaPCN(), 29999);
}

void tst_ArchiveLoader::lineOutsideCodePageNamesItsLine()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertCausale(db, u"ZZZ"_s);
    const Records before = causaliRows(db);

    LoaderUnderTest subject;
    // The snowman stands inside the eight characters of Conto1, so the length is right and just
    // the character is at fault. It is in the fourth line, after a complete record and the header
    // of another.
    const QString error = loadError(
        subject,
        QStringList{headerLine(u"A01"_s, u"Vendite"_s, u"01"_s), accountLine(firstAccounts),
                    headerLine(u"A02"_s, u"Acquisti"_s, u"02"_s), accountLine(u"D1111☃111"_s)},
        std::nullopt);
    QCOMPARE(error, notReplaced(u"CAU"_s,
                                u"Il carattere «☃» non è ammesso nel campo Conto1: il testo deve "
                                u"stare nel set Windows-1252.\nRiga 4 del file CAU."_s));
    QCOMPARE(causaliRows(db), before);
    // The line with the fault had its progress step before it was looked at.
    QCOMPARE(subject.observer.lines, 4);
    QCOMPARE(subject.loader.ContaCAU(), 0);

    insertConto(db, u"99"_s, u"999999"_s);
    const Records chartBefore = pianoContiRows(db);
    QCOMPARE(loadError(subject, std::nullopt,
                       QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s),
                                   pcnLine(u"Neve ☃"_s, u"10000002P"_s),
                                   pcnLine(u"Banca"_s, u"10000003P"_s)}),
             notReplaced(u"PCN"_s,
                         u"Il carattere «☃» non è ammesso nel campo Descrizione: il "
                         u"testo deve stare nel set Windows-1252.\nRiga 2 del file PCN."_s));
    QCOMPARE(pianoContiRows(db), chartBefore);
}

// Characters that COPY's text format would read as its own: each stored as it was read.
void tst_ArchiveLoader::controlCharactersStoredAsRead()
{
    VELMORA_USE_TEST_DATABASE(db);
    // In COPY's text format a tab separates fields, a line feed ends a row, \N is NULL and \. ends
    // the data. Written without escapes, this one description would break up the row or stop the
    // copy.
    const QString odd = u"a\\b\tc\rd\ne\\N\\."_s;
    LoaderUnderTest subject;
    VELMORA_VERIFY_NO_ERROR(subject.loader.load(
        QStringList{headerLine(u"\\\t"_s, odd, u"\\\n"_s), accountLine(u"\t\\\\\\\\\r"_s)},
        QStringList{pcnLine(odd, u"\\\t\n\r\\N\\"_s), pcnLine(u"\\."_s, u"01000001P"_s)}));

    // The code has two characters and is padded with a blank, which is stored too. The tab in the
    // first column of the accounts is DaAv1, and the four backslashes with the carriage return are
    // Conto1.
    QCOMPARE(causaliRows(db), (Records{{u"\\\t "_s, u"\\\n"_s, description30(odd), u"\t"_s,
                                        u"\\\\\\\\\r"_s, u""_s, u""_s, u""_s, u""_s}}));
    // The description made of \. belongs to the second line of the file, so the row before it must
    // not have ended the data either. Its mastro 01 sorts first.
    QCOMPARE(pianoContiRows(db),
             (Records{{u"01"_s, u"000001"_s, u"\\."_s.leftJustified(40), u"P"_s},
                      {u"\\\t"_s, u"\n\r\\N\\"_s, odd.leftJustified(40), u""_s}}));
}

// A load in another program, killed while its stage runs: the table holds what it held before,
// and the next load goes through.
void tst_ArchiveLoader::loadKilledInTheMiddleLeavesTheTableAsBefore()
{
    VELMORA_USE_TEST_DATABASE(db);
    insertConto(db, u"99"_s, u"999999"_s);
    insertConto(db, u"98"_s, u"000001"_s);
    const Records before = pianoContiRows(db);

    QProcess peer;
    peer.setProgram(QString::fromUtf8(VELMORA_LOADER_PEER));
    peer.setArguments({u"40000"_s});
    // The errors of the other program go straight to the output of the test, while its standard
    // output stays apart for the signal read below.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    QVERIFY2(peer.waitForStarted(10000), qPrintable(peer.errorString()));
    // Waits for a whole line, since a read may bring part of one. The limit of 60 seconds applies
    // to each wait, not to the loop as a whole.
    while (!peer.canReadLine())
        QVERIFY2(peer.waitForReadyRead(60000), "the load in the other program gave no sign");
    QCOMPARE(peer.readLine().trimmed(), QByteArray("midway"));
    // A killed process runs no handler or destructor, so the loader in it cannot roll back: the
    // database itself must drop the unfinished work.
    peer.kill();
    QVERIFY(peer.waitForFinished(10000));
    // Tells a killed load from one that had already finished by itself, in which case the checks
    // below would prove nothing.
    QCOMPARE(peer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(pianoContiRows(db), before);
    LoaderUnderTest subject;
    // Tried again for up to 20 seconds, because the database may need a moment to notice that the
    // other program is gone and to release what it held. A refused attempt changes nothing, and a
    // repeated successful one replaces the table with the same record.
    QTRY_COMPARE_WITH_TIMEOUT(
        loadError(subject, std::nullopt, QStringList{pcnLine(u"Cassa"_s, u"10000001P"_s)}),
        QString(), 20000);
    QCOMPARE(pianoContiRows(db),
             (Records{{u"10"_s, u"000001"_s, u"Cassa"_s.leftJustified(40), u"P"_s}}));
}

// Gives the tests an application object without a graphical interface, so they run without a
// display. The moc file is included after the class because Q_OBJECT is used in a source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_ArchiveLoader)
#include "tst_archiveloader.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The load log on every configured database: what a load records, the differences and warnings
// its report lists, the previous contents it keeps, and the undo (exact, refused while another
// program holds a table, all or nothing when killed).

#include "archiveloader.h"
#include "database.h"
#include "databasefixture.h"
#include "importfile.h"
#include "loadlog.h"
#include "loadreport.h"
#include "table.h"
#include "tablepeer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <optional>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::Table;
using namespace velmora::ostrevo;
using namespace velmora::test;

using Records = QList<QStringList>;
using Differences = QList<RecordDifference>;
using Warnings = QList<LoadWarning>;

namespace {

QString headerLine(const QString &codice, const QString &descrizione,
                   const QString &classe = u"01"_s)
{
    return QString(16, u'#') + codice.leftJustified(3) + u"##000"_s +
           descrizione.leftJustified(30) + classe;
}

// DaAv1 Conto1 DaAv2 Conto2 DaAv3 Conto3 from column 25.
QString accountLine(const QString &conto1, const QString &conto2 = u"01000002"_s)
{
    return QString(21, u'#') + u"001D"_s + conto1.leftJustified(8) + u"A"_s +
           conto2.leftJustified(8) + u"D"_s + QString(8, u' ');
}

QString pcnLine(const QString &descrizione, const QString &mastro, const QString &conto,
                const QString &tipo = u"P"_s)
{
    return descrizione.leftJustified(40) + u"##"_s + mastro + conto + tipo;
}

// Every row of a query as texts; NULL shows as "<NULL>", since the tables keep '' for empty.
Records rowsOf(const TestDatabase &db, const QString &sql)
{
    return db.rows(sql);
}

// Both tables whole, every column, NULL told apart from ''.
Records tablesOf(const TestDatabase &db)
{
    return rowsOf(db, u"SELECT codice, classe, descrizione, daav1, conto1, daav2, conto2, conto3, "
                      u"daav3 FROM causalicoge ORDER BY codice"_s) +
           Records{{u"--"_s}} +
           rowsOf(db, u"SELECT mastro, conto, descrizione, tipo FROM pianoconti ORDER BY mastro, "
                      u"conto"_s);
}

const QStringList firstCau{headerLine(u"A01"_s, u"Vendite"_s),  accountLine(u"01000001"_s),
                           headerLine(u"A02"_s, u"Acquisti"_s), accountLine(u"01000002"_s),
                           headerLine(u"A03"_s, u"Resi"_s),     accountLine(u"02000001"_s)};
const QStringList firstPcn{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s),
                           pcnLine(u"Banca"_s, u"01"_s, u"000002"_s),
                           pcnLine(u"Clienti"_s, u"02"_s, u"000001"_s)};
// A01's description changed, A02 gone, A04 new; 01 000002's type changed, 02 000001 gone,
// 03 000001 new.
const QStringList secondCau{headerLine(u"A01"_s, u"Vendite Italia"_s), accountLine(u"01000001"_s),
                            headerLine(u"A03"_s, u"Resi"_s),           accountLine(u"03000001"_s),
                            headerLine(u"A04"_s, u"Omaggi"_s),         accountLine(u"01000001"_s)};
const QStringList secondPcn{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s),
                            pcnLine(u"Banca"_s, u"01"_s, u"000002"_s, u"A"_s),
                            pcnLine(u"Fornitori"_s, u"03"_s, u"000001"_s)};

struct LoadResult
{
    int number = 0;
    QString error;
};

LoadResult loadWithLog(std::optional<QStringList> cau, std::optional<QStringList> pcn,
                       int keptLoads = 10, QList<ImportFileRecord> files = {})
{
    Table tbCAU(u"CausaliCoge.DB"_s);
    Table tbPCN(u"PianoConti.db"_s);
    CallbackLoadObserver observer;
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({3, u"collaudo"_s, u"/media/floppy"_s, std::move(files)}, keptLoads);
    loader.setLog(&log);
    LoadResult result;
    try {
        loader.load(std::move(cau), std::move(pcn));
    } catch (const Error &error) {
        result.error = error.text();
    }
    result.number = log.number();
    return result;
}

// The same files loaded as a load without a log does it.
QString loadPlain(std::optional<QStringList> cau, std::optional<QStringList> pcn)
{
    Table tbCAU(u"CausaliCoge.DB"_s);
    Table tbPCN(u"PianoConti.db"_s);
    CallbackLoadObserver observer;
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    try {
        loader.load(std::move(cau), std::move(pcn));
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

// Rows a desk left: NULLs, blanks and accents that no load gives, and rows that the files below
// keep, change only from NULL to '', change, or leave out.
void fillAsADeskLeftThem(const TestDatabase &db)
{
    db.exec(u"DELETE FROM causalicoge"_s);
    db.exec(u"DELETE FROM pianoconti"_s);
    db.exec(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1, daav2, conto2, "
            u"conto3, daav3) VALUES ('A01', '01', ?, 'D', '01000001', 'A', '01000002', "
            u"'        ', 'D'), ('A02', NULL, 'Acquisti', NULL, NULL, NULL, NULL, NULL, NULL), "
            u"('Z9', NULL, ' perché  ', '', NULL, NULL, NULL, NULL, NULL)"_s,
            {u"Vendite"_s.leftJustified(30)});
    db.exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "
            u"('01', '000001', ?, 'P'), ('01', '000002', 'Banca', NULL), "
            u"('7', '', 'Città «€»', NULL)"_s,
            {u"Cassa"_s.leftJustified(40)});
}

QString undoError()
{
    try {
        undoLastLoad({});
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

QStringList values30(const QString &classe, const QString &descrizione, const QString &conto1,
                     const QString &conto3 = u"        "_s)
{
    return {classe, descrizione.leftJustified(30), u"D"_s, conto1, u"A"_s, u"01000002"_s, conto3,
            u"D"_s};
}

} // namespace

class tst_LoadLog : public QObject
{
    Q_OBJECT

private slots:
    void doubtfulCharacters_data();
    void doubtfulCharacters();
    void fileRecordHoldsTheHashOfTheBytesRead();

    void loadIsLoggedWithItsCounts_data() { addDatabaseRows(); }
    void loadIsLoggedWithItsCounts();
    void reportListsExactlyTheDifferences_data() { addDatabaseRows(); }
    void reportListsExactlyTheDifferences();
    void previewReportListsTheFirstEntriesOfEachKind_data() { addDatabaseRows(); }
    void previewReportListsTheFirstEntriesOfEachKind();
    void warningsOfTheFiles_data() { addDatabaseRows(); }
    void warningsOfTheFiles();
    void undoRestoresEachStateByteForByte_data() { addDatabaseRows(); }
    void undoRestoresEachStateByteForByte();
    void loggedLoadLeavesWhatAPlainLoadLeaves_data() { addDatabaseRows(); }
    void loggedLoadLeavesWhatAPlainLoadLeaves();
    void undoKeepsLaterChangesToRecordsTheLoadLeftAlone_data() { addDatabaseRows(); }
    void undoKeepsLaterChangesToRecordsTheLoadLeftAlone();
    void anotherDeskWritingDuringAStageWaitsForIt_data() { addDatabaseRows(); }
    void anotherDeskWritingDuringAStageWaitsForIt();
    void searchPathWithTemporarySchemaLastIsRefused_data();
    void searchPathWithTemporarySchemaLastIsRefused();
    void keptContentsOfTheFirstLogAreRetired_data() { addDatabaseRows(); }
    void keptContentsOfTheFirstLogAreRetired();
    void failedStageIsLoggedAndChangesNothing_data() { addDatabaseRows(); }
    void failedStageIsLoggedAndChangesNothing();
    void firstLoadIntoEmptyTables_data() { addDatabaseRows(); }
    void firstLoadIntoEmptyTables();
    void repeatedKeyInAReloadIsRefused_data();
    void repeatedKeyInAReloadIsRefused();
    void reloadOverKeysOfEveryKind_data();
    void reloadOverKeysOfEveryKind();
    void everyMissingAccountIsWarned_data();
    void everyMissingAccountIsWarned();
    void keptContentsFollowTheSetting_data() { addDatabaseRows(); }
    void keptContentsFollowTheSetting();
    void keptContentsThatCannotBeWrittenFailTheStage_data() { addDatabaseRows(); }
    void keptContentsThatCannotBeWrittenFailTheStage();
    void undoRefusedWhileAnotherProgramHoldsATable_data() { addDatabaseRows(); }
    void undoRefusedWhileAnotherProgramHoldsATable();
    void recordsChangedSinceTheLoadAreCounted_data() { addDatabaseRows(); }
    void recordsChangedSinceTheLoadAreCounted();
    void killedUndoLeavesTheTablesAsBefore_data() { addDatabaseRows(); }
    void killedUndoLeavesTheTablesAsBefore();
};

void tst_LoadLog::doubtfulCharacters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind"); // -1: none
    QTest::addRow("plain ASCII") << u"Cassa contanti    01000001"_s << -1;
    QTest::addRow("Windows-1252 accents") << u"Città Perù è à ò € “virgolette”"_s << -1;
    QTest::addRow("capital with a letter after") << u"ÈNTRATA"_s << -1;
    QTest::addRow("UTF-8 è read as 1252")
        << u"CittÃ¨ di prova"_s << int(LoadWarning::Kind::LooksLikeUtf8);
    QTest::addRow("UTF-8 € read as 1252") << u"Euro â‚¬"_s << int(LoadWarning::Kind::LooksLikeUtf8);
    QTest::addRow("lead byte at the end") << u"Fine Ã"_s << -1;
    QTest::addRow("undefined byte 0x81")
        << u"Riga \u0081 strana"_s << int(LoadWarning::Kind::NotCp1252);
    QTest::addRow("undefined byte 0x9D") << u"\u009D"_s << int(LoadWarning::Kind::NotCp1252);
}

void tst_LoadLog::doubtfulCharacters()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    const std::optional<LoadWarning::Kind> found = velmora::ostrevo::doubtfulCharacters(line);
    QCOMPARE(found ? int(*found) : -1, kind);
}

void tst_LoadLog::fileRecordHoldsTheHashOfTheBytesRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray bytes = "riga uno\r\nriga \xe8 due\r\n";
    QFile file(folder.filePath(u"CAU"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ImportFileRecord record;
    const QStringList lines = readImportLines(file.fileName(), u"CAU", record).toStringList();
    QCOMPARE(lines, (QStringList{u"riga uno"_s, u"riga è due"_s}));
    QCOMPARE(record.name, u"CAU"_s);
    QCOMPARE(record.size, bytes.size());
    QCOMPARE(record.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QCOMPARE(record.modified, QFileInfo(file.fileName()).lastModified());
}

void tst_LoadLog::loadIsLoggedWithItsCounts()
{
    VELMORA_USE_TEST_DATABASE(db);
    ImportFileRecord cau{u"CAU"_s, u"/media/floppy/CAU"_s, 321,
                         QDateTime(QDate(2026, 12, 1), QTime(9, 30)), QByteArray(64, 'a')};
    const LoadResult first = loadWithLog(firstCau, firstPcn, 10, {cau});
    QCOMPARE(first.error, QString());
    QVERIFY(first.number > 0);

    const std::optional<LoadEntry> entry = loadEntry(first.number);
    QVERIFY(entry);
    QVERIFY(!entry->isUndo);
    QCOMPARE(entry->desk, std::optional<int>(3));
    QCOMPARE(entry->user, u"collaudo"_s);
    QCOMPARE(entry->folder, u"/media/floppy"_s);
    QVERIFY(qAbs(entry->moment.secsTo(QDateTime::currentDateTime())) < 600);
    QCOMPARE(entry->stages.size(), 2);
    QCOMPARE(entry->stages.at(0).table, LoadTable::Causali);
    QVERIFY(entry->stages.at(0).completed);
    QCOMPARE(entry->stages.at(0).records, 3);
    QCOMPARE(entry->stages.at(0).previous, std::optional<int>(0));
    QCOMPARE(entry->stages.at(0).added, 3);
    QCOMPARE(entry->stages.at(1).table, LoadTable::PianoConti);
    QCOMPARE(entry->stages.at(1).records, 3);
    QCOMPARE(entry->stages.at(1).added, 3);
    // Into an empty table every row is new: none is listed one by one.
    QCOMPARE(loadDifferences(first.number), Differences());
    // Its undo empties both tables, and says so.
    QVERIFY2(undoQuestion(*entry).endsWith(
                 u"\rGli archivi Causali e Piano dei Conti erano vuoti prima di quel caricamento: "
                 u"saranno svuotati, con i record aggiunti in seguito."_s),
             qPrintable(undoQuestion(*entry)));

    const QList<ImportFileRecord> files = loadFiles(first.number);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).path, cau.path);
    QCOMPARE(files.at(0).size, cau.size);
    QCOMPARE(files.at(0).modified, cau.modified);
    QCOMPARE(files.at(0).sha256, cau.sha256);

    // Only the chart: one stage.
    const LoadResult second = loadWithLog(std::nullopt, firstPcn);
    QCOMPARE(second.error, QString());
    QCOMPARE(second.number, first.number + 1);
    QCOMPARE(loadEntry(second.number)->stages.size(), 1);
    QCOMPARE(loadEntries().size(), 2);
}

void tst_LoadLog::reportListsExactlyTheDifferences()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const LoadResult second = loadWithLog(secondCau, secondPcn);
    QCOMPARE(second.error, QString());

    const Differences expected{
        {LoadTable::Causali,
         RecordDifference::Kind::Added,
         u"A04"_s,
         {},
         values30(u"01"_s, u"Omaggi"_s, u"01000001"_s)},
        {LoadTable::Causali,
         RecordDifference::Kind::Removed,
         u"A02"_s,
         values30(u"01"_s, u"Acquisti"_s, u"01000002"_s),
         {}},
        {LoadTable::Causali, RecordDifference::Kind::Changed, u"A01"_s,
         values30(u"01"_s, u"Vendite"_s, u"01000001"_s),
         values30(u"01"_s, u"Vendite Italia"_s, u"01000001"_s)},
        {LoadTable::Causali, RecordDifference::Kind::Changed, u"A03"_s,
         values30(u"01"_s, u"Resi"_s, u"02000001"_s), values30(u"01"_s, u"Resi"_s, u"03000001"_s)},
        {LoadTable::PianoConti,
         RecordDifference::Kind::Added,
         u"03 000001"_s,
         {},
         {u"Fornitori"_s.leftJustified(40), u"P"_s}},
        {LoadTable::PianoConti,
         RecordDifference::Kind::Removed,
         u"02 000001"_s,
         {u"Clienti"_s.leftJustified(40), u"P"_s},
         {}},
        {LoadTable::PianoConti,
         RecordDifference::Kind::Changed,
         u"01 000002"_s,
         {u"Banca"_s.leftJustified(40), u"P"_s},
         {u"Banca"_s.leftJustified(40), u"A"_s}},
    };
    QCOMPARE(loadDifferences(second.number), expected);

    const LoadEntry entry = *loadEntry(second.number);
    QCOMPARE(entry.stages.at(0).previous, std::optional<int>(3));
    QCOMPARE(entry.stages.at(0).added, 1);
    QCOMPARE(entry.stages.at(0).removed, 1);
    QCOMPARE(entry.stages.at(0).changed, 2);
    QCOMPARE(entry.stages.at(1).added, 1);
    QCOMPARE(entry.stages.at(1).removed, 1);
    QCOMPARE(entry.stages.at(1).changed, 1);

    // The report says the same, field by field for a change.
    const LoadReport report = loadReport(second.number);
    QCOMPARE(report.title, u"Rapporto del caricamento n. %1"_s.arg(second.number));
    const QString text = loadReportText(report);
    for (const QString &line :
         {u"Causali: record aggiunti (1)\n"_s, u"A04  Omaggi"_s, u"Causali: record rimossi (1)"_s,
          u"A02  Acquisti"_s, u"Causali: record modificati (2)"_s,
          u"A01  Descrizione: «%1» → «%2»"_s.arg(u"Vendite"_s.leftJustified(30),
                                                 u"Vendite Italia"_s.leftJustified(30)),
          u"A03  Conto1: «02000001» → «03000001»"_s, u"03 000001  Fornitori"_s,
          u"02 000001  Clienti"_s, u"01 000002  Tipo: «P» → «A»"_s,
          u"Causali: scritti 3 record; prima 3 record: 1 aggiunti, 1 rimossi, 2 modificati."_s}) {
        QVERIFY2(text.contains(line), qPrintable(u"missing: "_s + line + u"\n"_s + text));
    }
    QVERIFY2(!text.contains(u"A03  Descrizione"_s), qPrintable(text));

    // The same lines on paper.
    const velmora::report::Document document =
        loadReportDocument(report, QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    QVERIFY(!document.isEmpty());
    QStringList printed;
    for (const velmora::report::Page &page : document.pages) {
        for (const velmora::report::TextItem &item : page.texts)
            printed.append(item.text);
    }
    QVERIFY(printed.contains(report.title));
    QVERIFY(printed.contains(u"A04  Omaggi"_s));
    QVERIFY(printed.contains(u"01 000002  Tipo: «P» → «A»"_s));
}

// A load of thousands of records: the preview's report lists the first of each kind and counts
// the rest; the text form lists every one.
void tst_LoadLog::previewReportListsTheFirstEntriesOfEachKind()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(std::nullopt, firstPcn).error, QString());
    QStringList pcn = firstPcn;
    const int added = listedPerKind + 1;
    const int skipped = listedPerKind + 205;
    for (int conto = 1; conto <= added; ++conto)
        pcn.append(pcnLine(u"Nuovo"_s, u"07"_s, u"%1"_s.arg(conto, 6, 10, QChar(u'0'))));
    for (int line = 0; line < skipped; ++line)
        pcn.append(u"corta %1"_s.arg(line));
    const LoadResult load = loadWithLog(std::nullopt, pcn);
    QCOMPARE(load.error, QString());

    const auto section = [](const LoadReport &report, const QString &heading) {
        QList<ReportLine> lines;
        qsizetype at = report.lines.indexOf(ReportLine{ReportLine::Style::Heading, heading});
        if (at < 0)
            return lines;
        for (++at; at < report.lines.size() && report.lines.at(at).style == ReportLine::Style::Text;
             ++at)
            lines.append(report.lines.at(at));
        return lines;
    };
    const QString addedHeading = u"Piano dei Conti: record aggiunti (1.001)"_s;
    const QString skippedHeading = u"Righe scartate (1.205)"_s;
    const QString rest = u"… e altre %1 voci non elencate qui: l'elenco intero è nel rapporto di "
                         u"testo (velmora-db rapporto %2)."_s;

    const LoadReport listed = loadReport(load.number, ReportLength::Listed);
    const QList<ReportLine> listedAdded = section(listed, addedHeading);
    QCOMPARE(listedAdded.size(), listedPerKind + 1);
    QVERIFY(listedAdded.first().text.startsWith(u"07 000001  Nuovo"_s));
    QCOMPARE(listedAdded.last().text,
             u"… e un'altra voce non elencata qui: l'elenco intero è nel rapporto di testo "
             u"(velmora-db rapporto %1)."_s.arg(load.number));
    const QList<ReportLine> listedSkipped = section(listed, skippedHeading);
    QCOMPARE(listedSkipped.size(), listedPerKind + 1);
    QCOMPARE(listedSkipped.last().text, rest.arg(u"205"_s, QString::number(load.number)));

    const LoadReport whole = loadReport(load.number);
    QCOMPARE(section(whole, addedHeading).size(), added);
    QCOMPARE(section(whole, skippedHeading).size(), skipped);
    QVERIFY(!loadReportText(whole).contains(u"non elencate"_s));
    QCOMPARE(whole.lines.mid(0, 8), listed.lines.mid(0, 8));
}

void tst_LoadLog::warningsOfTheFiles()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QString orphan = accountLine(u"09000009"_s);
    const QString utf8 = headerLine(u"B01"_s, u"CittÃ¨ di prova"_s);
    const QString shortLine = u"Troppo corta"_s;
    const QStringList cau{orphan, utf8, accountLine(u"01000001"_s, u"77000007"_s)};
    const QStringList pcn{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s), shortLine,
                          pcnLine(u"Conto \u0081"_s, u"01"_s, u"000002"_s)};
    const LoadResult load = loadWithLog(cau, pcn);
    QCOMPARE(load.error, QString());

    const Warnings expected{
        // Accounts after the whole load: the orphan record '' names 09000009 and 01000002.
        {LoadWarning::Kind::MissingAccount, {}, 0, {}, u"Conto1"_s, u"09000009"_s},
        {LoadWarning::Kind::MissingAccount, {}, 0, u"B01"_s, u"Conto2"_s, u"77000007"_s},
        {LoadWarning::Kind::LineTooShort, u"PCN"_s, 2, {}, {}, shortLine},
        {LoadWarning::Kind::AccountLineBeforeHeader, u"CAU"_s, 1, {}, {}, orphan},
        {LoadWarning::Kind::NotCp1252, u"PCN"_s, 3, {}, {}, pcn.at(2)},
        {LoadWarning::Kind::LooksLikeUtf8, u"CAU"_s, 2, {}, {}, utf8},
    };
    QCOMPARE(loadWarnings(load.number), expected);
    QCOMPARE(warningSummary(loadWarnings(load.number)),
             u"Attenzione: 2 conti delle causali non sono nel Piano dei Conti, 4 righe da "
             u"controllare (vedere Rapporto)"_s);

    // The chart comes again with both accounts: no account is missing any more.
    const LoadResult again =
        loadWithLog(std::nullopt, QStringList{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s),
                                              pcnLine(u"Banca"_s, u"01"_s, u"000002"_s),
                                              pcnLine(u"Sospesi"_s, u"09"_s, u"000009"_s),
                                              pcnLine(u"Altro"_s, u"77"_s, u"000007"_s)});
    QCOMPARE(again.error, QString());
    QCOMPARE(loadWarnings(again.number), Warnings());
    QCOMPARE(warningSummary({}), QString());
    QVERIFY(loadReportText(loadReport(again.number)).contains(u"Nessun avviso."_s));
}

void tst_LoadLog::undoRestoresEachStateByteForByte()
{
    VELMORA_USE_TEST_DATABASE(db);
    // What was there before any load: NULLs, blanks and accents that no load gives.
    db.exec(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1) VALUES "
            u"('Z9', NULL, ' perché  ', '', NULL)"_s);
    db.exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "
            u"('7', '', 'Città «€»', NULL)"_s);
    const Records original = tablesOf(db);

    const LoadResult first = loadWithLog(firstCau, firstPcn);
    QCOMPARE(first.error, QString());
    const Records afterFirst = tablesOf(db);
    const LoadResult second = loadWithLog(secondCau, std::nullopt);
    QCOMPARE(second.error, QString());
    QVERIFY(tablesOf(db) != afterFirst);

    QCOMPARE(loadToUndo().number, second.number);
    const LoadEntry undo = undoLastLoad({5, u"amministratore"_s, QString(), {}});
    QCOMPARE(undo.undoes, second.number);
    QCOMPARE(undo.stages.size(), 1); // the second load did not touch the chart
    QCOMPARE(tablesOf(db), afterFirst);
    QCOMPARE(loadEntry(second.number)->undoneBy, undo.number);
    // The undo's own differences: what it put back.
    QCOMPARE(undo.stages.at(0).added, 1);   // A02
    QCOMPARE(undo.stages.at(0).removed, 1); // A04

    QCOMPARE(loadToUndo().number, first.number);
    // An undo asked about another load (one undone meanwhile elsewhere) changes nothing.
    try {
        undoLastLoad({}, {}, second.number);
        QFAIL("the undo of a load no longer last went through");
    } catch (const Error &error) {
        QVERIFY2(error.text().startsWith(u"Nel frattempo un altro programma"_s),
                 qPrintable(error.text()));
    }
    QCOMPARE(tablesOf(db), afterFirst);
    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), original);

    const QString nothing = undoError();
    QVERIFY2(nothing.startsWith(u"Non c'è nessun caricamento da annullare"_s), qPrintable(nothing));
    QCOMPARE(tablesOf(db), original);

    const QList<LoadEntry> entries = loadEntries();
    QCOMPARE(entries.size(), 4);
    QVERIFY(entrySummary(entries.at(1)).endsWith(u"(annullato dal n. %1)"_s.arg(undo.number)));
    QVERIFY(entrySummary(entries.at(2)).contains(u"ripristino del n. %1"_s.arg(second.number)));
    QVERIFY(
        loadReportText(loadReport(undo.number))
            .contains(u"Ha riportato gli archivi a com'erano prima del caricamento n. %1."_s.arg(
                second.number)));
}

// The logged load writes only what differs: the tables must still end exactly as the plain load
// leaves them, and the log must name exactly those differences.
void tst_LoadLog::loggedLoadLeavesWhatAPlainLoadLeaves()
{
    VELMORA_USE_TEST_DATABASE(db);
    // A01 and 01 000001 come again as they are; A02 and 01 000002 again, with '' or a value
    // where they held NULL; an account line before any header gives the key ''; Z9 and the
    // chart's 7 are left out; A04 and 03 000001 are new.
    const QStringList cau{
        accountLine(u"09000009"_s),        headerLine(u"A01"_s, u"Vendite"_s),
        accountLine(u"01000001"_s),        headerLine(u"A02"_s, u"Acquisti"_s, u""_s),
        headerLine(u"A04"_s, u"Omaggi"_s), accountLine(u"01000001"_s, u"01000003"_s)};
    const QStringList pcn{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s),
                          pcnLine(u"Banca"_s, u"01"_s, u"000002"_s),
                          pcnLine(u"Fornitori"_s, u"03"_s, u"000001"_s)};
    fillAsADeskLeftThem(db);
    QCOMPARE(loadPlain(cau, pcn), QString());
    const Records plain = tablesOf(db);

    fillAsADeskLeftThem(db);
    const Records before = tablesOf(db);
    const LoadResult logged = loadWithLog(cau, pcn);
    QCOMPARE(logged.error, QString());
    QCOMPARE(tablesOf(db), plain);

    QStringList differences;
    for (const RecordDifference &difference : loadDifferences(logged.number)) {
        const QString kind = difference.kind == RecordDifference::Kind::Added     ? u"added"_s
                             : difference.kind == RecordDifference::Kind::Removed ? u"removed"_s
                                                                                  : u"changed"_s;
        differences.append(fileNameOf(difference.table) + u' ' + kind + u" \""_s + difference.key +
                           u'"');
    }
    QCOMPARE(differences,
             (QStringList{u"CAU added \"\""_s, u"CAU added \"A04\""_s, u"CAU removed \"Z9\""_s,
                          u"CAU changed \"A02\""_s, u"PCN added \"03 000001\""_s,
                          u"PCN removed \"7 \""_s, u"PCN changed \"01 000002\""_s}));
    const LoadEntry entry = *loadEntry(logged.number);
    QCOMPARE(entry.stages.at(0).previous, std::optional<int>(3));
    QCOMPARE(entry.stages.at(1).changed, 1);

    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), before);
}

// The undo puts back what the load changed; a record the load left alone keeps a desk's later
// change, and the undo does not list it.
void tst_LoadLog::undoKeepsLaterChangesToRecordsTheLoadLeftAlone()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records afterFirst = tablesOf(db);
    QCOMPARE(loadWithLog(std::nullopt, secondPcn).error, QString());
    // 01 000001 (Cassa) is in both charts, as it was.
    db.exec(u"UPDATE pianoconti SET descrizione = 'Cassa contanti' WHERE mastro = '01' AND "
            u"conto = '000001'"_s);

    const LoadEntry undo = undoLastLoad({});
    Records expected = afterFirst;
    for (QStringList &row : expected) {
        if (row.size() == 4 && row.at(0) == u"01" && row.at(1) == u"000001")
            row[2] = u"Cassa contanti"_s;
    }
    QCOMPARE(tablesOf(db), expected);
    QCOMPARE(undo.stages.at(0).changed, 1); // 01 000002's type
    QCOMPARE(undo.stages.at(0).added, 1);   // 02 000001
    QCOMPARE(undo.stages.at(0).removed, 1); // 03 000001
}

// Another desk writing elsewhere while a stage runs must not make the stage fail: the stage writes
// before it reads, so the other desk waits for it (SQLite) or goes on beside it (PostgreSQL),
// instead of leaving it with an outdated view of the database.
void tst_LoadLog::anotherDeskWritingDuringAStageWaitsForIt()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    TablePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));

    Table tbCAU(u"CausaliCoge.DB"_s);
    Table tbPCN(u"PianoConti.db"_s);
    CallbackLoadObserver observer;
    qsizetype lines = 0;
    QString peerAnswer;
    observer.onLineStarted = [&] {
        if (++lines != secondCau.size() + 1) // the chart's first line
            return;
        // What the change watch does on its timer: a read (on PostgreSQL the connection is
        // streaming the rows and takes no other command).
        if (!db.isPostgreSql())
            db.exec(u"SELECT count(*) FROM quilmar"_s);
        peerAnswer = peer.send(u"insert Quilmar.DB Causale=Z1 Descrizione=Altro"_s);
    };
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({3, u"collaudo"_s, QString(), {}}, 10);
    loader.setLog(&log);
    VELMORA_VERIFY_NO_ERROR(loader.load(secondCau, secondPcn));
    QVERIFY(!peerAnswer.isEmpty());
    QCOMPARE(rowsOf(db, u"SELECT mastro, conto, tipo FROM pianoconti ORDER BY mastro, conto"_s),
             (Records{{u"01"_s, u"000001"_s, u"P"_s},
                      {u"01"_s, u"000002"_s, u"A"_s},
                      {u"03"_s, u"000001"_s, u"P"_s}}));
    // The other desk's write went through beside the load, or was told to retry and goes through
    // once the load is over.
    if (peerAnswer != u"ok") {
        QVERIFY2(peerAnswer.contains(u"occupato"_s), qPrintable(peerAnswer));
        QCOMPARE(peer.send(u"post Quilmar.DB"_s), u"ok"_s);
    }
    QCOMPARE(rowsOf(db, u"SELECT causale FROM quilmar"_s), Records{{u"Z1"_s}});
}

void tst_LoadLog::searchPathWithTemporarySchemaLastIsRefused_data()
{
    addDatabaseColumn();
    // SQLite always looks in its temporary schema first.
    if (testDatabaseNames().contains(u"PostgreSQL"_s))
        QTest::newRow("PostgreSQL") << u"PostgreSQL"_s;
}

// A search path that puts pg_temp after the tables would send the rows to the table itself and
// leave the stand-in empty: the load is refused and changes nothing.
void tst_LoadLog::searchPathWithTemporarySchemaLastIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records before = tablesOf(db);
    QSqlQuery shown = db.exec(u"SHOW search_path"_s);
    QVERIFY(shown.next());
    const QString searchPath = shown.value(0).toString();
    db.exec(u"SET search_path TO "_s + searchPath + u", pg_temp"_s);
    const auto restore = qScopeGuard([&] { db.exec(u"SET search_path TO "_s + searchPath); });

    const LoadResult load = loadWithLog(std::nullopt, secondPcn);
    QVERIFY2(load.error.contains(u"search_path"_s), qPrintable(load.error));
    QCOMPARE(tablesOf(db), before);
}

// Databases of the first log kept whole tables, which the undo no longer reads: the schema's
// update drops them, and their loads are no longer undone.
void tst_LoadLog::keptContentsOfTheFirstLogAreRetired()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records afterFirst = tablesOf(db);
    // Load 1 as the first log kept it, whole, under another name; load 2 kept as now.
    db.exec(u"CREATE TABLE caricamenticonti (caricamento integer NOT NULL, mastro varchar(2) "
            u"NOT NULL, conto varchar(6) NOT NULL, tipo varchar(1), descrizione varchar(40))"_s);
    db.exec(u"INSERT INTO caricamenticonti VALUES (1, '01', '000001', 'P', 'Cassa')"_s);
    db.exec(u"CREATE TABLE caricamentidifferenze (caricamento integer, chiave varchar(20))"_s);
    QCOMPARE(loadWithLog(secondCau, secondPcn).error, QString());
    const Records tables = tablesOf(db);

    VELMORA_VERIFY_NO_ERROR(velmora::data::Database::createSchema());
    QVERIFY_THROWS_EXCEPTION(Error, db.exec(u"SELECT 1 FROM caricamenticonti"_s));
    QVERIFY_THROWS_EXCEPTION(Error, db.exec(u"SELECT 1 FROM caricamentidifferenze"_s));
    QVERIFY_THROWS_EXCEPTION(Error, db.exec(u"SELECT 1 FROM caricamenticausali"_s));
    QCOMPARE(tablesOf(db), tables);
    const LoadEntry first = *loadEntry(1);
    QCOMPARE(first.stages.at(0).previous, std::optional<int>(0)); // no table of the first log
    QCOMPARE(first.stages.at(1).previous, std::nullopt);
    const LoadEntry second = *loadEntry(2);
    QVERIFY(second.stages.at(0).previous > 0);
    QVERIFY(second.stages.at(1).previous > 0);

    // The later load is still undone; the one kept in the first form no longer is.
    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), afterFirst);
    QVERIFY(undoError().startsWith(u"Il contenuto degli archivi precedente al caricamento n. 1"_s));
    QCOMPARE(tablesOf(db), afterFirst);
}

void tst_LoadLog::failedStageIsLoggedAndChangesNothing()
{
    VELMORA_USE_TEST_DATABASE(db);
    const Records empty = tablesOf(db);
    const LoadResult first = loadWithLog(firstCau, firstPcn);
    QCOMPARE(first.error, QString());
    const Records before = tablesOf(db);

    const QStringList duplicated{pcnLine(u"Uno"_s, u"05"_s, u"000001"_s),
                                 pcnLine(u"Due"_s, u"05"_s, u"000001"_s)};
    const QString plainError = loadPlain(std::nullopt, duplicated);
    QVERIFY(plainError.contains(u"Riga 2 del file PCN."_s));
    QCOMPARE(tablesOf(db), before);
    const LoadResult failed = loadWithLog(secondCau, duplicated);
    // The rows go to a stand-in of the table: its refusal reads as the table's own.
    QCOMPARE(failed.error, plainError);
    QVERIFY(failed.number > 0);
    // The pair goes in whole or not at all: the reasons are the first ones still.
    QCOMPARE(tablesOf(db), before);
    const LoadEntry entry = *loadEntry(failed.number);
    QCOMPARE(entry.stages.size(), 2);
    QVERIFY(!entry.stages.at(0).completed);
    QCOMPARE(entry.stages.at(0).error,
             u"Non sostituito: il caricamento del file PCN non è riuscito."_s);
    QVERIFY(!entry.stages.at(1).completed);
    QCOMPARE(entry.stages.at(1).error, failed.error.section(u'\n', 1));
    QVERIFY(!entry.changedTables());
    const QString report = loadReportText(loadReport(failed.number));
    QVERIFY2(report.contains(u"Causali: non riuscito, l'archivio non è stato modificato."_s),
             qPrintable(report));
    QVERIFY2(
        report.contains(u"Piano dei Conti: non riuscito, l'archivio non è stato modificato."_s),
        qPrintable(report));
    QVERIFY(loadWarnings(failed.number).isEmpty());

    // CAU refused: the chart, never reached, is logged as not replaced because of it.
    const QStringList twiceA01{headerLine(u"A01"_s, u"Vendite"_s), accountLine(u"01000001"_s),
                               headerLine(u"A01"_s, u"Vendite"_s), accountLine(u"01000001"_s)};
    const LoadResult cauFailed = loadWithLog(twiceA01, secondPcn);
    QVERIFY(cauFailed.error.startsWith(u"Il caricamento del file CAU non è riuscito"_s));
    QCOMPARE(tablesOf(db), before);
    const LoadEntry cauEntry = *loadEntry(cauFailed.number);
    QCOMPARE(cauEntry.stages.size(), 2);
    QCOMPARE(cauEntry.stages.at(0).table, LoadTable::Causali);
    QCOMPARE(cauEntry.stages.at(0).error, cauFailed.error.section(u'\n', 1));
    QCOMPARE(cauEntry.stages.at(1).table, LoadTable::PianoConti);
    QVERIFY(!cauEntry.stages.at(1).completed);
    QCOMPARE(cauEntry.stages.at(1).error,
             u"Non sostituito: il caricamento del file CAU non è riuscito."_s);

    // A load whose only stage failed changed nothing either: the undo goes past both, to the first.
    const LoadResult onlyFailed = loadWithLog(std::nullopt, duplicated);
    QVERIFY(!onlyFailed.error.isEmpty());
    QVERIFY(!loadEntry(onlyFailed.number)->changedTables());
    QCOMPARE(loadToUndo().number, first.number);
    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), empty);
}

// Empty tables take the rows straight away, with nothing to keep: the refusals, the counts, the
// report and the undo are those of any load.
void tst_LoadLog::firstLoadIntoEmptyTables()
{
    VELMORA_USE_TEST_DATABASE(db);
    const Records empty = tablesOf(db);
    const QStringList duplicated{pcnLine(u"Uno"_s, u"05"_s, u"000001"_s),
                                 pcnLine(u"Due"_s, u"05"_s, u"000001"_s)};
    const QString plainError = loadPlain(firstCau, duplicated);
    QVERIFY(plainError.contains(u"Riga 2 del file PCN."_s));
    const LoadResult refused = loadWithLog(firstCau, duplicated);
    QCOMPARE(refused.error, plainError);
    QCOMPARE(tablesOf(db), empty);

    const LoadResult first = loadWithLog(firstCau, firstPcn);
    QCOMPARE(first.error, QString());
    const LoadEntry entry = *loadEntry(first.number);
    QCOMPARE(entry.stages.size(), 2);
    for (const StageEntry &stage : entry.stages) {
        QVERIFY(stage.completed);
        QCOMPARE(stage.previous, std::optional<int>(0));
        QCOMPARE(stage.added, 3);
    }
    const QString report = loadReportText(loadReport(first.number));
    QVERIFY2(report.contains(u"Piano dei Conti: scritti 3 record; prima 0 record: 3 aggiunti, 0 "
                             u"rimossi, 0 modificati.\n    L'archivio era vuoto"_s),
             qPrintable(report));
    // The stand-in of a table with rows is still made, and gone after its stage.
    QCOMPARE(loadWithLog(secondCau, secondPcn).error, QString());
    QCOMPARE(undoError(), QString());
    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), empty);
}

// A reload compares most rows without writing them: a key the file names twice must still be
// refused as the table refuses it, whatever the first of its rows is to the table.
void tst_LoadLog::repeatedKeyInAReloadIsRefused_data()
{
    velmora::test::addDatabaseColumn();
    QTest::addColumn<QStringList>("cau");
    QTest::addColumn<QStringList>("pcn");
    QTest::addColumn<QString>("line");
    const QStringList pcnKeptFirst{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s),
                                   pcnLine(u"Banca"_s, u"01"_s, u"000002"_s),
                                   pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s)};
    const QStringList pcnChangedFirst{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s, u"A"_s),
                                      pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s)};
    const QStringList pcnNewFirst{pcnLine(u"Nuovo"_s, u"09"_s, u"000009"_s),
                                  pcnLine(u"Nuovo"_s, u"09"_s, u"000009"_s)};
    const QStringList cauKeptFirst = firstCau + QStringList{headerLine(u"A01"_s, u"Vendite"_s)};
    for (const QString &database : velmora::test::testDatabaseNames()) {
        const auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(database + u": "_s + QLatin1StringView(name)));
        };
        *row("PCN, the first row as the table holds it")
            << database << QStringList() << pcnKeptFirst << u"Riga 3 del file PCN."_s;
        *row("PCN, the first row changed")
            << database << QStringList() << pcnChangedFirst << u"Riga 2 del file PCN."_s;
        *row("PCN, the first row new")
            << database << QStringList() << pcnNewFirst << u"Riga 2 del file PCN."_s;
        *row("CAU, the first record as the table holds it")
            << database << cauKeptFirst << QStringList() << u"Riga 7 del file CAU."_s;
    }
}

void tst_LoadLog::repeatedKeyInAReloadIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QStringList, cau);
    QFETCH(QStringList, pcn);
    QFETCH(QString, line);
    const std::optional<QStringList> cauFile =
        cau.isEmpty() ? std::nullopt : std::optional<QStringList>(cau);
    const std::optional<QStringList> pcnFile =
        pcn.isEmpty() ? std::nullopt : std::optional<QStringList>(pcn);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records loaded = tablesOf(db);
    // As a plain load refuses the same file over the same tables.
    const QString plainError = loadPlain(cauFile, pcnFile);
    QVERIFY2(plainError.contains(line), qPrintable(plainError));
    QCOMPARE(tablesOf(db), loaded);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const LoadResult refused = loadWithLog(cauFile, pcnFile);
        QCOMPARE(refused.error, plainError);
        QCOMPARE(tablesOf(db), loaded);
    }
}

// Stored keys of every kind a desk or an older program may have left: the reload leaves what a
// plain load leaves and lists the same differences, however it compares them.
void tst_LoadLog::reloadOverKeysOfEveryKind_data()
{
    velmora::test::addDatabaseColumn();
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QStringList>("differences");
    for (const QString &database : velmora::test::testDatabaseNames()) {
        const auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(database + u": "_s + QLatin1StringView(name)));
        };
        *row("accented and symbol keys")
            << database << u"('é', '€«»', 'Città', 'P')"_s
            << QStringList{u"PCN removed \"é €«»\""_s, u"PCN changed \"01 000002\""_s};
        *row("a key outside the code page")
            << database << u"('Ж', '000001', 'Straniero', 'P')"_s
            << QStringList{u"PCN removed \"Ж 000001\""_s, u"PCN changed \"01 000002\""_s};
        *row("quotes and backslashes")
            << database << u"('\"\\', '''x''', 'Virgolette', 'P')"_s
            << QStringList{u"PCN removed \"\"\\ 'x'\""_s, u"PCN changed \"01 000002\""_s};
        if (database == u"SQLite"_s) {
            // Only SQLite stores a key longer than its field.
            *row("a key longer than its field")
                << database << u"('012', '000001', 'Lungo', 'P')"_s
                << QStringList{u"PCN removed \"012 000001\""_s, u"PCN changed \"01 000002\""_s};
        }
    }
}

void tst_LoadLog::reloadOverKeysOfEveryKind()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, insert);
    QFETCH(QStringList, differences);
    // Cassa's description holds what COPY's text escapes: it must still read as unchanged.
    const QString cassa = pcnLine(u"Cas\tsa \\ «x»"_s, u"01"_s, u"000001"_s);
    const QStringList stored{cassa, pcnLine(u"Banca"_s, u"01"_s, u"000002"_s),
                             pcnLine(u"Clienti"_s, u"02"_s, u"000001"_s)};
    const auto fill = [&] {
        db.exec(u"DELETE FROM pianoconti"_s);
        db.exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES "_s + insert);
        for (const QString &line : stored) {
            db.exec(u"INSERT INTO pianoconti (mastro, conto, descrizione, tipo) VALUES (?, ?, ?, "
                    u"'P')"_s,
                    {line.mid(42, 2), line.mid(44, 6), line.left(40)});
        }
    };
    // Cassa and Clienti as they are, Banca's type changed, the stored key of the row gone.
    const QStringList pcn{cassa, pcnLine(u"Banca"_s, u"01"_s, u"000002"_s, u"A"_s),
                          pcnLine(u"Clienti"_s, u"02"_s, u"000001"_s)};
    fill();
    QCOMPARE(loadPlain(std::nullopt, pcn), QString());
    const Records plain = tablesOf(db);
    fill();
    const Records before = tablesOf(db);
    for (int run = 0; run < 2; ++run) {
        const LoadResult logged = loadWithLog(std::nullopt, pcn);
        QCOMPARE(logged.error, QString());
        QCOMPARE(tablesOf(db), plain);
        QStringList listed;
        for (const RecordDifference &difference : loadDifferences(logged.number)) {
            const QString kind = difference.kind == RecordDifference::Kind::Added ? u"added"_s
                                 : difference.kind == RecordDifference::Kind::Removed
                                     ? u"removed"_s
                                     : u"changed"_s;
            listed.append(fileNameOf(difference.table) + u' ' + kind + u" \""_s + difference.key +
                          u'"');
        }
        QCOMPARE(listed, differences);
        QCOMPARE(undoError(), QString());
        QCOMPARE(tablesOf(db), before);
    }
}

// However many references name no account, each is one warning: a few are looked up and written
// apart, many in one statement.
void tst_LoadLog::everyMissingAccountIsWarned_data()
{
    velmora::test::addDatabaseColumn();
    QTest::addColumn<int>("missing");
    for (const QString &database : velmora::test::testDatabaseNames()) {
        for (const int missing : {1, 200, 201, 450}) {
            QTest::newRow(qPrintable(u"%1: %2"_s.arg(database).arg(missing)))
                << database << missing;
        }
    }
}

void tst_LoadLog::everyMissingAccountIsWarned()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(int, missing);
    QStringList cau;
    Warnings expected;
    for (int reason = 0; reason < 500; ++reason) {
        const QString code = u"%1"_s.arg(reason, 3, 10, QLatin1Char('0'));
        const QString account =
            reason < missing ? u"99%1"_s.arg(reason, 6, 10, QLatin1Char('0')) : u"01000001"_s;
        cau.append(headerLine(code, u"Causale"_s));
        cau.append(accountLine(account, u"01000001"_s));
        if (reason < missing)
            expected.append({LoadWarning::Kind::MissingAccount, {}, 0, code, u"Conto1"_s, account});
    }
    const LoadResult load =
        loadWithLog(cau, QStringList{pcnLine(u"Cassa"_s, u"01"_s, u"000001"_s)});
    QCOMPARE(load.error, QString());
    QCOMPARE(loadWarnings(load.number), expected);
}

void tst_LoadLog::keptContentsFollowTheSetting()
{
    VELMORA_USE_TEST_DATABASE(db);
    const QList<QStringList> charts{
        {pcnLine(u"Uno"_s, u"01"_s, u"000001"_s)},
        {pcnLine(u"Due"_s, u"01"_s, u"000001"_s)},
        {pcnLine(u"Tre"_s, u"01"_s, u"000001"_s)},
    };
    QList<Records> states{tablesOf(db)};
    for (const QStringList &chart : charts) {
        QCOMPARE(loadWithLog(std::nullopt, chart, 2).error, QString());
        states.append(tablesOf(db));
    }
    // Only the last two loads keep what came before them.
    QCOMPARE(
        rowsOf(db, u"SELECT DISTINCT caricamento FROM caricamentiprecedenticonti ORDER BY 1"_s),
        (Records{{u"2"_s}, {u"3"_s}}));
    QVERIFY(!loadEntry(1)->stages.at(0).previous);

    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), states.at(2));
    QCOMPARE(undoError(), QString());
    QCOMPARE(tablesOf(db), states.at(1));
    const QString tooFar = undoError();
    QCOMPARE(tooFar, u"Il contenuto degli archivi precedente al caricamento n. 1 non è più "
                     u"conservato: non si può ripristinare oltre."_s);
    QCOMPARE(tablesOf(db), states.at(1));
    QVERIFY(loadReportText(loadReport(1)).contains(u"non sono più conservati"_s));
}

void tst_LoadLog::keptContentsThatCannotBeWrittenFailTheStage()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records before = tablesOf(db);
    // Whatever keeps the kept contents from being written: here the table is gone.
    db.exec(u"DROP TABLE caricamentiprecedenticonti"_s);
    const LoadResult load = loadWithLog(std::nullopt, secondPcn);
    QVERIFY(load.error.contains(u"caricamentiprecedenticonti"_s, Qt::CaseInsensitive));
    QCOMPARE(tablesOf(db), before);
}

void tst_LoadLog::undoRefusedWhileAnotherProgramHoldsATable()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    QCOMPARE(loadWithLog(secondCau, secondPcn).error, QString());
    const Records before = tablesOf(db);

    TablePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));
    QCOMPARE(peer.send(u"open PianoConti.db"_s), u"ok"_s);
    const QString held = u"La tabella PianoConti.db è aperta in un altro programma, su questa o "
                         u"su un'altra postazione: chiuderlo e riprovare."_s;
    // Found before anyone is asked, and found again by the undo itself.
    QCOMPARE(errorOf([] { checkTablesFreeForUndo(loadToUndo()); }), held);
    QCOMPARE(undoError(), held);
    QCOMPARE(tablesOf(db), before);
    QCOMPARE(loadEntries().size(), 2); // no undo logged
    QCOMPARE(loadEntry(2)->undoneBy, 0);

    QCOMPARE(peer.send(u"close PianoConti.db"_s), u"ok"_s);
    QCOMPARE(errorOf([] { checkTablesFreeForUndo(loadToUndo()); }), QString());
    const LoadEntry undo = undoLastLoad({});
    QCOMPARE(loadEntry(2)->undoneBy, undo.number);
}

// What a desk did after a load to the records the load touched: the undo's question counts it.
void tst_LoadLog::recordsChangedSinceTheLoadAreCounted()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    QCOMPARE(loadWithLog(secondCau, secondPcn).error, QString());
    QCOMPARE(recordsChangedSince(loadToUndo()), 0);

    // A01 the load changed, now changed again; A02 it removed, now added again; 01 000002 it
    // changed, now removed; 01 000001 it left alone (the undo leaves it as the desk made it).
    db.exec(u"UPDATE causalicoge SET descrizione = 'Vendite Estero' WHERE codice = 'A01'"_s);
    db.exec(u"INSERT INTO causalicoge (codice, descrizione) VALUES ('A02', 'Di nuovo')"_s);
    db.exec(u"DELETE FROM pianoconti WHERE mastro = '01' AND conto = '000002'"_s);
    db.exec(u"UPDATE pianoconti SET descrizione = 'Cassa centrale' WHERE mastro = '01' AND "
            u"conto = '000001'"_s);
    const LoadEntry load = loadToUndo();
    QCOMPARE(recordsChangedSince(load), 3);
    const QString question = undoQuestion(load, recordsChangedSince(load));
    QVERIFY2(question.endsWith(
                 u"\r3 record modificati dopo il caricamento torneranno com'erano prima."_s),
             qPrintable(question));
    QVERIFY(undoQuestion(load, 1).endsWith(
        u"\r1 record modificato dopo il caricamento tornerà com'era prima."_s));
    QVERIFY(!undoQuestion(load, 0).contains(u"dopo il caricamento torn"_s));
}

void tst_LoadLog::killedUndoLeavesTheTablesAsBefore()
{
    VELMORA_USE_TEST_DATABASE(db);
    QCOMPARE(loadWithLog(firstCau, firstPcn).error, QString());
    const Records afterFirst = tablesOf(db);
    QCOMPARE(loadWithLog(secondCau, secondPcn).error, QString());
    const Records before = tablesOf(db);

    QProcess peer;
    peer.setProgram(QString::fromUtf8(VELMORA_LOADER_PEER));
    peer.setArguments({u"undo"_s});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    QVERIFY2(peer.waitForStarted(10000), qPrintable(peer.errorString()));
    while (!peer.canReadLine())
        QVERIFY2(peer.waitForReadyRead(60000), "the undo in the other program gave no sign");
    QCOMPARE(peer.readLine().trimmed(), QByteArray("restored"));
    peer.kill();
    QVERIFY(peer.waitForFinished(10000));
    QCOMPARE(peer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(tablesOf(db), before);
    QCOMPARE(loadEntries().size(), 2);
    QCOMPARE(loadEntry(2)->undoneBy, 0);
    // Nothing left blocked: the next undo goes through (PostgreSQL may take a moment to see the
    // killed session gone).
    std::optional<LoadEntry> undo;
    QString refusal;
    const auto tryUndo = [&] {
        if (!undo) {
            try {
                undo = undoLastLoad({});
            } catch (const Error &error) {
                refusal = error.text();
            }
        }
        return undo.has_value();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(tryUndo(), qPrintable(refusal), 20000);
    QCOMPARE(undo->undoes, 2);
    QCOMPARE(loadEntry(2)->undoneBy, undo->number);
    QCOMPARE(tablesOf(db), afterFirst);
}

QTEST_MAIN(tst_LoadLog)
#include "tst_loadlog.moc"

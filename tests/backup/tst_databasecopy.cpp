// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of the database: every table back as it was, the load log still able to undo, and a
// copy that is damaged, foreign or newer refused with nothing changed.
#include "archiveloader.h"
#include "changefeed.h"
#include "cp1252.h"
#include "database.h"
#include "databasecopy.h"
#include "databasefixture.h"
#include "loadlog.h"
#include "schema.h"
#include "table.h"
#include "tablepeer.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace velmora::test;
using velmora::backup::CopyDescription;

namespace {

// Every row of every copied table, each value as text ("<NULL>" apart from ''), sorted: the
// database as a copy must give it back.
QList<QStringList> snapshot(const TestDatabase &db)
{
    QList<QStringList> all;
    for (const QString &table : velmora::backup::copiedTables()) {
        QList<QStringList> rows =
            db.rows(u"SELECT * FROM "_s + velmora::data::quoteIdentifier(table));
        std::sort(rows.begin(), rows.end());
        all.append({u"== "_s + table});
        all += rows;
    }
    return all;
}

// The texts of Windows-1252 in pieces of at most `size` characters.
QStringList cp1252Pieces(int size)
{
    QByteArray bytes;
    for (int byte = 0x20; byte <= 0xff; ++byte) {
        if (byte != 0x81 && byte != 0x8d && byte != 0x8f && byte != 0x90 && byte != 0x9d &&
            byte != 0x7f)
            bytes.append(char(byte));
    }
    const QString text = velmora::decodeCp1252(bytes);
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces.append(text.mid(at, size));
    return pieces;
}

QString chartLine(const QString &descrizione, const QString &mastroConto)
{
    return descrizione.leftJustified(40) + u"##"_s + mastroConto + u"P"_s;
}

void loggedLoad(const QStringList &chart)
{
    velmora::data::Table tbCAU(u"CausaliCoge.DB"_s);
    velmora::data::Table tbPCN(u"PianoConti.db"_s);
    velmora::ostrevo::CallbackLoadObserver observer;
    velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
    velmora::ostrevo::LoadLog log({2, u"cassiere"_s, u"a:"_s, {}}, 10);
    loader.setLog(&log);
    loader.load(std::nullopt, chart);
}

// Rows of every kind a copy must keep apart: NULL and '', trailing blanks, every letter of the
// code page; two logged loads, the second changing a row, so that the log keeps contents.
void fillDatabase(const TestDatabase &db)
{
    db.exec(u"INSERT INTO intestazioneagenzia (mastrocontoagenti, annodilavoro, cassaoperativa, "
            u"descrizioneag, citta, datadilavoro) VALUES ('0101', '2027', 4, 'Agenzia  ', '', "
            u"'2027-01-03')"_s);
    db.exec(u"INSERT INTO causalicoge (codice, classe, descrizione, daav1, conto1) VALUES "
            u"('A01', '', 'Vendite   ', 'D', NULL), ('B02', NULL, '', 'A', '01000001')"_s);
    db.exec(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES "
            u"('Q1', 'Prima  ', NULL, 1), ('Q2', '', '', NULL)"_s);
    // What COPY's text format escapes.
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q3', ?)"_s,
            {u"a\tb\nc\rd\\e\\N"_s});
    QStringList chart;
    int number = 1;
    for (const QString &piece : cp1252Pieces(40))
        chart.append(chartLine(piece, u"01%1"_s.arg(number++, 6, 10, QChar(u'0'))));
    loggedLoad(chart);
    chart[0] = chartLine(u"Cambiato"_s, u"01000001"_s);
    loggedLoad(chart);
}

CopyDescription copyTo(const QString &path)
{
    return velmora::backup::writeCopy(path, {3, u"prova"_s});
}

// Flips one bit of the file at `offset`.
void flipBit(const QString &path, qint64 offset)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(offset));
    QVERIFY(file.putChar(char(byte ^ 0x10)));
}

// Where `needle` first lies in the file.
qint64 offsetOf(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().indexOf(needle);
}

// Runs SQL on a copy file through SQLite itself, as someone editing it would.
void editCopy(const QString &path, const QByteArray &sql)
{
    sqlite3 *handle = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    char *message = nullptr;
    const int result = sqlite3_exec(handle, sql.constData(), nullptr, nullptr, &message);
    const QString text = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
    QVERIFY2(result == SQLITE_OK, qPrintable(text));
}

} // namespace

class tst_DatabaseCopy : public QObject
{
    Q_OBJECT

private slots:
    void restoreGivesBackEveryRow_data() { addDatabaseRows(); }
    void restoreGivesBackEveryRow();
    void copyIsANewPrivateFileThatSaysWhatItIs_data() { addDatabaseRows(); }
    void copyIsANewPrivateFileThatSaysWhatItIs();
    void damagedOrForeignCopyIsRefused_data();
    void damagedOrForeignCopyIsRefused();
    void largeTableComesBackWholeAndIsChecked_data() { addDatabaseRows(); }
    void largeTableComesBackWholeAndIsChecked();
    void restoreRefusedWhileAnotherProgramHoldsATable_data() { addDatabaseRows(); }
    void restoreRefusedWhileAnotherProgramHoldsATable();
};

// A copy restored over a database changed since gives back every row of every table; the load
// log comes back with it, so that the last load can still be undone.
void tst_DatabaseCopy::restoreGivesBackEveryRow()
{
    VELMORA_USE_TEST_DATABASE(db);
    VELMORA_VERIFY_NO_ERROR(fillDatabase(db));
    const QList<QStringList> before = snapshot(db);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    VELMORA_VERIFY_NO_ERROR(copyTo(path));

    // Changed after the copy, twice over: a third load, rows gone, a row added.
    VELMORA_VERIFY_NO_ERROR(loggedLoad({chartLine(u"Solo"_s, u"02000001"_s)}));
    db.exec(u"DELETE FROM causalicoge"_s);
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q9', 'Dopo')"_s);
    QVERIFY(snapshot(db) != before);

    for (int time = 0; time < 2; ++time) {
        int entry = 0;
        VELMORA_VERIFY_NO_ERROR(velmora::backup::restoreCopy(path, [&](const CopyDescription &) {
            entry = velmora::ostrevo::recordCopyRestored({3, u"prova"_s, QString(), {}},
                                                         u"copia.sqlite"_s);
        }));
        QList<QStringList> after = snapshot(db);
        // The restore's own entry is the one row more: the log goes on after the copy's.
        const QList<velmora::ostrevo::LoadEntry> entries = velmora::ostrevo::loadEntries();
        QCOMPARE(entries.last().number, entry);
        QVERIFY(entries.last().isCopyRestored);
        db.exec(u"DELETE FROM caricamentifasi WHERE caricamento = ?"_s, {entry});
        db.exec(u"DELETE FROM caricamentiavvisi WHERE caricamento = ?"_s, {entry});
        db.exec(u"DELETE FROM caricamentiarchivi WHERE numero = ?"_s, {entry});
        after = snapshot(db);
        QCOMPARE(after, before);
    }
    // The numbers the databases give go on after the restored ones.
    VELMORA_VERIFY_NO_ERROR(loggedLoad({chartLine(u"Nuovo"_s, u"03000001"_s)}));
    const QList<velmora::ostrevo::LoadEntry> entries = velmora::ostrevo::loadEntries();
    QCOMPARE(entries.size(), 3);

    // Undo of that load, then of the copy's last load: the chart as the first load wrote it.
    VELMORA_VERIFY_NO_ERROR(velmora::ostrevo::undoLastLoad({3, u"prova"_s, QString(), {}}));
    VELMORA_VERIFY_NO_ERROR(velmora::ostrevo::undoLastLoad({3, u"prova"_s, QString(), {}}));
    const QList<QStringList> first =
        db.rows(u"SELECT descrizione FROM pianoconti WHERE conto = '000001'"_s);
    QCOMPARE(first, QList<QStringList>{{cp1252Pieces(40).first()}});
}

void tst_DatabaseCopy::copyIsANewPrivateFileThatSaysWhatItIs()
{
    VELMORA_USE_TEST_DATABASE(db);
    VELMORA_VERIFY_NO_ERROR(fillDatabase(db));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    CopyDescription made;
    VELMORA_VERIFY_NO_ERROR(made = copyTo(path));

    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777) & ~0640, 0);
    // Nothing left beside it: no half file, no journal.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"copia.sqlite"_s});

    CopyDescription read;
    VELMORA_VERIFY_NO_ERROR(read = velmora::backup::verifyCopy(path));
    QCOMPARE(read.schemaVersion, velmora::data::schemaVersion);
    QCOMPARE(read.desk, std::optional<int>(3));
    QCOMPARE(read.user, u"prova"_s);
    QCOMPARE(read.source.startsWith(db.isPostgreSql() ? u"PostgreSQL "_s : u"SQLite "_s), true);
    QCOMPARE(read.moment, made.moment);
    QCOMPARE(read.rows, made.rows);
    const auto rowsOf = [&](const QString &table) {
        for (const auto &[name, rows] : read.rows) {
            if (name == table)
                return rows;
        }
        return qint64(-1);
    };
    QCOMPARE(rowsOf(u"causalicoge"_s), qint64(2));
    QCOMPARE(rowsOf(u"pianoconti"_s), qint64(cp1252Pieces(40).size()));
    QCOMPARE(rowsOf(u"caricamentiarchivi"_s), qint64(2));
    QCOMPARE(rowsOf(u"caricamentiprecedenticonti"_s), qint64(1));
    QVERIFY(!velmora::backup::copiedTables().contains(velmora::data::changeFeedTable()));

    // Never over a file that is there, the copy's own or a link.
    const QString refused = errorOf([&] { copyTo(path); });
    QVERIFY2(refused.contains(u"esiste già"_s), qPrintable(refused));
    const QString link = folder.filePath(u"collegamento.sqlite"_s);
    QVERIFY(QFile::link(folder.filePath(u"altrove.sqlite"_s), link));
    QVERIFY(!errorOf([&] { copyTo(link); }).isEmpty());
    QVERIFY(!QFile::exists(folder.filePath(u"altrove.sqlite"_s)));
}

void tst_DatabaseCopy::damagedOrForeignCopyIsRefused_data()
{
    addDatabaseColumn();
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("refusal");
    for (const QString &database : testDatabaseNames()) {
        const auto row = [&](const char *name, const QString &refusal) {
            QTest::addRow("%s:%s", qPrintable(database), name)
                << database << QString::fromLatin1(name) << refusal;
        };
        row("truncated", u"danneggiata"_s);
        row("a bit flipped in a value", u"danneggiata"_s);
        row("a value edited", u"danneggiata"_s);
        row("a value too long", u"non può tenere"_s);
        row("a table missing", u"non ha la tabella"_s);
        row("a foreign database", u"non è una copia"_s);
        row("not a database", u"non è una copia"_s);
        row("newer", u"versione più recente"_s);
    }
}

// Refused with a message naming what is wrong, before anything is written.
void tst_DatabaseCopy::damagedOrForeignCopyIsRefused()
{
    VELMORA_USE_TEST_DATABASE(db);
    QFETCH(QString, damage);
    QFETCH(QString, refusal);
    VELMORA_VERIFY_NO_ERROR(fillDatabase(db));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    VELMORA_VERIFY_NO_ERROR(copyTo(path));
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q9', 'Dopo la copia')"_s);
    const QList<QStringList> before = snapshot(db);

    if (damage == u"truncated") {
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == u"a bit flipped in a value") {
        // The first row of the chart: a text inside a page, which SQLite's own check reads past.
        const qint64 at = offsetOf(path, cp1252Pieces(40).at(1).left(10).toUtf8());
        QVERIFY(at >= 0);
        flipBit(path, at + 3);
    } else if (damage == u"a value edited") {
        editCopy(path, "UPDATE pianoconti SET descrizione = 'Altro' WHERE conto = '000002'");
    } else if (damage == u"a value too long") {
        editCopy(path, "UPDATE pianoconti SET tipo = 'PP' WHERE conto = '000002'");
    } else if (damage == u"a table missing") {
        editCopy(path, "DROP TABLE quilmar");
    } else if (damage == u"a foreign database") {
        QFile::remove(path);
        editCopy(path, "CREATE TABLE copia (voce text, valore text); "
                       "INSERT INTO copia VALUES ('formato', 'altro')");
    } else if (damage == u"not a database") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    } else if (damage == u"newer") {
        editCopy(path, QByteArray("UPDATE copia SET valore = '") +
                           QByteArray::number(velmora::data::schemaVersion + 1) +
                           "' WHERE voce = 'versione'");
    }

    bool called = false;
    const QString error = errorOf([&] {
        velmora::backup::restoreCopy(path, [&](const CopyDescription &) { called = true; });
    });
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QVERIFY(!called);
    QCOMPARE(snapshot(db), before);
}

// A chart read and checked in many parts, and on PostgreSQL sent in many blocks: every row comes
// back, and a bit flipped in the last rows is found as surely as in the first.
void tst_DatabaseCopy::largeTableComesBackWholeAndIsChecked()
{
    VELMORA_USE_TEST_DATABASE(db);
    constexpr int accounts = 150000;
    db.insertGeneratedAccounts(accounts);
    const QString chartSql = u"SELECT mastro, conto, descrizione, tipo FROM pianoconti "
                             u"ORDER BY mastro, conto"_s;
    const QList<QStringList> chart = db.rows(chartSql);
    QCOMPARE(chart.size(), accounts);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    const CopyDescription made = copyTo(path);
    QVERIFY(made.rows.contains(std::pair<QString, qint64>(u"pianoconti"_s, accounts)));

    db.exec(u"DELETE FROM pianoconti WHERE conto > '040000'"_s);
    VELMORA_VERIFY_NO_ERROR(velmora::backup::restoreCopy(path, {}));
    QCOMPARE(db.rows(chartSql), chart);

    // Far past the first part of the rows.
    const qint64 at = offsetOf(path, "Conto 149998");
    QVERIFY(at >= 0);
    flipBit(path, at + 2);
    db.exec(u"DELETE FROM pianoconti WHERE conto > '140000'"_s);
    const QList<QStringList> before = db.rows(chartSql);
    const QString error = errorOf([&] { velmora::backup::restoreCopy(path, {}); });
    QVERIFY2(error.contains(u"è danneggiata: le sue righe non sono quelle registrate"_s),
             qPrintable(error));
    QCOMPARE(db.rows(chartSql), before);
}

void tst_DatabaseCopy::restoreRefusedWhileAnotherProgramHoldsATable()
{
    VELMORA_USE_TEST_DATABASE(db);
    VELMORA_VERIFY_NO_ERROR(fillDatabase(db));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    VELMORA_VERIFY_NO_ERROR(copyTo(path));
    db.exec(u"DELETE FROM quilmar"_s);
    const QList<QStringList> before = snapshot(db);

    TablePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));
    for (const QString &table : {u"Quilmar.DB"_s, u"IntestazioneAgenzia.DB"_s}) {
        QCOMPARE(peer.send(u"open "_s + table), u"ok"_s);
        const QString error = errorOf([&] { velmora::backup::restoreCopy(path, {}); });
        QVERIFY2(error.contains(u"aperta in un altro programma"_s), qPrintable(error));
        QCOMPARE(snapshot(db), before);
        QCOMPARE(peer.send(u"close "_s + table), u"ok"_s);
    }
    // Once it lets go, the restore goes through.
    VELMORA_VERIFY_NO_ERROR(velmora::backup::restoreCopy(path, {}));
    QCOMPARE(db.rows(u"SELECT count(*) FROM quilmar"_s), QList<QStringList>{{u"3"_s}});
}

QTEST_GUILESS_MAIN(tst_DatabaseCopy)
#include "tst_databasecopy.moc"

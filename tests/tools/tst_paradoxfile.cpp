// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the desktop engine's table files: every field type as pxlib's writer stores it,
// and damaged files refused with the file's name, never a crash or a hang (built with the
// address and undefined-behaviour sanitizers).

#include "errors.h"
#include "paradoxfile.h"
#include "paradoxwriter.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::paradox::FieldType;
using velmora::paradox::ParadoxFile;
using namespace velmora::test;

namespace {

// The order of these seven fields is relied on throughout: text, short, long, number, date,
// logical, autoincrement. Every row below lists its values in it, and indexes such as 4 for the
// date depend on it.
const QList<ParadoxFieldSpec> &everyType = everyParadoxType();

// Reads a 16-bit value stored low byte first: the bytes 00 08 give 0x0800, 2048. The casts to
// quint8 matter where char is signed, as a byte from 0x80 up would otherwise spread its sign over
// the high bits.
quint16 wordAt(const QByteArray &bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | quint8(bytes.at(offset + 1)) << 8);
}

// The reverse of wordAt(): 1000 is 0x03E8 and is stored as E8 03. The two bytes must already
// exist, as this is meant to overwrite and not to extend.
void putWord(QByteArray &bytes, int offset, quint16 value)
{
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
}

} // namespace

// Each test writes its own file into a temporary folder and opens it with ParadoxFile. A
// velmora::Error that reaches the catch block is a failure in the two reading tests and the
// required outcome in the two refusing ones.
class tst_ParadoxFile : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFieldType_data();
    void readsEveryFieldType();
    void readsAnEmptyTable();
    void refusesADateNoCalendarHolds_data();
    void refusesADateNoCalendarHolds();
    void refusesADamagedFile_data();
    void refusesADamagedFile();
};

void tst_ParadoxFile::readsEveryFieldType_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QVariantList>("row");

    // The text has to exist in the row's code page, since the writer converts it on the way out
    // and the reader on the way back.
    QTest::addRow("Windows-1252 accents and euro, trailing blanks kept")
        << 1252
        << QVariantList{
               u"Caffè perché € "_s, 32767, -2147483647, 1234.5, QDate(2024, 2, 29), true, 1};
    QTest::addRow("code page 850 through iconv")
        << 850 << QVariantList{u"Città più"_s, -32767, 7, -0.25, QDate(1999, 12, 31), false, 2};
    QTest::addRow("first day Paradox holds")
        << 1252 << QVariantList{u"A"_s, 0, 0, 0.0, QDate(1, 1, 1), false, 3};
    QTest::addRow("last day of year 9999")
        << 1252 << QVariantList{u"Z"_s, 1, 1, 1.0, QDate(9999, 12, 31), true, 4};
    // Seven nulls check that an empty field comes back as null and not as zero, false or an empty
    // text.
    QTest::addRow("every field empty")
        << 1252 << QVariantList{QVariant(), QVariant(), QVariant(), QVariant(),
                                QVariant(), QVariant(), QVariant()};
    // Twenty letters fill the text field to its last byte, so no padding is left to mark where the
    // value ends.
    QTest::addRow("full width alpha")
        << 1252 << QVariantList{u"ABCDEFGHIJKLMNOPQRST"_s, 5, 5, 5.0, QDate(2000, 1, 1), true, 5};
}

void tst_ParadoxFile::readsEveryFieldType()
{
    QFETCH(int, codePage);
    QFETCH(QVariantList, row);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"Tipi.DB"_s);
    // The row is written twice and the second copy is read below, so a wrong record length would
    // show as shifted values.
    QCOMPARE(writeParadoxFile(path, everyType, {row, row}, codePage), QString());

    try {
        const ParadoxFile file(path);
        QCOMPARE(file.recordCount(), 2);
        QCOMPARE(file.codePage(), codePage);
        QCOMPARE(file.fields().size(), everyType.size());
        QCOMPARE(file.fields().at(0).type, FieldType::Alpha);
        QCOMPARE(file.fields().at(6).type, FieldType::AutoIncrement);
        QCOMPARE(file.fieldIndex(u"NUMERO"), 3);
        const QVariantList values = file.record(1);
        QCOMPARE(values.size(), row.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QVariant expected = row.at(i);
            const QVariant actual = values.at(i);
            // Nulls are compared first because the conversions below would hide them: a null
            // converts to 0, false or an empty text and would pass for a real value.
            QVERIFY2(expected.isNull() == actual.isNull(), everyType.at(i).name.constData());
            if (expected.isNull())
                continue;
            // Values are compared after conversion, so the reader may choose its own integer
            // width. The default branch takes the short, long and autoincrement fields.
            switch (everyType.at(i).type) {
            case ParadoxType::Alpha:
                QCOMPARE(actual.toString(), expected.toString());
                break;
            case ParadoxType::Number:
                QCOMPARE(actual.toDouble(), expected.toDouble());
                break;
            case ParadoxType::Date:
                QCOMPARE(actual.toDate(), expected.toDate());
                break;
            case ParadoxType::Logical:
                QCOMPARE(actual.toBool(), expected.toBool());
                break;
            default:
                QCOMPARE(actual.toLongLong(), expected.toLongLong());
            }
        }
    } catch (const velmora::Error &error) {
        // An error from the reader becomes a failed row with its message; uncaught, it would break
        // off the test program.
        QFAIL(qPrintable(error.text()));
    }
}

// A table without records must still open and list its fields. Asking for record 0 is then out of
// range and must throw; the macro catches that error itself, so it does not reach the catch block
// below.
void tst_ParadoxFile::readsAnEmptyTable()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"Vuota.db"_s);
    QCOMPARE(writeParadoxFile(path, everyType, {}), QString());
    try {
        const ParadoxFile file(path);
        QCOMPARE(file.recordCount(), 0);
        QCOMPARE(file.fields().size(), everyType.size());
        QVERIFY_THROWS_EXCEPTION(velmora::Error, file.record(0));
    } catch (const velmora::Error &error) {
        QFAIL(qPrintable(error.text()));
    }
}

void tst_ParadoxFile::refusesADateNoCalendarHolds_data()
{
    // The years 1 to 9999 hold 3652059 days, 9999 * 365 plus 2424 leap days, so 3652060 already
    // lies past 31 December 9999. The largest 32-bit value checks that the arithmetic on the day
    // does not overflow.
    QTest::addColumn<int>("days"); // as the file stores them, from 1 January of year 1
    QTest::addRow("before year 1") << -5;
    QTest::addRow("after year 9999") << 3652060;
    QTest::addRow("largest day count") << 2147483647;
}

void tst_ParadoxFile::refusesADateNoCalendarHolds()
{
    QFETCH(int, days);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"Date.DB"_s);
    const QVariantList good{u"A"_s, 1, 1, 1.0, QDate(2000, 1, 1), true, 1};
    QVariantList bad = good;
    // An int in the place of the QDate gives the writer the day count itself, which is how a day
    // that QDate cannot express gets into the file.
    bad[4] = days;
    QCOMPARE(writeParadoxFile(path, everyType, {good, bad}), QString());
    try {
        const ParadoxFile file(path);
        // The good record must be readable although the next one is bad: the refusal concerns a
        // record, not the whole table. Index 1 is then "record 2" in the message, which counts
        // from 1.
        QCOMPARE(file.record(0).at(4).toDate(), QDate(2000, 1, 1));
        file.record(1);
        QFAIL("a day no calendar holds was read");
    } catch (const velmora::Error &error) {
        QCOMPARE(error.text(),
                 u"Nel file %1, record 2, campo Data: data non valida (giorno %2)."_s.arg(path).arg(
                     days));
    }
}

void tst_ParadoxFile::refusesADamagedFile_data()
{
    // Each key must match a branch in refusesADamagedFile(). One without a branch leaves the file
    // whole, and the row fails because nothing is refused.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected"); // part of the message

    QTest::addRow("empty file") << u"empty"_s << u"non è una tabella Paradox"_s;
    QTest::addRow("a text file") << u"text"_s << u"non è una tabella Paradox"_s;
    QTest::addRow("truncated in the data") << u"truncate"_s << u"troncato"_s;
    QTest::addRow("truncated in the header")
        << u"truncate header"_s << u"non è una tabella Paradox"_s;
    QTest::addRow("record count too high") << u"count up"_s << u"record, i blocchi ne"_s;
    QTest::addRow("record count too low") << u"count down"_s << u"record, i blocchi ne"_s;
    QTest::addRow("block size not valid") << u"block size 7"_s << u"dimensione dei blocchi"_s;
    QTest::addRow("block size larger than the file") << u"block size 32"_s << u"troncato"_s;
    QTest::addRow("block chain in a loop") << u"loop"_s << u"catena dei blocchi"_s;
    QTest::addRow("block beyond the file") << u"far block"_s << u"catena dei blocchi"_s;
    QTest::addRow("block claiming too much data") << u"block data"_s << u"più dati"_s;
    QTest::addRow("record size not the fields'") << u"record size"_s << u"più dati"_s;
    QTest::addRow("password mark of the first header")
        << u"password"_s << u"protetta da password"_s;
    QTest::addRow("password mark of the 4.0 header")
        << u"password 4.0"_s << u"protetta da password"_s;
    QTest::addRow("field of no type") << u"field type"_s << u"elenco dei campi"_s;
    QTest::addRow("field of no length") << u"field length"_s << u"elenco dei campi"_s;
    QTest::addRow("fields longer than the record")
        << u"field longer"_s << u"non corrispondono alla lunghezza dei record"_s;
    QTest::addRow("field names past the header") << u"field names"_s << u"elenco dei campi"_s;
}

void tst_ParadoxFile::refusesADamagedFile()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"Danno.DB"_s);
    // Thirty records leave room on both sides for a false count, 3 and 1000, and their numbers
    // alone take 240 bytes, so cutting 100 bytes after the header falls inside the data.
    QList<QVariantList> rows;
    for (int i = 0; i < 30; ++i)
        rows.append({u"Riga %1"_s.arg(i), i, i, double(i), QDate(2020, 1, 1), true, i});
    QCOMPARE(writeParadoxFile(path, everyType, rows), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The word at offset 2 is the header's length, and the first block begins right there. The
    // block damages count from this point: its link to the next block at +0, its data size at +4.
    const int headerSize = wordAt(bytes, 2);
    QVERIFY(bytes.size() > headerSize);
    // Apart from the rows that empty, replace or cut the file, each branch changes only a few
    // header or block bytes, so that one check at a time is put to the test. From 0x78 each field
    // has two bytes, type then length: writing 21 over the first field's 20 makes the fields one
    // byte longer than the record.
    if (damage == u"empty")
        bytes.clear();
    else if (damage == u"text")
        bytes = QByteArray("Questo non è un file di tabella.\n").repeated(200);
    else if (damage == u"truncate")
        bytes.truncate(headerSize + 100);
    else if (damage == u"truncate header")
        bytes.truncate(0x40);
    else if (damage == u"count up")
        putWord(bytes, 6, 1000);
    else if (damage == u"count down")
        putWord(bytes, 6, 3);
    else if (damage == u"block size 7")
        bytes[5] = 7;
    else if (damage == u"block size 32")
        bytes[5] = 32;
    else if (damage == u"loop")
        putWord(bytes, headerSize, 1); // the first block names itself as the next
    else if (damage == u"far block")
        putWord(bytes, 0x0E, 400);
    else if (damage == u"block data")
        putWord(bytes, headerSize + 4, 0x7ff0);
    else if (damage == u"record size")
        putWord(bytes, 0, quint16(wordAt(bytes, 0) - 1));
    else if (damage == u"password")
        putWord(bytes, 0x25, 0x1234);
    else if (damage == u"password 4.0")
        putWord(bytes, 0x5C, 0x1234);
    else if (damage == u"field type")
        bytes[0x78] = 0; // the first field, alpha 20
    else if (damage == u"field length")
        bytes[0x79] = 0;
    else if (damage == u"field longer")
        bytes[0x79] = 21;
    else if (damage == u"field names") {
        // The names follow the types, the pointers and the table name of a 7.0 header.
        const int names = 0x78 + 2 * 7 + 4 + 4 * 7 + 261;
        // The offset is 120 + 14 + 4 + 28 + 261 = 427, where 7 is the number of fields. Filling
        // the rest of the header with x leaves no zero byte to end a name. As many bytes go in as
        // come out, so the data blocks stay where they were.
        bytes.replace(names, headerSize - names, QByteArray(headerSize - names, 'x'));
    }
    // Truncate is needed for the shorter variants, which would otherwise keep the old end of the
    // file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    try {
        const ParadoxFile table(path);
        // Some damage can show on opening and some only when a block is read, so every record is
        // fetched inside the same try block.
        for (int i = 0; i < table.recordCount(); ++i)
            table.record(i);
        QFAIL("the damaged file was read");
    } catch (const velmora::Error &error) {
        // The colon right after the path marks an error about the file as a whole; one about a
        // value has ", record" there, as in the date test.
        QVERIFY2(error.text().startsWith(u"Nel file "_s + path + u':'), qPrintable(error.text()));
        QVERIFY2(error.text().contains(expected), qPrintable(error.text()));
    }
}

QTEST_GUILESS_MAIN(tst_ParadoxFile)
#include "tst_paradoxfile.moc"

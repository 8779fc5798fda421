// SPDX-License-Identifier: GPL-3.0-or-later
// The import files: where CAU and PCN are looked for, how their bytes become lines, and how a file
// that cannot be read is reported.

#include "errors.h"
#include "importfile.h"
#include "suiteconfig.h"
#include "temporarysuite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::SuiteConfig;
using namespace velmora::ostrevo;

namespace {

// WriteOnly empties a file that already exists, and the QFile closes when the function returns, so
// a reader called next finds exactly these bytes. A failed write gives -1, which equals no size;
// an empty array writes 0 of 0 and still leaves an empty file behind.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The Error text of reading `path`, or a null text when it read.
QString readError(const QString &path)
{
    // The lines read are dropped, since only the refusal matters here. Only velmora::Error is
    // caught: an exception of another type leaves the helper and fails the test.
    try {
        readImportLines(path);
    } catch (const Error &error) {
        return error.text();
    }
    return QString();
}

} // namespace

// Each `_data` slot fills a table of rows and the slot of the same name runs once per row. The
// class has no fields and each test that touches the disk makes its own temporary folder, so no
// test relies on what another left there.
class tst_ImportFile : public QObject
{
    Q_OBJECT

private slots:
    void splitLines_data();
    void splitLines();
    void columnIsBytePosition();
    void readsWholeFile();
    void readsTenMegabyteLine();
    void unreadableFileGivesItalianError_data();
    void unreadableFileGivesItalianError();
    void fileLargerThanAnyImportIsRefused();
    void importFilePathMapsDrives_data();
    void importFilePathMapsDrives();
    void importFileExistsOnlyForFiles();
    void importFileFoundInAnyCase_data();
    void importFileFoundInAnyCase();
};

// Each row pairs raw bytes with the lines they must give. An end mark closes a line rather than
// separating two, so "ab", CR LF, "cd", CR LF is two lines, with no empty third one.
void tst_ImportFile::splitLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::addRow("empty file") << QByteArray() << QStringList();
    QTest::addRow("CR LF") << QByteArray("ab\r\ncd\r\n") << QStringList{u"ab"_s, u"cd"_s};
    QTest::addRow("lone LF") << QByteArray("ab\ncd\n") << QStringList{u"ab"_s, u"cd"_s};
    QTest::addRow("lone CR") << QByteArray("ab\rcd\r") << QStringList{u"ab"_s, u"cd"_s};
    QTest::addRow("mixed end marks")
        << QByteArray("a\r\nb\nc\rd") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::addRow("last line without end mark")
        << QByteArray("ab\r\ncd") << QStringList{u"ab"_s, u"cd"_s};
    // The mark closes a line that holds nothing, so there is one empty line, where the empty file
    // above has none.
    QTest::addRow("only an end mark") << QByteArray("\r\n") << QStringList{u""_s};
    // The four bytes are read as LF, CR LF, CR: three marks, so three empty lines and nothing
    // after the last.
    QTest::addRow("empty lines") << QByteArray("\n\r\n\r") << QStringList{u""_s, u""_s, u""_s};
    QTest::addRow("CR CR LF is a lone CR then CR LF")
        << QByteArray("a\r\r\nb") << QStringList{u"a"_s, u""_s, u"b"_s};
    QTest::addRow("LF CR is two end marks")
        << QByteArray("a\n\rb") << QStringList{u"a"_s, u""_s, u"b"_s};
    // The length 13 must be given, or the array would stop at the NUL of the literal. "cd" stays
    // as a last line without an end mark, while "ef" and the whole line "gh" are dropped.
    QTest::addRow("NUL in the middle ends the text")
        << QByteArray("ab\r\ncd\0ef\r\ngh", 13) << QStringList{u"ab"_s, u"cd"_s};
    // The CR has already closed "ab" when the NUL ends the text, so no empty line follows and "cd"
    // is never reached.
    QTest::addRow("NUL between CR and LF") << QByteArray("ab\r\0\ncd", 7) << QStringList{u"ab"_s};
    QTest::addRow("only NUL bytes") << QByteArray(64, '\0') << QStringList();
    QTest::addRow("blanks are kept")
        << QByteArray("  a  \r\n   ") << QStringList{u"  a  "_s, u"   "_s};
    // Eight bytes must give eight characters. Windows-1252 leaves 0x81 undefined, and it comes
    // through as U+0081 instead of being dropped or replaced.
    QTest::addRow("bytes 0x80-0xFF are Windows-1252")
        << QByteArray("\x80\x81\x8a\x9f\xa0\xe0\xe8\xff\r\n")
        << QStringList{u"\u20ac\u0081\u0160\u0178\u00a0\u00e0\u00e8\u00ff"_s};
    // Of the control bytes only NUL ends the text: 0x1A, the old DOS end-of-file mark, is kept
    // like the others. The two LF in a row give the empty third line.
    QTest::addRow("binary garbage")
        << QByteArray("\x01\x1a\x7f\x1b\x09\r\xfe\x02\n\n\x03")
        << QStringList{u"\u0001\u001a\u007f\u001b\t"_s, u"\u00fe\u0002"_s, u""_s, u"\u0003"_s};
}

void tst_ImportFile::splitLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(splitImportLines(bytes), lines);
    // Kept as bytes, each line decoded when read, by the same rule.
    const ImportLines kept = ImportLines::fromBytes(bytes);
    // The sizes are compared first because QCOMPARE leaves the test when it fails, which keeps the
    // loop below from asking for an index out of range.
    QCOMPARE(kept.size(), lines.size());
    for (qsizetype index = 0; index < lines.size(); ++index)
        QCOMPARE(kept.at(index), lines.at(index));
    // Iterating is checked apart from `at()`, so both ways of walking the kept lines must agree
    // with the list.
    QStringList iterated;
    for (const QString &line : kept)
        iterated.append(line);
    QCOMPARE(iterated, lines);
}

// Columns of the layouts are counted in bytes of the file: one byte, one character.
void tst_ImportFile::columnIsBytePosition()
{
    // Three non-ASCII bytes and 39 blanks put "AB" at offset 42, and 42 + 2 gives the 44
    // characters checked below. If one of the three bytes became two characters or none, "AB"
    // would move.
    const QByteArray bytes = QByteArray("\xe0\x80\xff") + QByteArray(39, ' ') + "AB\r\n";
    const QStringList lines = splitImportLines(bytes);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), 44);
    QCOMPARE(lines.first().mid(42, 2), u"AB"_s);
}

void tst_ImportFile::readsWholeFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray bytes("riga uno\r\nriga \xe8 due\rriga tre\n");
    QVERIFY(writeBytes(folder.filePath(u"CAU"_s), bytes));
    QCOMPARE(readImportLines(folder.filePath(u"CAU"_s)).toStringList(), splitImportLines(bytes));
    // The count is given as a number too, since the comparison above would also pass if both
    // functions split the bytes wrongly in the same way.
    QCOMPARE(readImportLines(folder.filePath(u"CAU"_s)).size(), 3);
}

void tst_ImportFile::readsTenMegabyteLine()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray longLine(10 * 1024 * 1024, 'x');
    QVERIFY(writeBytes(folder.filePath(u"PCN"_s), longLine + "\r\nfine"));
    const QStringList lines = readImportLines(folder.filePath(u"PCN"_s)).toStringList();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).size(), longLine.size());
    QCOMPARE(lines.at(1), u"fine"_s);
}

// `kind` selects what the test puts at the path. "missing" has no branch there: nothing is
// created, and the path is read as it stands.
void tst_ImportFile::unreadableFileGivesItalianError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("missing file") << u"missing"_s << u"il file non esiste"_s;
    QTest::addRow("a folder named CAU") << u"folder"_s << u"è una cartella, non un file"_s;
    QTest::addRow("dangling symbolic link") << u"dangling"_s << u"il file non esiste"_s;
    QTest::addRow("no read permission") << u"permission"_s << u"accesso negato"_s;
    QTest::addRow("drive A: mapped to a missing folder")
        << u"missing drive"_s << u"il file non esiste"_s;
}

void tst_ImportFile::unreadableFileGivesItalianError()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    velmora::test::TemporarySuite suite;
    QVERIFY(suite.isValid());
    QString path = suite.filePath(u"CAU"_s);
    if (kind == u"folder") {
        QVERIFY(QDir(suite.path()).mkdir(u"CAU"_s));
        QVERIFY(!importFileExists(path));
    } else if (kind == u"dangling") {
        // The link is made but its target never is, so both the existence check and the reading
        // must follow the link rather than look at the link itself.
        QVERIFY(QFile::link(suite.filePath(u"gone"_s), path));
        QVERIFY(!importFileExists(path));
    } else if (kind == u"permission") {
        if (::geteuid() == 0)
            QSKIP("the superuser reads a file whatever its permissions say");
        QVERIFY(writeBytes(path, "riga\r\n"));
        // With only the owner's write permission left the file still counts as existing; the
        // refusal comes when it is read.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QVERIFY(importFileExists(path));
    } else if (kind == u"missing drive") {
        // The folder is named in the configuration but not created: mapping the drive still gives
        // a path, and only reading it fails.
        suite.writeConfig(u"[Drives]\nA=%1\n"_s.arg(suite.filePath(u"no-floppy"_s)));
        path = importFilePath(u"a:"_s, causaliFileName);
        QCOMPARE(path, suite.filePath(u"no-floppy/CAU"_s));
        QVERIFY(!importFileExists(path));
    }

    // Both values go in with one `arg` call, so a "%1" or "%2" inside the path would not be taken
    // for a placeholder.
    QCOMPARE(readError(path), u"Impossibile leggere il file %1: %2."_s.arg(path, reason));
}

// A file far larger than any import is refused before it is read into memory.
void tst_ImportFile::fileLargerThanAnyImportIsRefused()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(u"PCN"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(300) * 1024 * 1024)); // sparse: takes no disk space
    file.close();
    QCOMPARE(readError(file.fileName()),
             u"Impossibile leggere il file %1: è troppo grande per un archivio da caricare "
             u"(300 MB, al massimo 256 MB)."_s.arg(file.fileName()));

    // One byte over the limit must not read as the limit itself.
    QVERIFY(file.resize(largestImportFileBytes + 1));
    // The size is rounded up to whole megabytes: 256 MB and one byte shows as 257, while the exact
    // 300 MB above stays 300.
    QVERIFY2(readError(file.fileName()).contains(u"(257 MB, al massimo 256 MB)"_s),
             qPrintable(readError(file.fileName())));
}

void tst_ImportFile::importFilePathMapsDrives_data()
{
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    QTest::addRow("floppy default") << u"a:"_s << u"CAU"_s << u"/media/floppy/CAU"_s;
    QTest::addRow("upper-case drive") << u"A:"_s << u"PCN"_s << u"/media/floppy/PCN"_s;
    QTest::addRow("drive root without backslash") << u"c:"_s << u"CAU"_s << u"/srv/drive-c/CAU"_s;
    QTest::addRow("Windows folder")
        << u"C:\\Import\\2024"_s << u"PCN"_s << u"/srv/drive-c/Import/2024/PCN"_s;
    // Steps above the root of the drive are dropped, so both ".." vanish and the path stays at
    // /srv/drive-c.
    QTest::addRow("Windows folder cannot leave its drive")
        << u"c:\\..\\.."_s << u"CAU"_s << u"/srv/drive-c/CAU"_s;
    QTest::addRow("folder of this machine")
        << u"/home/x/import"_s << u"CAU"_s << u"/home/x/import/CAU"_s;
    // The name is joined with a slash even after a folder that ends in one, hence the double
    // slash; the text is compared exactly.
    QTest::addRow("root folder of this machine") << u"/"_s << u"PCN"_s << u"//PCN"_s;
    QTest::addRow("folder of this machine with a backslash in its name")
        << u"/home/x/we\\ird"_s << u"CAU"_s << u"/home/x/we\\ird/CAU"_s;
    // Without a drive letter a backslash is an ordinary character, so `a\..\b` is the name of a
    // single folder and its dots climb nowhere.
    QTest::addRow("backslashes and a dot in names of this machine")
        << u"/home/x/a\\..\\b"_s << u"PCN"_s << u"/home/x/a\\..\\b/PCN"_s;
}

void tst_ImportFile::importFilePathMapsDrives()
{
    QFETCH(QString, percorso);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString ini = folder.filePath(u"velmora.ini"_s);
    QVERIFY(writeBytes(ini, "[Drives]\nA=/media/floppy\nC=/srv/drive-c\n"));
    const SuiteConfig config = SuiteConfig::loadFrom(ini);
    QCOMPARE(importFilePath(config, percorso, fileName), expected);
}

void tst_ImportFile::importFileExistsOnlyForFiles()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeBytes(folder.filePath(u"CAU"_s), "x"));
    QVERIFY(writeBytes(folder.filePath(u"empty"_s), QByteArray()));
    QVERIFY(QDir(folder.path()).mkdir(u"PCN"_s));
    QVERIFY(QFile::link(folder.filePath(u"CAU"_s), folder.filePath(u"link"_s)));

    QVERIFY(importFileExists(folder.filePath(u"CAU"_s)));
    QVERIFY(importFileExists(folder.filePath(u"empty"_s)));
    QVERIFY(importFileExists(folder.filePath(u"link"_s)));
    QVERIFY(!importFileExists(folder.filePath(u"PCN"_s)));
    QVERIFY(!importFileExists(folder.filePath(u"none"_s)));
    QVERIFY(!importFileExists(QString()));
    // It exists, but it is a device and not a regular file.
    QVERIFY(!importFileExists(u"/dev/null"_s));
}

void tst_ImportFile::importFileFoundInAnyCase_data()
{
    QTest::addColumn<QStringList>("entries"); // a trailing '/' makes a folder
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected"); // the name found; the exact name when none is

    QTest::addRow("exact") << QStringList{u"CAU"_s} << u"CAU"_s << u"CAU"_s;
    QTest::addRow("lower case") << QStringList{u"cau"_s} << u"CAU"_s << u"cau"_s;
    QTest::addRow("mixed case") << QStringList{u"Pcn"_s} << u"PCN"_s << u"Pcn"_s;
    // The three spellings can stand side by side only on a file system that tells case apart.
    QTest::addRow("exact before another spelling")
        << QStringList{u"Cau"_s, u"CAU"_s, u"cau"_s} << u"CAU"_s << u"CAU"_s;
    QTest::addRow("a folder of the exact name does not count")
        << QStringList{u"PCN/"_s, u"pcn"_s} << u"PCN"_s << u"pcn"_s;
    QTest::addRow("a folder in another case does not count")
        << QStringList{u"cau/"_s} << u"CAU"_s << u"CAU"_s;
    QTest::addRow("a longer name does not count")
        << QStringList{u"caux"_s, u"xcau"_s} << u"CAU"_s << u"CAU"_s;
    QTest::addRow("none") << QStringList{u"PCN"_s} << u"CAU"_s << u"CAU"_s;
}

// The removable media the files come on ignore the case of names: so does the search.
void tst_ImportFile::importFileFoundInAnyCase()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const QString &entry : entries) {
        // `chopped(1)` takes the marking slash off, so the folder is made under the bare name.
        if (entry.endsWith(u'/'))
            QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
        else
            QVERIFY(writeBytes(folder.filePath(entry), entry.toLatin1()));
    }
    const QString ini = folder.filePath(u"velmora.ini"_s);
    // Drive A is mapped to the very folder that holds the entries, so the two calls at the end
    // must find the same file, one through the drive and one through the plain path.
    QVERIFY(writeBytes(ini, "[Drives]\nA=" + QFile::encodeName(folder.path()) + "\n"));
    const SuiteConfig config = SuiteConfig::loadFrom(ini);

    // On the floppy drive and in a folder of this machine alike.
    QCOMPARE(importFilePath(config, u"a:"_s, fileName), folder.filePath(expected));
    QCOMPARE(importFilePath(config, folder.path(), fileName), folder.filePath(expected));
}

QTEST_GUILESS_MAIN(tst_ImportFile)
#include "tst_importfile.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "versioninfo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using velmora::FixedFileInfo;
using velmora::Translation;
using velmora::VersionInfo;

namespace {

// Checks the version-information reader against real fixture programs and against blocks and ELF
// files assembled here byte by byte. Control starts in initTestCase, which loads the fixture and
// finds its version block; tests then query that block, patch copies of the program at offsets
// counted from it, or wrap it in handmade ELF images. The handmade input is built without the
// reader's own code, so a layout mistake in the reader is not repeated in the expected data.
// Damaged input must yield an empty result, not a partly read one.
QString fixturePath()
{
    return QString::fromUtf8(VERSIONINFO_FIXTURE);
}

QString foreignTableFixturePath()
{
    return QString::fromUtf8(VERSIONINFO_FIXTURE_FOREIGN_TABLE);
}

// A file that cannot be opened gives the same empty array as an empty file, so callers have to
// check the result where the difference matters, as initTestCase does.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites bytes in place and never grows the array, so at + width must lie within it. Bits
// above the width are dropped: 0x00030004 with width 4 is stored as 04 00 03 00.
void putLittleEndian(QByteArray &bytes, qsizetype at, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Writes each UTF-16 code unit low byte first, whatever the host's byte order, and ends with a
// two-byte zero. "©" (U+00A9) becomes A9 00, and a text of n units takes 2n + 2 bytes.
QByteArray utf16Z(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes + QByteArray(2, '\0');
}

// A version-information node built by hand, independently of the generator: header, key,
// padding, value, padding, children. The lengths can be overridden to build damaged blocks.
struct NodeLayout
{
    QString key;
    // 1 marks a text value and 0 a binary one; the choice also decides the unit in which node()
    // counts the value's length.
    quint16 type = 0;
    QByteArray value;
    QList<QByteArray> children;
    // When set, it replaces the computed length in the header only; the value's bytes stay as they
    // are, so header and contents disagree.
    std::optional<quint16> valueLength;
    // Raw bytes added without alignment but counted in the node's total length, which lets a test
    // put something that is not a child inside a node.
    QByteArray afterChildren;
};

// Children arrive as finished byte arrays, so trees are built from the leaves up. Padding is
// measured from the start of this node, which stays right after nesting because each child is
// placed at a multiple of 4 within its parent.
QByteArray node(const NodeLayout &layout)
{
    // Room for the three 16-bit header fields. They are filled last, since the total length is
    // known only once everything has been appended.
    QByteArray out(6, '\0');
    out += utf16Z(layout.key);
    while (out.size() % 4 != 0)
        out += '\0';
    out += layout.value;
    for (const QByteArray &child : layout.children) {
        while (out.size() % 4 != 0)
            out += '\0';
        out += child;
    }
    out += layout.afterChildren;
    const quint16 valueLength = layout.valueLength.value_or(
        quint16(layout.type == 1 ? layout.value.size() / 2 : layout.value.size()));
    // The length leaves out any padding that a parent adds before the next sibling. It has 16
    // bits, so a node must stay below 65536 bytes.
    putLittleEndian(out, 0, quint64(out.size()), 2);
    putLittleEndian(out, 2, valueLength, 2);
    putLittleEndian(out, 4, layout.type, 2);
    return out;
}

QByteArray fixedFileInfoBytes(quint32 signature = FixedFileInfo::expectedSignature)
{
    QByteArray bytes(FixedFileInfo::byteSize, '\0');
    putLittleEndian(bytes, 0, signature, 4);
    putLittleEndian(bytes, 8, 0x00010000, 4);  // 1.0
    putLittleEndian(bytes, 12, 0x00030004, 4); // .3.4
    return bytes;
}

// Puts depth + 1 nodes below the root, because the innermost one exists before the loop starts:
// nestedBlock(6) has seven "Deep" levels under VS_VERSION_INFO.
QByteArray nestedBlock(int depth)
{
    QByteArray inner = node({u"Deep"_s, 1, {}, {}, {}, {}});
    for (int i = 0; i < depth; ++i)
        inner = node({u"Deep"_s, 1, {}, {inner}, {}, {}});
    return node({u"VS_VERSION_INFO"_s, 0, {}, {inner}, {}, {}});
}

// A minimal ELF file, little-endian, with the given sections and a section-name table.
struct ElfSection
{
    // An empty name gets name offset 0, the zero byte that opens the name table.
    QByteArray name;
    quint32 type = 1; // SHT_PROGBITS
    QByteArray contents;
    std::optional<quint64> offset; // where the header says the bytes are; default: where they are
    std::optional<quint32> nameOffset; // default: the name's place in the name table
};

// Lays the file out as header, section contents, then the section header table, and fills in the
// header fields once the offsets are known. The null section goes in front, so a caller's section
// i has index i + 1, and the name table is last.
QByteArray elfImage(bool is64, const QList<ElfSection> &sections, bool extendedNumbering = false)
{
    const int headerSize = is64 ? 64 : 52;
    const int entrySize = is64 ? 64 : 40;

    QList<ElfSection> all = sections;
    all.prepend(ElfSection{{}, 0, {}, {}, {}}); // the null section
    all.append(ElfSection{".shstrtab", 3, {}, {}, {}});
    // The table opens with a zero byte so that offset 0 reads as an empty name. With ".text"
    // first, that name lies at 1 and the next one at 1 + 6 = 7.
    QByteArray names(1, '\0');
    QList<quint32> nameOffsets;
    for (const ElfSection &section : all) {
        nameOffsets.append(section.name.isEmpty() ? 0 : quint32(names.size()));
        if (!section.name.isEmpty())
            names += section.name + '\0';
    }
    // The name table contains its own name too, so its contents are complete only after the loop,
    // and they must be set before the sections are laid out below.
    all.last().contents = names;

    QByteArray image(headerSize, '\0');
    QList<quint64> offsets;
    for (const ElfSection &section : all) {
        // Each section starts at a multiple of 8. After a 52-byte header the first one lies at 56,
        // and 13 bytes of contents there push the next one from 69 to 72.
        while (image.size() % 8 != 0)
            image += '\0';
        offsets.append(quint64(image.size()));
        image += section.contents;
    }
    while (image.size() % 8 != 0)
        image += '\0';
    const qsizetype tableOffset = image.size();
    image += QByteArray(entrySize * all.size(), '\0');

    QByteArray ident("\x7F"
                     "ELF");
    ident += char(is64 ? 2 : 1); // ELFCLASS32 or ELFCLASS64
    ident += '\1';               // ELFDATA2LSB
    ident += '\1';               // EV_CURRENT
    image.replace(0, ident.size(), ident);
    putLittleEndian(image, 16, 2, 2);    // ET_EXEC
    putLittleEndian(image, 18, 0x3E, 2); // x86-64; the reader does not care
    putLittleEndian(image, 20, 1, 4);
    // With extended numbering the header holds only markers, count 0 and name index 0xFFFF, and
    // the true values go into section 0 below. A reader that took the markers literally would find
    // no sections.
    const quint16 count = extendedNumbering ? 0 : quint16(all.size());
    const quint16 namesIndex = extendedNumbering ? 0xFFFF : quint16(all.size() - 1);
    if (is64) {
        putLittleEndian(image, 0x28, quint64(tableOffset), 8);
        putLittleEndian(image, 0x34, quint64(headerSize), 2);
        putLittleEndian(image, 0x3A, quint64(entrySize), 2);
        putLittleEndian(image, 0x3C, count, 2);
        putLittleEndian(image, 0x3E, namesIndex, 2);
    } else {
        putLittleEndian(image, 0x20, quint64(tableOffset), 4);
        putLittleEndian(image, 0x28, quint64(headerSize), 2);
        putLittleEndian(image, 0x2E, quint64(entrySize), 2);
        putLittleEndian(image, 0x30, count, 2);
        putLittleEndian(image, 0x32, namesIndex, 2);
    }

    for (qsizetype i = 0; i < all.size(); ++i) {
        const ElfSection &section = all.at(i);
        const qsizetype at = tableOffset + i * entrySize;
        // An overridden offset changes only what the header claims; the contents are still written
        // at their regular place.
        const quint64 offset = section.offset.value_or(offsets.at(i));
        quint64 size = quint64(section.contents.size());
        quint32 link = 0;
        // Section 0 has no contents, so its size and link fields are free to carry the real
        // section count and the index of the name table.
        if (i == 0 && extendedNumbering) {
            size = quint64(all.size());
            link = quint32(all.size() - 1);
        }
        putLittleEndian(image, at, section.nameOffset.value_or(nameOffsets.at(i)), 4);
        putLittleEndian(image, at + 4, section.type, 4);
        if (is64) {
            putLittleEndian(image, at + 24, offset, 8);
            putLittleEndian(image, at + 32, size, 8);
            putLittleEndian(image, at + 40, link, 4);
        } else {
            putLittleEndian(image, at + 16, offset, 4);
            putLittleEndian(image, at + 20, size, 4);
            putLittleEndian(image, at + 24, link, 4);
        }
    }
    return image;
}

} // namespace

// Qt Test runs initTestCase first and runs no test function if it fails, so the others can rely on
// the members it sets. A slot ending in _data supplies the rows for the slot of the same name
// without the suffix.
class TestVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void blockFollowsVersionResourceLayout();
    void fixedFileInfo_data();
    void fixedFileInfo();
    void translations_data();
    void translations();
    void queryText_data();
    void queryText();
    void stringValue_data();
    void stringValue();
    void stringQueryReturnsStoredUtf16();
    void programReadsItsOwnFile_data();
    void programReadsItsOwnFile();
    void strippedProgramKeepsVersionInfo();

    void elfFilesOfBothClasses_data();
    void elfFilesOfBothClasses();
    void filesWithoutVersionInfo_data();
    void filesWithoutVersionInfo();
    void blocks_data();
    void blocks();

private:
    QString writeFile(const QString &name, const QByteArray &contents);
    // A copy of the fixture with the bytes at this offset replaced.
    QString patchedFixture(const QString &name, qsizetype at, const QByteArray &bytes);

    // Holds all generated files and is deleted with the test object. Tests share it, so each row
    // needs a file name of its own.
    QTemporaryDir m_dir;
    QByteArray m_fixture;         // the fixture program file
    QByteArray m_block;           // its version information
    // Counted from the start of the file; patches to fields of the block add the field's offset
    // within the block to it.
    qsizetype m_blockOffset = -1; // where the block lies in the file
};

// Locates the block by searching the raw file for the bytes the reader returned, which also proves
// that they were taken from the file unchanged. The position must be above 0, because the ELF
// header comes first and -1 means not found.
void TestVersionInfo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_fixture = fileContents(fixturePath());
    QVERIFY2(!m_fixture.isEmpty(), qPrintable(fixturePath()));
    const auto info = VersionInfo::read(fixturePath());
    QVERIFY(info);
    m_block = info->data();
    m_blockOffset = m_fixture.indexOf(m_block);
    QVERIFY(m_blockOffset > 0);
}

// Ends the whole run on failure: a missing or short file would be rejected by the reader anyway,
// and the tests for damaged files would then pass for the wrong reason.
QString TestVersionInfo::writeFile(const QString &name, const QByteArray &contents)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

// Replaces exactly as many bytes as it is given, so the file keeps its size and everything after
// the patch keeps its offset; only the chosen field is wrong.
QString TestVersionInfo::patchedFixture(const QString &name, qsizetype at, const QByteArray &bytes)
{
    QByteArray copy = m_fixture;
    copy.replace(at, bytes.size(), bytes);
    return writeFile(name, copy);
}

// Offsets fixed by the VS_VERSIONINFO layout: the header, the key "VS_VERSION_INFO" with its
// zero, padding to 40, then the fixed file information and the two children.
void TestVersionInfo::blockFollowsVersionResourceLayout()
{
    QCOMPARE(VersionInfo::size(fixturePath()), quint32(m_block.size()));
    QCOMPARE(qFromLittleEndian<quint16>(m_block.constData()), quint16(m_block.size()));
    // The root's value is binary, so its length of 52 is in bytes.
    QCOMPARE(qFromLittleEndian<quint16>(m_block.constData() + 2), quint16(52));
    QCOMPARE(qFromLittleEndian<quint16>(m_block.constData() + 4), quint16(0));
    QCOMPARE(m_block.mid(6, 32), utf16Z(u"VS_VERSION_INFO"_s));
    QCOMPARE(m_block.mid(38, 2), QByteArray(2, '\0'));
    QCOMPARE(qFromLittleEndian<quint32>(m_block.constData() + 40), quint32(0xFEEF04BD));
    // The first child starts at 40 + 52 = 92, already a multiple of 4, and its key follows the
    // 6-byte header. The 14 letters and the zero take 30 bytes.
    QCOMPARE(m_block.mid(92 + 6, 30), utf16Z(u"StringFileInfo"_s));
    const quint16 stringFileInfoLength = qFromLittleEndian<quint16>(m_block.constData() + 92);
    // Rounds the end of the first child up to a multiple of 4, where the second must start: a
    // length of 610 ends at 702, and (702 + 3) & ~3 gives 704.
    const qsizetype varFileInfo = (92 + stringFileInfoLength + 3) & ~3;
    QCOMPARE(m_block.mid(varFileInfo + 6, 24), utf16Z(u"VarFileInfo"_s));
    // The second child has to end exactly where the block ends, so neither a third child nor
    // trailing padding is counted in the block's length.
    QCOMPARE(varFileInfo + qFromLittleEndian<quint16>(m_block.constData() + varFileInfo),
             m_block.size());
    QCOMPARE(m_blockOffset % 4, 0);
}

void TestVersionInfo::fixedFileInfo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("versionMS");
    QTest::addColumn<quint32>("versionLS");
    QTest::addColumn<quint32>("flags");

    QTest::newRow("1.0.2.2, pre-release private build")
        << fixturePath() << quint32(0x00010000) << quint32(0x00020002)
        << quint32(FixedFileInfo::PreRelease | FixedFileInfo::PrivateBuild);
    QTest::newRow("1.0.1.0, no flags")
        << foreignTableFixturePath() << quint32(0x00010000) << quint32(0x00010000) << quint32(0);
}

void TestVersionInfo::fixedFileInfo()
{
    QFETCH(QString, file);
    QFETCH(quint32, versionMS);
    QFETCH(quint32, versionLS);
    QFETCH(quint32, flags);

    const auto info = VersionInfo::read(file);
    QVERIFY(info);
    // The path is a single backslash, which names the root; its value is the fixed file
    // information as raw bytes.
    const auto root = info->query(u"\\"_s);
    QVERIFY(root);
    QCOMPARE(root->size(), FixedFileInfo::byteSize);
    const auto fixed = FixedFileInfo::fromBytes(*root);
    QVERIFY(fixed);
    QCOMPARE(fixed->signature, FixedFileInfo::expectedSignature);
    QCOMPARE(fixed->fileVersionMS, versionMS);
    QCOMPARE(fixed->fileVersionLS, versionLS);
    QCOMPARE(fixed->productVersionMS, versionMS);
    QCOMPARE(fixed->productVersionLS, versionLS);
    QCOMPARE(fixed->fileFlags, flags);
    QCOMPARE(fixed->fileFlagsMask, quint32(0x3F));
    QCOMPARE(fixed->fileType, quint32(1)); // an application
    // Each 32-bit half holds two numbers, the higher one in the upper 16 bits: 0x00010000 and
    // 0x00020002 together give 1.0.2.2.
    const QVersionNumber version({int(versionMS >> 16), int(versionMS & 0xFFFF),
                                  int(versionLS >> 16), int(versionLS & 0xFFFF)});
    QCOMPARE(fixed->fileVersion(), version);
    QCOMPARE(info->fixedFileInfo()->fileFlags, flags);
}

void TestVersionInfo::translations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<Translation>>("list");
    QTest::addColumn<QString>("firstTableId");

    // Each translation is two little-endian words, language then code page: 10 04 e4 04 reads as
    // 0x0410 and 0x04E4. The table id joins them as upper-case hexadecimal digits, "041004E4".
    QTest::newRow("Italian, code page 1252")
        << fixturePath() << QByteArray::fromHex("1004e404") << QList<Translation>{{0x0410, 0x04E4}}
        << u"041004E4"_s;
    QTest::newRow("English Unicode first, then Italian")
        << foreignTableFixturePath() << QByteArray::fromHex("0904b0041004e404")
        << QList<Translation>{{0x0409, 0x04B0}, {0x0410, 0x04E4}} << u"040904B0"_s;
}

void TestVersionInfo::translations()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<Translation>, list);
    QFETCH(QString, firstTableId);

    const auto info = VersionInfo::read(file);
    QVERIFY(info);
    QCOMPARE(info->query(u"\\VarFileInfo\\Translation"_s), bytes);
    QCOMPARE(info->translations(), list);
    QCOMPARE(info->translations().first().tableId(), firstTableId);
}

// Separates a node that exists without a value (found, empty text) from a path that leads nowhere
// or to a binary value (not found).
void TestVersionInfo::queryText_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("subBlock");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");

    const QString table = u"\\StringFileInfo\\041004E4\\"_s;
    const struct
    {
        const char *key;
        QString value;
    } declared[] = {
        {"FileVersion", u"1.0.2.2"_s},
        {"FileDescription", u"Programma di prova delle informazioni di versione"_s},
        {"ProductName", u"Velmora"_s},
        {"CompanyName", u"Velmora"_s},
        {"LegalCopyright", u"Copyright © Velmora"_s},
        {"OriginalFilename", u"versioninfo_fixture"_s},
        {"InternalName", u"versioninfo_fixture"_s},
        {"ProductVersion", u"1.0.2.2"_s},
        {"Comments", u"Prova: il testo è letto dal file; anche dopo il punto e virgola"_s},
        {"PrivateBuild", u"Compilazione di prova"_s},
    };
    for (const auto &[key, value] : declared) {
        QTest::addRow("%s", key) << fixturePath() << table + QLatin1StringView(key) << true
                                 << value;
    }

    QTest::newRow("keys in another case")
        << fixturePath() << u"\\stringfileinfo\\041004e4\\FILEVERSION"_s << true << u"1.0.2.2"_s;
    QTest::newRow("no leading backslash")
        << fixturePath() << u"StringFileInfo\\041004E4\\FileVersion"_s << true << u"1.0.2.2"_s;
    QTest::newRow("doubled and trailing backslashes")
        << fixturePath() << u"\\\\StringFileInfo\\\\041004E4\\FileVersion\\"_s << true
        << u"1.0.2.2"_s;
    QTest::newRow("table itself has no value")
        << fixturePath() << u"\\StringFileInfo\\041004E4"_s << true << QString();
    QTest::newRow("missing key") << fixturePath() << table + u"SpecialBuild"_s << false
                                 << QString();
    // The path ends in a backslash, which is ignored, so it names the table itself and gives the
    // same result as the row for the table without a value.
    QTest::newRow("empty key after table") << fixturePath() << table << true << QString();
    QTest::newRow("table of another language")
        << fixturePath() << u"\\StringFileInfo\\040904B0\\FileVersion"_s << false << QString();
    // A string has no children, so a path that continues below it must fail and not fall back to
    // the string's own text.
    QTest::newRow("key below a string")
        << fixturePath() << table + u"FileVersion\\Major"_s << false << QString();
    QTest::newRow("forward slashes")
        << fixturePath() << u"/StringFileInfo/041004E4/FileVersion"_s << false << QString();
    QTest::newRow("unknown block") << fixturePath() << u"\\NoSuchFileInfo"_s << false << QString();
    // query() returns bytes for this path and for the translation list; queryText() must refuse
    // both because their values are not text.
    QTest::newRow("root is binary") << fixturePath() << u"\\"_s << false << QString();
    QTest::newRow("translation list is binary")
        << fixturePath() << u"\\VarFileInfo\\Translation"_s << false << QString();

    QTest::newRow("table listed second")
        << foreignTableFixturePath() << table + u"FileVersion"_s << true << u"1.0.1.0"_s;
    // The file lists this translation first but has no such table. The lookup must report that and
    // not turn to the table that does exist.
    QTest::newRow("first translation has no table")
        << foreignTableFixturePath() << u"\\StringFileInfo\\040904B0\\FileVersion"_s << false
        << QString();
}

void TestVersionInfo::queryText()
{
    QFETCH(QString, file);
    QFETCH(QString, subBlock);
    QFETCH(bool, found);
    QFETCH(QString, text);

    const auto info = VersionInfo::read(file);
    QVERIFY(info);
    const auto value = info->queryText(subBlock);
    QCOMPARE(value.has_value(), found);
    // Rows that expect nothing leave the text column empty, and it is not compared for them.
    if (found)
        QCOMPARE(*value, text);
}

void TestVersionInfo::stringValue_data()
{
    QTest::addColumn<QString>("tableId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    QTest::newRow("as declared") << u"041004E4"_s << u"FileVersion"_s << true;
    QTest::newRow("lower case") << u"041004e4"_s << u"fileversion"_s << true;
    QTest::newRow("another table") << u"041004B0"_s << u"FileVersion"_s << false;
    QTest::newRow("missing name") << u"041004E4"_s << u"SpecialBuild"_s << false;
    // Simply joining the two arguments with backslashes would give a path that resolves, since
    // doubled and trailing backslashes are ignored. Both this row and the next require each
    // argument to be taken as one key.
    QTest::newRow("path as table id") << u"041004E4\\FileVersion"_s << QString() << false;
    QTest::newRow("path as name") << QString() << u"041004E4\\FileVersion"_s << false;
}

void TestVersionInfo::stringValue()
{
    QFETCH(QString, tableId);
    QFETCH(QString, name);
    QFETCH(bool, found);

    const auto info = VersionInfo::read(fixturePath());
    QVERIFY(info);
    const auto value = info->stringValue(tableId, name);
    QCOMPARE(value.has_value(), found);
    if (found)
        QCOMPARE(*value, u"1.0.2.2"_s);
}

void TestVersionInfo::stringQueryReturnsStoredUtf16()
{
    const auto info = VersionInfo::read(fixturePath());
    QVERIFY(info);
    // query() hands back the stored bytes, including the closing zero, where queryText() gives the
    // text without it.
    QCOMPARE(info->query(u"\\StringFileInfo\\041004E4\\LegalCopyright"_s),
             utf16Z(u"Copyright © Velmora"_s));
    // An existing node without a value gives an empty array, a missing one gives no value at all;
    // callers can tell the two apart.
    QCOMPARE(info->query(u"\\StringFileInfo\\041004E4"_s), QByteArray());
    QCOMPARE(info->query(u"\\StringFileInfo\\041004E4\\SpecialBuild"_s), std::nullopt);
}

// What the windows do: the running program reads its own file.
void TestVersionInfo::programReadsItsOwnFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("table of the first translation") << fixturePath() << QByteArray("1.0.2.2\n");
    // The program looks only under its first translation, 040904B0, and prints "-" because that
    // table is absent, although the second translation has one.
    QTest::newRow("no table for the first translation")
        << foreignTableFixturePath() << QByteArray("-\n");
}

void TestVersionInfo::programReadsItsOwnFile()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, output);

    QProcess process;
    process.start(program, {});
    // Also fails when the program could not be started, so the exit checks below apply to a
    // process that really ran.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), output);
}

void TestVersionInfo::strippedProgramKeepsVersionInfo()
{
#ifdef VERSIONINFO_FIXTURE_STRIPPED
    const QString stripped = QString::fromUtf8(VERSIONINFO_FIXTURE_STRIPPED);
    // The smaller size shows that stripping removed something; otherwise the comparison of the
    // blocks would prove nothing.
    QVERIFY(fileContents(stripped).size() < m_fixture.size());
    const auto info = VersionInfo::read(stripped);
    QVERIFY(info);
    QCOMPARE(info->data(), m_block);
#else
    QSKIP("no strip tool configured");
#endif
}

void TestVersionInfo::elfFilesOfBothClasses_data()
{
    QTest::addColumn<bool>("is64");
    QTest::addColumn<bool>("extendedNumbering");

    QTest::newRow("32 bits") << false << false;
    QTest::newRow("64 bits") << true << false;
    QTest::newRow("32 bits, section count in section 0") << false << true;
    QTest::newRow("64 bits, section count in section 0") << true << true;
}

void TestVersionInfo::elfFilesOfBothClasses()
{
    QFETCH(bool, is64);
    QFETCH(bool, extendedNumbering);

    // The 13 bytes of the first section force padding before the second. The three zeros after the
    // block make its section longer than the block, so the size has to come from the block's own
    // length field.
    const QList<ElfSection> sections{
        {".text", 1, QByteArray(13, '\x90'), {}, {}},
        {VersionInfo::sectionName, 1, m_block + QByteArray(3, '\0'), {}, {}},
    };
    const QString path = writeFile(u"elf%1-%2"_s.arg(is64 ? 64 : 32).arg(extendedNumbering),
                                   elfImage(is64, sections, extendedNumbering));
    QCOMPARE(VersionInfo::size(path), quint32(m_block.size()));
    const auto info = VersionInfo::read(path);
    QVERIFY(info);
    QCOMPARE(info->data(), m_block);
    QCOMPARE(info->queryText(u"\\StringFileInfo\\041004E4\\FileVersion"_s), u"1.0.2.2"_s);
}

// Qt Test calls this after initTestCase, so the fixture and the block offset are already known.
// Each row spoils one thing, which ties a wrongly accepted file to one check.
void TestVersionInfo::filesWithoutVersionInfo_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("missing file") << m_dir.filePath(u"no-such-file"_s);
    QTest::newRow("folder") << m_dir.path();
    QTest::newRow("empty file") << writeFile(u"empty"_s, {});
    QTest::newRow("text file") << writeFile(u"text.txt"_s, "FileVersion=1.0.2.2\n");
    QTest::newRow("program without version information") << QCoreApplication::applicationFilePath();
    // Reading this device never reaches an end, so a reader that tried to load the whole file
    // would not return.
    QTest::newRow("character device") << u"/dev/zero"_s;

    // A pipe with no writer: opening it would wait for ever.
    const QString fifo = m_dir.filePath(u"fifo"_s);
    // Where the pipe cannot be created, the row is left out and the rest still run.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
        QTest::newRow("named pipe") << fifo;

    const qsizetype size = m_fixture.size();
    QTest::newRow("truncated in the ELF header") << writeFile(u"cut-20"_s, m_fixture.left(20));
    QTest::newRow("truncated to half") << writeFile(u"cut-half"_s, m_fixture.left(size / 2));
    QTest::newRow("truncated by one byte") << writeFile(u"cut-1"_s, m_fixture.left(size - 1));

    // The patched bytes read as 0xFFFFFFFFFFFFFFF0. Adding even one 64-byte entry wraps round to
    // 0x30, which would pass a simple comparison with the file size. The header offsets in these
    // patches are those of 64-bit ELF files.
    QTest::newRow("section table beyond 64 bits")
        << patchedFixture(u"shoff"_s, 0x28, QByteArray::fromHex("f0ffffffffffffff"));
    QTest::newRow("more sections than the file holds")
        << patchedFixture(u"shnum"_s, 0x3C, QByteArray::fromHex("ffff"));
    // Eight bytes per entry, where a 64-bit section header needs 64; fields read from such entries
    // would overlap the next ones.
    QTest::newRow("section entries too small")
        << patchedFixture(u"shentsize"_s, 0x3A, QByteArray::fromHex("0800"));
    // 0xFFFE is used because 0xFFFF has a meaning of its own: it says that the index is stored in
    // section 0.
    QTest::newRow("name table index out of range")
        << patchedFixture(u"shstrndx"_s, 0x3E, QByteArray::fromHex("feff"));
    QTest::newRow("big-endian") << patchedFixture(u"msb"_s, 5, QByteArray(1, '\2'));
    QTest::newRow("unknown ELF class") << patchedFixture(u"class"_s, 4, QByteArray(1, '\3'));

    const qsizetype block = m_blockOffset;
    QTest::newRow("block longer than its section")
        << patchedFixture(u"wlength"_s, block, QByteArray::fromHex("ffff"));
    // A length of 4 is less than the 6-byte header itself.
    QTest::newRow("block too short for its header")
        << patchedFixture(u"wlength-4"_s, block, QByteArray::fromHex("0400"));
    QTest::newRow("block key damaged") << patchedFixture(u"key"_s, block + 6, QByteArray(1, 'W'));
    // Clears the lowest byte of the signature, turning 0xFEEF04BD into 0xFEEF0400.
    QTest::newRow("fixed file information damaged")
        << patchedFixture(u"signature"_s, block + 40, QByteArray(1, '\0'));
    // Offset 92 is the total length of the first child and 94 the length of its value; both rows
    // claim about 65,000 and leave the block's own length correct.
    QTest::newRow("child longer than the block")
        << patchedFixture(u"child-length"_s, block + 92, QByteArray::fromHex("f0ff"));
    QTest::newRow("child value longer than the child")
        << patchedFixture(u"child-value"_s, block + 94, QByteArray::fromHex("f0ff"));

    // The block in the following files is intact, so only the ELF structure around it can be the
    // cause of the rejection.
    const QByteArray validBlock = m_block;
    QTest::newRow("ELF without the section")
        << writeFile(u"elf-nosection"_s, elfImage(false, {{".data", 1, "data", {}, {}}}));
    // Type 8 is SHT_NOBITS, a section that occupies no space in the file. Its offset and size must
    // not be used to read bytes, even though a valid block happens to lie there.
    QTest::newRow("section without bytes in the file") << writeFile(
        u"elf-nobits"_s, elfImage(true, {{VersionInfo::sectionName, 8, validBlock, {}, {}}}));
    // The header points 1 GiB into a file that is far smaller.
    QTest::newRow("section beyond the end of the file") << writeFile(
        u"elf-beyond"_s, elfImage(true, {{VersionInfo::sectionName, 1, validBlock, 1 << 30, {}}}));
    QTest::newRow("section name beyond the name table") << writeFile(
        u"elf-name"_s, elfImage(false, {{VersionInfo::sectionName, 1, validBlock, {}, 5000}}));
    QTest::newRow("section with a shorter name")
        << writeFile(u"elf-name-end"_s, elfImage(false, {{".velmora", 1, validBlock, {}, {}}}));
}

void TestVersionInfo::filesWithoutVersionInfo()
{
    QFETCH(QString, path);

    QCOMPARE(VersionInfo::size(path), quint32(0));
    QVERIFY(!VersionInfo::read(path));
}

void TestVersionInfo::blocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("accepted");

    // The good parts are built once, from the string outwards, and the rows combine them, so a
    // rejected row differs from an accepted one only in what its name says.
    const QByteArray fixed = fixedFileInfoBytes();
    const QByteArray text = node({u"FileVersion"_s, 1, utf16Z(u"1.0.3.4"_s), {}, {}, {}});
    const QByteArray table = node({u"041004E4"_s, 1, {}, {text}, {}, {}});
    const QByteArray strings = node({u"StringFileInfo"_s, 1, {}, {table}, {}, {}});
    const auto root = [](const QByteArray &value, const QList<QByteArray> &children) {
        return node({u"VS_VERSION_INFO"_s, 0, value, children, {}, {}});
    };

    QTest::newRow("fixed information and one string") << root(fixed, {strings}) << true;
    QTest::newRow("no fixed information") << root({}, {strings}) << true;
    // The seven zeros lie outside the length in the header; they must be tolerated and left out of
    // data().
    QTest::newRow("followed by padding") << root(fixed, {strings}) + QByteArray(7, '\0') << true;
    QTest::newRow("nested as deep as allowed") << nestedBlock(6) << true;

    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("shorter than a header") << QByteArray::fromHex("0400") << false;
    // The header still states the full length, two bytes more than are there.
    QTest::newRow("cut short") << root(fixed, {strings}).chopped(2) << false;
    QTest::newRow("another root key")
        << node({u"VS_VERSION_INFX"_s, 0, fixed, {strings}, {}, {}}) << false;
    QTest::newRow("fixed information of the wrong size")
        << root(fixed.left(48), {strings}) << false;
    QTest::newRow("fixed information with the wrong signature")
        << root(fixedFileInfoBytes(0xFEEF04BC), {strings}) << false;
    QTest::newRow("unknown value type") << node({u"VS_VERSION_INFO"_s, 2, {}, {}, {}, {}}) << false;
    // The stated 200 units would need 400 bytes, while the node ends right after its key.
    QTest::newRow("text value longer than its node")
        << root(fixed, {node({u"StringFileInfo"_s, 1, {}, {}, quint16(200), {}})}) << false;
    // Four bytes are too few for another child's header, yet they count in the node's length, so
    // they can be neither a child nor outside padding.
    QTest::newRow("stray bytes after the children")
        << root(fixed, {node({u"StringFileInfo"_s, 1, {}, {table}, {}, QByteArray(4, 'x')})})
        << false;
    QTest::newRow("nested deeper than any real block") << nestedBlock(40) << false;

    // An empty root takes 40 bytes: 6 of header, 32 of key with its zero, 2 of padding. Removing 4
    // leaves 36, and the length is rewritten to match, so that the missing zero is the only fault
    // and not a block cut short.
    QByteArray keyWithoutEnd = root({}, {});
    keyWithoutEnd.chop(4); // the padding and the key's zero
    putLittleEndian(keyWithoutEnd, 0, quint64(keyWithoutEnd.size()), 2);
    QTest::newRow("key without its zero") << keyWithoutEnd << false;
}

void TestVersionInfo::blocks()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, accepted);

    const auto info = VersionInfo::fromData(block);
    QCOMPARE(info.has_value(), accepted);
    // Rejected rows are finished here; the checks below need a block.
    if (!info)
        return;
    const qsizetype length = qFromLittleEndian<quint16>(block.constData());
    // The result has to end at the length the header states, whatever followed it in the input.
    QCOMPARE(info->data(), block.left(length));
    const auto root = info->query(u"\\"_s);
    QVERIFY(root);
    // A root without a value is valid: the query succeeds with empty bytes, and there is simply no
    // fixed file information.
    QCOMPARE(info->fixedFileInfo().has_value(), !root->isEmpty());
    if (info->fixedFileInfo())
        QCOMPARE(info->fixedFileInfo()->fileVersion(), QVersionNumber({1, 0, 3, 4}));
    // None of the accepted blocks contains a VarFileInfo node, and that must give an empty list,
    // not an error.
    QCOMPARE(info->translations(), QList<Translation>());
}

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the harnesses: velmora_fuzz_seeds <corpus folder> <README.md>.
//   archive/      the demo's sample CAU and PCN, behind the byte that picks their stage
//   config/       the configuration example of the README, and a PostgreSQL one
//   versioninfo/  the version information block of this program file, alone and in the smallest
//                 ELF file that carries it
//   paradox/      table files of every field type (Windows-1252 and code page 850, dates at the
//                 edges, empty fields), an empty table and one of several blocks

#include "demodata.h"
#include "paradoxwriter.h"
#include "versioninfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool writeSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile file(folder + u'/' + name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray readmeIniExample(const QString &readmePath)
{
    QFile readme(readmePath);
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression block(u"```ini\n(.*?)```"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    return block.match(QString::fromUtf8(readme.readAll())).captured(1).toUtf8();
}

void appendLittleEndian(QByteArray &bytes, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// A 64-bit ELF file of just a header, the block, the section names and three section headers
// (none, the version section, the names): what the reader looks at in a program file, without
// the megabytes of code around it.
QByteArray smallestElfWith(const QByteArray &block)
{
    const QByteArray names =
        QByteArray("\0", 1) + velmora::VersionInfo::sectionName + QByteArray("\0.shstrtab\0", 11);
    const quint64 headerSize = 64;
    const quint64 blockOffset = headerSize;
    const quint64 namesOffset = blockOffset + quint64(block.size());
    const quint64 sectionsOffset = (namesOffset + quint64(names.size()) + 7) & ~quint64(7);

    QByteArray elf("\x7f"
                   "ELF",
                   4);
    elf.append(char(2)); // 64 bits
    elf.append(char(1)); // little-endian
    elf.append(char(1)); // ELF version
    elf.append(QByteArray(9, '\0'));
    appendLittleEndian(elf, 2, 2);    // executable
    appendLittleEndian(elf, 0x3E, 2); // x86-64
    appendLittleEndian(elf, 1, 4);
    appendLittleEndian(elf, 0, 8); // entry
    appendLittleEndian(elf, 0, 8); // program headers: none
    appendLittleEndian(elf, sectionsOffset, 8);
    appendLittleEndian(elf, 0, 4);
    appendLittleEndian(elf, headerSize, 2);
    appendLittleEndian(elf, 56, 2);
    appendLittleEndian(elf, 0, 2);
    appendLittleEndian(elf, 64, 2); // section header size
    appendLittleEndian(elf, 3, 2);  // sections
    appendLittleEndian(elf, 2, 2);  // the names are section 2
    elf.append(block);
    elf.append(names);
    elf.append(QByteArray(qsizetype(sectionsOffset) - elf.size(), '\0'));

    const auto section = [&elf](quint32 name, quint32 type, quint64 offset, quint64 size) {
        appendLittleEndian(elf, name, 4);
        appendLittleEndian(elf, type, 4);
        appendLittleEndian(elf, 0, 8); // flags
        appendLittleEndian(elf, 0, 8); // address
        appendLittleEndian(elf, offset, 8);
        appendLittleEndian(elf, size, 8);
        appendLittleEndian(elf, 0, 4); // link
        appendLittleEndian(elf, 0, 4); // info
        appendLittleEndian(elf, 1, 8); // alignment
        appendLittleEndian(elf, 0, 8); // entry size
    };
    section(0, 0, 0, 0);
    section(1, 1, blockOffset, quint64(block.size())); // PROGBITS
    section(quint32(1 + qstrlen(velmora::VersionInfo::sectionName) + 1), 3, namesOffset,
            quint64(names.size())); // STRTAB
    return elf;
}

// The same tables the reader's tests make, through pxlib's writer into a scratch file.
bool writeParadoxSeeds(const QString &folder)
{
    using velmora::test::ParadoxType;
    const QList<velmora::test::ParadoxFieldSpec> &everyType = velmora::test::everyParadoxType();
    const QVariantList empty(everyType.size());
    const QList<QVariantList> cases = {
        {u"Caffè perché € "_s, 32767, -2147483647, 1234.5, QDate(2024, 2, 29), true, 1},
        {u"A"_s, 0, 0, 0.0, QDate(1, 1, 1), false, 3},
        {u"ABCDEFGHIJKLMNOPQRST"_s, 1, 1, 1.0, QDate(9999, 12, 31), true, 4},
        empty,
        {u"Z"_s, 1, 1, 1.0, 3652060, true, 5}, // a day count past year 9999
    };
    QList<QVariantList> manyBlocks;
    for (int i = 0; i < 200; ++i)
        manyBlocks.append({u"Riga %1"_s.arg(i), i, i, double(i), QDate(2020, 1, 1), i % 2 == 1, i});
    QList<QVariantList> chart;
    for (int i = 0; i < 20; ++i)
        chart.append(
            {u"10"_s, u"%1"_s.arg(i, 6, 10, QLatin1Char('0')), u"Conto %1"_s.arg(i), u"P"_s});

    struct Seed
    {
        QString name;
        QList<velmora::test::ParadoxFieldSpec> fields;
        QList<QVariantList> rows;
        int codePage = 1252;
    };
    const QList<Seed> seeds = {
        {u"every-type"_s, everyType, cases},
        {u"code-page-850"_s,
         everyType,
         {{u"Città più"_s, -32767, 7, -0.25, QDate(1999, 12, 31), false, 2}},
         850},
        {u"empty-table"_s, everyType, {}},
        {u"many-blocks"_s, everyType, manyBlocks},
        {u"chart"_s,
         {{"Mastro", ParadoxType::Alpha, 2},
          {"Conto", ParadoxType::Alpha, 6},
          {"Descrizione", ParadoxType::Alpha, 40},
          {"Tipo", ParadoxType::Alpha, 1}},
         chart},
    };
    // pxlib keeps the name it is given in the header: a plain one, not this build's path.
    if (!QDir().mkpath(folder))
        return false;
    const QString home = QDir::currentPath();
    const QString scratch = u"Tabella.db"_s;
    for (const Seed &seed : seeds) {
        const bool made =
            QDir::setCurrent(folder) &&
            velmora::test::writeParadoxFile(scratch, seed.fields, seed.rows, seed.codePage)
                .isEmpty();
        QDir::setCurrent(home);
        if (!made)
            return false;
        QFile file(folder + u'/' + scratch);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        file.close();
        if (!file.remove() || !writeSeed(folder, seed.name, bytes))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "uso: velmora_fuzz_seeds <cartella> <README.md>\n");
        return 2;
    }
    const QString corpus = args.at(1);
    const QByteArray cau = velmora::tools::sampleCauFile();
    const QByteArray pcn = velmora::tools::samplePcnFile();
    const QByteArray readmeIni = readmeIniExample(args.at(2));
    const auto version = velmora::VersionInfo::read(QCoreApplication::applicationFilePath());

    bool written = !readmeIni.isEmpty() && version.has_value();
    written = written && writeSeed(corpus + u"/archive"_s, u"cau"_s, '\x01' + cau);
    written = written && writeSeed(corpus + u"/archive"_s, u"pcn"_s, '\x02' + pcn);
    written = written && writeSeed(corpus + u"/archive"_s, u"both"_s, '\x03' + cau);
    written = written && writeSeed(corpus + u"/config"_s, u"readme.ini"_s, readmeIni);
    written = written && writeSeed(corpus + u"/config"_s, u"postgresql.ini"_s,
                                   "[Quorvel]\r\ndriver=postgresql\r\nhost=/var/run/postgresql\r\n"
                                   "port=5499\r\ndbname=velmora\r\nuser=cassa\r\n"
                                   "[Drives]\r\nC=/srv/velmora/C\r\n[Cassa]\r\nnumero=3\r\n");
    written = written && writeSeed(corpus + u"/versioninfo"_s, u"block"_s, version->data());
    written = written && writeSeed(corpus + u"/versioninfo"_s, u"program-file"_s,
                                   smallestElfWith(version->data()));
    written = written && writeParadoxSeeds(corpus + u"/paradox"_s);
    // The small file must read as a program file does, or it seeds nothing of the ELF reader.
    const auto readBack = velmora::VersionInfo::read(corpus + u"/versioninfo/program-file"_s);
    written = written && readBack && readBack->data() == version->data();
    if (!written) {
        std::fprintf(stderr, "velmora_fuzz_seeds: semi non scritti in %s\n", qPrintable(corpus));
        return 1;
    }
    return 0;
}

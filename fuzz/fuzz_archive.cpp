// SPDX-License-Identifier: GPL-3.0-or-later
// The CAU/PCN path of Ostrevo: an import file's bytes read into lines, then loaded by the
// Causali and/or Piano dei Conti stage into a SQLite database of this process. The first byte
// picks the stages (bit 0: Causali, bit 1: Piano dei Conti); the rest is the file. A refused file
// ends in Error, never in anything else.

#include "archiveloader.h"
#include "database.h"
#include "errors.h"
#include "fuzzsupport.h"
#include "importfile.h"
#include "table.h"

#include <QFile>
#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::Table;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    velmora::fuzz::initialize(argc, argv);
    const QString config = velmora::fuzz::workFolder() + u"/velmora.ini"_s;
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            u"[Quorvel]\ndriver=sqlite\npath=%1/Quorvel.sqlite\n"_s.arg(velmora::fuzz::workFolder())
                .toUtf8()) < 0)
        qFatal("fuzz: cannot write the configuration");
    file.close();
    qputenv("VELMORA_CONFIG", config.toUtf8());
    Database::createSchema();
    // The connection goes before the application object, so that nothing of it outlives the run.
    std::atexit([] { Database::closeConnection(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int stages = data[0];
    const QString path = velmora::fuzz::writeInputFile(u"CAU"_s, data + 1, size - 1);

    static Table tbCAU(u"CausaliCoge.DB"_s);
    static Table tbPCN(u"PianoConti.db"_s);
    static velmora::ostrevo::CallbackLoadObserver observer;
    static velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
    try {
        const velmora::ostrevo::ImportLines lines = velmora::ostrevo::readImportLines(path);
        std::optional<velmora::ostrevo::ImportLines> cau;
        std::optional<velmora::ostrevo::ImportLines> pcn;
        if (stages & 1)
            cau = lines;
        if (stages & 2)
            pcn = lines;
        loader.load(std::move(cau), std::move(pcn));
    } catch (const velmora::Error &) {
        // A refusal of the file, as the import window would show it.
    }
    return 0;
}

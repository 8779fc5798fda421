// SPDX-License-Identifier: GPL-3.0-or-later
// A table file of the desktop engine, as importa-paradox reads it: the header checked, then every
// field of every record read. A refused file or value ends in Error, never in anything else.

#include "errors.h"
#include "fuzzsupport.h"
#include "paradoxfile.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    velmora::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = velmora::fuzz::writeInputFile(u"Tabella.DB"_s, data, size);
    try {
        const velmora::paradox::ParadoxFile file(path);
        (void)file.fieldIndex(u"Descrizione");
        for (int index = 0; index < file.recordCount(); ++index) {
            try {
                const QVariantList values = file.record(index);
                for (const QVariant &value : values)
                    (void)value.toString();
            } catch (const velmora::Error &) {
                // A value the import would refuse, naming the record: the next may still read.
            }
        }
    } catch (const velmora::Error &) {
        // A file the import would refuse as a whole.
    }
    return 0;
}

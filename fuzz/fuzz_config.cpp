// SPDX-License-Identifier: GPL-3.0-or-later
// The suite configuration file: any bytes give either a configuration or an Error naming the
// file; the drive mapping of the result is then used as the programs use it.

#include "errors.h"
#include "fuzzsupport.h"
#include "suiteconfig.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    velmora::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = velmora::fuzz::writeInputFile(u"velmora.ini"_s, data, size);
    try {
        const velmora::SuiteConfig config = velmora::SuiteConfig::loadFrom(path);
        for (const QString &windowsPath :
             {u"a:"_s, u"A:\\CAU"_s, u"c:\\import\\..\\..\\x"_s, u"z:PCN"_s})
            (void)config.mapPath(windowsPath);
        (void)config.deskNumber();
    } catch (const velmora::Error &) {
        // A malformed file, named in the message the programs show.
    }
    return 0;
}

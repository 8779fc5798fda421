// SPDX-License-Identifier: GPL-3.0-or-later
// The version information of a program file: the bytes read as a whole file (ELF sections, then
// the block) and as a bare VS_VERSIONINFO block, and every kind of query on what is found.

#include "fuzzsupport.h"
#include "versioninfo.h"

#include <optional>

using namespace Qt::StringLiterals;
using velmora::VersionInfo;

namespace {

void queryAll(const std::optional<VersionInfo> &info)
{
    if (!info)
        return;
    (void)info->query(u"\\"_s);
    (void)info->queryText(u"\\StringFileInfo\\041004E4\\FileDescription"_s);
    if (const auto fixed = info->fixedFileInfo()) {
        (void)fixed->fileVersion();
        (void)fixed->productVersion();
    }
    for (const velmora::Translation &translation : info->translations()) {
        (void)info->stringValue(translation.tableId(), u"FileVersion"_s);
        (void)info->stringValue(translation.tableId(), u"ProductName"_s);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    velmora::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = velmora::fuzz::writeInputFile(u"program"_s, data, size);
    (void)VersionInfo::size(path);
    queryAll(VersionInfo::read(path));
    queryAll(
        VersionInfo::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Brings one of the suite's tables from a folder of the desktop engine's table files.
//
// The file is the table's name with ".DB" in any case. Fields are mapped by name; every field of
// the suite's table must be in the file (the file's others are ignored). Text is stored as the
// file holds it, trailing blanks included, as the suite stores every text; an empty alpha field
// becomes ''. Integer fields take short, long, autoincrement, logical (1/0) and whole numbers.
// The rows of IntestazioneAgenzia are numbered in the file's order.
//
// Each record is read, checked and written in turn inside one transaction, which an error leaves
// unfinished: the table stays as it was. A trial reads and checks the same, writing nothing.

#include "schema.h"

#include <QString>

namespace velmora::paradox {

struct ImportOptions
{
    bool dryRun = false;  // read and check, write nothing
    bool replace = false; // a table that holds rows is emptied first; else refused
};

struct ImportResult
{
    QString filePath; // empty: the folder has no file for the table
    int recordsRead = 0;
    int recordsWritten = 0;
};

// The file of `table` in `folder` (name in any case), empty when there is none.
QString findTableFile(const QString &folder, const data::TableDefinition &table);

// Imports `table` from its file in `folder`. Error (Italian, naming the file, the record and the
// field where there is one) when the file or a value does not fit, or when the table holds rows
// and options.replace is false.
ImportResult importTable(const QString &folder, const data::TableDefinition &table,
                         const ImportOptions &options);

} // namespace velmora::paradox

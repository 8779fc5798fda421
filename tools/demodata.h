// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::tools {

// Demo content of the four tables, written only into tables that are empty.
// Returns one line per table saying what was done.
QString loadDemoTables();

// Sample import files in fixed columns, Windows-1252, CR LF line ends.
QByteArray sampleCauFile();
QByteArray samplePcnFile();

} // namespace velmora::tools

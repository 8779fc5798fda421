// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report of a load or undo of the import, from the load log (loadlog.h): who, when, from
// where, the files with their SHA-256, per table the records added, removed and changed, and the
// warnings (accounts of the posting reasons missing from the chart, lines skipped or doubtful,
// doubtful characters). The same lines print through the report engine (preview, printer, PDF)
// and as plain text (velmora-db rapporto).

#include "document.h"
#include "loadlog.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora::ostrevo {

struct ReportLine
{
    enum class Style { Heading, Text };
    Style style = Style::Text;
    QString text;

    friend bool operator==(const ReportLine &, const ReportLine &) = default;
};

struct LoadReport
{
    QString title; // "Rapporto del caricamento n. 5"
    QList<ReportLine> lines;
};

// How much of each list the report holds: all of it, or the first listedPerKind entries of each
// (records added, removed, changed; lines skipped, doubtful...) with a count of the rest, for the
// preview of a load that touched hundreds of thousands of records.
enum class ReportLength { Whole, Listed };
inline constexpr int listedPerKind = 1000;

// Reads entry `number` of the log. Error when there is no such entry.
LoadReport loadReport(int number, ReportLength length = ReportLength::Whole);

// Title, then each line; headings underlined by their own length.
QString loadReportText(const LoadReport &report);

// Laid out on A4 portrait through the report engine, printed at `printedAt`.
report::Document loadReportDocument(const LoadReport &report,
                                    const QDateTime &printedAt = QDateTime::currentDateTime());

// One line of the log's list: "n. 5  16/12/2026 14:03:12  caricamento  cassa 3  mario  ...".
QString entrySummary(const LoadEntry &entry);

// The question before an undo, naming the load by date, time, desk and counts, and how many
// records changed since the load will be put back (recordsChangedSince()).
QString undoQuestion(const LoadEntry &load, int changedSince = 0);

// What an undo did, for the result panel: a line per table, each ending in a carriage return.
QString undoResultLines(const LoadEntry &undo);

// "Attenzione: 3 conti delle causali non sono nel Piano dei Conti (vedere Rapporto)"; empty
// without warnings.
QString warningSummary(const QList<LoadWarning> &warnings);

} // namespace velmora::ostrevo

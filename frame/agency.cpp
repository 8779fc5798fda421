// SPDX-License-Identifier: GPL-3.0-or-later
#include "agency.h"

#include "application.h"
#include "suiteconfig.h"
#include "table.h"

using namespace Qt::StringLiterals;

namespace velmora {

// Reads the cash desk number and its working date from the agency header and words them for the
// status bar.
QDate DataDiLavoroCassa(data::Table &header, int n)
{
    header.open();
    const QString field =
        (n == 4 || n == 9) ? u"DataCassa"_s + QString::number(n) : u"DataDiLavoro"_s;
    const QDate date = header.fieldDate(field);
    // Closes the handle even if the caller had opened it, so callers read their other header
    // fields first.
    header.close();
    return date.isValid() ? date : zeroDate();
}

int operatingDeskNumber(const data::Table &header, const SuiteConfig &config)
{
    // A configured 0 counts as set.
    if (const std::optional<int> configured = config.deskNumber())
        return *configured;
    return header.fieldInteger(u"CassaOperativa"_s);
}

QDate zeroDate()
{
    return QDate(1899, 12, 30);
}

QString cashDeskText(int deskNumber, const QDate &workingDate)
{
    return u"Cassa "_s + QString::number(deskNumber) + u" - "_s + shortDateText(workingDate);
}

} // namespace velmora

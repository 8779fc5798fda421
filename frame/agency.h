// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The agency header IntestazioneAgenzia.DB as the status bar reads it.

#include <QDate>
#include <QString>

namespace velmora::data {
class Table;
}

namespace velmora {

class SuiteConfig;

inline constexpr QStringView agencyHeaderTable = u"IntestazioneAgenzia.DB";

// The working date of cash desk n on the header's current row (the first, once opened): field
// "DataCassa4" for desk 4, "DataCassa9" for desk 9, "DataDiLavoro" for any other. Opens the
// handle when it is closed and closes it again. An empty date reads as the date zero of the old
// date arithmetic, 30/12/1899.
QDate DataDiLavoroCassa(data::Table &header, int n);

// The number of the cash desk this program works for: [Cassa] numero of the configuration when
// it is set (so that the desks sharing one database each show their own), else CassaOperativa of
// the header's current row.
int operatingDeskNumber(const data::Table &header, const SuiteConfig &config);

// The date an empty date field stands for.
QDate zeroDate();

// "Cassa 4 - 14/12/2020": the cash desk text of the status bar.
QString cashDeskText(int deskNumber, const QDate &workingDate);

} // namespace velmora

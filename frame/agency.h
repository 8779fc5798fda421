#pragma once

// The agency header IntestazioneAgenzia.DB as the status bar reads it.

#include <QDate>
#include <QString>

namespace velmora::data {
class Table;
}

namespace velmora {

inline constexpr QStringView agencyHeaderTable = u"IntestazioneAgenzia.DB";

// The working date of cash desk n on the header's current row (the first, once opened): field
// "DataCassa4" for desk 4, "DataCassa9" for desk 9, "DataDiLavoro" for any other. Opens the
// handle when it is closed and closes it again. An empty date reads as the date zero of the old
// date arithmetic, 30/12/1899.
QDate DataDiLavoroCassa(data::Table &header, int n);

// The date an empty date field stands for.
QDate zeroDate();

// "Cassa 4 - 14/12/2020": the cash desk text of the status bar.
QString cashDeskText(int deskNumber, const QDate &workingDate);

} // namespace velmora

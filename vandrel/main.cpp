// SPDX-License-Identifier: GPL-3.0-or-later
// Vandrel: maintenance of the Causali Coge and of the Piano dei Conti, started from the suite's
// main menu and ending with it.
#include "application.h"
#include "frmcaupccoge.h"
#include "helpviewer.h"
#include "versionoption.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    return velmora::runModule({u"Gestione Causali/Piano Conti Coge"_s,
                               velmora::helpFileProgetto.toString(), u"velmora-vandrel"_s},
                              [] { return std::make_unique<velmora::TFrmCAUPCCoge>(); });
}

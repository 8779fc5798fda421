// SPDX-License-Identifier: GPL-3.0-or-later
// Ostrevo: loads the Causali Coge and the Piano dei Conti from the CAU and PCN files. Vandrel
// waits for its application title to disappear before it opens the tables again.
#include "application.h"
#include "frmcaricamentocoge.h"
#include "helpviewer.h"
#include "versionoption.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    return velmora::runModule({u"Acquisizione Causali/Piano Conti Coge"_s,
                               velmora::helpFileEseguibili.toString(), u"velmora-ostrevo"_s},
                              [] { return std::make_unique<velmora::TFrmCaricamentoCoge>(); });
}

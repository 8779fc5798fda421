// Vandrel: maintenance of the Causali Coge and of the Piano dei Conti, started from the suite's
// main menu and ending with it.
#include "application.h"
#include "frmcaupccoge.h"
#include "helpviewer.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    return velmora::runModule(
        {u"Gestione Causali/Piano Conti Coge"_s, velmora::helpFileProgetto.toString()},
        [] { return std::make_unique<velmora::TFrmCAUPCCoge>(); });
}

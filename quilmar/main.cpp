// Quilmar: maintenance of the Causali Mastrino. It sets no application title of its own: the
// title comes from its program file's name.
#include "application.h"
#include "frmquilmar.h"
#include "helpviewer.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    return velmora::runModule({QString(), velmora::helpFileEseguibili.toString()},
                              [] { return std::make_unique<velmora::TFrmQuilmar>(); });
}

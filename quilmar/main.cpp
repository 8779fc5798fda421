// SPDX-License-Identifier: GPL-3.0-or-later
// Quilmar: maintenance of the Causali Mastrino. It sets no application title of its own: the
// title comes from its program file's name.
#include "application.h"
#include "frmquilmar.h"
#include "helpviewer.h"
#include "versionoption.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    return velmora::runModule(
        {QString(), velmora::helpFileEseguibili.toString(), u"velmora-quilmar"_s},
        [] { return std::make_unique<velmora::TFrmQuilmar>(); });
}

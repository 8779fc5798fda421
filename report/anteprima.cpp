// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-anteprima: the print preview of the suite's reports, in a process of its own
// (previewprogram.h).

#include "previewprogram.h"
#include "versionoption.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    return velmora::report::runPreviewProgram(application);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A program that shows a one-page document through the real preview service and is told to quit
// while the preview is shown, as a program of the suite may be:
//
//   previewcaller <preview program> <probe folder>
//
// The preview program runs with --probe <probe folder>; once it has written its report there,
// this program quits. It says "returned" on standard output when the preview service has
// returned, and ends.

#include "preview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace velmora;

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    report::PrintPreviewDialogService service(arguments.at(1), {u"--probe"_s, arguments.at(2)});
    report::setPreviewService(&service);

    report::Document document;
    document.title = u"Prova"_s;
    document.pageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    document.pages.append(report::Page());

    QTimer quitWhenShown;
    quitWhenShown.setInterval(20);
    QObject::connect(&quitWhenShown, &QTimer::timeout, &application, [&] {
        if (QFile::exists(QDir(arguments.at(2)).filePath(u"listed"_s)))
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, &application, [&] {
        quitWhenShown.start();
        report::showPreview(document);
        std::cout << "returned" << std::endl;
    });
    return QApplication::exec();
}

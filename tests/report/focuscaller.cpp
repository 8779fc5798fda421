// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the suite on an X server, whose window shows a one-page document through the real
// preview service and says whether the window has the keys while the preview is shown and once
// the service has returned:
//
//   focuscaller <preview program> <probe folder> close|kill
//
// The preview program runs with --probe <probe folder>. Once its print dialog has listed its
// folder, this program says "shown active=<0|1>", then asks the preview to close, or kills it.
// Once the service has returned (with an error or not), it says "after active=<0|1>". Each waits
// for the window to become what it should be, within a generous time.

#include "errors.h"
#include "preview.h"
#include "previewprobe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

constexpr int settleTimeout = 20000; // a slow, shared machine: generous, never a speed goal

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    const QDir probe(arguments.at(2));
    const bool kill = arguments.at(3) == u"kill";
    report::PrintPreviewDialogService service(arguments.at(1), {u"--probe"_s, probe.path()});

    QLineEdit window;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, settleTimeout))
        return 3;

    report::Document document;
    document.title = u"Prova"_s;
    document.pageLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    document.pages.append(report::Page());

    QTimer whenShown;
    whenShown.setInterval(20);
    QObject::connect(&whenShown, &QTimer::timeout, &application, [&] {
        const QString listed = probe.filePath(u"listed"_s);
        if (!QFile::exists(listed))
            return;
        whenShown.stop();
        // The preview takes the keys.
        const bool taken = QTest::qWaitFor([&] { return !window.isActiveWindow(); }, settleTimeout);
        std::cout << "shown active=" << !taken << std::endl;
        if (kill) {
            const qint64 previewId =
                test::readPreviewProbeListing(listed).values.value(u"pid"_s).toLongLong();
            if (previewId > 0)
                ::kill(pid_t(previewId), SIGKILL);
        }
        QFile(probe.filePath(u"close"_s)).open(QIODevice::WriteOnly);
    });
    whenShown.start();
    try {
        service.show(document);
    } catch (const Error &) {
        // The preview's end, whichever it was, gives the keys back all the same.
    }
    const bool given = QTest::qWaitFor([&] { return window.isActiveWindow(); }, settleTimeout);
    std::cout << "after active=" << given << std::endl;
    return 0;
}

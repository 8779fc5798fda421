// SPDX-License-Identifier: GPL-3.0-or-later
// Another program running a load on the test's database, to be killed in the middle of it: it
// loads <count> generated chart lines (keys 000000..), prints "midway" once half of them are
// written and then waits in the loader's message step for a line on standard input, which the
// test never sends. With the argument "undo" it undoes the last load instead, prints "restored"
// once the first table is restored (inside the undo's transaction) and waits the same way.
// It inherits the test's configuration (VELMORA_CONFIG, PGOPTIONS).
#include "archiveloader.h"
#include "errors.h"
#include "loadlog.h"
#include "table.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == u"undo") {
        try {
            velmora::ostrevo::undoLastLoad({}, [](velmora::ostrevo::LoadTable) {
                std::fputs("restored\n", stdout);
                std::fflush(stdout);
                std::string never;
                std::getline(std::cin, never);
            });
        } catch (const velmora::Error &error) {
            std::fprintf(stdout, "error %s\n", error.what());
            return 1;
        }
        std::fputs("done\n", stdout);
        return 0;
    }
    const int count = app.arguments().value(1).toInt();
    QStringList lines;
    for (int line = 0; line < count; ++line) {
        lines.append(u"Conto generato"_s.leftJustified(40) + u"##01"_s +
                     u"%1P"_s.arg(line, 6, 10, QChar(u'0')));
    }

    velmora::data::Table tbCAU(u"CausaliCoge.DB"_s);
    velmora::data::Table tbPCN(u"PianoConti.db"_s);
    velmora::ostrevo::CallbackLoadObserver observer;
    int written = 0;
    observer.onProcessPendingMessages = [&] {
        if (++written != count / 2)
            return;
        std::fputs("midway\n", stdout);
        std::fflush(stdout);
        std::string never;
        std::getline(std::cin, never);
    };
    velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
    try {
        loader.load(std::nullopt, lines);
    } catch (const velmora::Error &error) {
        std::fprintf(stdout, "error %s\n", error.what());
        return 1;
    }
    std::fputs("done\n", stdout);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// A program of the suite as the preview tests need it, on the database that VELMORA_CONFIG names:
//
//   stampaholder stampa <preview program> <probe folder>
//     opens Quilmar.DB as the printed list does, says "open", shows the list through the real
//     preview service (the preview program started with --probe <probe folder>), says "closed"
//     once the preview has been closed, then waits for the line "post" on its standard input,
//     posts the record H1, says "posted", and ends at the line "exit".
//   stampaholder post <code>
//     posts the record <code> and ends.
//   stampaholder list
//     says the code of every stored record, in key order, and ends.
//
// Each line it says goes to standard output at once. Errors go to standard error, exit code 1.

#include "database.h"
#include "errors.h"
#include "preview.h"
#include "qrquilmar.h"
#include "table.h"

#include <QApplication>
#include <QTextStream>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

void say(const char *line)
{
    std::cout << line << std::endl;
}

void postRecord(const QString &code)
{
    data::Table table(u"Quilmar.DB"_s);
    table.open();
    table.append();
    table.setFieldText(u"Causale"_s, code);
    table.setFieldText(u"Descrizione"_s, u"SCRITTA DA "_s + code);
    table.setFieldText(u"Zona"_s, u"0001"_s);
    table.setFieldInteger(u"Modificabile"_s, 0);
    table.post();
    table.close();
}

int stampa(const QString &previewProgram, const QString &probeFolder)
{
    report::PrintPreviewDialogService service(previewProgram, {u"--probe"_s, probeFolder});
    report::setPreviewService(&service);
    {
        quilmar::TQRQuilmar form;
        say("open");
        form.StampaElenco(u"Agenzia Prova"_s);
        say("closed");
    }
    report::setPreviewService(nullptr);

    std::string command;
    if (!std::getline(std::cin, command) || command != "post")
        return 1;
    postRecord(u"H1"_s);
    say("posted");
    return std::getline(std::cin, command) && command == "exit" ? 0 : 1;
}

void listRecords()
{
    data::Table table(u"Quilmar.DB"_s);
    table.open();
    for (table.first(); !table.eof(); table.next())
        say(table.fieldText(u"Causale"_s).toUtf8().constData());
    table.close();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    int exitCode = 1;
    try {
        if (arguments.size() == 4 && arguments.at(1) == u"stampa") {
            exitCode = stampa(arguments.at(2), arguments.at(3));
        } else if (arguments.size() == 3 && arguments.at(1) == u"post") {
            postRecord(arguments.at(2));
            exitCode = 0;
        } else if (arguments.size() == 2 && arguments.at(1) == u"list") {
            listRecords();
            exitCode = 0;
        } else {
            QTextStream(stderr)
                << "usage: stampaholder stampa <preview> <probe> | post <code> | list\n";
        }
    } catch (const Error &error) {
        QTextStream(stderr) << error.text() << '\n';
        exitCode = 1;
    }
    // The connection closes as a program's does when it ends.
    data::Database::closeConnection();
    return exitCode;
}

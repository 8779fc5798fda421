// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in for the suite's main menu: it publishes the menu's title, which Vandrel watches, and
// starts the three programs of this repository.
#include "appregistry.h"
#include "errors.h"
#include "launcher.h"
#include "versionoption.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

struct MenuEntry
{
    QString caption;
    QString program;
};

void startSuiteProgram(QWidget *window, const QString &program)
{
    const int result = velmora::startProgram(program, QString(), velmora::ownProgramFolder(),
                                             velmora::ShowCommand::Normal);
    // Nothing is shown on success. Of the failures, FileNotFound has its own wording and any other
    // result appears as its number.
    if (velmora::StartResult::succeeded(result))
        return;
    const QString reason = result == velmora::StartResult::FileNotFound
                               ? u"il programma non è stato trovato"_s
                               : u"errore %1"_s.arg(result);
    QMessageBox::warning(window, QApplication::applicationName(),
                         u"Impossibile avviare %1: %2."_s.arg(program, reason));
}

} // namespace

int main(int argc, char *argv[])
{
    // A version request ends the process here, before QApplication is built, so answering it needs
    // no display.
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    const QString title = u"Velmora - Menu Generale"_s;
    // The warnings of startSuiteProgram read their title back from this application name.
    QApplication::setApplicationName(title);
    QGuiApplication::setDesktopFileName(u"velmora-menu"_s);
    QApplication::setWindowIcon(QIcon(u":/velmora/icons/velmora-menu.png"_s));

    // Declared outside the try block so that the publication object lives until main returns, not
    // just until the block ends. Coming after app, it is destroyed before it.
    std::unique_ptr<velmora::ApplicationRegistry::Publication> publication;
    try {
        publication = velmora::ApplicationRegistry().publish(title);
    } catch (const velmora::Error &error) {
        // The menu window does not exist yet, hence the null parent; without a publication the
        // program ends with 1 and shows no menu.
        QMessageBox::critical(nullptr, title, error.text());
        return 1;
    }

    QWidget window;
    window.setObjectName(u"MenuGenerale"_s);
    window.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&window);
    auto *heading = new QLabel(u"VELMORA - MENU GENERALE"_s, &window);
    heading->setAlignment(Qt::AlignCenter);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSize(headingFont.pointSize() + 4);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    // The letter after each & is the Alt shortcut: A, C and M here and E on the quit button, so a
    // new entry needs a letter not yet taken.
    const MenuEntry entries[] = {
        {u"&Archivio Causali/Piano Conti Coge"_s, u"Vandrel.exe"_s},
        {u"A&cquisizione Causali/Piano Conti Coge"_s, u"Ostrevo.exe"_s},
        {u"Causali &Mastrino"_s, u"Quilmar.exe"_s},
    };
    for (const MenuEntry &entry : entries) {
        auto *button = new QPushButton(entry.caption, &window);
        // The part before the first dot: "Vandrel.exe" gives the object name "Vandrel".
        button->setObjectName(entry.program.section(u'.', 0, 0));
        button->setMinimumHeight(40);
        // The lambda holds its own copy of the program name and refers to window, which owns the
        // button and so outlives it.
        QObject::connect(
            button, &QPushButton::clicked, &window,
            [&window, program = entry.program] { startSuiteProgram(&window, program); });
        layout->addWidget(button);
    }
    auto *quit = new QPushButton(u"&Esci"_s, &window);
    quit->setObjectName(u"Esci"_s);
    // Closing the window ends app.exec(), as Qt quits by default when the last window closes.
    QObject::connect(quit, &QPushButton::clicked, &window, &QWidget::close);
    layout->addWidget(quit);

    window.setFixedWidth(420);
    window.show();
    return app.exec();
}

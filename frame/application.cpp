// SPDX-License-Identifier: GPL-3.0-or-later
#include "application.h"

#include "appregistry.h"
#include "backgrounddailycopy.h"
#include "database.h"
#include "errors.h"
#include "handlerguard.h"
#include "messages.h"
#include "modulewindow.h"
#include "suiteconfig.h"
#include "useraccount.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Starts a program, keeps its event loop running and tears it down again in a fixed order. The
// title and help file live in function-local statics that the getters and setters share, so they
// exist from their first use on. runModule sets the title before its try block, because error
// boxes take their caption from it. The date and file name helpers at the end depend on no
// start-up state.
QString &storedTitle()
{
    static QString title;
    return title;
}

QString &storedHelpFile()
{
    static QString helpFile;
    return helpFile;
}

// The desk a copy is made for: the configured one, else the agency header's.
std::optional<int> deskOf(const QWidget &window, const SuiteConfig &config)
{
    if (config.deskNumber())
        return config.deskNumber();
    // The window's desk number counts only above 0; otherwise, or with a window of another class,
    // the copy carries no desk.
    if (const auto *moduleWindow = qobject_cast<const ModuleWindow *>(&window);
        moduleWindow && moduleWindow->numeroCassa() > 0)
        return moduleWindow->numeroCassa();
    return std::nullopt;
}

} // namespace

int runModule(const ModuleSettings &settings, const WindowFactory &createWindow)
{
    installItalianLocale();
    loadQtTranslations();
    if (!settings.desktopEntry.isEmpty()) {
        QGuiApplication::setDesktopFileName(settings.desktopEntry);
        QApplication::setWindowIcon(QIcon(u":/velmora/icons/%1.png"_s.arg(settings.desktopEntry)));
    }
    reportErrorsInErrorBox();
    setApplicationTitle(settings.applicationTitle.isEmpty()
                            ? titleFromProgramFile(QCoreApplication::applicationFilePath())
                            : settings.applicationTitle);

    // Declared before the window, so the title stays published until the window is gone.
    std::unique_ptr<ApplicationRegistry::Publication> publication;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<BackgroundDailyCopy> dailyCopy;
    try {
        publication = ApplicationRegistry().publish(applicationTitle());
        setApplicationHelpFile(settings.helpFile);
        // A malformed configuration stops here, before any window.
        const SuiteConfig config = SuiteConfig::load();
        window = createWindow();
        window->show();
        dailyCopy = std::make_unique<BackgroundDailyCopy>(
            config, QDate::currentDate(),
            backup::CopyOrigin{deskOf(*window, config), operatingSystemUser()});
    } catch (const Error &error) {
        // The half-started window goes before the modal box opens, so it neither shows behind the
        // box nor runs its handlers meanwhile.
        window.reset();
        showErrorBox(error.text());
        return 1;
    } catch (const Abort &) {
        // Abort ends start-up silently: the exit code is 1 but no box appears.
        return 1;
    } catch (const std::exception &error) {
        window.reset();
        showErrorBox(QString::fromLocal8Bit(error.what()));
        return 1;
    }
    const int exitCode = QApplication::exec();
    // The order matters: the copy's destructor waits for its thread, then the window and the
    // tables it owns go, and only then is the database connection closed.
    dailyCopy.reset();
    window.reset();
    data::Database::closeConnection();
    return exitCode;
}

QString applicationTitle()
{
    return storedTitle();
}

void setApplicationTitle(const QString &title)
{
    storedTitle() = title;
}

QString titleFromProgramFile(const QString &programFilePath)
{
    QString name = programFilePath;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    // Cut at the first dot, not the last: "/opt/quilmar.test.bin" gives "quilmar".
    name = name.section(u'.', 0, 0);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationHelpFile()
{
    return storedHelpFile();
}

void setApplicationHelpFile(const QString &helpFile)
{
    storedHelpFile() = helpFile;
}

QString shortDateFormat()
{
    return u"dd/MM/yyyy"_s;
}

QString shortDateText(const QDate &date)
{
    // An invalid date gives an empty string.
    return date.toString(shortDateFormat());
}

} // namespace velmora

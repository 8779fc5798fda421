#include "windowtestsuite.h"

#include "database.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmora::test {

bool showActive(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

WindowTestSuite::WindowTestSuite(Drives drives)
{
    data::Database::closeConnection();
    m_files = std::make_unique<TemporarySuite>();
    QString config = u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(filePath(u"Quorvel.sqlite"_s));
    bool folders = true;
    if (drives == Drives::Floppy) {
        folders = QDir().mkpath(floppyPath());
        config += u"[Drives]\nA=%1\n"_s.arg(floppyPath());
    }
    m_files->writeConfig(config);
    m_recorder = std::make_unique<FrameServicesRecorder>();
    m_valid = m_files->isValid() && folders && createDatabase();
}

bool WindowTestSuite::createDatabase()
{
    try {
        data::Database::createSchema();
        data::Database::closeConnection();
        return true;
    } catch (const Error &error) {
        qWarning("%s", qPrintable(error.text()));
        return false;
    }
}

WindowTestSuite::~WindowTestSuite()
{
    m_recorder.reset();
    data::Database::closeConnection();
}

} // namespace velmora::test

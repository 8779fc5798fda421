// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowtestsuite.h"

#include "database.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velmora::test {

// Prepares an isolated database and recording services for a window test, and helps the test
// activate windows, read a grid's highlight and close real message boxes. The constructor writes
// the configuration before it creates the schema, because opening the database depends on it, and
// gathers the outcome of the steps in m_valid. The database connection is shared by the whole
// process, so it is closed around each change of suite.
QString highlightedRowText(const QTableView *grid)
{
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    if (selected.size() != 1 || grid->currentIndex().row() != selected.first().row())
        return u"<no single highlighted row under the cursor>"_s;
    return selected.first().data().toString();
}

bool showActive(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

void showRealBoxes(RecordingMessageService &messages)
{
    messages.setWhileShown([](const MessageBoxRequest &request) {
        QWidget *owner = QApplication::activeWindow();
        const std::unique_ptr<QMessageBox> box = QMessageBoxService::createBox(request, owner);
        QMessageBox *shown = box.get();
        // Closed from its own event loop once it is up, as a user would close it.
        QTimer closer;
        closer.setInterval(1);
        // The check repeats every millisecond inside exec()'s event loop until the box is visible
        // and active; clicking earlier would skip the loss of activation that the owner window
        // should see.
        QObject::connect(&closer, &QTimer::timeout, shown, [shown] {
            if (shown->isVisible() && shown->isActiveWindow() && shown->defaultButton())
                shown->defaultButton()->click();
        });
        closer.start();
        box->exec();
        // The window manager gives the activation back to the window the box was over.
        if (owner && !owner->isActiveWindow())
            owner->activateWindow();
    });
}

WindowTestSuite::WindowTestSuite(Drives drives, const QString &databaseSection)
{
    // A connection left open by an earlier test would still belong to that test's configuration.
    data::Database::closeConnection();
    m_files = std::make_unique<TemporarySuite>();
    QString config =
        databaseSection.isEmpty()
            ? u"[Quorvel]\ndriver=sqlite\npath=%1\n"_s.arg(filePath(u"Quorvel.sqlite"_s))
            : databaseSection;
    bool folders = true;
    if (drives == Drives::Floppy) {
        folders = QDir().mkpath(floppyPath());
        config += u"[Drives]\nA=%1\n"_s.arg(floppyPath());
    }
    m_files->writeConfig(config);
    m_recorder = std::make_unique<FrameServicesRecorder>();
    // The schema is created only when the folders exist; a database error there becomes a warning
    // and makes the suite invalid.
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
    // m_files is still alive here, so the connection is closed before the temporary folder and the
    // SQLite file in it are removed.
    m_recorder.reset();
    data::Database::closeConnection();
}

} // namespace velmora::test

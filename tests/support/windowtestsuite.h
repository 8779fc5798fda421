// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a window test stands on: a temporary suite whose configuration points the alias at a
// SQLite file of its own (or at the database of a given [Quorvel] section), created with its
// tables as velmora-db init makes them (and, when asked,
// the drive A: at an empty folder "floppy" in it), and
// the frame's recording services, so that no message box blocks and the suite guard ends
// nothing. The database connection is closed when the suite is made and when it goes, so that
// each test opens its own database.
//
//   init:    m_suite = std::make_unique<test::WindowTestSuite>(); QVERIFY(m_suite->isValid());
//   cleanup: m_window.reset(); m_suite.reset();

#include "recordingservices.h"
#include "temporarysuite.h"

#include <QString>
#include <QWidget>

class QTableView;
#include <memory>

namespace velmora::test {

// Shows the window and makes it the active one, so that focus and keys behave as for a user's
// window. False when it did not become active.
bool showActive(QWidget *window);

// From now on every box the recorder records is also shown for real, as a modal QMessageBox over
// the active window, and closed with its default button as soon as it is the active window: the
// window then loses and regains activation, and the focus lands where it does for a user who
// closes the box (the window the box was over is activated again, as a window manager does).
void showRealBoxes(RecordingMessageService &messages);

// The first column's text of the row a grid highlights, with its cursor on it too; a marker text
// when the grid does not show exactly one highlighted row under its cursor.
QString highlightedRowText(const QTableView *grid);

class WindowTestSuite
{
public:
    enum class Drives { None, Floppy };

    // `databaseSection`: the [Quorvel] section to use instead of the SQLite file of its own.
    explicit WindowTestSuite(Drives drives = Drives::None,
                             const QString &databaseSection = QString());
    ~WindowTestSuite();
    WindowTestSuite(const WindowTestSuite &) = delete;
    WindowTestSuite &operator=(const WindowTestSuite &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_files->path(); }
    QString filePath(const QString &name) const { return m_files->filePath(name); }
    // The folder the drive A: stands for (with Drives::Floppy).
    QString floppyPath() const { return m_files->filePath(QStringLiteral("floppy")); }

    FrameServicesRecorder &recorder() { return *m_recorder; }

private:
    static bool createDatabase();

    std::unique_ptr<TemporarySuite> m_files;
    std::unique_ptr<FrameServicesRecorder> m_recorder;
    bool m_valid = false;
};

} // namespace velmora::test

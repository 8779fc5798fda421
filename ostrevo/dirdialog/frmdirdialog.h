// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TFrmDirDialog: the modal window "Seleziona cartella" of the folder dialog (TAFDirDialog).
//
// The folder list DLB shows one open folder, displayed in DirLabel; FileListBox1 lists the files
// of that folder that match the filter of FilterComboBox1; DriveComboBox1 lists the drives
// (drives.h) and shows the one the open folder lies on. A folder opens by a double click in DLB
// or by choosing a drive, which opens the folder last opened on that drive in this process (its
// root at first). Opening a folder makes it the process's current folder. A folder that cannot
// be opened is reported through the folder error reporter, and the window stays as it was.
//
// "&OK" (Button1) is the default button: Enter presses it, also in DLB with a subfolder
// highlighted. "&Annulla" (Button2) and the close box close the window without OK; Esc does
// nothing. The panel that fills the window has a lowered border two pixels wide.

#include "drives.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace velmora::ostrevo {

class FolderListBox;

// Shows why a folder could not be opened; the window stays open. The default shows a warning box
// captioned "Attenzione" over the window; a program may route it through its own message service,
// tests record it.
using FolderErrorReporter = std::function<void(QWidget *window, const QString &text)>;
// Installs a reporter; an empty one puts the default back. Returns the one installed before.
FolderErrorReporter setFolderErrorReporter(FolderErrorReporter reporter);

class TFrmDirDialog : public QDialog
{
    Q_OBJECT

public:
    // Create: the window at the process's current folder, OkPressed cleared. Error when the
    // suite configuration cannot be read.
    explicit TFrmDirDialog(QWidget *owner = nullptr);
    ~TFrmDirDialog() override;

    // The window while it exists (one at a time), nullptr otherwise.
    static TFrmDirDialog *current();

    // Set by "&OK".
    bool OkPressed() const { return m_okPressed; }
    // The open folder of DLB: absolute, '/'-separated.
    QString directory() const;
    // The open folder as Execute returns it (drives.h): "a:\dati" inside a drive letter's folder,
    // else the absolute path.
    QString directoryAsResult() const;

    // Opens `folder` in DLB and makes it the current folder: false, after reporting why, when it
    // cannot be opened (missing, not a folder, not readable).
    bool openFolder(const QString &folder);
    // Opens, without any report, `folder` or else the nearest folder above it that can be opened;
    // the current folder, then the home folder, when none can.
    void openNearestFolder(const QString &folder);

    const QList<Drive> &drives() const { return m_drives; }

public slots:
    void Button1Click();
    void Button2Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void chooseDrive(int index);
    void refreshFiles();
    void showDirectoryLabel();
    void showDriveOf(const QString &folder);
    QString reasonNotOpenable(const QString &folder) const;

    QLabel *m_dirLabel = nullptr;
    QComboBox *m_filters = nullptr;
    FolderListBox *m_folders = nullptr;
    QListWidget *m_files = nullptr;
    QComboBox *m_driveList = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<Drive> m_drives;
    bool m_okPressed = false;
};

} // namespace velmora::ostrevo

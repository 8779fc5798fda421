// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TAFDirDialog: the folder dialog component. Placed on a window (its owner, the QObject parent),
// Execute shows the modal window TFrmDirDialog and returns the folder the user chose.
//
//   ladir = new TAFDirDialog(this);                 // Initialdir empty
//   Percorso = ladir->Execute();                    // "a:\" or "a:\dati", or "/home/x/import"
//
// Execute always returns a usable folder:
//   OK                    the folder DLB shows (opened by a double click, Enter or a drive);
//   Annulla or close box  the folder at which the window opened, so that a cancelled choice
//                         never brings the import to a folder the user did not confirm.
// A folder inside the folder of one of the suite's drive letters comes back in that drive's
// Windows form, with a trailing backslash for its root ("a:\"), any other folder as its absolute
// path; either maps back to the same folder through the suite configuration (drives.h).

#include <QObject>
#include <QString>

namespace velmora::ostrevo {

class TAFDirDialog : public QObject
{
    Q_OBJECT

public:
    explicit TAFDirDialog(QObject *owner = nullptr);

    // The folder where the window opens, in either form above; empty (the default): the process's
    // current folder. One that cannot be opened gives the nearest folder above it that can.
    QString Initialdir;

    // Shows the window modally and returns the chosen folder (see above). Error when a folder
    // window is already open, or when the suite configuration cannot be read.
    QString Execute();

    // The folder DLB showed when the window last closed, OK or not (in the returned form).
    QString lastShownFolder() const { return m_lastShownFolder; }

private:
    QString m_lastShownFolder;
};

} // namespace velmora::ostrevo

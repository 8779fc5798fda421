// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The choice of a logged load for its report: the log's entries, newest first and the newest
// chosen, "&Anteprima" (Enter, or a double click) and "&Annulla" (Esc).

#include "loadlog.h"

#include <QDialog>
#include <QList>

class QListWidget;

namespace velmora {

class LoadChooserDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoadChooserDialog(const QList<ostrevo::LoadEntry> &entries, QWidget *parent = nullptr);

    // The number of the entry chosen, 0 when none.
    int chosenNumber() const;

private:
    QListWidget *m_list;
};

} // namespace velmora

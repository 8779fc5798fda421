// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder list (DLB) of the folder dialog, shaped like the desktop toolkit's: the open folder's
// path as an indented tree from the root down, the open folder last among them, then the open
// folder's subfolders one step further in. Highlighting an entry opens nothing; a double click
// asks for that entry to be opened. Enter is left to the window, where it presses the default
// button.

#include <QListWidget>
#include <QString>

namespace velmora::ostrevo {

class FolderListBox : public QListWidget
{
    Q_OBJECT

public:
    // Item data: the entry's absolute folder, and how many steps it is indented.
    static constexpr int folderRole = Qt::UserRole;
    static constexpr int depthRole = Qt::UserRole + 1;
    static constexpr int indentPixels = 12;

    explicit FolderListBox(QWidget *parent = nullptr);

    // Shows `folder` (absolute, clean, readable: the window checks it) and highlights it.
    void showFolder(const QString &folder);
    // The open folder; empty before the first showFolder().
    QString folder() const { return m_folder; }
    // The folder of the highlighted entry.
    QString highlightedFolder() const;
    // The entry of `folder`, nullptr when the list shows none.
    QListWidgetItem *itemOfFolder(const QString &folder) const;

signals:
    void openRequested(const QString &folder);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void addEntry(const QString &name, const QString &folder, int depth, bool open);

    QString m_folder;
};

} // namespace velmora::ostrevo

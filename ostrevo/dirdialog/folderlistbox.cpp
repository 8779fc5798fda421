// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderlistbox.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

constexpr int itemHeight = 16;

// Indents each entry by its depth and gives every entry the list's item height.
class IndentedFolderDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The option is const, so a copy gets the shifted left edge; the base class then paints
        // the entry inside the narrower rectangle.
        QStyleOptionViewItem indented(option);
        indented.rect.adjust(indentOf(index), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width includes the indent that paint() adds, so the two must change together.
        return {size.width() + indentOf(index), itemHeight};
    }

private:
    static int indentOf(const QModelIndex &index)
    {
        // Depth 3 gives 36 pixels; an entry without depth data gives 0.
        return index.data(FolderListBox::depthRole).toInt() * FolderListBox::indentPixels;
    }
};

} // namespace

FolderListBox::FolderListBox(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new IndentedFolderDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(14, 14));
}

void FolderListBox::addEntry(const QString &name, const QString &folder, int depth, bool open)
{
    // Passing the list as parent appends the item and makes the list its owner, so the order of
    // addEntry calls is the order on screen.
    auto *item = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), name,
        this);
    item->setData(folderRole, folder);
    item->setData(depthRole, depth);
    item->setToolTip(folder);
}

void FolderListBox::showFolder(const QString &folder)
{
    m_folder = folder;
    // Deletes the old items: pointers obtained earlier from itemOfFolder() are no longer valid
    // after this call.
    clear();

    // The path from the root down to the open folder.
    addEntry(u"/"_s, u"/"_s, 0, true);
    QString path;
    int depth = 0;
    // "/home/x" gives "/" at depth 0, "home" at 1 and "x" at 2. For "/" there are no parts, and
    // the root entry is itself the open folder.
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        addEntry(part, path, ++depth, true);
    }
    // Taken before the subfolders are added, while the open folder is still the last entry.
    QListWidgetItem *open = item(count() - 1);

    const QDir dir(folder);
    // Hidden folders are left out, as the filter does not ask for them; names are sorted without
    // regard to case.
    const QFileInfoList subfolders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &subfolder : subfolders)
        addEntry(subfolder.fileName(), dir.filePath(subfolder.fileName()), depth + 1, false);

    setCurrentItem(open);
    scrollToItem(open);
}

QString FolderListBox::highlightedFolder() const
{
    const QListWidgetItem *highlighted = currentItem();
    // With no current entry the open folder stands in, which is empty before the first
    // showFolder().
    return highlighted ? highlighted->data(folderRole).toString() : m_folder;
}

QListWidgetItem *FolderListBox::itemOfFolder(const QString &folder) const
{
    for (int row = 0; row < count(); ++row) {
        // An exact text comparison: the folder must be written as showFolder() stored it, with no
        // trailing slash except for "/".
        if (item(row)->data(folderRole).toString() == folder)
            return item(row);
    }
    return nullptr;
}

// Whatever the style says about activating items, a double click on an entry opens it.
void FolderListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListWidgetItem *entry = itemAt(event->position().toPoint());
    // Other buttons and clicks on empty space keep the standard behaviour.
    if (event->button() != Qt::LeftButton || !entry) {
        QListWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    setCurrentItem(entry);
    // The signal carries a copy of the path, and the entry is not touched afterwards: a receiver
    // may call showFolder(), which deletes it.
    emit openRequested(entry->data(folderRole).toString());
}

void FolderListBox::keyPressEvent(QKeyEvent *event)
{
    // An ignored key event passes on to the parent widget; the base class is skipped so that it
    // does not act on Enter itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Left to the window: the default button, whatever entry is highlighted.
        event->ignore();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace velmora::ostrevo

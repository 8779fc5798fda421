// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmdirdialog.h"

#include "folderlistbox.h"
#include "suiteconfig.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Lets the user pick a folder from a folder list or a drive list, beside a filtered list of its
// files. The folder list holds the open folder: directory() reads it back from there, and the path
// label and the file list are redrawn from that. Both openFolder() and openNearestFolder() also
// change the process's current folder, so relative paths elsewhere in the program follow the
// choice. The window pointer, the error reporter and the folders remembered per drive are shared
// by the whole process and have no locking, so they belong to the GUI thread.
TFrmDirDialog *currentWindow = nullptr;

// Built on first use, so a reporter can be installed during static initialisation without
// depending on the order in which files are initialised.
FolderErrorReporter &installedReporter()
{
    static FolderErrorReporter reporter;
    return reporter;
}

void reportFolderError(QWidget *window, const QString &text)
{
    // An empty std::function tests false, which is how the built-in box below takes over.
    if (const FolderErrorReporter &reporter = installedReporter()) {
        reporter(window, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, u"Attenzione"_s, text, QMessageBox::Ok, window);
    box.exec();
}

// The folder last opened on each drive in this process, by the drive's folder: choosing the
// drive again goes back there, as a drive keeps its current folder.
QHash<QString, QString> &lastFolderOfDrive()
{
    static QHash<QString, QString> folders;
    return folders;
}

// Every entry of the file list one height, as the list was designed.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_height(height)
    {}

    // The width still comes from the text and font; only the height is replaced.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

QLabel *addLabel(QWidget *panel, const char *objectName, const QString &text, int left, int top,
                 bool bold)
{
    auto *label = new QLabel(text, panel);
    label->setObjectName(QLatin1StringView(objectName));
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // Measured after the font is set, because bold text is wider than the regular text the label
    // started with.
    label->adjustSize();
    label->move(left, top);
    return label;
}

// A relative folder resolves against the process's current folder, and "." and ".." parts are
// folded away: "/srv/a/../b" becomes "/srv/b".
QString absoluteCleanPath(const QString &folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// The Windows masks of the filters: "*.*" means every file, with or without an extension.
QStringList nameFiltersOf(const QString &mask)
{
    QStringList filters;
    // To Qt, "*.*" matches only names that contain a dot, hence the change to "*". A mask "*.txt;
    // *.*" gives the filters "*.txt" and "*".
    for (const QString &part : mask.split(u';', Qt::SkipEmptyParts))
        filters.append(part.trimmed() == u"*.*" ? u"*"_s : part.trimmed());
    return filters;
}

} // namespace

FolderErrorReporter setFolderErrorReporter(FolderErrorReporter reporter)
{
    // The moved-from slot has no specified content, so it must be assigned at once. Handing the
    // returned value back later restores the earlier reporter, even an empty one.
    FolderErrorReporter previous = std::move(installedReporter());
    installedReporter() = std::move(reporter);
    return previous;
}

TFrmDirDialog::TFrmDirDialog(QWidget *owner)
    : QDialog(owner)
    , m_drives(availableDrives(SuiteConfig::load()))
{
    setWindowTitle(u"Seleziona cartella"_s);
    QFont windowFont(u"MS Sans Serif"_s);
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setFixedSize(415, 255);
    setSizeGripEnabled(false);

    auto *panel = new QFrame(this);
    panel->setObjectName(u"Panel1"_s);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    panel->setGeometry(0, 0, 415, 255);

    QLabel *label1 = addLabel(panel, "Label1", u"&Nome cartella:"_s, 16, 12, true);

    m_dirLabel = new QLabel(panel);
    m_dirLabel->setObjectName(u"DirLabel"_s);
    m_dirLabel->setGeometry(16, 32, 387, m_dirLabel->fontMetrics().height());

    QLabel *label2 = addLabel(panel, "Label2", u"&Cartelle:"_s, 16, 56, true);

    m_filters = new QComboBox(panel);
    m_filters->setObjectName(u"FilterComboBox1"_s);
    m_filters->setGeometry(258, 44, 145, 21);
    // The item data carries the mask that refreshFiles() reads; the text is for display only.
    m_filters->addItem(u"All files (*.*)"_s, u"*.*"_s);
    m_filters->addItem(u"Programmi"_s, u"*.exe"_s);
    m_filters->addItem(u"File di testo"_s, u"*.txt"_s);
    m_filters->addItem(u"Immagini bitmap"_s, u"*.bmp"_s);

    m_folders = new FolderListBox(panel);
    m_folders->setObjectName(u"DLB"_s);
    m_folders->setGeometry(16, 76, 237, 97);

    m_files = new QListWidget(panel);
    m_files->setObjectName(u"FileListBox1"_s);
    m_files->setGeometry(258, 76, 145, 97);
    m_files->setUniformItemSizes(true);
    // The list is the delegate's parent because setItemDelegate() does not take ownership.
    m_files->setItemDelegate(new FixedHeightDelegate(13, m_files));

    QLabel *label4 = addLabel(panel, "Label4", u"D&rive:"_s, 16, 176, true);

    m_driveList = new QComboBox(panel);
    m_driveList->setObjectName(u"DriveComboBox1"_s);
    m_driveList->setGeometry(18, 192, 385, 19);
    for (const Drive &drive : std::as_const(m_drives))
        m_driveList->addItem(drive.label, drive.rootPath);

    m_ok = new QPushButton(u"&OK"_s, panel);
    m_ok->setObjectName(u"Button1"_s);
    m_ok->setGeometry(14, 216, 61, 25);
    m_ok->setDefault(true);

    m_cancel = new QPushButton(u"&Annulla"_s, panel);
    m_cancel->setObjectName(u"Button2"_s);
    m_cancel->setGeometry(326, 214, 75, 25);

    label1->setBuddy(m_folders);
    label2->setBuddy(m_folders);
    label4->setBuddy(m_driveList);
    setTabOrder(m_folders, m_files);
    setTabOrder(m_files, m_filters);
    setTabOrder(m_filters, m_driveList);
    setTabOrder(m_driveList, m_ok);
    setTabOrder(m_ok, m_cancel);
    m_folders->setFocus();

    connect(m_ok, &QPushButton::clicked, this, &TFrmDirDialog::Button1Click);
    connect(m_cancel, &QPushButton::clicked, this, &TFrmDirDialog::Button2Click);
    connect(m_folders, &FolderListBox::openRequested, this,
            [this](const QString &folder) { openFolder(folder); });
    // Connected after the filters were added: the first addItem() moves the index from -1 to 0,
    // which would have run refreshFiles() while m_files was still null.
    connect(m_filters, &QComboBox::currentIndexChanged, this, &TFrmDirDialog::refreshFiles);
    // The activated signal reports only the user's choices, so the setCurrentIndex() in
    // showDriveOf() does not open a folder again.
    connect(m_driveList, &QComboBox::activated, this, &TFrmDirDialog::chooseDrive);

    openNearestFolder(QDir::currentPath());
    currentWindow = this;
}

TFrmDirDialog::~TFrmDirDialog()
{
    // A window created later may have taken the pointer over, so only its present holder clears
    // it.
    if (currentWindow == this)
        currentWindow = nullptr;
}

TFrmDirDialog *TFrmDirDialog::current()
{
    return currentWindow;
}

QString TFrmDirDialog::directory() const
{
    return m_folders->folder();
}

QString TFrmDirDialog::directoryAsResult() const
{
    return folderAsResult(m_drives, directory());
}

// An empty result means the folder can be opened. The tests run from general to particular, since
// a missing path would also fail isDir().
QString TFrmDirDialog::reasonNotOpenable(const QString &folder) const
{
    const QFileInfo info(folder);
    if (!info.exists())
        return u"la cartella non esiste"_s;
    if (!info.isDir())
        return u"non è una cartella"_s;
    // A folder needs both rights: read to list its names, execute to enter it.
    if (!info.isReadable() || !info.isExecutable())
        return u"accesso negato"_s;
    return QString();
}

bool TFrmDirDialog::openFolder(const QString &folder)
{
    const QString path = absoluteCleanPath(folder);
    QString reason = reasonNotOpenable(path);
    // Changing the current folder comes before any widget is touched, so a refusal here leaves the
    // window on its former folder.
    if (reason.isEmpty() && !QDir::setCurrent(path))
        reason = u"impossibile farne la cartella corrente"_s;
    if (!reason.isEmpty()) {
        reportFolderError(this, u"Impossibile aprire la cartella %1: %2."_s.arg(path, reason));
        return false;
    }
    // Must come first: the label and the file list take their path from directory(), which asks
    // the folder list.
    m_folders->showFolder(path);
    showDirectoryLabel();
    showDriveOf(path);
    refreshFiles();
    return true;
}

void TFrmDirDialog::openNearestFolder(const QString &folder)
{
    QString candidate = absoluteCleanPath(folder);
    // Climbs one level a pass: if "/srv/a/b" cannot be opened it tries "/srv/a", "/srv", then "/".
    // It has to stop there, because the parent of "/" is "/" again.
    while (!reasonNotOpenable(candidate).isEmpty() && candidate != u"/")
        candidate = QFileInfo(candidate).path();
    if (!reasonNotOpenable(candidate).isEmpty())
        candidate = QDir::homePath();
    QDir::setCurrent(candidate);
    m_folders->showFolder(candidate);
    showDirectoryLabel();
    showDriveOf(candidate);
    refreshFiles();
}

void TFrmDirDialog::chooseDrive(int index)
{
    if (index < 0 || index >= m_drives.size())
        return;
    const Drive &drive = m_drives.at(index);
    QString target = drive.rootPath;
    const QString last = lastFolderOfDrive().value(drive.rootPath);
    // The remembered folder may have been removed or closed to the user since; the drive's root is
    // then used instead.
    if (!last.isEmpty() && isInsideFolder(last, drive.rootPath) &&
        reasonNotOpenable(last).isEmpty())
        target = last;

    // Tested here as well as in openFolder() so that the message can name the drive, such as "a:",
    // along with the folder.
    const QString reason = reasonNotOpenable(target);
    if (!reason.isEmpty()) {
        const QString name =
            drive.letter.isNull() ? drive.rootPath : QString(drive.letter.toLower()) + u':';
        reportFolderError(
            this, u"Impossibile aprire l'unità %1 (cartella %2): %3."_s.arg(name, target, reason));
        // The combo box already shows the refused drive; this returns it to the drive of the
        // folder still open.
        showDriveOf(directory());
        return;
    }
    if (!openFolder(target))
        showDriveOf(directory());
}

void TFrmDirDialog::showDriveOf(const QString &folder)
{
    const qsizetype index = driveIndexOf(m_drives, folder);
    // Every successful opening passes through here, so the memory follows moves in the folder list
    // too. A folder on no listed drive is not remembered, and the combo box then shows no choice.
    if (index >= 0)
        lastFolderOfDrive().insert(m_drives.at(index).rootPath, folder);
    const QSignalBlocker quiet(m_driveList);
    m_driveList->setCurrentIndex(int(index));
}

void TFrmDirDialog::refreshFiles()
{
    m_files->clear();
    const QDir dir(directory());
    // Name filters ignore case unless QDir::CaseSensitive is given, so "*.exe" also lists
    // "SETUP.EXE". Subfolders and hidden files are left out.
    m_files->addItems(dir.entryList(nameFiltersOf(m_filters->currentData().toString()), QDir::Files,
                                    QDir::Name | QDir::IgnoreCase));
}

void TFrmDirDialog::showDirectoryLabel()
{
    const QString path = directory();
    // A path too long for the label loses its middle, which keeps the root and the last folder
    // readable; the tooltip has it whole.
    m_dirLabel->setText(
        m_dirLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, m_dirLabel->width()));
    m_dirLabel->setToolTip(path);
}

void TFrmDirDialog::Button1Click()
{
    // Set before accept(), so that whatever runs when the dialog finishes already sees it.
    m_okPressed = true;
    accept();
}

void TFrmDirDialog::Button2Click()
{
    reject();
}

// QDialog's own handler would reject the dialog on Esc. Other keys still go to it, which is what
// makes Enter press the default button.
void TFrmDirDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close this window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmDirDialog::showEvent(QShowEvent *event)
{
    // The base class may place the dialog over its parent here, so the move has to come after it.
    // With the screen's centre at (959, 539) and a 415 by 255 frame at (100, 100), whose centre is
    // (307, 227), the window goes to (752, 412).
    QDialog::showEvent(event);
    // Centred on the screen, not on the window that opened it.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
}

} // namespace velmora::ostrevo

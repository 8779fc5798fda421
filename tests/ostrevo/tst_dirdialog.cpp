// SPDX-License-Identifier: GPL-3.0-or-later
// The folder dialog: the window's controls, opening folders and drives with real mouse and key
// events while Execute runs its modal loop, and what Execute returns on OK and on cancel.

#include "afdirdialog.h"
#include "drives.h"
#include "errors.h"
#include "folderlistbox.h"
#include "frmdirdialog.h"
#include "suiteconfig.h"
#include "temporarysuite.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora::ostrevo;

namespace {

// Creates a file holding one byte and returns false if opening or writing fails, so that init can
// stop there. QFile does not create folders: the parent must exist before the call.
bool makeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Finds the list by its object name. A renamed widget shows up when the tests run, not when they
// are compiled.
FolderListBox *folderList(TFrmDirDialog &window)
{
    return window.findChild<FolderListBox *>(u"DLB"_s);
}

// Returns the names in row order, so comparing them with a list checks the sorting as well as the
// filter.
QStringList fileNames(TFrmDirDialog &window)
{
    QStringList names;
    const auto *files = window.findChild<QListWidget *>(u"FileListBox1"_s);
    for (int row = 0; row < files->count(); ++row)
        names.append(files->item(row)->text());
    return names;
}

// Gives a point in the coordinates of the list's viewport, where the mouse events are sent. The
// entry is scrolled into view first, since the rectangle of a hidden one can lie outside the
// viewport. A folder without an entry gives (-1, -1), which the callers test through x.
QPoint centreOfEntry(FolderListBox *list, const QString &folder)
{
    QListWidgetItem *item = list->itemOfFolder(folder);
    if (!item)
        return {-1, -1};
    list->scrollToItem(item);
    return list->visualItemRect(item).center();
}

// Opens a folder as a user does. A failed QVERIFY2 leaves this helper alone: the test is marked as
// failed, but the calling script goes on with its next line.
void doubleClickFolder(TFrmDirDialog &window, const QString &folder)
{
    FolderListBox *list = folderList(window);
    const QPoint at = centreOfEntry(list, folder);
    QVERIFY2(at.x() >= 0, qPrintable(u"no entry for "_s + folder));
    // As the system sends it: a click, then the second press as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The release completes the second click. It goes to the same point of the viewport and not to
    // an entry, as the double click may have changed the entries.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

// Highlights a folder without opening it. The double click is what changes the window's folder.
void clickFolder(TFrmDirDialog &window, const QString &folder)
{
    FolderListBox *list = folderList(window);
    const QPoint at = centreOfEntry(list, folder);
    QVERIFY2(at.x() >= 0, qPrintable(u"no entry for "_s + folder));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Takes the object name of the button, not its caption, and clicks the middle, since no position
// is given.
void clickButton(TFrmDirDialog &window, const QString &name)
{
    auto *button = window.findChild<QPushButton *>(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Chooses the drive whose entry starts with `letter` by typing it on the drive list.
void typeOnDriveList(TFrmDirDialog &window, const QString &letter)
{
    // Typing on a closed combo box selects the matching entry and emits activated, as a user's
    // choice does. Calling setCurrentIndex would not emit that signal.
    QTest::keyClicks(window.findChild<QComboBox *>(u"DriveComboBox1"_s), letter);
}

} // namespace

// Checks the folder window against a small tree of folders that init builds anew. Tests of Execute
// go through executeWhile, which queues a script, lets Execute block in its modal loop and runs
// the script from inside that loop; the others build the window directly or call the drive
// functions. The tests share the process's current folder and the error reporter, both global, so
// cleanup has to put them back. Paths are compared as plain strings, which is why the expected
// ones are built from a canonical root.
class tst_DirDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of those with
    // a _data function, so no row sees the folders or reports of another.
    void init();
    void cleanup();

    void windowLayout();
    void okWithoutOpeningReturnsStartFolder();
    void doubleClickedSubfolderIsReturned();
    void highlightedSubfolderIsNotTheResult();
    void enterPressesOkWithSubfolderHighlighted_data();
    void enterPressesOkWithSubfolderHighlighted();
    void borderIsTwoPixels();
    void pathEntryOpensFolderAbove();
    void chosenDriveReturnsItsRootInWindowsForm();
    void folderOnDriveReturnsWindowsForm();
    void driveThatCannotBeOpenedIsReportedAndWindowStays();
    void folderThatCannotBeOpenedIsReported();
    void filterChangesFileList_data();
    void filterChangesFileList();
    void cancelReturnsStartFolder_data();
    void cancelReturnsStartFolder();
    void escapeDoesNotClose();
    void laterUseStartsWhereTheLastEnded();
    void initialdirOpensThere_data();
    void initialdirOpensThere();
    void longPathIsShortenedInTheMiddle();
    void secondWindowIsRefused();
    void drivesOfSuiteAndMachine();
    void resultForms_data();
    void resultForms();

private:
    // Runs Execute while `script` drives the window; the script must close it.
    QString executeWhile(TAFDirDialog &component,
                         const std::function<void(TFrmDirDialog &)> &script);

    // Owns the temporary tree and the configuration in which drives A and B are defined.
    std::unique_ptr<velmora::test::TemporarySuite> m_suite;
    // The process's current folder before init moved it; cleanup returns there.
    QString m_previousCurrent;
    // The folder the window opens at unless a test says otherwise. It lies on no lettered drive,
    // so as a result it keeps the machine's own form.
    QString m_start;
    // The folder configured as drive A. It lies beside m_start, not below it.
    QString m_floppy;
    // The texts passed to the error reporter in the current test, in order of arrival.
    QStringList m_reports;
};

// Builds the tree, writes the configuration and then enters m_start. The folders come before the
// files, which need them.
void tst_DirDialog::init()
{
    m_previousCurrent = QDir::currentPath();
    m_suite = std::make_unique<velmora::test::TemporarySuite>();
    QVERIFY(m_suite->isValid());
    // Canonical: the temporary folder may lie behind a symbolic link.
    const QString root = QDir(m_suite->path()).canonicalPath();
    m_start = root + u"/start"_s;
    m_floppy = root + u"/floppy"_s;
    // Alfa and beta differ in the case of their first letter, and the names with a leading dot are
    // hidden on Unix. The tests expect sorting that ignores case and lists without the hidden
    // names.
    for (const QString &folder : QStringList{m_start + u"/Alfa"_s, m_start + u"/beta"_s,
                                             m_start + u"/.nascosta"_s, m_floppy + u"/dati"_s})
        QVERIFY(QDir().mkpath(folder));
    // CAU and PCN have no extension, so they match "*.*" alone of the window's filters. CAU also
    // serves as a path that exists but is not a folder.
    for (const QString &name : {u"CAU"_s, u"PCN"_s, u"note.txt"_s, u"LEGGIMI.TXT"_s, u"setup.exe"_s,
                                u"logo.bmp"_s, u".nascosto.txt"_s})
        QVERIFY(makeFile(m_start + u'/' + name));
    QVERIFY(makeFile(m_start + u"/Alfa/dentro.txt"_s));
    // Drive A points at an existing folder. The folder of drive B is never created, so choosing
    // that drive has to fail.
    m_suite->writeConfig(u"[Drives]\nA=%1\nB=%2\n"_s.arg(m_floppy, root + u"/no-disk"_s));
    QVERIFY(QDir::setCurrent(m_start));

    m_reports.clear();
    // Collects the messages so that tests can compare their exact text. The lambda holds a pointer
    // to this object, so cleanup has to replace it.
    setFolderErrorReporter([this](QWidget *, const QString &text) { m_reports.append(text); });
}

// The current folder lies inside the suite's tree, so the process leaves it before the suite is
// released.
void tst_DirDialog::cleanup()
{
    setFolderErrorReporter({});
    QDir::setCurrent(m_previousCurrent);
    m_suite.reset();
}

// Execute does not return until its window closes, so the script is queued beforehand and runs
// from the event loop that Execute starts. Capturing by reference works because this function is
// still on the stack, waiting in Execute, when the timer fires.
QString tst_DirDialog::executeWhile(TAFDirDialog &component,
                                    const std::function<void(TFrmDirDialog &)> &script)
{
    QTimer::singleShot(0, this, [&] {
        TFrmDirDialog *window = TFrmDirDialog::current();
        QVERIFY(window);
        // The timer can fire before the window is on screen, so this goes on handling events until
        // it is, or until the time limit.
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), window);
        script(*window);
        // A failed check makes a script return early, perhaps before its closing click, and
        // Execute would then wait forever. Comparing with current() first avoids touching a window
        // that is no longer the current one.
        if (TFrmDirDialog::current() == window && window->isVisible()) {
            window->reject();
            QFAIL("the folder window was left open");
        }
    });
    return component.Execute();
}

void tst_DirDialog::windowLayout()
{
    TFrmDirDialog window;
    QCOMPARE(window.windowTitle(), u"Seleziona cartella"_s);
    QCOMPARE(window.size(), QSize(415, 255));
    QVERIFY(!window.OkPressed());

    // A missing child gives an empty rectangle, so the comparison fails with a message where a
    // null pointer would crash.
    const auto geometryOf = [&](const char *name) {
        const auto *widget = window.findChild<QWidget *>(QLatin1StringView(name));
        return widget ? widget->geometry() : QRect();
    };
    QCOMPARE(geometryOf("FilterComboBox1"), QRect(258, 44, 145, 21));
    QCOMPARE(geometryOf("DLB"), QRect(16, 76, 237, 97));
    QCOMPARE(geometryOf("FileListBox1"), QRect(258, 76, 145, 97));
    QCOMPARE(geometryOf("DriveComboBox1"), QRect(18, 192, 385, 19));
    QCOMPARE(geometryOf("Button1"), QRect(14, 216, 61, 25));
    QCOMPARE(geometryOf("Button2"), QRect(326, 214, 75, 25));
    // For the labels just the position is fixed; their size is left free.
    QCOMPARE(geometryOf("Label1").topLeft(), QPoint(16, 12));
    QCOMPARE(geometryOf("DirLabel").topLeft(), QPoint(16, 32));
    QCOMPARE(geometryOf("Label2").topLeft(), QPoint(16, 56));
    QCOMPARE(geometryOf("Label4").topLeft(), QPoint(16, 176));

    const auto textOf = [&](const char *name) {
        return window.findChild<QLabel *>(QLatin1StringView(name))->text();
    };
    QCOMPARE(textOf("Label1"), u"&Nome cartella:"_s);
    QCOMPARE(textOf("Label2"), u"&Cartelle:"_s);
    QCOMPARE(textOf("Label4"), u"D&rive:"_s);
    QVERIFY(window.findChild<QLabel *>(u"Label1"_s)->font().bold());
    // The mnemonic in "D&rive:" moves the focus to the buddy, so Alt+R reaches the drive list only
    // while this link holds.
    QCOMPARE(window.findChild<QLabel *>(u"Label4"_s)->buddy(),
             window.findChild<QWidget *>(u"DriveComboBox1"_s));

    auto *ok = window.findChild<QPushButton *>(u"Button1"_s);
    QCOMPARE(ok->text(), u"&OK"_s);
    // Enter presses the default button, which the keyboard tests below rely on.
    QVERIFY(ok->isDefault());
    QCOMPARE(window.findChild<QPushButton *>(u"Button2"_s)->text(), u"&Annulla"_s);

    const auto *filters = window.findChild<QComboBox *>(u"FilterComboBox1"_s);
    // Joins caption and pattern, for example "Programmi = *.exe", so that one comparison covers
    // texts, data and order.
    QStringList filterItems;
    for (int i = 0; i < filters->count(); ++i)
        filterItems.append(filters->itemText(i) + u" = "_s + filters->itemData(i).toString());
    QCOMPARE(filterItems, (QStringList{u"All files (*.*) = *.*"_s, u"Programmi = *.exe"_s,
                                       u"File di testo = *.txt"_s, u"Immagini bitmap = *.bmp"_s}));
    QCOMPARE(filters->currentIndex(), 0);

    // It opens at the process's current folder: its path as a tree, then its subfolders.
    QCOMPARE(window.directory(), m_start);
    // For a start folder /tmp/x/start the entries would be "/", "tmp", "x", "start", "Alfa" and
    // "beta". The subfolders come last and are one level deeper than the open folder, which is the
    // current entry.
    FolderListBox *list = folderList(window);
    QCOMPARE(list->highlightedFolder(), m_start);
    QCOMPARE(list->currentItem()->text(), u"start"_s);
    QCOMPARE(list->item(0)->text(), u"/"_s);
    QCOMPARE(list->item(list->count() - 2)->text(), u"Alfa"_s);
    QCOMPARE(list->item(list->count() - 1)->text(), u"beta"_s);
    QCOMPARE(list->item(list->count() - 1)->data(FolderListBox::depthRole).toInt(),
             list->currentItem()->data(FolderListBox::depthRole).toInt() + 1);
    // The tooltip carries the full path even when the label's text is shortened, so tests read the
    // path there.
    QCOMPARE(window.findChild<QLabel *>(u"DirLabel"_s)->toolTip(), m_start);
}

void tst_DirDialog::okWithoutOpeningReturnsStartFolder()
{
    TAFDirDialog component;
    const QString result =
        executeWhile(component, [&](TFrmDirDialog &window) { clickButton(window, u"Button1"_s); });
    QCOMPARE(result, m_start);
    QCOMPARE(QDir::currentPath(), m_start);
}

// Opening a folder takes effect at once, while the window is still up: the process's current
// folder, the file list and the tooltip all follow before OK is pressed.
void tst_DirDialog::doubleClickedSubfolderIsReturned()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        doubleClickFolder(window, m_start + u"/Alfa"_s);
        QCOMPARE(window.directory(), m_start + u"/Alfa"_s);
        QCOMPARE(QDir::currentPath(), m_start + u"/Alfa"_s);
        QCOMPARE(fileNames(window), QStringList{u"dentro.txt"_s});
        QCOMPARE(window.findChild<QLabel *>(u"DirLabel"_s)->toolTip(), m_start + u"/Alfa"_s);
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(result, m_start + u"/Alfa"_s);
}

// A single click moves the highlight but leaves directory() alone, and the result follows
// directory().
void tst_DirDialog::highlightedSubfolderIsNotTheResult()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        clickFolder(window, m_start + u"/beta"_s);
        QCOMPARE(folderList(window)->highlightedFolder(), m_start + u"/beta"_s);
        QCOMPARE(window.directory(), m_start);
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(result, m_start);
}

void tst_DirDialog::enterPressesOkWithSubfolderHighlighted_data()
{
    // The key is kept as one int that combines key and modifiers, since the keypad's Enter is a
    // different key and carries KeypadModifier. The test splits it again with fromCombined.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("highlightByClick"); // else by the arrow key
    QTest::newRow("Down, then Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("Down, then keypad Enter")
        << (Qt::KeypadModifier | Qt::Key_Enter).toCombined() << false;
    QTest::newRow("click, then Enter") << int(Qt::Key_Return) << true;
}

// Enter is the default button's: a highlighted subfolder is not opened, and the folder shown in
// DirLabel is the result.
void tst_DirDialog::enterPressesOkWithSubfolderHighlighted()
{
    QFETCH(int, key);
    QFETCH(bool, highlightByClick);
    const QKeyCombination enter = QKeyCombination::fromCombined(key);
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        FolderListBox *list = folderList(window);
        list->setFocus();
        // Focus may arrive only after further events, hence the retry.
        QTRY_VERIFY(list->hasFocus());
        if (highlightByClick)
            clickFolder(window, m_start + u"/Alfa"_s);
        else
            QTest::keyClick(list, Qt::Key_Down); // from "start" to its first subfolder
        // Makes sure that a subfolder really is highlighted; otherwise returning m_start would
        // prove nothing about Enter.
        QCOMPARE(list->highlightedFolder(), m_start + u"/Alfa"_s);
        // The key goes to the list, which has the focus, so the test also shows that the list does
        // not use Enter to open the entry.
        QTest::keyClick(list, enter.key(), enter.keyboardModifiers());
        // The window has closed, but Execute cannot return before this script does, so its state
        // can still be read.
        QVERIFY(!window.isVisible());
        QVERIFY(window.OkPressed());
        QCOMPARE(window.directory(), m_start);
    });
    QCOMPARE(result, m_start);
    QCOMPARE(QDir::currentPath(), m_start);
}

// The panel that fills the window draws a lowered border two pixels wide on every side.
void tst_DirDialog::borderIsTwoPixels()
{
    TFrmDirDialog window;
    auto *panel = window.findChild<QFrame *>(u"Panel1"_s);
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(0, 0, 415, 255));
    QCOMPARE(panel->frameWidth(), 2);
    // grab() paints the panel into a pixmap without showing the window.
    const QImage image = panel->grab().toImage();
    // The steps below count image pixels. On a display scaled by two the image would be 830 by 510
    // and the counts would not fit.
    QCOMPARE(image.size(), QSize(415, 255));
    const int midX = image.width() / 2;
    const int midY = image.height() / 2;
    // The reference colour, taken beyond the border and before the first label, which starts at
    // (16, 12).
    const QRgb inside = image.pixel(5, 5);
    const int last = 1;
    // Steps 0 and 1 must differ from the inside colour and step 2 must equal it, so a border that
    // is too thin or too wide fails. On the right these are the columns 414, 413 and 412.
    for (int step = 0; step <= last + 1; ++step) {
        const bool border = step <= last;
        const QList<std::pair<QPoint, const char *>> points{
            {{step, midY}, "left"},
            {{image.width() - 1 - step, midY}, "right"},
            {{midX, step}, "top"},
            {{midX, image.height() - 1 - step}, "bottom"}};
        for (const auto &[point, side] : points) {
            QVERIFY2((image.pixel(point) != inside) == border,
                     qPrintable(u"%1 side, %2 pixels in"_s.arg(QLatin1StringView(side)).arg(step)));
        }
    }
}

// The entries above the open folder work like its subfolders: a double click opens them. The
// parent of m_start is on no lettered drive either, so its plain path is returned.
void tst_DirDialog::pathEntryOpensFolderAbove()
{
    const QString above = QFileInfo(m_start).path();
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        doubleClickFolder(window, above);
        QCOMPARE(window.directory(), above);
        QVERIFY(folderList(window)->itemOfFolder(m_start)); // now a subfolder
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(result, above);
}

// Choosing a drive opens its folder straight away. The result names the drive with a lower-case
// letter, and its root keeps the final backslash.
void tst_DirDialog::chosenDriveReturnsItsRootInWindowsForm()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        typeOnDriveList(window, u"a"_s);
        QCOMPARE(window.directory(), m_floppy);
        QCOMPARE(QDir::currentPath(), m_floppy);
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(result, u"a:\\"_s);
    QVERIFY(m_reports.isEmpty());
    // The import window drops the backslash and appends "\CAU": the same folder again.
    QCOMPARE(velmora::SuiteConfig::load().mapPath(u"a:\\CAU"_s), m_floppy + u"/CAU"_s);
}

// Below the root the result has no final backslash, unlike "a:\", so "\CAU" can be appended as it
// stands.
void tst_DirDialog::folderOnDriveReturnsWindowsForm()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        typeOnDriveList(window, u"a"_s);
        doubleClickFolder(window, m_floppy + u"/dati"_s);
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(result, u"a:\\dati"_s);
    QCOMPARE(velmora::SuiteConfig::load().mapPath(result + u"\\CAU"_s), m_floppy + u"/dati/CAU"_s);
}

void tst_DirDialog::driveThatCannotBeOpenedIsReportedAndWindowStays()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        const auto *drives = window.findChild<QComboBox *>(u"DriveComboBox1"_s);
        // Remembered because a drive that fails to open must also give the drive list its old
        // entry back.
        const int before = drives->currentIndex();
        typeOnDriveList(window, u"b"_s);
        // The report has already arrived when the typing returns, so no waiting is needed.
        QCOMPARE(m_reports.size(), 1);
        QVERIFY(window.isVisible());
        QCOMPARE(window.directory(), m_start);
        QCOMPARE(drives->currentIndex(), before);
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(
        m_reports,
        QStringList{u"Impossibile aprire l'unità b: (cartella %1): la cartella non esiste."_s.arg(
            QDir(m_suite->path()).canonicalPath() + u"/no-disk"_s)});
    QCOMPARE(result, m_start);
}

// Calls openFolder directly, with no modal loop. A file and a missing path are refused with
// different reasons, and neither moves the window or the process.
void tst_DirDialog::folderThatCannotBeOpenedIsReported()
{
    TFrmDirDialog window;
    QVERIFY(!window.openFolder(m_start + u"/CAU"_s));
    QVERIFY(!window.openFolder(m_start + u"/sparita"_s));
    QCOMPARE(
        m_reports,
        (QStringList{
            u"Impossibile aprire la cartella %1/CAU: non è una cartella."_s.arg(m_start),
            u"Impossibile aprire la cartella %1/sparita: la cartella non esiste."_s.arg(m_start)}));
    QCOMPARE(window.directory(), m_start);
    QCOMPARE(QDir::currentPath(), m_start);
}

void tst_DirDialog::filterChangesFileList_data()
{
    // The first letter of the filter's caption; an empty text keeps the filter that the window
    // opens with.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("files");
    // Here "*.*" has its DOS meaning and includes names without a dot. The order ignores case:
    // LEGGIMI.TXT comes before logo.bmp.
    QTest::addRow("All files") << QString() << u"All files (*.*)"_s
                               << QStringList{u"CAU"_s,      u"LEGGIMI.TXT"_s, u"logo.bmp"_s,
                                              u"note.txt"_s, u"PCN"_s,         u"setup.exe"_s};
    QTest::addRow("Programmi") << u"P"_s << u"Programmi"_s << QStringList{u"setup.exe"_s};
    // The pattern is "*.txt", so LEGGIMI.TXT shows that matching ignores case too.
    QTest::addRow("File di testo")
        << u"F"_s << u"File di testo"_s << QStringList{u"LEGGIMI.TXT"_s, u"note.txt"_s};
    QTest::addRow("Immagini bitmap")
        << u"I"_s << u"Immagini bitmap"_s << QStringList{u"logo.bmp"_s};
}

void tst_DirDialog::filterChangesFileList()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QStringList, files);

    TAFDirDialog component;
    executeWhile(component, [&](TFrmDirDialog &window) {
        auto *filters = window.findChild<QComboBox *>(u"FilterComboBox1"_s);
        if (!typed.isEmpty())
            QTest::keyClicks(filters, typed);
        QCOMPARE(filters->currentText(), filter);
        QCOMPARE(fileNames(window), files);
        // The files follow the folder that opens.
        doubleClickFolder(window, m_start + u"/Alfa"_s);
        // The chosen filter stays in force in the new folder: dentro.txt passes "*.*" and "*.txt"
        // but not "*.exe" or "*.bmp".
        QCOMPARE(fileNames(window).contains(u"dentro.txt"_s),
                 filter.startsWith(u"All") || filter == u"File di testo");
        clickButton(window, u"Button2"_s);
    });
}

void tst_DirDialog::cancelReturnsStartFolder_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addRow("Annulla") << false;
    QTest::addRow("close box") << true;
}

// After a cancel Execute returns the folder where the window opened, even if the user has moved
// on. The folder last shown can still be read from lastShownFolder().
void tst_DirDialog::cancelReturnsStartFolder()
{
    QFETCH(bool, closeBox);
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        doubleClickFolder(window, m_start + u"/Alfa"_s);
        if (closeBox)
            QVERIFY(window.close());
        else
            clickButton(window, u"Button2"_s);
        QVERIFY(!window.OkPressed());
    });
    QCOMPARE(result, m_start);
    QCOMPARE(component.lastShownFolder(), m_start + u"/Alfa"_s);
}

void tst_DirDialog::escapeDoesNotClose()
{
    TAFDirDialog component;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        // QDialog closes on Escape by default. The key is sent to the list, the window and the
        // cancel button, as a child may handle it itself or pass it up to its parent.
        QTest::keyClick(folderList(window), Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(window.findChild<QPushButton *>(u"Button2"_s), Qt::Key_Escape);
        QVERIFY(window.isVisible());
        QTest::keyClick(&window, Qt::Key_Return); // the default button
        QVERIFY(!window.isVisible());
        QVERIFY(window.OkPressed());
    });
    QCOMPARE(result, m_start);
}

// The second run is cancelled, so its result is its own starting folder: beta, where the first run
// ended, and not m_start.
void tst_DirDialog::laterUseStartsWhereTheLastEnded()
{
    TAFDirDialog component;
    executeWhile(component, [&](TFrmDirDialog &window) {
        doubleClickFolder(window, m_start + u"/beta"_s);
        clickButton(window, u"Button1"_s);
    });
    QString openedAt;
    const QString result = executeWhile(component, [&](TFrmDirDialog &window) {
        openedAt = window.directory();
        clickButton(window, u"Button2"_s);
    });
    QCOMPARE(openedAt, m_start + u"/beta"_s);
    QCOMPARE(result, m_start + u"/beta"_s);
}

void tst_DirDialog::initialdirOpensThere_data()
{
    // Qt Test calls a _data function before init, when the folders of the coming test do not exist
    // yet; hence the placeholders.
    QTest::addColumn<QString>("initialdir"); // "<start>" and "<floppy>" stand for the folders
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("result");
    QTest::addRow("drive form") << u"a:\\dati"_s << u"<floppy>/dati"_s << u"a:\\dati"_s;
    // A bare letter with a colon, in either case, means the root of the drive; the result comes
    // back as "a:\".
    QTest::addRow("drive root") << u"A:"_s << u"<floppy>"_s << u"a:\\"_s;
    QTest::addRow("folder of this machine")
        << u"<start>/beta"_s << u"<start>/beta"_s << u"<start>/beta"_s;
    // Neither "nessuna" nor "sotto" exists, so the search goes up two levels to the start folder.
    // The test expects no error report for this.
    QTest::addRow("missing folder opens the nearest above")
        << u"<start>/nessuna/sotto"_s << u"<start>"_s << u"<start>"_s;
}

void tst_DirDialog::initialdirOpensThere()
{
    QFETCH(QString, initialdir);
    QFETCH(QString, opened);
    QFETCH(QString, result);
    // Takes its text by value because QString::replace changes the string in place.
    const auto place = [&](QString text) {
        return text.replace(u"<start>"_s, m_start).replace(u"<floppy>"_s, m_floppy);
    };

    TAFDirDialog component;
    // Has to be set before Execute, which opens the window.
    component.Initialdir = place(initialdir);
    QString openedAt;
    const QString returned = executeWhile(component, [&](TFrmDirDialog &window) {
        openedAt = window.directory();
        clickButton(window, u"Button1"_s);
    });
    QCOMPARE(openedAt, place(opened));
    QCOMPARE(returned, place(result));
    QVERIFY(m_reports.isEmpty());
}

void tst_DirDialog::longPathIsShortenedInTheMiddle()
{
    // Adds six names of 39 characters, each with its slash: 240 characters more than m_start, far
    // too long for the label.
    QString deep = m_start;
    for (int i = 0; i < 6; ++i)
        deep += u"/una_cartella_dal_nome_piuttosto_lungo_%1"_s.arg(i);
    QVERIFY(QDir().mkpath(deep));
    // The window reads the current folder when it is built, so this comes first.
    QVERIFY(QDir::setCurrent(deep));

    TFrmDirDialog window;
    const auto *label = window.findChild<QLabel *>(u"DirLabel"_s);
    QCOMPARE(label->toolTip(), deep);
    QVERIFY(label->text() != deep);
    // U+2026 is the ellipsis character. The checks around it want the start and the end of the
    // path kept, so the cut falls between them.
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->text().startsWith(m_start.left(4)));
    QVERIFY(label->text().endsWith(u"lungo_5"_s));
    // Measured with the label's own font, because the number of characters that fit depends on it.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
}

// One folder window may be open at a time, even when the calls come from different components.
void tst_DirDialog::secondWindowIsRefused()
{
    TAFDirDialog first;
    TAFDirDialog second;
    QString refusal;
    executeWhile(first, [&](TFrmDirDialog &window) {
        // The exception is caught inside the script, since Qt does not support letting one pass
        // through its event loop. If none is thrown, refusal stays empty and the comparison below
        // fails.
        try {
            second.Execute();
        } catch (const velmora::Error &error) {
            refusal = error.text();
        }
        clickButton(window, u"Button2"_s);
    });
    QCOMPARE(refusal, u"La finestra «Seleziona cartella» è già aperta."_s);
}

void tst_DirDialog::drivesOfSuiteAndMachine()
{
    const QString root = QDir(m_suite->path()).canonicalPath();
    const QList<Drive> drives = availableDrives(velmora::SuiteConfig::load());
    QStringList letters;
    // Volumes of the machine have a null letter and depend on where the test runs, so just the
    // lettered drives are compared exactly.
    for (const Drive &drive : drives) {
        if (!drive.letter.isNull())
            letters.append(drive.label);
    }
    // The configured letters, whether their folder exists or not; no default letter has one here.
    QCOMPARE(letters, (QStringList{u"a: [%1]"_s.arg(m_floppy), u"b: [%1/no-disk]"_s.arg(root)}));
    const auto rootVolume = std::find_if(drives.cbegin(), drives.cend(), [](const Drive &drive) {
        return drive.letter.isNull() && drive.rootPath == u"/";
    });
    QVERIFY(rootVolume != drives.cend());
    QVERIFY(rootVolume->label.startsWith(u"/ ["_s));
    // The folder lies below "/" as well as below drive A; the drive with the deeper root is
    // chosen. The letter is stored in upper case although the label shows it in lower case.
    QCOMPARE(drives.at(driveIndexOf(drives, m_floppy + u"/dati"_s)).letter, QChar(u'A'));
}

void tst_DirDialog::resultForms_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("withDriveC");
    QTest::addColumn<QString>("result");
    QTest::addRow("drive root") << u"/media/floppy"_s << false << u"a:\\"_s;
    QTest::addRow("below a drive") << u"/media/floppy/x/y"_s << false << u"a:\\x\\y"_s;
    // The path starts with the same characters as the drive's folder but is not inside it, so the
    // match has to end at a folder boundary.
    QTest::addRow("beside a drive's folder") << u"/media/floppyx"_s << false << u"/media/floppyx"_s;
    // With drive C on "/", both drives hold the folder. The longer root, /media/floppy, wins and
    // gives "a:\x", not "c:\media\floppy\x".
    QTest::addRow("the deepest drive wins") << u"/media/floppy/x"_s << true << u"a:\\x"_s;
    QTest::addRow("drive C on the machine's root")
        << u"/media/floppyx"_s << true << u"c:\\media\\floppyx"_s;
    QTest::addRow("machine's root on drive C") << u"/"_s << true << u"c:\\"_s;
    QTest::addRow("no drive holds it") << u"/home/x/import"_s << false << u"/home/x/import"_s;
    // In Windows form this would read "a:\a\b", a folder b inside a, which is another place. The
    // path is therefore returned unchanged.
    QTest::addRow("a backslash in a name keeps the path")
        << u"/media/floppy/a\\b"_s << false << u"/media/floppy/a\\b"_s;
}

void tst_DirDialog::resultForms()
{
    QFETCH(QString, folder);
    QFETCH(bool, withDriveC);
    QFETCH(QString, result);
    // The second entry has no letter, so it cannot supply a Windows form: without drive C, folders
    // outside /media/floppy keep their path.
    QList<Drive> drives{{QChar(u'A'), u"/media/floppy"_s, u"a: [/media/floppy]"_s},
                        {QChar(), u"/"_s, u"/ [root]"_s}};
    if (withDriveC)
        drives.append({QChar(u'C'), u"/"_s, u"c: [/]"_s});
    QCOMPARE(folderAsResult(drives, folder), result);
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT is included below it.
QTEST_MAIN(tst_DirDialog)
#include "tst_dirdialog.moc"

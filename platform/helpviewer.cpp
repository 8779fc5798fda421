// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpviewer.h"

#include "errors.h"
#include "filecreation.h"
#include "suiteconfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

constexpr QStringView topicAnchorPrefix = u"topic-";

// Where topic N lies in the document: from the block holding its anchor to the block holding the
// next topic's anchor, or the end.
struct TopicRange
{
    // Character positions in the document; a start of -1 means the topic was not found, and end is
    // exclusive.
    int start = -1;
    int end = -1;
};

// Anchors held by a block: an empty <a name> just before a heading lands on the block's own
// format, one inside the text on a fragment.
QStringList anchorsOf(const QTextBlock &block)
{
    QStringList anchors = block.charFormat().anchorNames();
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
        anchors += fragment.fragment().charFormat().anchorNames();
    return anchors;
}

TopicRange findTopic(const QTextDocument &document, int topic)
{
    // Compared as a whole, so asking for topic 1 does not stop at topic-12.
    const QString wanted = topicAnchorPrefix.toString() + QString::number(topic);
    TopicRange range;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QStringList anchors = anchorsOf(block);
        for (const QString &anchor : anchors) {
            if (!anchor.startsWith(topicAnchorPrefix))
                continue;
            // Until the start is found only the wanted anchor counts; afterwards any topic anchor
            // in a later block ends the range. Another one in the starting block is passed over,
            // as it would leave the range empty.
            if (range.start < 0) {
                if (anchor == wanted)
                    range.start = block.position();
            } else if (block.position() > range.start) {
                range.end = block.position();
                return range;
            }
        }
    }
    // The last topic has no follower. characterCount() includes the final block separator, so one
    // less is the last cursor position.
    if (range.start >= 0)
        range.end = document.characterCount() - 1;
    return range;
}

// Cuts the document down to the topic. The topic's first block takes the place of the
// document's first one and so gets its formats (a heading, say) back afterwards.
void keepOnly(QTextDocument &document, const TopicRange &range)
{
    QTextCursor cursor(&document);
    // The tail goes first: removing the head shifts every position after it, and range.end would
    // no longer fit.
    if (range.end < document.characterCount() - 1) {
        // One before the end takes in the separator ahead of the next topic: if that starts at 30,
        // the cut begins at 29 and no empty block stays behind.
        cursor.setPosition(range.end - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (range.start > 0) {
        // Copied before the removal, which merges this block into the document's first one.
        const QTextBlock first = document.findBlock(range.start);
        const QTextBlockFormat blockFormat = first.blockFormat();
        const QTextCharFormat charFormat = first.charFormat();
        cursor.setPosition(0);
        cursor.setPosition(range.start, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // The surviving block may have been a list item at the top of the document; it must not
        // bring that bullet to the topic.
        if (QTextList *list = cursor.currentList())
            list->remove(cursor.block());
        cursor.setBlockFormat(blockFormat);
        cursor.setBlockCharFormat(charFormat);
    }
}

class HelpViewerWindow : public QWidget
{
public:
    HelpViewerWindow()
        : QWidget(nullptr, Qt::Window)
        , m_browser(new QTextBrowser(this))
    {
        setObjectName(u"FinestraGuida"_s);
        setWindowTitle(defaultTitle());
        // An open help window must not keep a program alive once its main window is closed.
        setAttribute(Qt::WA_QuitOnClose, false);
        resize(560, 440);

        m_browser->setObjectName(u"TestoGuida"_s);
        // Otherwise a clicked link would make the browser load its target in place of the cut
        // document.
        m_browser->setOpenLinks(false);
        m_browser->document()->setUndoRedoEnabled(false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_browser);
    }

    void showTopic(const QString &filePath, int topic)
    {
        // Recorded before anything can fail, so state() names the request even when a message is
        // shown instead.
        m_state.filePath = filePath;
        m_state.topic = topic;

        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            showMessage(u"Impossibile aprire il file della guida: %1"_s.arg(
                QDir::toNativeSeparators(filePath)));
            return;
        }
        // setHtml() replaces the content and not the document object, so this pointer stays valid.
        QTextDocument *document = m_browser->document();
        m_browser->setHtml(QString::fromUtf8(file.readAll()));
        const TopicRange range = findTopic(*document, topic);
        if (range.start < 0) {
            showMessage(u"Argomento %1 non presente nella guida."_s.arg(topic));
            return;
        }
        keepOnly(*document, range);
        m_state.topicShown = true;

        // The title is metadata of the HTML file, not part of its text, so keepOnly() does not
        // remove it.
        const QString title = document->metaInformation(QTextDocument::DocumentTitle).trimmed();
        setWindowTitle(title.isEmpty() ? defaultTitle() : title);
        bringUp();
    }

    HelpViewerState state() const
    {
        // The text and title are read from the widgets at the time of the call; the rest is what
        // the last request recorded.
        HelpViewerState state = m_state;
        state.text = m_browser->toPlainText();
        state.windowTitle = windowTitle();
        return state;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The window's only way out from the keyboard, as in a dialog.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        // Back to the window the help was asked from, where no window manager does it.
        if (m_returnTo && m_returnTo->isVisible())
            m_returnTo->activateWindow();
    }

private:
    static QString defaultTitle() { return u"Guida"_s; }

    void showMessage(const QString &message)
    {
        // Set as plain text, so a path holding "<" or "&" appears as it is.
        m_browser->setPlainText(message);
        m_state.topicShown = false;
        setWindowTitle(defaultTitle());
        bringUp();
    }

    void bringUp()
    {
        if (QWidget *active = QApplication::activeWindow(); active && active != this)
            m_returnTo = active;
        show();
        raise();
        activateWindow();
    }

    QTextBrowser *m_browser;
    HelpViewerState m_state;
    QPointer<QWidget> m_returnTo;
};

// Turns null by itself when the window is deleted, so viewer() can then make a new one.
QPointer<HelpViewerWindow> theViewer;

void deleteTheViewer()
{
    delete theViewer.data();
}

HelpViewerWindow &viewer()
{
    if (!theViewer) {
        theViewer = new HelpViewerWindow;
        // The window has no parent to delete it. Post routines run while the application object is
        // being destroyed; static destruction would be too late for a widget. Registering again
        // for a later window does no harm, as deleting null has no effect.
        qAddPostRoutine(deleteTheViewer);
    }
    return *theViewer;
}

} // namespace

void showHelp(const SuiteConfig &config, const QString &windowsHelpPath, int topic)
{
    showHelpTopic(config.mapPath(windowsHelpPath), topic);
}

void showHelpTopic(const QString &filePath, int topic)
{
    viewer().showTopic(filePath, topic);
}

HelpViewerState helpViewerState()
{
    return theViewer ? theViewer->state() : HelpViewerState();
}

QWidget *helpViewerWindow()
{
    return theViewer.data();
}

void installHelpFiles(const SuiteConfig &config)
{
    QFile shipped(u":/velmora/help/VELMORA.HLP"_s);
    if (!shipped.open(QIODevice::ReadOnly))
        throw Error(u"Il file della guida non è incluso nel programma."_s);
    const QByteArray content = shipped.readAll();

    for (const QStringView windowsPath : {helpFileEseguibili, helpFileProgetto}) {
        // Below the drive's folder nothing is followed: other users may write a drive folder.
        const QString driveFolder = config.driveRoot(windowsPath.front());
        const QString target = config.mapPath(windowsPath.toString());
        // A target outside the drive's folder would give a path starting with "..", which
        // createFileBelow() refuses with Error. The result is not looked at: a file already there
        // keeps its old content.
        createFileBelow(driveFolder, QDir(driveFolder).relativeFilePath(target), content,
                        readOnlyFileMode);
    }
}

} // namespace velmora

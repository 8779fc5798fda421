// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview.h"

#include "documentcodec.h"
#include "errors.h"
#include "launcher.h"
#include "previewprogram.h"
#include "renderer.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <exception>
#include <utility>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

PreviewService *&installedService()
{
    static PreviewService *service = nullptr;
    return service;
}

// Share of the screen's free area that the preview takes before it asks to be maximized.
constexpr double screenShare = 0.9;
// Bytes laid out ahead of what the pipe has taken: enough to keep it busy, few pages in memory.
constexpr qint64 writeAhead = 256 * 1024;

// While it lives, the application's windows take no input and no close request from the user,
// as under a modal dialog; painting, timers and everything else go on.
class UserInputBlocker : public QObject
{
public:
    UserInputBlocker() { qApp->installEventFilter(this); }
    ~UserInputBlocker() override { qApp->removeEventFilter(this); }
    UserInputBlocker(const UserInputBlocker &) = delete;
    UserInputBlocker &operator=(const UserInputBlocker &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        case QEvent::Close:
            // The window manager's close button; a close by the program itself goes through.
            if (!event->spontaneous())
                return false;
            event->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

QString notStartedReason(const QString &programPath, const QProcess &process)
{
    const QFileInfo program(programPath);
    if (!program.exists())
        return u"il programma %1 non esiste"_s.arg(programPath);
    if (!program.isFile() || !program.isExecutable())
        return u"il programma %1 non è eseguibile"_s.arg(programPath);
    return process.errorString();
}

Error previewError(const QString &reason)
{
    return Error(u"Impossibile mostrare l'anteprima di stampa: %1."_s.arg(reason));
}

// The print dialog proposes the printer's document name as the file's, less what follows its
// last dot: a name with a dot of its own keeps it whole behind a ".pdf" of ours.
QString proposedFileName(const QString &title)
{
    const QString name = fileNameOfTitle(title);
    return name.contains(u'.') ? name + u".pdf"_s : name;
}

// The printer's document name becomes the one the print dialog proposes for a file, and the
// print job's (the caption keeps the title); the dialog takes most of the screen, maximized.
void placeDialog(PreviewDialog &dialog, QPrinter &printer, const QWidget *parent)
{
    printer.setDocName(proposedFileName(printer.docName()));
    // A size of its own where no window manager maximizes it.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        dialog.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                               (available.size().toSizeF() * screenShare).toSize(),
                                               available));
    }
    dialog.setWindowState(Qt::WindowMaximized);
}

// Raises the window and gives it the keys. An X server takes a request for the keys only with a
// time no earlier than their last change, which the preview, another program, made after the
// last event this program has seen: Qt stamps its request with that event's time, so the server
// is asked once more at its own present time (a window manager, where there is one, obeys Qt's).
void giveKeysTo(QWidget &window)
{
    if (!window.isVisible() || window.isMinimized())
        return;
    window.raise();
    window.activateWindow();
    // Only on X itself: other platforms may answer for X without a connection to it.
    if (QGuiApplication::platformName() != u"xcb")
        return;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window.winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

} // namespace

PrintPreviewDialogService::PrintPreviewDialogService()
    : PrintPreviewDialogService(defaultProgramPath(), {})
{}

PrintPreviewDialogService::PrintPreviewDialogService(QString programPath, QStringList arguments)
    : m_programPath(std::move(programPath))
    , m_arguments(std::move(arguments))
{}

QString PrintPreviewDialogService::defaultProgramPath()
{
    return programPathFor(ownProgramFolder());
}

QString PrintPreviewDialogService::programPathFor(const QString &programFolder)
{
    const QDir folder(programFolder);
    const QString beside = folder.filePath(previewProgramName());
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir::cleanPath(folder.filePath(u"../libexec/velmora/"_s + previewProgramName()));
}

std::unique_ptr<PreviewDialog>
PrintPreviewDialogService::createDialog(const PageSource &pages, QPrinter &printer, QWidget *parent)
{
    auto dialog = std::make_unique<PreviewDialog>(pages, printer, parent);
    placeDialog(*dialog, printer, parent);
    return dialog;
}

namespace {

// The document of a dialog that keeps its own: made before the dialog and gone after it, so that
// nothing the dialog does while it ends reads a document already gone.
struct KeptDocument
{
    explicit KeptDocument(const Document &document)
        : document(document)
        , pages(this->document)
    {}

    Document document;
    DocumentPages pages;
};

class DocumentPreviewDialog : private KeptDocument, public PreviewDialog
{
public:
    DocumentPreviewDialog(const Document &document, QPrinter &printer, QWidget *parent)
        : KeptDocument(document)
        , PreviewDialog(pages, printer, parent)
    {}
};

} // namespace

std::unique_ptr<PreviewDialog> PrintPreviewDialogService::createDialog(const Document &document,
                                                                       QPrinter &printer,
                                                                       QWidget *parent)
{
    auto dialog = std::make_unique<DocumentPreviewDialog>(document, printer, parent);
    placeDialog(*dialog, printer, parent);
    return dialog;
}

void PrintPreviewDialogService::show(const Document &document)
{
    run([bytes = encodeDocument(document)](QProcess &preview) {
        preview.write(bytes);
        return true;
    });
}

void PrintPreviewDialogService::show(const Report &report, RecordSource &records,
                                     const QDateTime &printedAt)
{
    ReportRun pages(report, records, printedAt);
    bool headerSent = false;
    run([&](QProcess &preview) {
        const bool first = !headerSent;
        if (first) {
            preview.write(encodeHeader(pages.layout()));
            headerSent = true;
        }
        // The first page goes alone, at once; the next ones are laid out as the pipe takes them.
        while (!pages.atEnd() &&
               (first ? pages.pagesLaidOut() == 0 : preview.bytesToWrite() < writeAhead))
            preview.write(encodePage(pages.nextPage()));
        if (!pages.atEnd())
            return false;
        preview.write(encodeEnd(pages.pagesLaidOut()));
        return true;
    });
}

void PrintPreviewDialogService::run(const std::function<bool(QProcess &)> &feed)
{
    // The caller's window takes the keys again once the preview has gone, however it ended: the
    // preview's window had taken them, and nothing gives them back across programs.
    const QPointer<QWidget> caller = QApplication::activeWindow();
    const auto giveBack = qScopeGuard([&caller] {
        if (caller)
            giveKeysTo(*caller);
    });
    QProcess preview;
    preview.setProgram(m_programPath);
    QStringList arguments = m_arguments;
    // Kept above the caller's window by the window manager, as a modal dialog would be.
    if (caller && QGuiApplication::platformName() == u"xcb")
        arguments << previewTransientForOption() << QString::number(caller->winId());
    preview.setArguments(arguments);
    // The program's messages, Qt's warnings among them, go where ours go.
    preview.setProcessChannelMode(QProcess::ForwardedChannels);
    preview.start();
    if (!preview.waitForStarted(-1))
        throw previewError(notStartedReason(m_programPath, preview));

    std::exception_ptr failure;
    bool fed = false;
    const auto feedMore = [&] {
        if (fed || failure || preview.state() != QProcess::Running)
            return;
        try {
            fed = feed(preview);
            if (fed)
                preview.closeWriteChannel();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    feedMore();
    {
        const UserInputBlocker blocker;
        QEventLoop loop;
        QObject::connect(&preview, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&preview, &QProcess::bytesWritten, &loop, [&] {
            feedMore();
            if (failure)
                loop.quit();
        });
        // QCoreApplication::exit() ends this loop too.
        if (preview.state() != QProcess::NotRunning && !failure)
            loop.exec();
    }
    if (preview.state() != QProcess::NotRunning) {
        // The application is ending, or the pages could not be laid out: the preview goes.
        preview.kill();
        preview.waitForFinished(-1);
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    if (failure)
        std::rethrow_exception(failure);
    if (preview.exitStatus() != QProcess::NormalExit)
        throw previewError(u"il programma %1 si è interrotto"_s.arg(m_programPath));
    switch (preview.exitCode()) {
    case PreviewExitCode::Closed:
        return;
    case PreviewExitCode::InvalidDocument:
        throw previewError(
            u"il programma %1 non ha ricevuto la stampa intera"_s.arg(m_programPath));
    default:
        throw previewError(u"il programma %1 è terminato con il codice di errore %2"_s.arg(
            m_programPath, QString::number(preview.exitCode())));
    }
}

void PreviewService::show(const Report &report, RecordSource &records, const QDateTime &printedAt)
{
    show(report.prepare(records, printedAt));
}

PreviewService &previewService()
{
    static PrintPreviewDialogService dialogService;
    PreviewService *service = installedService();
    return service ? *service : dialogService;
}

PreviewService *setPreviewService(PreviewService *service)
{
    return std::exchange(installedService(), service);
}

void showPreview(const Document &document)
{
    previewService().show(document);
}

void showPreview(const Report &report, RecordSource &records, const QDateTime &printedAt)
{
    previewService().show(report, records, printedAt);
}

RecordingPreviewService::RecordingPreviewService()
    : m_previous(setPreviewService(this))
{}

RecordingPreviewService::~RecordingPreviewService()
{
    setPreviewService(m_previous);
}

void RecordingPreviewService::show(const Document &document)
{
    m_documents.append(document);
    if (m_whileShown)
        m_whileShown(document);
}

} // namespace velmora::report

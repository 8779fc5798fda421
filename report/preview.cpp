#include "preview.h"

#include "documentcodec.h"
#include "errors.h"
#include "launcher.h"
#include "previewprogram.h"
#include "renderer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <utility>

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

// The fit buttons say that the page follows the window's size; at a zoom of its own it does not.
// This leaves them as the dialog's own zoom box does.
void showNotFitting(QPrintPreviewDialog &dialog)
{
    const auto actions = dialog.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->objectName() != u"fitPageAction" && action->objectName() != u"fitWidthAction")
            continue;
        if (QActionGroup *group = action->actionGroup())
            group->setExclusive(false);
        action->setChecked(false);
    }
}

// The print dialog proposes the printer's document name as the file's, less what follows its
// last dot: a name with a dot of its own keeps it whole behind a ".pdf" of ours.
QString proposedFileName(const QString &title)
{
    const QString name = fileNameOfTitle(title);
    return name.contains(u'.') ? name + u".pdf"_s : name;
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
    return ownProgramFolder() + previewProgramName();
}

std::unique_ptr<QPrintPreviewDialog>
PrintPreviewDialogService::createDialog(const Document &document, QPrinter &printer,
                                        QWidget *parent)
{
    // The dialog's caption shows the printer's document name, the title, as it is made; after
    // that the name is the one the print dialog proposes for a file, and the print job's.
    preparePrinter(printer, document);
    auto dialog = std::make_unique<QPrintPreviewDialog>(&printer, parent);
    printer.setDocName(proposedFileName(document.title));
    // Pages are drawn from the one layout, for the preview and again for the printer.
    QObject::connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(),
                     [document, shown = dialog.get()](QPrinter *target) {
                         try {
                             printDocument(document, *target);
                         } catch (const Error &error) {
                             QMessageBox::critical(shown, shown->windowTitle(), error.text());
                         }
                     });
    if (auto *view = dialog->findChild<QPrintPreviewWidget *>()) {
        view->setZoomFactor(1.0);
        showNotFitting(*dialog);
    }
    // A size of its own where no window manager maximizes it.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        dialog->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                (available.size().toSizeF() * screenShare).toSize(),
                                                available));
    }
    dialog->setWindowState(Qt::WindowMaximized);
    return dialog;
}

void PrintPreviewDialogService::show(const Document &document)
{
    QProcess preview;
    preview.setProgram(m_programPath);
    QStringList arguments = m_arguments;
    // Kept above the caller's window by the window manager, as a modal dialog would be.
    if (const QWidget *caller = QApplication::activeWindow();
        caller && QGuiApplication::platformName() == u"xcb")
        arguments << previewTransientForOption() << QString::number(caller->winId());
    preview.setArguments(arguments);
    // The program's messages, Qt's warnings among them, go where ours go.
    preview.setProcessChannelMode(QProcess::ForwardedChannels);
    preview.start();
    if (!preview.waitForStarted(-1))
        throw previewError(notStartedReason(m_programPath, preview));
    preview.write(encodeDocument(document));
    preview.closeWriteChannel();

    {
        const UserInputBlocker blocker;
        QEventLoop loop;
        QObject::connect(&preview, &QProcess::finished, &loop, &QEventLoop::quit);
        // QCoreApplication::exit() ends this loop too.
        if (preview.state() != QProcess::NotRunning)
            loop.exec();
    }
    if (preview.state() != QProcess::NotRunning) {
        // The application is ending: the preview goes with it.
        preview.kill();
        preview.waitForFinished(-1);
        return;
    }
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

#include "preview.h"

#include "renderer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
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

} // namespace

std::unique_ptr<QPrintPreviewDialog>
PrintPreviewDialogService::createDialog(const Document &document, QPrinter &printer,
                                        QWidget *parent)
{
    // The document's title becomes the printer's document name, which the dialog's caption
    // shows after its own title.
    preparePrinter(printer, document);
    auto dialog = std::make_unique<QPrintPreviewDialog>(&printer, parent);
    // Pages are drawn from the one layout, for the preview and again for the printer.
    QObject::connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(),
                     [document](QPrinter *target) { printDocument(document, *target); });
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
    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = createDialog(document, printer, QApplication::activeWindow());
    // exec() also returns when the application is told to quit: exit() ends every event loop.
    dialog->exec();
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

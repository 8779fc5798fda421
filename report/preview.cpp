#include "preview.h"

#include "renderer.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <utility>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

PreviewService *&installedService()
{
    static PreviewService *service = nullptr;
    return service;
}

} // namespace

std::unique_ptr<QPrintPreviewDialog>
PrintPreviewDialogService::createDialog(const Document &document, QPrinter &printer,
                                        QWidget *parent)
{
    preparePrinter(printer, document);
    auto dialog = std::make_unique<QPrintPreviewDialog>(&printer, parent);
    // Pages are drawn from the one layout, for the preview and again for the printer.
    QObject::connect(dialog.get(), &QPrintPreviewDialog::paintRequested, dialog.get(),
                     [document](QPrinter *target) { printDocument(document, *target); });
    if (!document.title.isEmpty())
        dialog->setWindowTitle(dialog->windowTitle() + u" - "_s + document.title);
    if (auto *view = dialog->findChild<QPrintPreviewWidget *>())
        view->setZoomFactor(1.0);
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

#pragma once

// The print preview of a laid-out report. Every preview goes through one PreviewService: the
// real one shows Qt's print preview dialog, from which the user may print; a
// RecordingPreviewService keeps the documents instead, so that no test waits on a dialog.

#include "document.h"

#include <QList>
#include <functional>
#include <memory>
#include <utility>

class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace velmora::report {

class PreviewService
{
public:
    virtual ~PreviewService() = default;
    // Shows the document and returns when the preview has been closed or the application ends.
    virtual void show(const Document &document) = 0;
};

// Qt's print preview dialog, modal over the active window: maximized, at 100 % zoom. A document
// without pages shows an empty preview.
class PrintPreviewDialogService : public PreviewService
{
public:
    void show(const Document &document) override;

    // The dialog as show() runs it, not yet shown; `printer` must outlive it.
    static std::unique_ptr<QPrintPreviewDialog>
    createDialog(const Document &document, QPrinter &printer, QWidget *parent = nullptr);
};

// The service in use; the PrintPreviewDialogService until another is installed.
PreviewService &previewService();
// Installs a service (not owned; it must outlive its use); nullptr puts the real one back.
// Returns the one installed before, nullptr when that was the real one.
PreviewService *setPreviewService(PreviewService *service);

// previewService().show(document)
void showPreview(const Document &document);

// Keeps every document it is asked to show, and installs itself for its lifetime.
class RecordingPreviewService : public PreviewService
{
public:
    RecordingPreviewService();
    ~RecordingPreviewService() override;
    RecordingPreviewService(const RecordingPreviewService &) = delete;
    RecordingPreviewService &operator=(const RecordingPreviewService &) = delete;

    const QList<Document> &documents() const { return m_documents; }
    // Runs while the preview "is shown", before show() returns.
    void setWhileShown(std::function<void(const Document &)> action)
    {
        m_whileShown = std::move(action);
    }

    void show(const Document &document) override;

private:
    PreviewService *m_previous = nullptr;
    QList<Document> m_documents;
    std::function<void(const Document &)> m_whileShown;
};

} // namespace velmora::report

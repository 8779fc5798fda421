// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The print preview of a laid-out report. Every preview goes through one PreviewService: the
// real one shows the preview dialog (previewdialog.h), from which the user may print; a
// RecordingPreviewService keeps the documents instead, so that no test waits on a dialog.
//
// The real preview runs in a program of its own, velmora-anteprima, that receives the laid-out
// pages and never opens the database. Qt's print and file dialogs list their folder and open
// its files to guess their types. SQLite's locks are POSIX record locks, held per process
// and dropped by the close() of any descriptor of the file in that process: a dialog listing the
// database's folder inside a program that holds the connection silently costs it its locks, and
// the next program that closes its connection then takes itself for the last one and removes
// the WAL under it. A child process has descriptors of its own and holds no lock, so nothing it
// opens or closes touches the caller's locks, wherever the database lies and whatever Qt's
// dialogs read.

#include "document.h"
#include "previewdialog.h"
#include "report.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class QPrinter;
class QProcess;
class QWidget;

namespace velmora::report {

class PreviewService
{
public:
    virtual ~PreviewService() = default;
    // Shows the document and returns when the preview has been closed or the application ends.
    virtual void show(const Document &document) = 0;
    // Runs the report over the records and shows it; by default prepared whole and shown.
    virtual void show(const Report &report, RecordSource &records, const QDateTime &printedAt);
};

// The preview dialog, in the preview program: maximized, at 100 % zoom. A document without pages
// shows an empty preview.
//
// show() starts the program, hands it the document through a pipe and waits for it, as for a
// modal dialog. A report is laid out page by page while the preview already shows the first: the
// next pages are laid out as the pipe takes them, and none is kept once sent. Meanwhile, the
// caller's windows go on painting and their timers run, but they take no key, click or close
// request until the preview has been closed. When the application is told to quit meanwhile, the
// preview ends with it. Error when the program cannot be started or ends with an error; when the
// records fail midway, their error, the preview ended.
class PrintPreviewDialogService : public PreviewService
{
public:
    // The preview program beside the running program, where the suite's programs find each other.
    PrintPreviewDialogService();
    // Another preview program file; `arguments` come before those the service adds.
    PrintPreviewDialogService(QString programPath, QStringList arguments);

    void show(const Document &document) override;
    void show(const Report &report, RecordSource &records, const QDateTime &printedAt) override;

    QString programPath() const { return m_programPath; }
    // velmora-anteprima of the running program: programPathFor(its folder).
    static QString defaultProgramPath();
    // velmora-anteprima beside the programs in `programFolder` (a build tree) when it is there,
    // else where an installation puts it: <programFolder>/../libexec/velmora/, not a command.
    static QString programPathFor(const QString &programFolder);

    // The dialog as the preview program runs it, not yet shown; `pages` and `printer` must
    // outlive it.
    static std::unique_ptr<PreviewDialog> createDialog(const PageSource &pages, QPrinter &printer,
                                                       QWidget *parent = nullptr);
    // The same over a document of its own.
    static std::unique_ptr<PreviewDialog> createDialog(const Document &document, QPrinter &printer,
                                                       QWidget *parent = nullptr);

private:
    // Starts the program, then runs `feed` (which writes to it) from its event loop until the
    // program has ended.
    void run(const std::function<bool(QProcess &)> &feed);

    QString m_programPath;
    QStringList m_arguments;
};

// The service in use; the PrintPreviewDialogService until another is installed.
PreviewService &previewService();
// Installs a service (not owned; it must outlive its use); nullptr puts the real one back.
// Returns the one installed before, nullptr when that was the real one.
PreviewService *setPreviewService(PreviewService *service);

// previewService().show(document)
void showPreview(const Document &document);
// previewService().show(report, records, printedAt)
void showPreview(const Report &report, RecordSource &records,
                 const QDateTime &printedAt = QDateTime::currentDateTime());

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

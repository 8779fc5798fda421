// SPDX-License-Identifier: GPL-3.0-or-later
#include "previewprogram.h"

#include "documentcodec.h"
#include "errors.h"
#include "italianlocale.h"
#include "preview.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Test aid (--probe): presses Print, reports what the print dialog listed, closes on request.
class PreviewProbe : public QObject
{
public:
    // The preview owns the probe as its child, so nobody else deletes it. The timer is only set up
    // here; pressPrint() starts it.
    PreviewProbe(PreviewDialog &preview, const QString &folder)
        : QObject(&preview)
        , m_preview(preview)
        , m_folder(folder)
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, &PreviewProbe::poll);
    }

    // Once every page has arrived.
    void documentComplete()
    {
        // Runs once the dialog's own event loop does.
        QTimer::singleShot(0, this, &PreviewProbe::pressPrint);
    }

private:
    void pressPrint()
    {
        // Started before the trigger, which blocks: the ticks then arrive in the print dialog's
        // own event loop, and that is how poll() runs while the dialog is open.
        m_poll.start();
        if (auto *print = m_preview.findChild<QAction *>(u"printAction"_s))
            print->trigger(); // returns when the print dialog has been closed
    }

    // Passes through three stages, one tick at a time: wait for a modal window other than the
    // preview, write its listing once, then wait for a file named "close" in the folder. A listing
    // that is not ready is tried again at the next tick.
    void poll()
    {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog == &m_preview)
            return;
        if (!m_listed) {
            m_listed = writeListing(*dialog);
            return;
        }
        if (QFile::exists(QDir(m_folder).filePath(u"close"_s))) {
            // Stopped first, so that no further tick acts on dialogs that are closing. The print
            // dialog goes before the preview, since it runs inside it.
            m_poll.stop();
            dialog->close();
            m_preview.reject();
        }
    }

    // False while the dialog's folder is not yet listed in full.
    bool writeListing(const QWidget &dialog) const
    {
        // Stays empty when the dialog has no file system model; the report is then written without
        // files and without waiting.
        QString listedFolder;
        QStringList listed;
        if (const auto *model = dialog.findChild<QFileSystemModel *>()) {
            listedFolder = model->rootPath();
            const QModelIndex folder = model->index(listedFolder);
            for (int row = 0; row < model->rowCount(folder); ++row)
                listed.append(model->fileName(model->index(row, 0, folder)));
            const QStringList present =
                QDir(listedFolder)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
            // The model fills in the background, so its rows are compared with the folder read
            // directly. Extra rows do no harm; one missing name means it is too early.
            if (!QSet<QString>(listed.cbegin(), listed.cend())
                     .contains(QSet<QString>(present.cbegin(), present.cend())))
                return false;
        }
        const PreviewPageView *view = m_preview.pageView();
        QStringList lines{
            u"pid=%1"_s.arg(QCoreApplication::applicationPid()),
            u"caption=%1"_s.arg(m_preview.windowTitle()),
            u"pages=%1"_s.arg(view ? view->pageCount() : -1),
            u"dialog=%1"_s.arg(QString::fromLatin1(dialog.metaObject()->className())),
            u"folder=%1"_s.arg(listedFolder),
        };
        // The file the print dialog proposes when printing to one.
        if (const auto *fileName = dialog.findChild<QLineEdit *>(u"filename"_s))
            lines.append(u"filename="_s + fileName->text());
        for (const QString &name : std::as_const(listed))
            lines.append(u"file="_s + name);
        // QSaveFile puts the file in place only at commit(), so whoever waits for "listed" never
        // reads half of it.
        QSaveFile file(QDir(m_folder).filePath(u"listed"_s));
        if (file.open(QIODevice::WriteOnly)) {
            file.write((lines.join(u'\n') + u'\n').toUtf8());
            file.commit();
        }
        return true;
    }

    PreviewDialog &m_preview;
    QString m_folder;
    QTimer m_poll;
    bool m_listed = false;
};

// Bench aid (--painted): says when the first page has been painted (the machine's monotonic clock,
// the same in every process) and when every page has arrived; closes on request.
class PaintReport : public QObject
{
public:
    // Connected before the dialog runs, so the first paint is not missed. Being a child of the
    // preview, it is deleted with it.
    PaintReport(PreviewDialog &preview, const QString &folder)
        : QObject(&preview)
        , m_preview(preview)
        , m_folder(folder)
    {
        connect(preview.pageView(), &PreviewPageView::pagePainted, this, [this](int index) {
            // Only the first painting of page 0 counts; repaints are ignored.
            if (index != 0 || m_painted)
                return;
            m_painted = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Seconds and nanoseconds become one number: 12 s and 5 ns give 12000000005.
            const qint64 nanoseconds = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
            writeReport(u"painted"_s, {u"pid=%1"_s.arg(QCoreApplication::applicationPid()),
                                       u"painted_ns=%1"_s.arg(nanoseconds)});
        });
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (QFile::exists(QDir(m_folder).filePath(u"close"_s))) {
                m_poll.stop();
                m_preview.reject();
            }
        });
        m_poll.start();
    }

    void documentComplete()
    {
        writeReport(u"received"_s, {u"pages=%1"_s.arg(m_preview.pageView()->pageCount())});
    }

private:
    void writeReport(const QString &name, const QStringList &lines) const
    {
        QSaveFile file(QDir(m_folder).filePath(name));
        if (file.open(QIODevice::WriteOnly)) {
            file.write((lines.join(u'\n') + u'\n').toUtf8());
            file.commit();
        }
    }

    PreviewDialog &m_preview;
    QString m_folder;
    QTimer m_poll;
    bool m_painted = false;
};

// The document from the standard input as it arrives, a piece at a time between events.
class StandardInput : public QObject
{
public:
    // The descriptor is made non-blocking, keeping its other flags, so that readSome() can read
    // until nothing is left without freezing the window.
    explicit StandardInput(DocumentReceiver &receiver)
        : m_receiver(receiver)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, &StandardInput::readSome);
    }

    bool failed() const { return m_failed; }
    bool ended() const { return m_ended; }
    // After each piece read: the receiver holds more, has every page, or failed.
    std::function<void()> onProgress;

private:
    // Runs in the event loop whenever input is waiting. It reads chunks of 64 KiB until the input
    // runs dry, ends or fails, or about 1 MiB has been taken; what is left makes the notifier fire
    // again. An Error from the receiver marks the input as failed.
    void readSome()
    {
        // A share at a time, so that the dialog paints meanwhile.
        constexpr qsizetype share = 1024 * 1024;
        char chunk[64 * 1024];
        qsizetype taken = 0;
        while (taken < share) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            // Interrupted by a signal before anything was read: simply try again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            try {
                if (got <= 0) {
                    // At its end the input stays readable, so an enabled notifier would fire
                    // without pause.
                    m_notifier.setEnabled(false);
                    // Set before finish(), which may throw: an input can thus be both ended and
                    // failed, and callers test for failure separately.
                    m_ended = true;
                    m_receiver.finish();
                    break;
                }
                m_receiver.receive(QByteArrayView(chunk, got));
            } catch (const Error &) {
                m_notifier.setEnabled(false);
                m_failed = true;
                break;
            }
            taken += got;
        }
        if (onProgress)
            onProgress();
    }

    DocumentReceiver &m_receiver;
    QSocketNotifier m_notifier;
    bool m_failed = false;
    bool m_ended = false;
};

} // namespace

// Works in two phases around one callback. First a small event loop runs until the header is
// there, or the input ends or fails; then the dialog opens and the callback feeds it the later
// pages. The objects are declared so that each outlives those that refer to it: document, input,
// printer, dialog.
int runPreviewProgram(QApplication &application)
{
    installItalianLocale();
    loadQtTranslations();

    QCommandLineParser parser;
    // QCommandLineOption takes names without their leading dashes, hence sliced(2).
    const QCommandLineOption transientFor(previewTransientForOption().sliced(2),
                                          u"Finestra del programma chiamante."_s, u"id"_s);
    const QCommandLineOption probe(u"probe"_s, u"Per le prove della suite."_s, u"cartella"_s);
    parser.addOption(transientFor);
    parser.addOption(probe);
    const QCommandLineOption painted(u"painted"_s, u"Per le misure della suite."_s, u"cartella"_s);
    parser.addOption(painted);
    parser.process(application);

    DocumentReceiver document;
    StandardInput input(document);
    // The dialog shows as soon as the header has come: pages follow into it.
    {
        QEventLoop waiting;
        // This callback refers to the local event loop, which ends with the block. No events may
        // be processed between here and the point below where the callback is replaced.
        input.onProgress = [&] {
            if (document.hasHeader() || input.failed() || input.ended())
                waiting.quit();
        };
        waiting.exec();
    }
    // An input that ended before its header counts as invalid too, and no window opens.
    if (input.failed() || !document.hasHeader())
        return PreviewExitCode::InvalidDocument;

    // Declared before the dialog, so that it outlives the dialog's window.
    std::unique_ptr<QWindow> caller;
    if (parser.isSet(transientFor))
        caller.reset(QWindow::fromWinId(WId(parser.value(transientFor).toULongLong())));

    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = PrintPreviewDialogService::createDialog(document, printer);
    if (caller) {
        // Asking for the id creates the native window; before that, windowHandle() may be null.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(caller.get());
    }
    // The dialog owns both aids, so they are not deleted here.
    PreviewProbe *probeAid =
        parser.isSet(probe) ? new PreviewProbe(*dialog, parser.value(probe)) : nullptr;
    PaintReport *paintAid =
        parser.isSet(painted) ? new PaintReport(*dialog, parser.value(painted)) : nullptr;
    bool invalid = false;
    bool complete = false;
    // Runs after each piece read. The dialog is updated before the aids are told, because the
    // probe presses Print, which is enabled only by that update. The flag makes the completion
    // known just once.
    input.onProgress = [&] {
        if (input.failed()) {
            // The writer stopped midway: this is no document to show or print.
            invalid = true;
            dialog->reject();
            return;
        }
        dialog->updatePages();
        if (document.isComplete() && !complete) {
            complete = true;
            if (probeAid)
                probeAid->documentComplete();
            if (paintAid)
                paintAid->documentComplete();
        }
    };
    // Called once by hand: a short document may have arrived whole during the wait for its header,
    // and no further input would then trigger the callback.
    input.onProgress();
    if (!invalid)
        dialog->exec();
    // exec() also returns when the callback rejected the dialog, so the flag, not the dialog's
    // result, decides the exit code.
    if (invalid)
        return PreviewExitCode::InvalidDocument;
    return PreviewExitCode::Closed;
}

} // namespace velmora::report

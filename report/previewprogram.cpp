#include "previewprogram.h"

#include "documentcodec.h"
#include "errors.h"
#include "italianlocale.h"
#include "preview.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmora::report {

namespace {

// Test aid (--probe): presses Print, reports what the print dialog listed, closes on request.
class PreviewProbe : public QObject
{
public:
    PreviewProbe(QPrintPreviewDialog &preview, const QString &folder)
        : QObject(&preview)
        , m_preview(preview)
        , m_folder(folder)
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, &PreviewProbe::poll);
        // Runs once the dialog's own event loop does.
        QTimer::singleShot(0, this, &PreviewProbe::pressPrint);
    }

private:
    void pressPrint()
    {
        m_poll.start();
        const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
        const auto actions = m_preview.findChildren<QAction *>();
        for (QAction *action : actions) {
            if (action->text() == printText) {
                // Returns when the print dialog has been closed.
                action->trigger();
                return;
            }
        }
    }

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
            m_poll.stop();
            dialog->close();
            m_preview.reject();
        }
    }

    // False while the dialog's folder is not yet listed in full.
    bool writeListing(const QWidget &dialog) const
    {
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
            if (!QSet<QString>(listed.cbegin(), listed.cend())
                     .contains(QSet<QString>(present.cbegin(), present.cend())))
                return false;
        }
        const auto *view = m_preview.findChild<QPrintPreviewWidget *>();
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
        QSaveFile file(QDir(m_folder).filePath(u"listed"_s));
        if (file.open(QIODevice::WriteOnly)) {
            file.write((lines.join(u'\n') + u'\n').toUtf8());
            file.commit();
        }
        return true;
    }

    QPrintPreviewDialog &m_preview;
    QString m_folder;
    QTimer m_poll;
    bool m_listed = false;
};

// Bench aid (--painted): says when the first page has been painted and closes on request.
class PaintReport : public QObject
{
public:
    PaintReport(QPrintPreviewDialog &preview, const QString &folder)
        : QObject(&preview)
        , m_preview(preview)
        , m_folder(folder)
    {
        if (auto *view = preview.findChild<QGraphicsView *>())
            view->viewport()->installEventFilter(this);
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (QFile::exists(QDir(m_folder).filePath(u"close"_s))) {
                m_poll.stop();
                m_preview.reject();
            }
        });
        m_poll.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool handled = QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 nanoseconds = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
            const auto *view = m_preview.findChild<QPrintPreviewWidget *>();
            writeReport(u"painted"_s, {u"pid=%1"_s.arg(QCoreApplication::applicationPid()),
                                       u"painted_ns=%1"_s.arg(nanoseconds)});
            writeReport(u"received"_s, {u"pages=%1"_s.arg(view ? view->pageCount() : -1)});
        }
        return handled;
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

    QPrintPreviewDialog &m_preview;
    QString m_folder;
    QTimer m_poll;
    bool m_painted = false;
};

} // namespace

int runPreviewProgram(QApplication &application)
{
    installItalianLocale();
    loadQtTranslations();

    QCommandLineParser parser;
    const QCommandLineOption transientFor(previewTransientForOption().sliced(2),
                                          u"Finestra del programma chiamante."_s, u"id"_s);
    const QCommandLineOption probe(u"probe"_s, u"Per le prove della suite."_s, u"cartella"_s);
    parser.addOption(transientFor);
    parser.addOption(probe);
    const QCommandLineOption painted(u"painted"_s, u"Per le misure della suite."_s, u"cartella"_s);
    parser.addOption(painted);
    parser.process(application);

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return PreviewExitCode::InvalidDocument;
    Document document;
    try {
        document = decodeDocument(input.readAll());
    } catch (const Error &) {
        return PreviewExitCode::InvalidDocument;
    }

    // Declared before the dialog, so that it outlives the dialog's window.
    std::unique_ptr<QWindow> caller;
    if (parser.isSet(transientFor))
        caller.reset(QWindow::fromWinId(WId(parser.value(transientFor).toULongLong())));

    QPrinter printer(QPrinter::HighResolution);
    const auto dialog = PrintPreviewDialogService::createDialog(document, printer);
    if (caller) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(caller.get());
    }
    if (parser.isSet(probe))
        new PreviewProbe(*dialog, parser.value(probe));
    if (parser.isSet(painted))
        new PaintReport(*dialog, parser.value(painted));
    dialog->exec();
    return PreviewExitCode::Closed;
}

} // namespace velmora::report

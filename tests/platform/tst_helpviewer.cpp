// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "helpviewer.h"
#include "suiteconfig.h"
#include "temporarysuite.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <memory>

using namespace Qt::StringLiterals;
using velmora::SuiteConfig;

namespace {

// Checks that the help files are installed and that the help window shows the requested topic or
// says why it cannot. initTestCase() builds a temporary suite with its own drive C, loads the
// configuration and installs the files, and most display tests depend on both. They call
// showHelp() or showHelpTopic() and then read the outcome from helpViewerState(). The window
// outlives a single test, so each request has to replace what an earlier one left in it. Two of
// the installation tests build a suite of their own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString shippedHelpPath()
{
    return u":/velmora/help/VELMORA.HLP"_s;
}

} // namespace

class TestHelpViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installWritesTheShippedFileToBothPaths();
    void installKeepsAFileAlreadyThere();
    void installReportsAFolderThatCannotBeMade();
    void showsShippedTopic_data();
    void showsShippedTopic();
    void reportsMissingFile();
    void reportsMissingTopic();
    void topicsWithEmptyAnchorsAndNoTitle();
    void oneWindowIsReused();
    void escapeClosesTheWindow();

private:
    // Has to live as long as m_config is used, because drive C of that configuration lies inside
    // the suite's folder.
    std::unique_ptr<velmora::test::TemporarySuite> m_suite;
    SuiteConfig m_config;
};

void TestHelpViewer::initTestCase()
{
    m_suite = std::make_unique<velmora::test::TemporarySuite>();
    QVERIFY(m_suite->isValid());
    // load() takes no path, so the configuration has to be written before it. The installation
    // comes last because it takes its target folders from m_config.
    m_suite->writeConfig(u"[Drives]\nC="_s + m_suite->filePath(u"c"_s) + u'\n');
    m_config = SuiteConfig::load();
    velmora::installHelpFiles(m_config);
}

void TestHelpViewer::installWritesTheShippedFileToBothPaths()
{
    const QByteArray shipped = readFile(shippedHelpPath());
    // readFile() gives an empty array for a file it cannot open, so without this check three
    // unreadable files would compare as equal.
    QVERIFY(shipped.contains("topic-1"));
    QCOMPARE(readFile(m_suite->filePath(u"c/Progetti/Marvessa/Progetto/VELMORA.HLP"_s)), shipped);
    QCOMPARE(readFile(m_suite->filePath(u"c/Progetti/Marvessa/Eseguibili/VELMORA.HLP"_s)), shipped);
}

void TestHelpViewer::installKeepsAFileAlreadyThere()
{
    velmora::test::TemporarySuite suite;
    suite.writeConfig(u"[Drives]\nc="_s + suite.path() + u'\n');
    // Only one of the two folders exists, so the installation has to create the other and must not
    // stop at the file it finds here.
    QVERIFY(QDir(suite.path()).mkpath(u"Progetti/Marvessa/Progetto"_s));
    const QString own = suite.filePath(u"Progetti/Marvessa/Progetto/VELMORA.HLP"_s);
    QFile file(own);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<p>guida locale</p>");
    file.close();

    velmora::installHelpFiles(SuiteConfig::load());
    QCOMPARE(readFile(own), QByteArray("<p>guida locale</p>"));
    QCOMPARE(readFile(suite.filePath(u"Progetti/Marvessa/Eseguibili/VELMORA.HLP"_s)),
             readFile(shippedHelpPath()));
}

void TestHelpViewer::installReportsAFolderThatCannotBeMade()
{
    velmora::test::TemporarySuite suite;
    const QString aFile = suite.filePath(u"file"_s);
    QFile file(aFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Drive C is mapped to a plain file. No folder can be created below a file, whatever rights
    // the user has, so the installation is bound to fail.
    suite.writeConfig(u"[Drives]\nC="_s + aFile + u'\n');

    try {
        velmora::installHelpFiles(SuiteConfig::load());
        QFAIL("a help folder inside a file was accepted");
    } catch (const velmora::Error &error) {
        QVERIFY2(error.text().contains(aFile + u"/Progetti/Marvessa"_s), qPrintable(error.text()));
    }
}

void TestHelpViewer::showsShippedTopic_data()
{
    QTest::addColumn<QString>("helpFile");
    QTest::addColumn<int>("topic");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");

    // Each list is expected for one topic and forbidden for the other, which shows that the text
    // is limited to one topic and not just scrolled to it.
    const QStringList coge{u"Archivio Causali/Piano Conti Coge"_s,
                           u"Acquisizione Causali/Piano Conti Coge"_s};
    const QStringList mastrino{u"Causali Mastrino"_s, u"0000"_s};
    QTest::addRow("Vandrel, topic 1")
        << velmora::helpFileProgetto.toString() << 1 << coge << mastrino;
    QTest::addRow("Ostrevo, topic 1")
        << velmora::helpFileEseguibili.toString() << 1 << coge << mastrino;
    QTest::addRow("Quilmar, topic 18")
        << velmora::helpFileEseguibili.toString() << 18 << mastrino << coge;
}

void TestHelpViewer::showsShippedTopic()
{
    QFETCH(QString, helpFile);
    QFETCH(int, topic);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);

    velmora::showHelp(m_config, helpFile, topic);

    const velmora::HelpViewerState state = velmora::helpViewerState();
    QCOMPARE(state.filePath, m_config.mapPath(helpFile));
    QCOMPARE(state.topic, topic);
    QVERIFY(state.topicShown);
    QCOMPARE(state.windowTitle, u"Guida di Velmora"_s);
    for (const QString &text : std::as_const(shown))
        QVERIFY2(state.text.contains(text), qPrintable(text));
    for (const QString &text : std::as_const(notShown))
        QVERIFY2(!state.text.contains(text), qPrintable(text));

    QWidget *window = velmora::helpViewerWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->objectName(), u"FinestraGuida"_s);
    QCOMPARE(window->windowTitle(), u"Guida di Velmora"_s);
    auto *browser = window->findChild<QTextBrowser *>(u"TestoGuida"_s);
    QVERIFY(browser);
    // Ties the reported state to what the window really displays, since the text checks above look
    // only at the state.
    QCOMPARE(browser->toPlainText(), state.text);
    QVERIFY2(browser->document()->begin().blockFormat().headingLevel() > 0,
             "a topic opens with its title");
}

void TestHelpViewer::reportsMissingFile()
{
    const QString missing = u"C:\\Progetti\\Nessuno\\VELMORA.HLP"_s;
    velmora::showHelp(m_config, missing, 1);

    const velmora::HelpViewerState state = velmora::helpViewerState();
    QVERIFY(!state.topicShown);
    // The message gives the mapped path, where the file was looked for, and not the drive path
    // that was passed in.
    QCOMPARE(state.text, u"Impossibile aprire il file della guida: "_s + m_config.mapPath(missing));
    QCOMPARE(state.windowTitle, u"Guida"_s);
    QVERIFY(velmora::helpViewerWindow()->isVisible());
}

void TestHelpViewer::reportsMissingTopic()
{
    velmora::showHelp(m_config, velmora::helpFileEseguibili.toString(), 7);

    const velmora::HelpViewerState state = velmora::helpViewerState();
    QVERIFY(!state.topicShown);
    // The requested number is kept in the state even though the file has no such topic.
    QCOMPARE(state.topic, 7);
    QCOMPARE(state.text, u"Argomento 7 non presente nella guida."_s);
}

void TestHelpViewer::topicsWithEmptyAnchorsAndNoTitle()
{
    const QString path = m_suite->filePath(u"altra.hlp"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Topic 2 starts at an empty anchor before its heading, topic 3 at one inside a paragraph. A
    // topic runs from its anchor to the next one or to the end, so "Premessa" belongs to neither.
    file.write("<html><body><p>Premessa</p>"
               "<a name=\"topic-2\"></a><h2>Secondo</h2><p>Testo due, perch\xC3\xA9.</p>"
               "<p><a name=\"topic-3\"></a>Terzo</p><p>Testo tre.</p></body></html>");
    file.close();

    velmora::showHelpTopic(path, 2);
    velmora::HelpViewerState state = velmora::helpViewerState();
    QVERIFY(state.topicShown);
    // This file has no title element, so the window gets the general title and not the "Guida di
    // Velmora" of the shipped file.
    QCOMPARE(state.windowTitle, u"Guida"_s);
    QCOMPARE(state.text.simplified(), u"Secondo Testo due, perché."_s);

    velmora::showHelpTopic(path, 3);
    state = velmora::helpViewerState();
    QCOMPARE(state.text.simplified(), u"Terzo Testo tre."_s);
}

void TestHelpViewer::oneWindowIsReused()
{
    velmora::showHelp(m_config, velmora::helpFileEseguibili.toString(), 18);
    QWidget *window = velmora::helpViewerWindow();
    QVERIFY(window);
    // Closing must only hide the window: the pointer is used again below and has to stay valid.
    window->close();
    QVERIFY(!window->isVisible());

    velmora::showHelp(m_config, velmora::helpFileProgetto.toString(), 1);
    QCOMPARE(velmora::helpViewerWindow(), window);
    QVERIFY(window->isVisible());

    int helpWindows = 0;
    // Hidden windows are listed too, so a second one that had been closed would still be counted.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *widget : windows)
        helpWindows += widget->objectName() == u"FinestraGuida" ? 1 : 0;
    QCOMPARE(helpWindows, 1);
}

void TestHelpViewer::escapeClosesTheWindow()
{
    // Gives the focus a place to return to when the help window closes.
    QWidget caller;
    auto *field = new QLineEdit(&caller);
    caller.show();
    caller.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&caller));
    field->setFocus();

    // Each time it is opened again.
    for (int round = 1; round <= 2; ++round) {
        velmora::showHelp(m_config, velmora::helpFileEseguibili.toString(), 18);
        QWidget *window = velmora::helpViewerWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *text = window->findChild<QTextBrowser *>(u"TestoGuida"_s);
        QVERIFY(text);
        text->setFocus();
        // The key goes to whichever widget has the focus, as with real typing, so the test also
        // fails if the text browser keeps Escape to itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY2(!window->isVisible(), qPrintable(u"round %1"_s.arg(round)));
        // The change of active window may need the event loop to run, hence the retries.
        QTRY_COMPARE(QApplication::activeWindow(), &caller);
        QCOMPARE(QApplication::focusWidget(), field);
    }
}

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"

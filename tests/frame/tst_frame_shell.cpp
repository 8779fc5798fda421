// Starting programs, finding running programs by title, the program-file title, help.
#include "application.h"
#include "appregistry.h"
#include "frametestsupport.h"
#include "launcher.h"
#include "recordingservices.h"
#include "shell.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace velmora;

class tst_FrameShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void eseguiFilePassesEverythingOn();
    void avviaProgramma();
    void menuGeneraleAssente();
    void finestraAttiva_data();
    void finestraAttiva();
    void titleFromProgramFile_data();
    void titleFromProgramFile();
    void applicationHelpGoesToTheHelpService();

private:
    std::unique_ptr<test::PrivateRegistry> m_registry;
};

void tst_FrameShell::initTestCase()
{
    m_registry = std::make_unique<test::PrivateRegistry>();
    QVERIFY(m_registry->isValid());
    setApplicationTitle(u"Gestione Causali/Piano Conti Coge"_s);
}

void tst_FrameShell::eseguiFilePassesEverythingOn()
{
    FrameServicesRecorder recorder;
    recorder.launcher.setResult(StartResult::FileNotFound);
    const QString longName = QString(100, u'x') + u".exe"_s;
    QCOMPARE(EseguiFile(longName, u"-a b"_s, u"/opt/velmora/"_s, ShowCommand::Normal),
             StartResult::FileNotFound);
    QCOMPARE(recorder.launcher.calls(),
             (QList<RecordingLauncher::Call>{
                 {longName, u"-a b"_s, u"/opt/velmora/"_s, ShowCommand::Normal}}));
    QVERIFY(recorder.messages.requests().isEmpty());
}

void tst_FrameShell::avviaProgramma()
{
    FrameServicesRecorder recorder;
    QCOMPARE(AvviaProgramma(u"Ostrevo.exe"_s), StartResult::Started);
    QCOMPARE(recorder.launcher.calls().size(), 1);
    const RecordingLauncher::Call call = recorder.launcher.calls().constFirst();
    QCOMPARE(call.file, u"Ostrevo.exe"_s);
    QCOMPARE(call.parameters, u"\"\""_s);
    QCOMPARE(call.folder, ownProgramFolder());
    QVERIFY(call.folder.endsWith(u'/'));
    QCOMPARE(call.showCommand, 0);
}

void tst_FrameShell::menuGeneraleAssente()
{
    QVERIFY(MenuGeneraleAssente());
    {
        // The title must match exactly.
        const auto lookAlike = ApplicationRegistry().publish(u"Velmora - menu generale"_s);
        QVERIFY(MenuGeneraleAssente());
        const auto menu = ApplicationRegistry().publish(u"Velmora - Menu Generale"_s);
        QVERIFY(!MenuGeneraleAssente());
    }
    QVERIFY(MenuGeneraleAssente());
}

void tst_FrameShell::finestraAttiva_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("boxShown");

    QTest::newRow("running, empty message") << true << QString() << false;
    QTest::newRow("running, message") << true << u"Programma già avviato"_s << true;
    QTest::newRow("not running, empty message") << false << QString() << false;
    QTest::newRow("not running, message") << false << u"Programma già avviato"_s << false;
}

void tst_FrameShell::finestraAttiva()
{
    QFETCH(bool, running);
    QFETCH(QString, message);
    QFETCH(bool, boxShown);

    FrameServicesRecorder recorder;
    const QString title = u"Acquisizione Causali/Piano Conti Coge"_s;
    std::unique_ptr<ApplicationRegistry::Publication> publication;
    if (running)
        publication = ApplicationRegistry().publish(title);

    QCOMPARE(FinestraAttiva(title, message), running);
    if (boxShown) {
        QCOMPARE(recorder.messages.requests(),
                 (QList<MessageBoxRequest>{{MessageKind::Semplice,
                                            u"Gestione Causali/Piano Conti Coge"_s, message,
                                            MessageIcon::None, MessageButtons::Ok}}));
    } else {
        QVERIFY(recorder.messages.requests().isEmpty());
    }
}

void tst_FrameShell::titleFromProgramFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("Windows program file") << u"C:\\Suite\\QUILMAR.EXE"_s << u"Quilmar"_s;
    QTest::newRow("program file of ours") << u"/opt/velmora/bin/Quilmar"_s << u"Quilmar"_s;
    QTest::newRow("cut at the first period") << u"/x/QUIL.MAR.EXE"_s << u"Quil"_s;
    QTest::newRow("first character kept") << u"quilMAR.exe"_s << u"quilmar"_s;
    QTest::newRow("accented letters lowered") << u"CAUSALÌ.EXE"_s << u"Causalì"_s;
}

void tst_FrameShell::titleFromProgramFile()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(velmora::titleFromProgramFile(path), title);
}

void tst_FrameShell::applicationHelpGoesToTheHelpService()
{
    FrameServicesRecorder recorder;
    setApplicationHelpFile(u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s);
    showApplicationHelp(18);
    QCOMPARE(recorder.help.requests(),
             (QList<RecordingHelpService::Request>{
                 {u"C:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s, 18}}));
}

QTEST_GUILESS_MAIN(tst_FrameShell)
#include "tst_frame_shell.moc"

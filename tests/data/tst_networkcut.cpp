// SPDX-License-Identifier: GPL-3.0-or-later
// The network to the PostgreSQL server cut without a word (no reset, no close: every packet
// dropped), as a dead switch or a cable pulled does: a command waiting for the server ends with
// the lost connection's message well within 30 s, an idle connection is found dead within 30 s,
// and once the network is back the next command works. The server and the program run in a
// network namespace of the test, over loopback there, cut with nftables; as root only.

#include "tablepeer.h"
#include "temporarysuite.h"
#include "throwawaypostgres.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest/QTest>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velmora::test;

namespace {

const QString lostSentence = u"La connessione al database Quorvel si è interrotta"_s;
// What the message must take at most, with room for a slow machine below the promise of 30 s.
constexpr qint64 boundMs = 30000;

// Runs a command to its end, within 20 s; its output and errors when it failed.
QString runCommand(const QStringList &command, const QByteArray &input = {})
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(10000))
        return command.join(u' ') + u": "_s + process.errorString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return command.join(u' ') + u": no end within 20 s"_s;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    return command.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAll());
}

} // namespace

class tst_NetworkCut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandOnCutNetworkEndsInTime();
    void idleConnectionFoundDeadInTime();

private:
    QStringList inNamespace(const QStringList &command) const;
    void cut();
    void mend();
    void startPeer(TablePeer &peer);

    QString m_namespace;
    std::unique_ptr<ThrowawayPostgres> m_server;
    std::unique_ptr<TemporarySuite> m_suite;
};

QStringList tst_NetworkCut::inNamespace(const QStringList &command) const
{
    return QStringList{u"ip"_s, u"netns"_s, u"exec"_s, m_namespace} + command;
}

void tst_NetworkCut::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a network namespace and nftables need root");
    for (const QString &tool : {u"ip"_s, u"nft"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + u" is not installed (iproute2, nftables)"_s));
    }
    const QString missing = ThrowawayPostgres::missingReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    m_namespace = u"velmora-cut-%1"_s.arg(QCoreApplication::applicationPid());
    const QString made = runCommand({u"ip"_s, u"netns"_s, u"add"_s, m_namespace});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QString up = runCommand(inNamespace({u"ip"_s, u"link"_s, u"set"_s, u"lo"_s, u"up"_s}));
    QVERIFY2(up.isEmpty(), qPrintable(up));

    m_server = std::make_unique<ThrowawayPostgres>(m_namespace);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    m_suite = std::make_unique<TemporarySuite>();
    m_suite->writeConfig(m_server->quorvelSection());
    TablePeer creator;
    startPeer(creator);
    QCOMPARE(creator.send(u"init"_s), u"ok"_s);
    QCOMPARE(creator.send(u"insert Quilmar.DB Causale=A1 Descrizione=UNO"_s), u"ok"_s);
}

void tst_NetworkCut::cleanupTestCase()
{
    if (m_namespace.isEmpty())
        return;
    mend();
    m_server.reset();
    runCommand({u"ip"_s, u"netns"_s, u"delete"_s, m_namespace});
}

void tst_NetworkCut::startPeer(TablePeer &peer)
{
    QVERIFY2(peer.start(inNamespace({})), qPrintable(peer.lastAnswer()));
}

// Every packet to or from the server dropped, both ways.
void tst_NetworkCut::cut()
{
    const QString rules = u"table inet velmoracut {\n"
                          u"  chain out {\n"
                          u"    type filter hook output priority 0; policy accept;\n"
                          u"    tcp dport %1 drop\n"
                          u"    tcp sport %1 drop\n"
                          u"  }\n"
                          u"}\n"_s.arg(m_server->port());
    const QString failed = runCommand(inNamespace({u"nft"_s, u"-f"_s, u"-"_s}), rules.toUtf8());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void tst_NetworkCut::mend()
{
    runCommand(inNamespace({u"nft"_s, u"delete"_s, u"table"_s, u"inet"_s, u"velmoracut"_s}));
}

void tst_NetworkCut::commandOnCutNetworkEndsInTime()
{
    TablePeer peer;
    startPeer(peer);
    QCOMPARE(peer.send(u"open Quilmar.DB"_s), u"ok"_s);
    for (int round = 1; round <= 2; ++round) {
        const QString typed = u"DOPO IL TAGLIO %1"_s.arg(round);
        QCOMPARE(peer.send(u"set Quilmar.DB Descrizione "_s + typed), u"ok"_s);
        cut();
        QElapsedTimer waited;
        waited.start();
        const QString answer = peer.send(u"post Quilmar.DB"_s);
        const qint64 elapsed = waited.elapsed();
        mend();
        QVERIFY2(answer.startsWith(u"error "_s + lostSentence), qPrintable(answer));
        QVERIFY2(elapsed < boundMs, qPrintable(u"%1 ms"_s.arg(elapsed)));
        qInfo("a post on the cut network ended after %lld ms", elapsed);

        // The network is back: the same post again is done, whether or not the first one
        // reached the server.
        QCOMPARE(peer.send(u"post Quilmar.DB"_s), u"ok"_s);
        QString stored;
        QVERIFY(m_server->psql(u"SELECT descrizione FROM quilmar WHERE causale = 'A1'"_s, &stored));
        QCOMPARE(stored, typed);

        // A read waits no longer than a write.
        cut();
        waited.restart();
        const QString read = peer.send(u"open PianoConti.db"_s);
        const qint64 readElapsed = waited.elapsed();
        mend();
        QVERIFY2(read.startsWith(u"error "_s + lostSentence), qPrintable(read));
        QVERIFY2(readElapsed < boundMs, qPrintable(u"%1 ms"_s.arg(readElapsed)));
        qInfo("a read on the cut network ended after %lld ms", readElapsed);
        QCOMPARE(peer.send(u"open PianoConti.db"_s), u"ok"_s);
        QCOMPARE(peer.send(u"close PianoConti.db"_s), u"ok"_s);
    }
}

// Nothing is being asked of the server when the network goes: the keepalives find the
// connection dead, and the watch of a browsing program notices.
void tst_NetworkCut::idleConnectionFoundDeadInTime()
{
    TablePeer peer;
    startPeer(peer);
    QCOMPARE(peer.send(u"open Quilmar.DB"_s), u"ok"_s);
    QCOMPARE(peer.send(u"lost"_s), u"ok no"_s);
    cut();
    QElapsedTimer waited;
    waited.start();
    QString lost;
    while (waited.elapsed() < boundMs + 5000) {
        QCOMPARE(peer.send(u"sync"_s), u"ok"_s);
        lost = peer.send(u"lost"_s);
        if (lost == u"ok yes"_s)
            break;
        QThread::msleep(250);
    }
    const qint64 elapsed = waited.elapsed();
    mend();
    QCOMPARE(lost, u"ok yes"_s);
    QVERIFY2(elapsed < boundMs, qPrintable(u"%1 ms"_s.arg(elapsed)));
    qInfo("an idle connection was found dead after %lld ms", elapsed);
    // Found again once the server answers.
    QCOMPARE(peer.send(u"open PianoConti.db"_s), u"ok"_s);
    QCOMPARE(peer.send(u"lost"_s), u"ok no"_s);
}

QTEST_GUILESS_MAIN(tst_NetworkCut)
#include "tst_networkcut.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL server restarted under open handles, on a server of the test's own: nothing
// crashes, the first command after the restart fails with the lost connection's message and the
// one after works; what the session held is taken again (the tables stay protected from another
// program's load, changes made during and after the restart are shown); a transaction is never
// continued on another connection; a post whose answer was lost counts when the row holds it.
// Each behaviour through more than one restart.

#include "changewatch.h"
#include "database.h"
#include "environmentoverride.h"
#include "keylookup.h"
#include "table.h"
#include "tablefixtures.h"
#include "tablepeer.h"
#include "temporarysuite.h"
#include "throwawaypostgres.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest/QTest>
#include <memory>

using namespace Qt::StringLiterals;
using velmora::Error;
using velmora::data::ChangeWatch;
using velmora::data::Database;
using velmora::data::KeyLookup;
using velmora::data::Table;
using velmora::data::Transaction;
using namespace velmora::test;

namespace {

const QString ledger = u"Quilmar.DB"_s;
// libpq names the sessions of this process so, and those of its peers otherwise.
constexpr const char *ownSessionName = "velmora-tst-reconnect";
const QString lostSentence =
    u"La connessione al database Quorvel si è interrotta: il comando non è stato eseguito. Il "
    u"programma si ricollega al prossimo comando."_s;

} // namespace

class tst_Reconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void postAfterRestartFailsOnceThenWorks();
    void keyLookupAfterRestartFailsOnceThenWorks();
    void tablesHeldAgainWithoutAnyCommand();
    void changesDuringAndAfterRestartShown();
    void loadDuringRestartRefusedUntilDoneThenShown();
    void transactionNeverContinuedOnNewConnection();
    void postWhoseAnswerWasLostCountsWhenStored();
    void writeOfUnknownOutcomeSettledWhenPostedAgain_data();
    void writeOfUnknownOutcomeSettledWhenPostedAgain();
    void commitWhoseAnswerWasLostSaysItIsUnknown();
    void insertAndRemoveAfterRestartFailOnceThenWork();

private:
    void restartServer();
    QString stored(const QString &sql);
    // This process holds its shared use of the ledger on the server.
    bool holdsLedger();

    std::unique_ptr<ThrowawayPostgres> m_server;
    std::unique_ptr<TemporarySuite> m_suite;
};

void tst_Reconnect::initTestCase()
{
    const QString missing = ThrowawayPostgres::missingReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    qputenv("PGAPPNAME", ownSessionName);
    m_server = std::make_unique<ThrowawayPostgres>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void tst_Reconnect::init()
{
    Database::closeConnection();
    QVERIFY2(m_server->recreateDatabase(), qPrintable(m_server->errorText()));
    m_suite = std::make_unique<TemporarySuite>();
    m_suite->writeConfig(m_server->quorvelSection());
    VELMORA_VERIFY_NO_ERROR(Database::createSchema());
    for (const auto &[code, description] :
         {std::pair{u"A1"_s, u"UNO"_s}, std::pair{u"B2"_s, u"DUE"_s}}) {
        Database::execute(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) "
                          u"VALUES (?, ?, '0000', 0)"_s,
                          {code, description});
    }
}

void tst_Reconnect::cleanup()
{
    Database::closeConnection();
    m_suite.reset();
}

void tst_Reconnect::restartServer()
{
    QVERIFY2(m_server->restart(), qPrintable(m_server->errorText()));
}

QString tst_Reconnect::stored(const QString &sql)
{
    QString output;
    if (!m_server->psql(sql, &output))
        return u"<error: "_s + m_server->errorText() + u'>';
    return output;
}

bool tst_Reconnect::holdsLedger()
{
    // Our advisory locks are keyed by schema and table (tableuse.cpp).
    return stored(u"SELECT count(*) FROM pg_locks JOIN pg_stat_activity USING (pid) WHERE "
                  u"locktype = 'advisory' AND granted AND mode = 'ShareLock' AND "
                  u"classid = x'56454C4D'::int::oid AND objid = hashtext('public.quilmar')::oid "
                  u"AND application_name = '%1'"_s.arg(QLatin1StringView(ownSessionName))) ==
           u"1"_s;
}

// Another program, whose sessions the server tells apart from ours.
#define START_PEER(peer)                                                                           \
    TablePeer peer;                                                                                \
    {                                                                                              \
        EnvironmentOverride peerName_("PGAPPNAME", std::optional<QByteArray>("velmora-peer"));     \
        QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));                                     \
    }

// The peer's own first command after a restart fails as ours does; the second is the answer.
QString sendPastRestart(TablePeer &peer, const QString &command)
{
    const QString answer = peer.send(command);
    return answer.startsWith(u"error "_s + lostSentence) ? peer.send(command) : answer;
}

#define VERIFY_LOST(text)                                                                          \
    do {                                                                                           \
        const QString lost_ = (text);                                                              \
        QVERIFY2(lost_.startsWith(lostSentence), qPrintable(lost_));                               \
        QVERIFY2(!lost_.contains(u"()"_s), qPrintable(lost_));                                     \
    } while (false)

void tst_Reconnect::postAfterRestartFailsOnceThenWorks()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    table.edit();
    table.setFieldText(u"Descrizione"_s, u"PRIMA"_s);
    VELMORA_VERIFY_NO_ERROR(table.post());

    for (int round = 1; round <= 3; ++round) {
        restartServer();
        if (round == 3)
            restartServer(); // two in a row, nothing asked in between
        const QString typed = u"DOPO %1"_s.arg(round);
        table.edit();
        table.setFieldText(u"Descrizione"_s, typed);
        VERIFY_LOST(errorOf([&] { table.post(); }));
        // Nothing was written, and the user's text is still there to post again.
        QCOMPARE(table.state(), Table::State::Edit);
        QCOMPARE(table.fieldText(u"Descrizione"_s), typed);
        QVERIFY(stored(u"SELECT descrizione FROM quilmar WHERE causale = 'A1'"_s) != typed);
        if (round == 2) {
            // Given up and typed again, as a user would after the message.
            table.cancel();
            table.edit();
            table.setFieldText(u"Descrizione"_s, typed);
        }
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(stored(u"SELECT descrizione FROM quilmar WHERE causale = 'A1'"_s), typed);
        QVERIFY(holdsLedger());
        // The session's settings came back with it.
        QCOMPARE(storedTexts(u"SHOW lock_timeout"_s), QStringList(u"5s"_s));
    }
}

void tst_Reconnect::keyLookupAfterRestartFailsOnceThenWorks()
{
    KeyLookup lookup(ledger, u"Causale"_s);
    QVERIFY(lookup.findKey({u"B2"_s}));
    for (int round = 1; round <= 2; ++round) {
        restartServer();
        VERIFY_LOST(errorOf([&] { lookup.findKey({u"B2"_s}); }));
        bool found = false;
        VELMORA_VERIFY_NO_ERROR(found = lookup.findKey({u"B2"_s}));
        QVERIFY(found);
        QCOMPARE(lookup.fieldText(u"Descrizione"_s), u"DUE"_s);
    }
}

// A program left alone takes its tables back by itself: another program's load is refused.
void tst_Reconnect::tablesHeldAgainWithoutAnyCommand()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QVERIFY(holdsLedger());
    START_PEER(peer);
    for (int round = 1; round <= 2; ++round) {
        restartServer();
        QTRY_VERIFY_WITH_TIMEOUT(holdsLedger(), 15000);
        QVERIFY(Database::isConnected());
        const QString refusal = sendPastRestart(peer, u"empty "_s + ledger);
        QVERIFY2(refusal.contains(u"aperta in un altro programma"_s), qPrintable(refusal));
        QCOMPARE(stored(u"SELECT count(*) FROM quilmar"_s), u"2"_s);
    }
}

void tst_Reconnect::changesDuringAndAfterRestartShown()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QSignalSpy told(&ChangeWatch::instance(), &ChangeWatch::dataChangedWhileDisconnected);
    START_PEER(peer);
    QCOMPARE(peer.send(u"open "_s + ledger), u"ok"_s);
    QCOMPARE(peer.send(u"find "_s + ledger + u" B2"_s), u"ok found"_s);

    for (int round = 1; round <= 2; ++round) {
        restartServer();
        // Written while this program is cut off: no event of ours runs until the peer answers.
        QCOMPARE(peer.send(u"set "_s + ledger + u" Descrizione DURANTE %1"_s.arg(round)), u"ok"_s);
        QCOMPARE(sendPastRestart(peer, u"post "_s + ledger), u"ok"_s);
        QTRY_COMPARE_WITH_TIMEOUT(table.displayText(1, 1), u"DURANTE %1"_s.arg(round), 15000);
        QCOMPARE(table.fieldText(u"Causale"_s), u"A1"_s);
        QTRY_COMPARE(told.size(), round);

        // And after it, through the watch listening again.
        QCOMPARE(peer.send(u"set "_s + ledger + u" Descrizione DOPO %1"_s.arg(round)), u"ok"_s);
        QCOMPARE(peer.send(u"post "_s + ledger), u"ok"_s);
        QTRY_COMPARE_WITH_TIMEOUT(table.displayText(1, 1), u"DOPO %1"_s.arg(round), 15000);
        QCOMPARE(told.size(), round); // news of a live connection is no reconnection
    }

    // A restart during which nothing changed says nothing.
    restartServer();
    QTRY_VERIFY_WITH_TIMEOUT(Database::isConnected(), 15000);
    QTRY_VERIFY(!ChangeWatch::instance().awaitsReread());
    QCOMPARE(told.size(), 2);
}

// A load another program starts while this one is cut off: taking the table back waits for it
// and is refused with the usual message; once the load is done the handle shows its rows.
void tst_Reconnect::loadDuringRestartRefusedUntilDoneThenShown()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    QSignalSpy told(&ChangeWatch::instance(), &ChangeWatch::dataChangedWhileDisconnected);
    restartServer();
    START_PEER(peer);
    QCOMPARE(peer.send(u"begin"_s), u"ok"_s);
    QCOMPARE(peer.send(u"empty "_s + ledger), u"ok"_s);
    QCOMPARE(peer.send(u"insert "_s + ledger + u" Causale=N1 Descrizione=NUOVA"_s), u"ok"_s);

    KeyLookup lookup(u"PianoConti.db"_s, u"Mastro;Conto"_s);
    VERIFY_LOST(errorOf([&] { lookup.findKey({u"01"_s, u"000100"_s}); }));
    const QString refused = errorOf([&] { lookup.findKey({u"01"_s, u"000100"_s}); });
    QVERIFY2(refused.contains(ledger) && refused.contains(u"in corso di caricamento"_s),
             qPrintable(refused));
    QVERIFY(Database::isConnectionLost());
    QCOMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"B2"_s}));

    QCOMPARE(peer.send(u"commit"_s), u"ok"_s);
    VELMORA_VERIFY_NO_ERROR(lookup.findKey({u"01"_s, u"000100"_s}));
    QVERIFY(holdsLedger());
    QTRY_COMPARE(tableColumn(table, u"Causale"_s), QStringList(u"N1"_s));
    QTRY_COMPARE(told.size(), 1);
}

void tst_Reconnect::transactionNeverContinuedOnNewConnection()
{
    for (int round = 1; round <= 2; ++round) {
        {
            Transaction transaction;
            Database::execute(u"UPDATE quilmar SET descrizione = ? WHERE causale = 'A1'"_s,
                              {u"IN TRANSAZIONE"_s});
            restartServer();
            VERIFY_LOST(errorOf([] {
                Database::execute(u"UPDATE quilmar SET descrizione = 'X' WHERE causale = 'B2'"_s);
            }));
            // Not on a new connection: the first statement is gone with the old one.
            VERIFY_LOST(errorOf([] {
                Database::execute(u"UPDATE quilmar SET descrizione = 'Y' WHERE causale = 'B2'"_s);
            }));
            VERIFY_LOST(errorOf([&] { transaction.commit(); }));
        }
        QCOMPARE(stored(u"SELECT string_agg(descrizione, ',' ORDER BY causale) FROM quilmar"_s),
                 u"UNO,DUE"_s);
        QString count;
        VELMORA_VERIFY_NO_ERROR(count = storedTexts(u"SELECT count(*) FROM quilmar"_s).value(0));
        QCOMPARE(count, u"2"_s);
    }
}

// The server commits the post, then the connection goes before the answer (the commit waits for a
// standby that never comes, and the session is ended meanwhile): the row holds the post, so the
// post is done.
// Commits that the server makes but never confirms: every commit waits for a standby that never
// comes, and as soon as one waits, its session is ended (as a restart would end it), or the
// whole server stops at once (as a crash would: the commit stays, found again at the start).
class CommitTrap
{
public:
    enum class Then { EndSession, StopServer };

    CommitTrap(ThrowawayPostgres &server, Then then)
        : m_server(server)
    {
        m_armed = server.psql(u"ALTER SYSTEM SET synchronous_standby_names = 'nessuno'"_s) &&
                  server.psql(u"SELECT pg_reload_conf()"_s);
        const QString end = then == Then::EndSession
                                ? u"exit 0"_s
                                : QStringList(server.immediateStopCommand()).join(u' ') +
                                      u" >/dev/null && exit 0; exit 2"_s;
        const QString waited =
            then == Then::EndSession ? u"count(pg_terminate_backend(pid))"_s : u"count(*)"_s;
        // pg_reload_conf only signals the server: wait until the suite's own session has taken
        // the setting, or its commit could go through before it does.
        for (int tries = 0; m_armed && tries < 400; ++tries) {
            try {
                QSqlQuery shown = Database::execute(u"SHOW synchronous_standby_names"_s);
                if (shown.next() && shown.value(0).toString() == u"nessuno")
                    break;
            } catch (const Error &) {
                break;
            }
            QTest::qWait(25);
        }
        m_ender.start(
            u"sh"_s, {u"-c"_s,
                      u"for i in $(seq 400); do "
                      u"psql -X -Atq -h \"$1\" -p \"$2\" -U postgres velmora -c "
                      u"\"SELECT %1 FROM pg_stat_activity WHERE wait_event = 'SyncRep'\" "
                      u"| grep -q '^[1-9]' && { %2; }; sleep 0.05; done; exit 1"_s.arg(waited, end),
                      u"sh"_s, server.host(), QString::number(server.port())});
        m_armed = m_armed && m_ender.waitForStarted();
    }
    ~CommitTrap() { disarm(); }

    bool isArmed() const { return m_armed; }
    // The trap went off: a commit waited, and its session or the server was ended.
    bool wentOff()
    {
        return m_ender.waitForFinished(20000) && m_ender.exitStatus() == QProcess::NormalExit &&
               m_ender.exitCode() == 0;
    }
    // Commits are confirmed again (the server must be running).
    bool disarm()
    {
        if (!m_armed)
            return true;
        m_armed = false;
        if (m_ender.state() != QProcess::NotRunning) {
            m_ender.kill();
            m_ender.waitForFinished();
        }
        return m_server.psql(u"ALTER SYSTEM RESET synchronous_standby_names"_s) &&
               m_server.psql(u"SELECT pg_reload_conf()"_s);
    }

private:
    ThrowawayPostgres &m_server;
    QProcess m_ender;
    bool m_armed = false;
};

// The server commits the post, then the connection goes before the answer: the row, read on a
// new connection, holds the post, so the post is done.
void tst_Reconnect::postWhoseAnswerWasLostCountsWhenStored()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    for (int round = 1; round <= 2; ++round) {
        const QString typed = u"CONFERMATO %1"_s.arg(round);
        CommitTrap trap(*m_server, CommitTrap::Then::EndSession);
        QVERIFY2(trap.isArmed(), qPrintable(m_server->errorText()));
        table.edit();
        table.setFieldText(u"Descrizione"_s, typed);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QVERIFY(trap.wentOff());
        QVERIFY(trap.disarm());

        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(table.fieldText(u"Descrizione"_s), typed);
        QCOMPARE(stored(u"SELECT descrizione FROM quilmar WHERE causale = 'A1'"_s), typed);
        QVERIFY(holdsLedger());
    }
}

void tst_Reconnect::writeOfUnknownOutcomeSettledWhenPostedAgain_data()
{
    QTest::addColumn<bool>("newRow");
    QTest::addRow("a changed row") << false;
    QTest::addRow("a new row") << true;
}

// The server commits the post and dies before answering; no new connection can tell what
// happened. The error says so, the row stays as typed, and posted again once the server is back
// it is found stored: neither refused as changed elsewhere or as a duplicate, nor written twice.
void tst_Reconnect::writeOfUnknownOutcomeSettledWhenPostedAgain()
{
    QFETCH(bool, newRow);
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    CommitTrap trap(*m_server, CommitTrap::Then::StopServer);
    QVERIFY2(trap.isArmed(), qPrintable(m_server->errorText()));
    if (newRow) {
        table.append();
        table.setFieldText(u"Causale"_s, u"N1"_s);
    } else {
        table.edit();
    }
    table.setFieldText(u"Descrizione"_s, u"FORSE"_s);
    const QString unknown = errorOf([&] { table.post(); });
    QVERIFY(trap.wentOff());
    QVERIFY2(unknown.startsWith(u"La connessione al database Quorvel si è interrotta prima della "
                                u"risposta e non è stato possibile ripristinarla: non si sa se il "
                                u"comando è stato eseguito."_s),
             qPrintable(unknown));
    QCOMPARE(table.state(), newRow ? Table::State::Insert : Table::State::Edit);

    QVERIFY2(m_server->startAgain(), qPrintable(m_server->errorText()));
    QVERIFY(trap.disarm());
    const QString code = newRow ? u"N1"_s : u"A1"_s;
    QCOMPARE(stored(u"SELECT descrizione FROM quilmar WHERE causale = '%1'"_s.arg(code)),
             u"FORSE"_s); // the server had committed it
    VELMORA_VERIFY_NO_ERROR(table.post());
    QCOMPARE(table.state(), Table::State::Browse);
    QCOMPARE(table.fieldText(u"Causale"_s), code);
    QCOMPARE(tableColumn(table, u"Causale"_s),
             newRow ? QStringList({u"A1"_s, u"B2"_s, u"N1"_s}) : QStringList({u"A1"_s, u"B2"_s}));
    QCOMPARE(stored(u"SELECT count(*) FROM quilmar"_s), newRow ? u"3"_s : u"2"_s);

    // A different row under that key is still a duplicate.
    if (newRow) {
        table.append();
        table.setFieldText(u"Causale"_s, u"N1"_s);
        table.setFieldText(u"Descrizione"_s, u"ALTRA"_s);
        const QString duplicate = errorOf([&] { table.post(); });
        QVERIFY2(duplicate.startsWith(u"Esiste già un record con la stessa chiave."_s),
                 qPrintable(duplicate));
    }
}

// The connection goes while the database confirms a transaction: it may be saved or not, and
// the error says so rather than that nothing was done.
void tst_Reconnect::commitWhoseAnswerWasLostSaysItIsUnknown()
{
    CommitTrap trap(*m_server, CommitTrap::Then::EndSession);
    QVERIFY2(trap.isArmed(), qPrintable(m_server->errorText()));
    QString refused;
    {
        Transaction transaction;
        Database::execute(u"UPDATE quilmar SET descrizione = 'SALVATA' WHERE causale = 'B2'"_s);
        try {
            transaction.commit();
        } catch (const velmora::data::CommitOutcomeUnknown &error) {
            refused = error.text();
        }
    }
    QVERIFY(trap.wentOff());
    QVERIFY(trap.disarm());
    QVERIFY2(refused.startsWith(u"La connessione al database Quorvel si è interrotta mentre il "
                                u"database confermava le modifiche: non si sa se sono state "
                                u"salvate."_s),
             qPrintable(refused));
    QCOMPARE(stored(u"SELECT descrizione FROM quilmar WHERE causale = 'B2'"_s), u"SALVATA"_s);
    QString count;
    VELMORA_VERIFY_NO_ERROR(count = storedTexts(u"SELECT count(*) FROM quilmar"_s).value(0));
    QCOMPARE(count, u"2"_s);
}

void tst_Reconnect::insertAndRemoveAfterRestartFailOnceThenWork()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    for (int round = 1; round <= 2; ++round) {
        const QString code = u"N%1"_s.arg(round);
        restartServer();
        table.append();
        table.setFieldText(u"Causale"_s, code);
        table.setFieldText(u"Descrizione"_s, u"NUOVA"_s);
        VERIFY_LOST(errorOf([&] { table.post(); }));
        QCOMPARE(table.state(), Table::State::Insert);
        QCOMPARE(stored(u"SELECT count(*) FROM quilmar WHERE causale = '%1'"_s.arg(code)), u"0"_s);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QCOMPARE(stored(u"SELECT count(*) FROM quilmar WHERE causale = '%1'"_s.arg(code)), u"1"_s);

        restartServer();
        QVERIFY(table.findKey({code}));
        VERIFY_LOST(errorOf([&] { table.remove(); }));
        QCOMPARE(table.fieldText(u"Causale"_s), code);
        QCOMPARE(stored(u"SELECT count(*) FROM quilmar WHERE causale = '%1'"_s.arg(code)), u"1"_s);
        VELMORA_VERIFY_NO_ERROR(table.remove());
        QCOMPARE(stored(u"SELECT count(*) FROM quilmar WHERE causale = '%1'"_s.arg(code)), u"0"_s);
        QCOMPARE(tableColumn(table, u"Causale"_s), QStringList({u"A1"_s, u"B2"_s}));
    }
}

QTEST_GUILESS_MAIN(tst_Reconnect)
#include "tst_reconnect.moc"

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
void tst_Reconnect::postWhoseAnswerWasLostCountsWhenStored()
{
    Table table(ledger);
    VELMORA_VERIFY_NO_ERROR(table.open());
    for (int round = 1; round <= 2; ++round) {
        const QString typed = u"CONFERMATO %1"_s.arg(round);
        QVERIFY2(m_server->psql(u"ALTER SYSTEM SET synchronous_standby_names = 'nessuno'"_s),
                 qPrintable(m_server->errorText()));
        QVERIFY(m_server->psql(u"SELECT pg_reload_conf()"_s));
        // Ends the session as soon as its commit waits.
        QProcess ender;
        ender.start(u"sh"_s, {u"-c"_s,
                              u"for i in $(seq 200); do "
                              u"psql -X -Atq -h \"$1\" -p \"$2\" -U postgres velmora -c "
                              u"\"SELECT count(pg_terminate_backend(pid)) FROM "
                              u"pg_stat_activity WHERE wait_event = 'SyncRep'\" "
                              u"| grep -q '^[1-9]' && exit 0; sleep 0.05; done; exit 1"_s,
                              u"sh"_s, m_server->host(), QString::number(m_server->port())});
        QVERIFY(ender.waitForStarted());
        table.edit();
        table.setFieldText(u"Descrizione"_s, typed);
        VELMORA_VERIFY_NO_ERROR(table.post());
        QVERIFY(ender.waitForFinished(20000));
        QCOMPARE(ender.exitCode(), 0); // the commit did wait, and its session was ended
        QVERIFY(m_server->psql(u"ALTER SYSTEM RESET synchronous_standby_names"_s));
        QVERIFY(m_server->psql(u"SELECT pg_reload_conf()"_s));

        QCOMPARE(table.state(), Table::State::Browse);
        QCOMPARE(table.fieldText(u"Descrizione"_s), typed);
        QCOMPARE(stored(u"SELECT descrizione FROM quilmar WHERE causale = 'A1'"_s), typed);
        QVERIFY(holdsLedger());
    }
}

QTEST_GUILESS_MAIN(tst_Reconnect)
#include "tst_reconnect.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// A logged reload of the chart while its PostgreSQL server restarts, as after an update or a
// reboot of the server: between two loads, and in the middle of a stage, after the stored rows
// were read and while the rows stream in. A load that meets the restart fails saying that nothing
// was replaced, and nothing was; the next one replaces the tables and logs what it changed. The
// server is the test's own (throwawaypostgres.h), restarted more than once.

#include "archiveloader.h"
#include "database.h"
#include "errors.h"
#include "loadlog.h"
#include "table.h"
#include "temporarysuite.h"
#include "throwawaypostgres.h"

#include <QSqlQuery>
#include <QtTest/QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace velmora;
using namespace velmora::ostrevo;

namespace {

constexpr int chartLines = 3000;

// A chart line; `variant` other than 0 changes the description of every tenth account.
QString pcnLine(int account, int variant)
{
    const QString description =
        (variant != 0 && account % 10 == 0 ? u"v%1 "_s.arg(variant) : QString()) +
        u"Conto %1 città"_s.arg(account);
    return description.leftJustified(40) + u"##01"_s +
           u"%1"_s.arg(account, 6, 10, QLatin1Char('0')) + u"P"_s;
}

QStringList chart(int variant)
{
    QStringList lines;
    for (int account = 0; account < chartLines; ++account)
        lines.append(pcnLine(account, variant));
    return lines;
}

struct Outcome
{
    QString error;
    int number = 0;
};

Outcome loadWithLog(const QStringList &pcn, const std::function<void()> &atLine = {}, int line = 0)
{
    data::Table tbCAU(u"CausaliCoge.DB"_s);
    data::Table tbPCN(u"PianoConti.db"_s);
    int lines = 0;
    CallbackLoadObserver observer;
    observer.onLineStarted = [&] {
        if (++lines == line && atLine)
            atLine();
    };
    ArchiveLoader loader(tbCAU, tbPCN, observer);
    LoadLog log({3, u"collaudo"_s, u"/media/floppy"_s, {}}, 10);
    loader.setLog(&log);
    Outcome outcome;
    try {
        loader.load(std::nullopt, ImportLines(pcn));
    } catch (const Error &error) {
        outcome.error = error.text();
    }
    outcome.number = log.number();
    return outcome;
}

} // namespace

class tst_LoadRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void restartBetweenLoads();
    void restartDuringAStage();

private:
    // Every description of the chart, in key order.
    QStringList storedDescriptions();
    // A load as a user repeats it after a failure: the first that does not fail.
    Outcome loadUntilDone(const QStringList &pcn);

    std::unique_ptr<test::ThrowawayPostgres> m_server;
    std::unique_ptr<test::TemporarySuite> m_suite;
};

void tst_LoadRestart::initTestCase()
{
    const QString missing = test::ThrowawayPostgres::missingReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_server = std::make_unique<test::ThrowawayPostgres>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
}

void tst_LoadRestart::init()
{
    QVERIFY2(m_server->recreateDatabase(), qPrintable(m_server->errorText()));
    m_suite = std::make_unique<test::TemporarySuite>();
    QVERIFY(m_suite->isValid());
    m_suite->writeConfig(m_server->quorvelSection());
    data::Database::closeConnection();
    data::Database::createSchema();
    const Outcome first = loadWithLog(chart(0));
    QCOMPARE(first.error, QString());
}

void tst_LoadRestart::cleanup()
{
    data::Database::closeConnection();
    m_suite.reset();
}

QStringList tst_LoadRestart::storedDescriptions()
{
    QStringList descriptions;
    for (int attempt = 0; attempt < 2 && descriptions.isEmpty(); ++attempt) {
        try {
            QSqlQuery query =
                data::Database::execute(u"SELECT descrizione FROM pianoconti ORDER BY conto"_s);
            while (query.next())
                descriptions.append(query.value(0).toString());
        } catch (const Error &) {
            // The connection the restart ended: the next attempt opens another.
        }
    }
    return descriptions;
}

Outcome tst_LoadRestart::loadUntilDone(const QStringList &pcn)
{
    Outcome outcome;
    for (int attempt = 0; attempt < 3; ++attempt) {
        outcome = loadWithLog(pcn);
        if (outcome.error.isEmpty())
            break;
    }
    return outcome;
}

void tst_LoadRestart::restartBetweenLoads()
{
    for (int variant = 1; variant <= 2; ++variant) {
        QVERIFY2(m_server->restart(), qPrintable(m_server->errorText()));
        const Outcome reload = loadUntilDone(chart(variant));
        QCOMPARE(reload.error, QString());
        QCOMPARE(storedDescriptions().join(u'|'),
                 [&] {
                     QStringList expected;
                     for (int account = 0; account < chartLines; ++account)
                         expected.append(pcnLine(account, variant).left(40));
                     return expected;
                 }()
                     .join(u'|'));
        const LoadEntry entry = *loadEntry(reload.number);
        QCOMPARE(entry.stages.size(), 1);
        QCOMPARE(entry.stages.at(0).changed, chartLines / 10);
        QCOMPARE(entry.stages.at(0).added, 0);
        QCOMPARE(entry.stages.at(0).removed, 0);
    }
}

void tst_LoadRestart::restartDuringAStage()
{
    for (int variant = 1; variant <= 2; ++variant) {
        const QStringList before = storedDescriptions();
        QCOMPARE(before.size(), chartLines);
        bool restarted = false;
        const Outcome cut = loadWithLog(
            chart(variant), [&] { restarted = m_server->restart(); }, chartLines / 2);
        QVERIFY2(restarted, qPrintable(m_server->errorText()));
        QVERIFY2(cut.error.contains(u"nessun archivio è stato sostituito"_s),
                 qPrintable(cut.error));
        // The server ended the session: no line of the file is to blame.
        QVERIFY2(!cut.error.contains(u"Riga "_s), qPrintable(cut.error));
        QCOMPARE(storedDescriptions(), before);

        const Outcome again = loadUntilDone(chart(variant));
        QCOMPARE(again.error, QString());
        QCOMPARE(storedDescriptions().at(10), pcnLine(10, variant).left(40));
        QCOMPARE(loadEntry(again.number)->stages.at(0).changed, chartLines / 10);
    }
}

QTEST_GUILESS_MAIN(tst_LoadRestart)
#include "tst_loadrestart.moc"

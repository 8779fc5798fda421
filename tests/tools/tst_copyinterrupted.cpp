// SPDX-License-Identifier: GPL-3.0-or-later
// Copies and restores while other processes write, or cut short by kill -9: a copy is of one
// moment, a killed copy leaves no file under its name, a killed restore leaves the database as
// it was; then the same command, run again, does its work.
#include "databasecopy.h"
#include "databasefixture.h"
#include "suiteconfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>
#include <functional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int chartRows = 200000;
constexpr qint64 writtenBeforeTheCut = 1 << 20;
constexpr int processTimeout = 60000;

// Accounts enough that a copy or a restore takes a while.
void fillChart(const TestDatabase &db)
{
    db.insertGeneratedAccounts(chartRows);
}

// What tells the database's states apart in these tests, and shows one half-way between.
QString fingerprint(const TestDatabase &db)
{
    const QList<QStringList> rows = db.rows(
        u"SELECT (SELECT count(*) FROM pianoconti), "
        u"(SELECT count(*) FROM pianoconti WHERE tipo = 'A'), (SELECT count(*) FROM quilmar), "
        u"(SELECT count(*) FROM caricamentiarchivi)"_s);
    return rows.value(0).join(u' ');
}

// A value of a copy file, read by SQLite itself.
QString valueInCopy(const QString &path, const char *sql)
{
    sqlite3 *handle = nullptr;
    QString value;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return value;
}

void startVelmoraDb(QProcess &process, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VELMORA_DB_FILE), arguments);
}

// Waits, polling every half millisecond, until `reached` holds while the process runs. False
// when the process ended first (or after a minute).
bool waitWhileRunning(QProcess &process, const std::function<bool()> &reached)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < processTimeout) {
        if (process.state() == QProcess::NotRunning ||
            process.waitForFinished(0) /* reaps it when it ended */)
            return false;
        if (reached())
            return true;
        QThread::usleep(500);
    }
    return false;
}

void cut(QProcess &process)
{
    process.kill();
    process.waitForFinished(processTimeout);
}

// The size of the file a copy being written to `path` has reached so far.
qint64 copyWrittenSoFar(const QString &path)
{
    const QFileInfo target(path);
    const QStringList temporary =
        QDir(target.absolutePath())
            .entryList({u"."_s + target.fileName() + u".*.tmp"_s}, QDir::Files | QDir::Hidden);
    qint64 size = 0;
    for (const QString &name : temporary)
        size = std::max(size, QFileInfo(target.absoluteDir().filePath(name)).size());
    return size;
}

} // namespace

class tst_CopyInterrupted : public QObject
{
    Q_OBJECT

private slots:
    void copyWhileAnotherProcessPostsIsOfOneMoment_data() { addDatabaseRows(); }
    void copyWhileAnotherProcessPostsIsOfOneMoment();
    void killedCopyLeavesNoFileUnderItsName_data() { addDatabaseRows(); }
    void killedCopyLeavesNoFileUnderItsName();
    void killedRestoreLeavesTheDatabaseAsItWas_data() { addDatabaseRows(); }
    void killedRestoreLeavesTheDatabaseAsItWas();
};

// Another process changes two tables together, transaction after transaction; every copy taken
// meanwhile holds both as of one of its commits.
void tst_CopyInterrupted::copyWhileAnotherProcessPostsIsOfOneMoment()
{
    VELMORA_USE_TEST_DATABASE(db);
    // The chart lies between the two in a copy: reading it takes long enough for many commits.
    fillChart(db);
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q1', '0')"_s);
    db.exec(u"INSERT INTO causalicoge (codice, descrizione) VALUES ('A01', '0')"_s);
    QByteArray script;
    for (int number = 1; number <= 50000; ++number) {
        script += "BEGIN; UPDATE quilmar SET descrizione = '" + QByteArray::number(number) +
                  "' WHERE causale = 'Q1'; UPDATE causalicoge SET descrizione = '" +
                  QByteArray::number(number) + "' WHERE codice = 'A01'; COMMIT;\n";
    }
    QStringList client = db.outsideClient();
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(client.takeFirst(), client);
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
    const auto stopWriter = qScopeGuard([&writer] { cut(writer); });
    writer.write(script);
    writer.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(
        db.rows(u"SELECT descrizione FROM quilmar WHERE causale = 'Q1'"_s).value(0).value(0) !=
            u"0"_s,
        processTimeout);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    int first = -1;
    int last = -1;
    for (int copy = 0; copy < 5; ++copy) {
        const QString path = folder.filePath(u"copia-%1.sqlite"_s.arg(copy));
        QCOMPARE(writer.state(), QProcess::Running);
        VELMORA_VERIFY_NO_ERROR(backup::writeCopy(path, {1, u"prova"_s}));
        QCOMPARE(writer.state(), QProcess::Running);
        const QString ledger =
            valueInCopy(path, "SELECT descrizione FROM \"quilmar\" WHERE \"causale\" = 'Q1'");
        const QString reasons =
            valueInCopy(path, "SELECT descrizione FROM \"causalicoge\" WHERE \"codice\" = 'A01'");
        QCOMPARE(reasons, ledger);
        QVERIFY(ledger.toInt() >= last);
        last = ledger.toInt();
        if (first < 0)
            first = last;
        QTest::qWait(20);
    }
    QVERIFY2(last > first, "the copies were taken while the other process wrote");
}

void tst_CopyInterrupted::killedCopyLeavesNoFileUnderItsName()
{
    VELMORA_USE_TEST_DATABASE(db);
    fillChart(db);
    const QString before = fingerprint(db);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);

    for (int round = 0; round < 2; ++round) {
        QProcess copy;
        startVelmoraDb(copy, {u"copia"_s, path});
        QVERIFY2(copy.waitForStarted(), qPrintable(copy.errorString()));
        QVERIFY2(
            waitWhileRunning(copy, [&] { return copyWrittenSoFar(path) > writtenBeforeTheCut; }),
            "the copy ended before it could be cut");
        cut(copy);
        QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(fingerprint(db), before);
    }

    // Run again, it makes the whole copy.
    QProcess copy;
    startVelmoraDb(copy, {u"copia"_s, path});
    QVERIFY(copy.waitForFinished(processTimeout));
    QCOMPARE(copy.exitCode(), 0);
    const backup::CopyDescription made = backup::verifyCopy(path);
    QVERIFY(made.rows.contains(std::pair<QString, qint64>(u"pianoconti"_s, chartRows)));
}

void tst_CopyInterrupted::killedRestoreLeavesTheDatabaseAsItWas()
{
    VELMORA_USE_TEST_DATABASE(db);
    fillChart(db);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"copia.sqlite"_s);
    VELMORA_VERIFY_NO_ERROR(backup::writeCopy(path, {1, u"prova"_s}));
    const QString copied = fingerprint(db);
    db.exec(u"UPDATE pianoconti SET tipo = 'A'"_s);
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q1', 'Dopo la copia')"_s);
    const QString before = fingerprint(db);
    const QString walFile = SuiteConfig::load().database().sqlitePath + u"-wal"_s;
    const QString applicationName =
        u"velmora-ripristino-%1"_s.arg(QCoreApplication::applicationPid());

    for (int round = 0; round < 2; ++round) {
        if (!db.isPostgreSql())
            db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        QProcess restore;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PGAPPNAME"_s, applicationName);
        restore.setProcessEnvironment(environment);
        startVelmoraDb(restore, {u"ripristina-copia"_s, path});
        QVERIFY2(restore.waitForStarted(), qPrintable(restore.errorString()));
        // Cut while it writes the rows, inside its transaction.
        const auto writing = [&] {
            if (!db.isPostgreSql())
                return QFileInfo(walFile).size() > writtenBeforeTheCut;
            return !db.rows(u"SELECT 1 FROM pg_stat_activity WHERE application_name = '%1' AND "
                            u"state = 'active' AND query LIKE 'COPY %% FROM STDIN%%'"_s.arg(
                                applicationName))
                        .isEmpty();
        };
        QVERIFY2(waitWhileRunning(restore, writing), "the restore ended before it could be cut");
        cut(restore);
        QCOMPARE(restore.exitStatus(), QProcess::CrashExit);
        if (db.isPostgreSql()) {
            // The server ends the transaction once it notices its client gone.
            QTRY_VERIFY_WITH_TIMEOUT(
                db.rows(u"SELECT 1 FROM pg_stat_activity WHERE application_name = '%1'"_s.arg(
                            applicationName))
                    .isEmpty(),
                processTimeout);
        }
        QCOMPARE(fingerprint(db), before);
    }

    // Run again, it restores the copy (and logs it).
    QProcess restore;
    startVelmoraDb(restore, {u"ripristina-copia"_s, path});
    QVERIFY(restore.waitForFinished(processTimeout));
    QCOMPARE(restore.exitCode(), 0);
    QStringList expected = copied.split(u' ');
    expected.last() = QString::number(expected.last().toInt() + 1);
    QCOMPARE(fingerprint(db), expected.join(u' '));
}

QTEST_GUILESS_MAIN(tst_CopyInterrupted)
#include "tst_copyinterrupted.moc"

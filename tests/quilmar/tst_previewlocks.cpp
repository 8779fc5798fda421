// SPDX-License-Identifier: GPL-3.0-or-later
// Stampa's preview, with its print dialog, lists the database's own folder while Quilmar holds
// its connection: the holder keeps its SQLite locks through it, its later posts reach the other
// programs, and what they post meanwhile survives their exits and the holder's. Real processes
// (stampaholder.cpp) on every configured database; on SQLite the holder's locks are read as the
// kernel lists them for its descriptors.

#include "database.h"
#include "databasefixture.h"
#include "previewprobe.h"
#include "processlocks.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using namespace velmora;

namespace {

constexpr int processTimeout = 60000; // a slow, shared machine: generous, never a speed goal

using Listing = velmora::test::PreviewProbeListing;

Listing readListing(const QString &path)
{
    return velmora::test::readPreviewProbeListing(path);
}

// Runs another program of the suite (stampaholder) to its end; the lines it said.
QStringList runAnother(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(STAMPAHOLDER_FILE), arguments);
    if (!program.waitForFinished(processTimeout) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        return {u"<failed>"_s};
    return QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList storedCodes()
{
    QSqlQuery query = data::Database::execute(u"SELECT causale FROM quilmar ORDER BY causale"_s);
    QStringList codes;
    while (query.next())
        codes.append(query.value(0).toString());
    return codes;
}

} // namespace

class tst_PreviewLocks : public QObject
{
    Q_OBJECT

private slots:
    void stampaKeepsLocksAndLosesNothing_data();
    void stampaKeepsLocksAndLosesNothing();
};

void tst_PreviewLocks::stampaKeepsLocksAndLosesNothing_data()
{
    test::addDatabaseRows();
}

void tst_PreviewLocks::stampaKeepsLocksAndLosesNothing()
{
    VELMORA_USE_TEST_DATABASE(db);
    db.exec(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES (?, ?, ?, ?)"_s,
            {u"A1"_s, u"VENDITE"_s, u"0001"_s, 0});
    // This process holds no connection meanwhile: its locks would stand in for the holder's.
    data::Database::closeConnection();

    // The print dialog lists the home folder: it is the database's own folder.
    const QString folder = QDir(db.suite().path()).canonicalPath();
    const QString databaseFile = folder + u"/Quorvel.sqlite"_s;
    QTemporaryDir probe;
    QVERIFY(probe.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder);

    QProcess holder;
    holder.setProcessEnvironment(environment);
    holder.setWorkingDirectory(folder);
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(STAMPAHOLDER_FILE),
                 {u"stampa"_s, QStringLiteral(ANTEPRIMA_FILE), probe.path()});
    const auto stopHolder = qScopeGuard([&] {
        if (holder.state() != QProcess::NotRunning) {
            QFile(probe.filePath(u"close"_s)).open(QIODevice::WriteOnly);
            holder.kill();
            holder.waitForFinished();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), processTimeout);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));

    const bool sqlite = !db.isPostgreSql();
    const auto locksHeld = [&](const QString &file) {
        return test::posixLocksHeld(holder.processId(), file);
    };
    const int databaseLocks = sqlite ? locksHeld(databaseFile) : 0;
    const int sharedMemoryLocks = sqlite ? locksHeld(databaseFile + u"-shm"_s) : 0;
    if (sqlite) {
        QVERIFY(databaseLocks > 0);
        QVERIFY(sharedMemoryLocks > 0);
    }

    // The preview's print dialog has listed the folder, database files included.
    const QString listedPath = probe.filePath(u"listed"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(listedPath), processTimeout);
    const Listing listing = readListing(listedPath);
    QCOMPARE(listing.values.value(u"dialog"_s), u"QPrintDialog"_s);
    QCOMPARE(QDir(listing.values.value(u"folder"_s)).canonicalPath(), folder);
    QVERIFY(listing.files.contains(u"velmora.ini"_s));
    if (sqlite) {
        QVERIFY2(listing.files.contains(u"Quorvel.sqlite"_s), qPrintable(listing.files.join(u' ')));
        QVERIFY(listing.files.contains(u"Quorvel.sqlite-shm"_s));
    }
    QVERIFY(listing.values.value(u"pid"_s).toLongLong() != holder.processId());
    QCOMPARE(listing.values.value(u"caption"_s),
             u"Anteprima di stampa: Agenzia Prova: Elenco Causali del Mastrino"_s);
    if (sqlite) {
        QCOMPARE(locksHeld(databaseFile), databaseLocks);
        QCOMPARE(locksHeld(databaseFile + u"-shm"_s), sharedMemoryLocks);
    }

    // Another program posts and ends while the dialog is open: its connection closes.
    QVERIFY(runAnother(environment, {u"post"_s, u"W1"_s}).isEmpty());

    // The dialogs close; the holder still holds its locks.
    QVERIFY(QFile(probe.filePath(u"close"_s)).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), processTimeout);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("closed"));
    if (sqlite) {
        QCOMPARE(locksHeld(databaseFile), databaseLocks);
        QCOMPARE(locksHeld(databaseFile + u"-shm"_s), sharedMemoryLocks);
    }

    // The holder's post reaches the others at once, and what another program posts before the
    // holder ends survives its end.
    holder.write("post\n");
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), processTimeout);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("posted"));
    QCOMPARE(runAnother(environment, {u"list"_s}), QStringList({u"A1"_s, u"H1"_s, u"W1"_s}));
    QVERIFY(runAnother(environment, {u"post"_s, u"W2"_s}).isEmpty());
    holder.write("exit\n");
    QVERIFY(holder.waitForFinished(processTimeout));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);

    QCOMPARE(storedCodes(), QStringList({u"A1"_s, u"H1"_s, u"W1"_s, u"W2"_s}));
}

QTEST_MAIN(tst_PreviewLocks)
#include "tst_previewlocks.moc"

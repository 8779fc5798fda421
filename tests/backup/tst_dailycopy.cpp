// SPDX-License-Identifier: GPL-3.0-or-later
// The day's copy: made once a day, whichever program asks first, the newest kept and the rest
// dropped, copies made by hand never touched; none on PostgreSQL or with conservate=0.
#include "dailycopy.h"
#include "databasecopy.h"
#include "databasefixture.h"
#include "suiteconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest/QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velmora;
using namespace velmora::test;

namespace {

const QDate firstDay(2027, 1, 3);

QString makeCopy(const QDate &day)
{
    return backup::makeDailyCopy(SuiteConfig::load(), day, {5, u"cassiere"_s});
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Whether some other open file description holds the lock on `path`.
bool lockedElsewhere(const QString &path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool free = ::flock(file, LOCK_EX | LOCK_NB) == 0;
    ::close(file);
    return !free;
}

} // namespace

class tst_DailyCopy : public QObject
{
    Q_OBJECT

private slots:
    void madeOnceADayNewestKept();
    void noneWhenNotWanted_data();
    void noneWhenNotWanted();
    void anotherProgramMakingItIsLeftToIt();
};

void tst_DailyCopy::madeOnceADayNewestKept()
{
    TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const QString folder = db.suite().filePath(u"copie"_s);
    db.suite().appendConfig(u"[Copie]\ncartella=%1\nconservate=3\n"_s.arg(folder));
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q1', 'Prima')"_s);

    // The first start of the day makes the folder and the copy, a whole one.
    const QString first = makeCopy(firstDay);
    QCOMPARE(first, backup::dailyCopyPath(folder, firstDay));
    QCOMPARE(QFileInfo(first).fileName(), u"giornaliera-2027-01-03.sqlite"_s);
    const backup::CopyDescription description = backup::verifyCopy(first);
    QCOMPARE(description.desk, std::optional<int>(5));
    QCOMPARE(description.user, u"cassiere"_s);
    QVERIFY(description.rows.contains(std::pair<QString, qint64>(u"quilmar"_s, 1)));

    // Every later start of that day finds it made and leaves it as it is.
    const QDateTime written = QFileInfo(first).lastModified();
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES ('Q2', 'Seconda')"_s);
    for (int start = 0; start < 2; ++start) {
        QCOMPARE(makeCopy(firstDay), QString());
        QCOMPARE(QFileInfo(first).lastModified(), written);
        QVERIFY(
            backup::verifyCopy(first).rows.contains(std::pair<QString, qint64>(u"quilmar"_s, 1)));
    }

    // A copy made by hand, one being made by hand now, and what a daily copy killed half-way
    // left behind.
    const QString byHand = backup::copyFilePath(folder, QDateTime(firstDay, QTime(12, 0)));
    backup::writeCopy(byHand, {5, u"cassiere"_s});
    const QString handInProgress = u".copia-2027-01-04-090000.sqlite.k3j9.tmp"_s;
    const QString leftOver = u".giornaliera-2027-01-02.sqlite.a8z1.tmp"_s;
    for (const QString &name : {handInProgress, leftOver}) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Four more days: the newest three daily copies stay, nothing else is touched.
    for (int day = 1; day <= 4; ++day)
        QVERIFY(!makeCopy(firstDay.addDays(day)).isEmpty());
    QCOMPARE(filesIn(folder),
             (QStringList{u".copia-2027-01-04-090000.sqlite.k3j9.tmp"_s, u".giornaliera.lock"_s,
                          u"copia-2027-01-03-120000.sqlite"_s, u"giornaliera-2027-01-05.sqlite"_s,
                          u"giornaliera-2027-01-06.sqlite"_s, u"giornaliera-2027-01-07.sqlite"_s}));
    QVERIFY(backup::verifyCopy(backup::dailyCopyPath(folder, firstDay.addDays(4)))
                .rows.contains(std::pair<QString, qint64>(u"quilmar"_s, 2)));
    QVERIFY(backup::verifyCopy(byHand).rows.contains(std::pair<QString, qint64>(u"quilmar"_s, 2)));

    // Fewer kept from now on: the next day's copy drops the oldest beyond them.
    QString config;
    {
        QFile file(db.suite().configPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        config = QString::fromUtf8(file.readAll());
    }
    db.suite().writeConfig(config.replace(u"conservate=3"_s, u"conservate=1"_s));
    QVERIFY(!makeCopy(firstDay.addDays(5)).isEmpty());
    QCOMPARE(filesIn(folder).filter(u"giornaliera-"_s),
             QStringList{u"giornaliera-2027-01-08.sqlite"_s});
    QVERIFY(QFile::exists(byHand));
}

void tst_DailyCopy::noneWhenNotWanted_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("copies");
    QTest::newRow("SQLite, conservate=0") << u"SQLite"_s << u"conservate=0\n"_s;
    for (const QString &name : testDatabaseNames()) {
        if (name != u"SQLite")
            QTest::newRow(qPrintable(name + u", by default"_s)) << name << QString();
    }
}

void tst_DailyCopy::noneWhenNotWanted()
{
    QFETCH(QString, copies);
    VELMORA_USE_TEST_DATABASE(db);
    const QString folder = db.suite().filePath(u"copie"_s);
    db.suite().appendConfig(u"[Copie]\ncartella=%1\n%2"_s.arg(folder, copies));

    QVERIFY(!backup::makesDailyCopies(SuiteConfig::load()));
    QCOMPARE(makeCopy(firstDay), QString());
    QVERIFY2(!QFileInfo::exists(folder), "not even the folder is made");
}

// Two programs started at once: the one that holds the lock makes the copy, the other goes on
// without one; once the first is gone, the copy can be made.
void tst_DailyCopy::anotherProgramMakingItIsLeftToIt()
{
    TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    const QString folder = db.suite().filePath(u"copie"_s);
    db.suite().appendConfig(u"[Copie]\ncartella=%1\n"_s.arg(folder));
    QVERIFY(QDir().mkpath(folder));
    const QString lock = QDir(folder).filePath(u".giornaliera.lock"_s);

    for (int round = 0; round < 2; ++round) {
        const QDate day = firstDay.addDays(round);
        QProcess other;
        // One process that holds the lock until it is killed.
        other.start(u"sh"_s,
                    {u"-c"_s, u"exec 9>>\"$1\" && flock -n 9 && exec sleep 60"_s, u"sh"_s, lock});
        QVERIFY2(other.waitForStarted(), qPrintable(other.errorString()));
        QTRY_VERIFY(lockedElsewhere(lock));

        QCOMPARE(makeCopy(day), QString());
        QVERIFY(!QFileInfo::exists(backup::dailyCopyPath(folder, day)));

        other.kill();
        QVERIFY(other.waitForFinished());
        QTRY_VERIFY(!lockedElsewhere(lock));
        QCOMPARE(makeCopy(day), backup::dailyCopyPath(folder, day));
        backup::verifyCopy(backup::dailyCopyPath(folder, day));
    }
}

QTEST_GUILESS_MAIN(tst_DailyCopy)
#include "tst_dailycopy.moc"

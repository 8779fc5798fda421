// SPDX-License-Identifier: GPL-3.0-or-later
// Ostrevo shows its folder dialog in the process that holds the database connection: listing the
// database's own folder, its subfolders and its files must open none of them, since closing any
// descriptor of the database file would drop the process's SQLite locks on it.

#include "database.h"
#include "databasefixture.h"
#include "frmdirdialog.h"
#include "processlocks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using namespace velmora;

class tst_DirDialogLocks : public QObject
{
    Q_OBJECT

private slots:
    void listingTheDatabaseFolderKeepsTheLocks();
};

void tst_DirDialogLocks::listingTheDatabaseFolderKeepsTheLocks()
{
    test::TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    db.exec(u"INSERT INTO quilmar (causale, descrizione, zona, modificabile) VALUES (?, ?, ?, ?)"_s,
            {u"A1"_s, u"VENDITE"_s, u"0001"_s, 0});
    const QString folder = QDir(db.suite().path()).canonicalPath();
    const QString databaseFile = folder + u"/Quorvel.sqlite"_s;
    QVERIFY(QDir(folder).mkdir(u"sotto"_s));
    const qint64 self = QCoreApplication::applicationPid();
    const int databaseLocks = test::posixLocksHeld(self, databaseFile);
    const int sharedMemoryLocks = test::posixLocksHeld(self, databaseFile + u"-shm"_s);
    QVERIFY(databaseLocks > 0);
    QVERIFY(sharedMemoryLocks > 0);

    const QString previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    {
        ostrevo::TFrmDirDialog window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *filters = window.findChild<QComboBox *>(u"FilterComboBox1"_s);
        QCOMPARE(filters->currentData().toString(), u"*.*"_s);
        const auto *files = window.findChild<QListWidget *>(u"FileListBox1"_s);
        QVERIFY(!files->findItems(u"Quorvel.sqlite"_s, Qt::MatchExactly).isEmpty());
        QVERIFY(!files->findItems(u"Quorvel.sqlite-shm"_s, Qt::MatchExactly).isEmpty());

        // Into a subfolder and back, through every filter.
        QVERIFY(window.openFolder(folder + u"/sotto"_s));
        QVERIFY(window.openFolder(folder));
        for (int filter = 0; filter < filters->count(); ++filter)
            filters->setCurrentIndex(filter);
        filters->setCurrentIndex(0);
        QCOMPARE(test::posixLocksHeld(self, databaseFile), databaseLocks);
        QCOMPARE(test::posixLocksHeld(self, databaseFile + u"-shm"_s), sharedMemoryLocks);
    }
    QDir::setCurrent(previousCurrent);
    QCOMPARE(test::posixLocksHeld(self, databaseFile), databaseLocks);
    QCOMPARE(test::posixLocksHeld(self, databaseFile + u"-shm"_s), sharedMemoryLocks);
}

QTEST_MAIN(tst_DirDialogLocks)
#include "tst_dirdialoglocks.moc"

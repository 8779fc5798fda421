// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-db, the one program that creates: the database and its tables, the help file and the
// sample import files; never through a symbolic link, never readable by other users.

#include "archiveloader.h"
#include "database.h"
#include "databasecopy.h"
#include "databasefixture.h"
#include "environmentoverride.h"
#include "loadlog.h"
#include "suiteconfig.h"
#include "table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using namespace velmora::test;

namespace {

// Drives the real velmora-db executable as a child process and checks exit codes, messages,
// permission bits, folder contents and table rows. A test prepares a desk in a temporary folder,
// starts the program through one of the run helpers and then reads the result from disk or through
// its own database connection. Child and test find the same desk through the configuration named
// in the environment, so the order is configuration first, then run, then query. The test's
// connection is shared by the whole process, which is why it is closed before turning to another
// desk and after each test.
struct Run
{
    // Stays at -1 when the program could not be started, crashed or ran past the time limit. A
    // normal exit gives 0 to 255, so -1 fails each comparison with 0, 1 or 2.
    int exitCode = -1;
    QString errorOutput;
};

// Runs velmora-db with this command, in the test's environment, under the umask.
Run runVelmoraDb(const QString &command, mode_t umaskBits = 022)
{
    QProcess process;
    // The modifier runs in the child between fork and exec, so the umask changes there and the
    // test's own files keep theirs. Only calls that are safe at that point may go in here; umask()
    // is one.
    process.setChildProcessModifier([umaskBits] { ::umask(umaskBits); });
    process.start(QStringLiteral(VELMORA_DB_FILE), {command});
    Run run;
    // Waits up to 60 seconds. On the early return the child, if still running, is killed when the
    // QProcess is destroyed, and the run keeps exit code -1 with empty text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Keeps the two streams apart, so that a test can demand a text on one of them. Exit code -1 has
// the same meaning as in Run.
struct Output
{
    int exitCode = -1;
    QString standardOutput;
    QString errorOutput;
};

// The same run with a whole argument list and with the standard output kept as well. The list goes
// to the program as it is, with no shell between, so paths need no quoting.
Output runCommand(const QStringList &arguments, mode_t umaskBits = 022)
{
    QProcess process;
    process.setChildProcessModifier([umaskBits] { ::umask(umaskBits); });
    process.start(QStringLiteral(VELMORA_DB_FILE), arguments);
    Output output;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return output;
    output.exitCode = process.exitCode();
    // Both streams are read after the end of the program. QProcess collects them while it waits,
    // so a long output cannot block the child on a full pipe.
    output.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    output.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return output;
}

// A logged load of the chart, as the import window runs it.
void loadChart(const QStringList &lines)
{
    velmora::data::Table tbCAU(u"CausaliCoge.DB"_s);
    velmora::data::Table tbPCN(u"PianoConti.db"_s);
    velmora::ostrevo::CallbackLoadObserver observer;
    velmora::ostrevo::ArchiveLoader loader(tbCAU, tbPCN, observer);
    // Desk 2 and the name cassiere come back in the line "cassa 2  cassiere" that loadLogCommands
    // expects from the program; changing them here breaks that test.
    velmora::ostrevo::LoadLog log({2, u"cassiere"_s, u"a:"_s, {}}, 10);
    // The log is handed over by address and before load(), so it has to exist for as long as the
    // load runs.
    loader.setLog(&log);
    // No lines are given for the first archive. The ones passed here end up in pianoconti, where
    // chartRows reads them.
    loader.load(std::nullopt, lines);
}

// Builds one fixed-width line of the chart: 40 characters of description, "##", mastro "01", the
// account and type "P". "Banca" with "000002" gives "Banca", 35 blanks and "##01000002P", 51
// characters in all. leftJustified() does not cut, so a description over 40 characters would push
// the other fields out of place.
QString chartLine(const QString &descrizione, const QString &conto)
{
    return descrizione.leftJustified(40) + u"##01"_s + conto + u"P"_s;
}

// Gives "conto|descrizione" in account order. The stored descriptions keep the blanks that pad
// them to 40 characters, hence the trimming. An empty chart gives an empty list, which
// loadLogCommands relies on after its second undo.
QStringList chartRows(const TestDatabase &db)
{
    QStringList rows;
    QSqlQuery query = db.exec(u"SELECT conto, descrizione FROM pianoconti ORDER BY conto"_s);
    while (query.next())
        rows.append(query.value(0).toString() + u'|' + query.value(1).toString().trimmed());
    return rows;
}

// The permission bits of the entry itself (a link is not followed).
int modeOf(const QString &path)
{
    struct stat status;
    // A missing entry gives -1, which equals none of the expected modes, so a file that was not
    // created fails the comparison without a check of its own.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask drops the file type and keeps the set-user, set-group and sticky bits along with
    // the nine permission bits, so an unexpected special bit shows up too.
    return int(status.st_mode & 07777);
}

// Every entry below the folder with its content: what a refused run must leave as it was.
QStringList snapshot(const QString &folder)
{
    // One flat list in name order, a folder's entries following the folder itself. QDir::System is
    // needed for links whose target does not exist: without it Qt leaves them out of the listing.
    QStringList entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : infos) {
        QFile file(info.filePath());
        // An entry reads "name=content". A folder cannot be opened as a file and so gets the fixed
        // mark instead of its content.
        entries.append(
            info.fileName() + u'=' +
            (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"<folder>"_s));
        // A link to a folder is listed but not entered, so a link pointing upwards cannot make the
        // recursion endless.
        if (info.isDir() && !info.isSymLink())
            entries.append(snapshot(info.filePath()));
    }
    return entries;
}

} // namespace

class tst_VelmoraDb : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every data row, also after one that failed half way. Otherwise the
    // next row could go on with a connection to the previous row's database. Some tests have
    // already closed it by then, so closing twice has to stay harmless.
    void cleanup() { Database::closeConnection(); }

    void createsNothingOthersCanRead_data();
    void createsNothingOthersCanRead();
    void refusesSymbolicLinks_data();
    void refusesSymbolicLinks();
    void initPutsBackADroppedTable_data() { addDatabaseRows(); }
    void initPutsBackADroppedTable();
    void loadLogCommands_data() { addDatabaseRows(); }
    void loadLogCommands();
    void undoLogsTheDeskTheWindowsWorkFor_data() { addDatabaseRows(); }
    void undoLogsTheDeskTheWindowsWorkFor();
    void reportPdfCreatedSafely_data();
    void reportPdfCreatedSafely();
    void copyMovesADeskToTheServerAndBack();
};

namespace {

// Every row of every copied table of a SQLite file, with each value's type, sorted; the log's
// entries of restored copies (and their stage rows and warnings) left out.
QList<QStringList> sqliteRows(const QString &path)
{
    QList<QStringList> all;
    sqlite3 *handle = nullptr;
    // Opened without the create flag: a file that is not there is an error here and not a new,
    // empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it still has to be closed.
        sqlite3_close(handle);
        // The path is part of the result, so two different files that both fail to open do not
        // compare as equal.
        return {{u"cannot open "_s + path}};
    }
    // Restoring a copy adds an entry of its own to the log, which the source desk does not have.
    // Left in, it would make the comparison of the two desks fail.
    const QString restoreEntries =
        u"(SELECT numero FROM caricamentiarchivi WHERE tipo = 'copia')"_s;
    for (const QString &table : velmora::backup::copiedTables()) {
        QString sql = u"SELECT * FROM "_s + table;
        if (table == u"caricamentiarchivi"_s)
            sql += u" WHERE numero NOT IN "_s + restoreEntries;
        else if (table == u"caricamentifasi"_s || table == u"caricamentiavvisi"_s)
            sql += u" WHERE caricamento NOT IN "_s + restoreEntries;
        sqlite3_stmt *statement = nullptr;
        // If the statement cannot be prepared the pointer stays null, the loop is skipped and the
        // table contributes its heading alone.
        sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr);
        QList<QStringList> rows;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // The type is read before the text, because asking for text may convert the value.
                // With it in front, the integer 2 becomes "1:2" and the text 2 becomes "3:2",
                // while NULL gives "5:" and an empty text "3:".
                const int type = sqlite3_column_type(statement, column);
                row.append(QString::number(type) + u':' +
                           QString::fromUtf8(reinterpret_cast<const char *>(
                                                 sqlite3_column_text(statement, column)),
                                             sqlite3_column_bytes(statement, column)));
            }
            rows.append(row);
        }
        sqlite3_finalize(statement);
        // A SELECT without ORDER BY promises no order, and the rows of a restored desk may have
        // been stored in another one.
        std::sort(rows.begin(), rows.end());
        // The heading is added for an empty table too, so a table without rows still has its place
        // in the list.
        all.append({u"== "_s + table});
        all += rows;
    }
    sqlite3_close(handle);
    return all;
}

// velmora-db on the desk of the configuration file `config`.
Output runOn(const QString &config, const QStringList &arguments)
{
    // The override has to stay in scope until the run is over, since the child gets the
    // environment this process has when it starts.
    const EnvironmentOverride configured("VELMORA_CONFIG", config);
    return runCommand(arguments);
}

} // namespace

// The steps of the README: a desk's SQLite file copied, restored on the shared server, copied
// there and restored on a new SQLite file gives back every row as it was, with the load log, so
// that the last load can still be undone after the move.
void tst_VelmoraDb::copyMovesADeskToTheServerAndBack()
{
    TestDatabase server(u"PostgreSQL"_s);
    // A server that is not configured skips the test; one that is configured but cannot be used
    // fails it.
    if (!server.isConfigured())
        QSKIP(qPrintable(server.skipReason()));
    QVERIFY2(server.isReady(), qPrintable(server.errorText()));
    const QString serverConfig = server.suite().configPath();
    Database::closeConnection();

    QTemporaryDir desks;
    QVERIFY(desks.isValid());
    // Writes NAME.ini for a desk whose database is NAME.sqlite in the same folder. Both values go
    // into one arg() call, which fills all the places in a single pass, so a percent sign in the
    // folder's path is not taken for a place.
    const auto deskConfig = [&](const QString &name) {
        const QString config = desks.filePath(name + u".ini"_s);
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(u"[Quorvel]\npath=%1/%2.sqlite\n[Drives]\nA=%1/a\nC=%1/c\n"_s
                           .arg(desks.path(), name)
                           .toUtf8());
        return config;
    };
    const QString first = deskConfig(u"prima"_s);
    const QString again = deskConfig(u"dopo"_s);
    QCOMPARE(runOn(first, {u"demo"_s}).exitCode, 0);
    {
        // Two logged loads on the first desk: the log keeps the contents the second changed.
        const EnvironmentOverride configured("VELMORA_CONFIG", first);
        VELMORA_VERIFY_NO_ERROR(
            loadChart({chartLine(u"Cassa  "_s, u"000001"_s), chartLine(u"Città"_s, u"000002"_s)}));
        // Account 000001 gets another description, which is what the undo at the end has to take
        // back; 000003 is new and has an empty one. The euro sign and the accented letter also
        // have to survive the way through the server.
        VELMORA_VERIFY_NO_ERROR(
            loadChart({chartLine(u"Cassa €"_s, u"000001"_s), chartLine(u""_s, u"000003"_s)}));
        Database::closeConnection();
    }
    const QList<QStringList> original = sqliteRows(desks.filePath(u"prima.sqlite"_s));
    // The demo rows, both loads and the row the second one changed are all there to compare.
    const auto rowsOf = [&](const QString &table) {
        // indexOf() gives -1 for a missing table, so the position becomes 0 and the loop does not
        // start: 0 rows. For a table that is there, the position is that of the first line after
        // its heading.
        qsizetype at = original.indexOf(QStringList{u"== "_s + table}) + 1;
        qsizetype rows = 0;
        // A data row starts with its type number and a colon, so it cannot be mistaken for the
        // next heading.
        while (at > 0 && at < original.size() && !original.at(at).first().startsWith(u"== "_s)) {
            ++rows;
            ++at;
        }
        return rows;
    };
    QCOMPARE(rowsOf(u"caricamentiarchivi"_s), 2);
    QVERIFY(rowsOf(u"caricamentiprecedenticonti"_s) > 0);
    QVERIFY(rowsOf(u"quilmar"_s) > 0);
    const QString toServer = desks.filePath(u"verso-il-server.sqlite"_s);
    const Output copied = runOn(first, {u"copia"_s, toServer});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.errorOutput));
    const Output restored = runOn(serverConfig, {u"ripristina-copia"_s, toServer});
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.errorOutput));
    const QString back = desks.filePath(u"dal-server.sqlite"_s);
    const Output copiedBack = runOn(serverConfig, {u"copia"_s, back});
    QVERIFY2(copiedBack.exitCode == 0, qPrintable(copiedBack.errorOutput));
    // The second desk gets its database and tables from init, and the copy is then restored into
    // them.
    QCOMPARE(runOn(again, {u"init"_s}).exitCode, 0);
    const Output restoredBack = runOn(again, {u"ripristina-copia"_s, back});
    QVERIFY2(restoredBack.exitCode == 0, qPrintable(restoredBack.errorOutput));

    // Compares values and types of all copied tables at once, after two copies and two restores.
    // The entries of the restores themselves are left out on both sides; the list read next shows
    // that they were logged.
    QCOMPARE(sqliteRows(desks.filePath(u"dopo.sqlite"_s)), original);
    const Output listed = runOn(again, {u"caricamenti"_s});
    QVERIFY2(listed.standardOutput.contains(u"ripristino della copia "_s),
             qPrintable(listed.standardOutput));
    // The second load undone after the move: the chart as the first load left it.
    const Output undone = runOn(again, {u"ripristina"_s});
    QVERIFY2(undone.exitCode == 0, qPrintable(undone.errorOutput));
    // From here on this process works on the second desk as well, so the query below opens that
    // desk's database.
    const EnvironmentOverride configured("VELMORA_CONFIG", again);
    QSqlQuery chart = Database::execute(
        u"SELECT conto, descrizione FROM pianoconti WHERE mastro = '01' ORDER BY conto"_s);
    QStringList rows;
    while (chart.next())
        rows.append(chart.value(0).toString() + u'|' + chart.value(1).toString());
    Database::closeConnection();
    // Account 000003 is gone and 000001 has its first description again, padded to 40 characters
    // as the load stored it.
    QCOMPARE(rows, (QStringList{u"000001|"_s + u"Cassa  "_s.leftJustified(40),
                                u"000002|"_s + u"Città"_s.leftJustified(40)}));
}

void tst_VelmoraDb::createsNothingOthersCanRead_data()
{
    QTest::addColumn<int>("umaskBits");
    QTest::addRow("umask 000") << 0;
    QTest::addRow("umask 022") << 022;
    QTest::addRow("umask 077") << 077;
}

void tst_VelmoraDb::createsNothingOthersCanRead()
{
    QFETCH(int, umaskBits);
    TemporarySuite suite;
    QVERIFY(suite.isValid());
    const QString database = suite.filePath(u"dati/Quorvel.sqlite"_s);
    suite.writeConfig(u"[Quorvel]\ndriver=sqlite\npath=%1\n[Drives]\nA=%2\nC=%3\n"_s.arg(
        database, suite.filePath(u"floppy"_s), suite.filePath(u"c"_s)));

    const Run demo = runVelmoraDb(u"demo"_s, mode_t(umaskBits));
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.errorOutput));

    // Takes the umask's bits out of the mode the program asks for: 0660 becomes 0640 under 022 and
    // 0600 under 077. Under 000 nothing is taken out, so that row shows the program's own modes.
    const auto expected = [umaskBits](int mode) {
        return mode & ~umaskBits;
    };
    QCOMPARE(modeOf(database), expected(0660));
    QCOMPARE(modeOf(suite.filePath(u"dati"_s)), expected(0770));
    for (const QString &file :
         {u"c/Progetti/Marvessa/Eseguibili/VELMORA.HLP"_s,
          u"c/Progetti/Marvessa/Progetto/VELMORA.HLP"_s, u"floppy/CAU"_s, u"floppy/PCN"_s})
        QCOMPARE(modeOf(suite.filePath(file)), expected(0640));
    for (const QString &folder :
         {u"c"_s, u"c/Progetti"_s, u"c/Progetti/Marvessa/Progetto"_s, u"floppy"_s})
        QCOMPARE(modeOf(suite.filePath(folder)), expected(0770));

    // SQLite's -wal and -shm, made while a program writes, take the database file's mode
    // whatever this process's umask.
    QSqlQuery insert = Database::execute(
        u"INSERT INTO quilmar (causale, descrizione) VALUES (?, ?)"_s, {u"PROV"_s, u"PROVA"_s});
    // Has to come before the connection is closed: SQLite removes both files when the last
    // connection goes.
    for (const QString &suffix : {u"-wal"_s, u"-shm"_s})
        QCOMPARE(modeOf(database + suffix), expected(0660));
    Database::closeConnection();

    // A second run finds everything there and leaves it as it is.
    const QStringList before = snapshot(suite.path());
    // The snapshot it is compared with was taken after closing the connection, so SQLite's two
    // side files do not count as a difference.
    const Run again = runVelmoraDb(u"demo"_s, mode_t(umaskBits));
    QVERIFY2(again.exitCode == 0, qPrintable(again.errorOutput));
    QCOMPARE(snapshot(suite.path()), before);
}

void tst_VelmoraDb::refusesSymbolicLinks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("link");       // below the suite's folder
    QTest::addColumn<QString>("linkTarget"); // below the folder "altrove"
    QTest::addColumn<QString>("refusedFile");

    const QString helpFile = u"c/Progetti/Marvessa/Eseguibili/VELMORA.HLP"_s;
    // Under "altrove" only the file "proprio" and the folder "cartella" exist; the other targets
    // make dangling links. The last column is the file the message has to name.
    QTest::addRow("database file, dangling link")
        << u"init"_s << u"dati/Quorvel.sqlite"_s << u"nuovo.sqlite"_s << u"dati/Quorvel.sqlite"_s;
    QTest::addRow("database file, link to an existing file")
        << u"init"_s << u"dati/Quorvel.sqlite"_s << u"proprio"_s << u"dati/Quorvel.sqlite"_s;
    QTest::addRow("help file, dangling link") << u"init"_s << helpFile << u"guida"_s << helpFile;
    // Here the link is a folder on the way, so the refused file lies further down and differs from
    // the link.
    QTest::addRow("help folder, link to a folder")
        << u"init"_s << u"c/Progetti"_s << u"cartella"_s << helpFile;
    QTest::addRow("sample CAU, dangling link")
        << u"demo"_s << u"floppy/CAU"_s << u"cau"_s << u"floppy/CAU"_s;
    QTest::addRow("sample PCN, link to an existing file")
        << u"demo"_s << u"floppy/PCN"_s << u"proprio"_s << u"floppy/PCN"_s;
}

// A link planted where velmora-db creates a file (a drive folder others can write) would make it
// create or fill the link's target, run as root anywhere at all.
void tst_VelmoraDb::refusesSymbolicLinks()
{
    QFETCH(QString, command);
    QFETCH(QString, link);
    QFETCH(QString, linkTarget);
    QFETCH(QString, refusedFile);

    TemporarySuite suite;
    QVERIFY(suite.isValid());
    suite.writeConfig(u"[Quorvel]\ndriver=sqlite\npath=%1\n[Drives]\nA=%2\nC=%3\n"_s.arg(
        suite.filePath(u"dati/Quorvel.sqlite"_s), suite.filePath(u"floppy"_s),
        suite.filePath(u"c"_s)));
    const QString elsewhere = suite.filePath(u"altrove"_s);
    QVERIFY(QDir().mkpath(elsewhere + u"/cartella"_s));
    {
        // The block closes the file, so its content is on disk before the snapshot is taken.
        QFile own(elsewhere + u"/proprio"_s);
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("dati propri");
    }
    // Only the folders above the link are made. The link itself has to be in place before the
    // program runs.
    QVERIFY(QDir().mkpath(QFileInfo(suite.filePath(link)).absolutePath()));
    QVERIFY(QFile::link(elsewhere + u'/' + linkTarget, suite.filePath(link)));
    const QStringList before = snapshot(elsewhere);

    const Run run = runVelmoraDb(command);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.startsWith(u"velmora-db: Impossibile creare il file "_s +
                                        suite.filePath(refusedFile) + u':'),
             qPrintable(run.errorOutput));
    // If a folder on the way is the link, the message has to give that folder's path. If the file
    // itself is the link, its path already stands at the start of the message and the words alone
    // are enough.
    QVERIFY2(run.errorOutput.contains(suite.filePath(link) + u" è un collegamento simbolico"_s) ||
                 (link == refusedFile && run.errorOutput.contains(u"è un collegamento simbolico")),
             qPrintable(run.errorOutput));
    // Nothing created or changed where the link points.
    QCOMPARE(snapshot(elsewhere), before);
    // The link must also still be a link: replacing it by a real file would leave the target
    // untouched and yet be wrong.
    QVERIFY(QFileInfo(suite.filePath(link)).isSymLink());
}

void tst_VelmoraDb::initPutsBackADroppedTable()
{
    VELMORA_USE_TEST_DATABASE(db);
    // init also writes the help file, which goes below drive C, so the drive has to point into the
    // temporary folder.
    db.suite().appendConfig(u"[Drives]\nC=%1\n"_s.arg(db.suite().filePath(u"c"_s)));
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES (?, ?)"_s, {u"PROV"_s, u"PROVA"_s});
    db.exec(u"DROP TABLE intestazioneagenzia"_s);
    Database::closeConnection();
    // With a table missing, opening the connection is refused. The close just before matters: the
    // connection already open would not go through this check again.
    QVERIFY_THROWS_EXCEPTION(velmora::Error, Database::connection());

    const Run init = runVelmoraDb(u"init"_s);
    QVERIFY2(init.exitCode == 0, qPrintable(init.errorOutput));
    VELMORA_VERIFY_NO_ERROR(Database::connection());
    QSqlQuery header = db.exec(u"SELECT count(*) FROM intestazioneagenzia"_s);
    QVERIFY(header.next());
    QCOMPARE(header.value(0).toInt(), 0);
    // The row stored before the table was dropped is still there, so init added what was missing
    // without making the other tables anew.
    QSqlQuery kept = db.exec(u"SELECT descrizione FROM quilmar"_s);
    QVERIFY(kept.next());
    QCOMPARE(kept.value(0).toString(), u"PROVA"_s);
}

void tst_VelmoraDb::loadLogCommands()
{
    VELMORA_USE_TEST_DATABASE(db);
    const Output empty = runCommand({u"caricamenti"_s});
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.standardOutput, u"Nessun caricamento registrato.\n"_s);

    VELMORA_VERIFY_NO_ERROR(loadChart({chartLine(u"Cassa"_s, u"000001"_s)}));
    const QStringList afterFirst = chartRows(db);
    VELMORA_VERIFY_NO_ERROR(
        loadChart({chartLine(u"Cassa"_s, u"000001"_s), chartLine(u"Banca"_s, u"000002"_s)}));

    const Output list = runCommand({u"caricamenti"_s});
    QCOMPARE(list.exitCode, 0);
    const QStringList lines = list.standardOutput.split(u'\n', Qt::SkipEmptyParts);
    // One line for each entry, oldest first: index 1 is load number 2.
    QCOMPARE(lines.size(), 2);
    const QString today = QDate::currentDate().toString(u"dd/MM/yyyy"_s);
    QVERIFY2(lines.at(1).startsWith(u"n. 2  %1 "_s.arg(today)), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(u"caricamento  cassa 2  cassiere  Piano dei Conti 2 record"_s),
             qPrintable(lines.at(1)));

    const Output report = runCommand({u"rapporto"_s, u"2"_s});
    QCOMPARE(report.exitCode, 0);
    QVERIFY2(report.standardOutput.startsWith(u"Rapporto del caricamento n. 2\n"_s),
             qPrintable(report.standardOutput));
    QVERIFY2(report.standardOutput.contains(u"01 000002  Banca\n"_s),
             qPrintable(report.standardOutput));
    const QString pdf = db.suite().filePath(u"rapporto.pdf"_s);
    const Output onPaper = runCommand({u"rapporto"_s, u"2"_s, u"--pdf"_s, pdf});
    QVERIFY2(onPaper.exitCode == 0, qPrintable(onPaper.errorOutput));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");

    const Output undo = runCommand({u"ripristina"_s});
    QVERIFY2(undo.exitCode == 0, qPrintable(undo.errorOutput));
    QVERIFY2(
        undo.standardOutput.startsWith(
            u"Ripristinati gli archivi com'erano prima del caricamento n. 2 (ripristino n. "_s),
        qPrintable(undo.standardOutput));
    QVERIFY2(undo.standardOutput.contains(u"  PIANO DEI CONTI: ripristinati 1 records\n"_s),
             qPrintable(undo.standardOutput));
    QCOMPARE(chartRows(db), afterFirst);
    const QStringList marked =
        runCommand({u"caricamenti"_s}).standardOutput.split(u'\n', Qt::SkipEmptyParts);
    // Two loads and the undo, which is logged as an entry of its own. Load 2 keeps its place at
    // index 1 and now names the entry that cancelled it.
    QCOMPARE(marked.size(), 3);
    QVERIFY2(marked.at(1).contains(u"(annullato dal n. "_s), qPrintable(marked.at(1)));

    // The second undo passes over load 2, already cancelled, and takes back load 1, which leaves
    // the chart empty. The third finds nothing left and exits with 1.
    QCOMPARE(runCommand({u"ripristina"_s}).exitCode, 0);
    QCOMPARE(chartRows(db), QStringList());
    const Output nothing = runCommand({u"ripristina"_s});
    QCOMPARE(nothing.exitCode, 1);
    QVERIFY2(
        nothing.errorOutput.startsWith(u"velmora-db: Non c'è nessun caricamento da annullare"_s),
        qPrintable(nothing.errorOutput));

    const Output missing = runCommand({u"rapporto"_s, u"99"_s});
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.errorOutput,
             u"velmora-db: Nel registro dei caricamenti non c'è la registrazione n. 99.\n"_s);
    // A number that is not one is a wrong command line, exit code 2, while a number without an
    // entry is a failed command, exit code 1.
    QCOMPARE(runCommand({u"rapporto"_s, u"due"_s}).exitCode, 2);
}

// What stands at the PDF's path before the program runs. LinkToFile points to a file that exists,
// DanglingLink to one that does not.
enum class PdfPlace { Free, File, LinkToFile, DanglingLink };

// The log names the desk the windows of this desk show: the configured one, else the agency
// header's.
void tst_VelmoraDb::undoLogsTheDeskTheWindowsWorkFor()
{
    VELMORA_USE_TEST_DATABASE(db);
    db.exec(u"INSERT INTO intestazioneagenzia (descrizioneag, cassaoperativa) VALUES (?, ?)"_s,
            {u"Agenzia di prova"_s, 3});

    // 0 means no desk in the configuration, so the header's desk 3 is expected: the three rounds
    // give 3, 3 and 5. The loads themselves are logged for desk 2, so the undo cannot have taken
    // its number from the load it cancels.
    for (const int configuredDesk : {0, 0, 5}) {
        if (configuredDesk != 0)
            db.suite().appendConfig(u"[Cassa]\nnumero=%1\n"_s.arg(configuredDesk));
        VELMORA_VERIFY_NO_ERROR(loadChart({chartLine(u"Cassa"_s, u"000001"_s)}));
        const Output undo = runCommand({u"ripristina"_s});
        QVERIFY2(undo.exitCode == 0, qPrintable(undo.errorOutput));
        // The last entry is the undo just run; its "undoes" is not 0, which tells it from a load.
        const velmora::ostrevo::LoadEntry entry = velmora::ostrevo::loadEntries().last();
        QVERIFY(entry.undoes != 0);
        QCOMPARE(entry.desk, std::optional<int>(configuredDesk != 0 ? configuredDesk : 3));
    }
}

void tst_VelmoraDb::reportPdfCreatedSafely_data()
{
    QTest::addColumn<PdfPlace>("place");
    QTest::addColumn<bool>("replace"); // --sovrascrivi
    QTest::addColumn<bool>("written");
    // The rule behind the rows: a free path is written, an existing file only with --sovrascrivi,
    // a link not even then.
    QTest::addRow("new file") << PdfPlace::Free << false << true;
    QTest::addRow("new file, replace asked") << PdfPlace::Free << true << true;
    QTest::addRow("a file there") << PdfPlace::File << false << false;
    QTest::addRow("a file there, replace asked") << PdfPlace::File << true << true;
    QTest::addRow("a link to another file") << PdfPlace::LinkToFile << false << false;
    QTest::addRow("a link to another file, replace asked") << PdfPlace::LinkToFile << true << false;
    QTest::addRow("a dangling link") << PdfPlace::DanglingLink << false << false;
    QTest::addRow("a dangling link, replace asked") << PdfPlace::DanglingLink << true << false;
}

// A report written where a link was planted (a folder other users can write) must never reach
// the link's target; a new file is for its owner (and group) only; a file there is kept unless
// replacing it was asked.
void tst_VelmoraDb::reportPdfCreatedSafely()
{
    QFETCH(PdfPlace, place);
    QFETCH(bool, replace);
    QFETCH(bool, written);
    TestDatabase db(u"SQLite"_s);
    QVERIFY2(db.isReady(), qPrintable(db.errorText()));
    VELMORA_VERIFY_NO_ERROR(loadChart({chartLine(u"Cassa"_s, u"000001"_s)}));

    const QString pdf = db.suite().filePath(u"rapporto.pdf"_s);
    const QString victim = db.suite().filePath(u"segreto"_s);
    const QByteArray kept = "da non toccare";
    for (const QString &path :
         place == PdfPlace::File ? QStringList{victim, pdf} : QStringList{victim}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
        // The file already there is for its owner alone. A PDF that replaces it is still expected
        // with 0640, so the mode comes from the program and not from the old file.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    if (place == PdfPlace::LinkToFile)
        QVERIFY(QFile::link(victim, pdf));
    if (place == PdfPlace::DanglingLink)
        QVERIFY(QFile::link(db.suite().filePath(u"nessuno"_s), pdf));

    QStringList arguments{u"rapporto"_s, u"1"_s, u"--pdf"_s, pdf};
    if (replace)
        arguments.append(u"--sovrascrivi"_s);
    // Umask 000 takes no bits away, so the mode checked at the end is the one the program itself
    // chose.
    const Output run = runCommand(arguments, 0);

    QCOMPARE(run.exitCode == 0, written);
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), kept);
    // Nothing may appear at the dangling link's target either.
    QVERIFY(!QFileInfo::exists(db.suite().filePath(u"nessuno"_s)));
    // Nothing half-written beside it.
    const QStringList beside =
        QDir(db.suite().path()).entryList({u".rapporto*"_s}, QDir::Hidden | QDir::Files);
    // A name starting with ".rapporto" would be a hidden working file left beside the PDF, after
    // success or refusal alike.
    QVERIFY2(beside.isEmpty(), qPrintable(beside.join(u", "_s)));
    if (!written) {
        QVERIFY2(run.errorOutput.contains(u"velmora-db: Impossibile creare il file "_s),
                 qPrintable(run.errorOutput));
        if (place == PdfPlace::File) {
            QVERIFY2(run.errorOutput.contains(u"esiste già. Per sostituirlo aggiungere "
                                              u"--sovrascrivi."_s),
                     qPrintable(run.errorOutput));
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kept);
        } else {
            QVERIFY2(run.errorOutput.contains(u"collegamento simbolico"_s),
                     qPrintable(run.errorOutput));
            QVERIFY(QFileInfo(pdf).isSymLink());
        }
        return;
    }
    const QFileInfo made(pdf);
    QVERIFY(!made.isSymLink());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    struct stat status;
    // stat() follows links, which makes no difference here because the path was just checked not
    // to be one.
    QCOMPARE(::stat(QFile::encodeName(pdf).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640)); // under umask 000
}

// Needs no display: this main creates a QCoreApplication and no windows.
QTEST_GUILESS_MAIN(tst_VelmoraDb)
#include "tst_velmoradb.moc"

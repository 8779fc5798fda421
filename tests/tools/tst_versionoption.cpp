// SPDX-License-Identifier: GPL-3.0-or-later
// --version and --help of the real programs: the usual form, exit code 0, and nothing opened
// first. The platform plugin is one that cannot start here (xcb without a display): a program that
// built its application object before answering would abort instead.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;

namespace {

// Starts the installed-style executables, whose paths come in as macros from the build, and checks
// what they answer on the command line. Each test makes an empty home folder, runs one program in
// it through runProgram and then compares exit code, both output streams and the folder's content.
// That the folder is still empty at the end is the proof that a program answered before creating
// anything.
struct Run
{
    // -1 stands for a program that did not start, crashed or took more than 60 seconds; it matches
    // none of the codes the tests expect.
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

Run runProgram(const QString &program, const QStringList &arguments, const QString &home)
{
    // Starts from the real environment, so that libraries are still found, and then changes what
    // matters: no display to connect to, and home, settings, data and configuration all below the
    // test's folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"VELMORA_CONFIG"_s, home + u"/velmora.ini"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    // The working folder is the test's too, so a file created under a relative path would also be
    // seen there.
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class tst_VersionOption : public QObject
{
    Q_OBJECT

private slots:
    void printsVersionAndExits_data();
    void printsVersionAndExits();
    void velmoraDbHelp_data();
    void velmoraDbHelp();
    void velmoraDbWrongUsage_data();
    void velmoraDbWrongUsage();
};

void tst_VersionOption::printsVersionAndExits_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QStringList version{u"--version"_s};
    QTest::newRow("Vandrel") << QStringLiteral(VANDREL_FILE) << version << u"Vandrel 1.0.0.0"_s;
    QTest::newRow("Ostrevo") << QStringLiteral(OSTREVO_FILE) << version << u"Ostrevo 1.0.1.0"_s;
    QTest::newRow("Quilmar") << QStringLiteral(QUILMAR_FILE) << version << u"Quilmar 1.0.2.2"_s;
    QTest::newRow("VelmoraMenu") << QStringLiteral(MENU_FILE) << version
                                 << u"VelmoraMenu 1.0.0.0"_s;
    QTest::newRow("velmora-anteprima")
        << QStringLiteral(ANTEPRIMA_FILE) << version << u"velmora-anteprima 1.0.0.0"_s;
    QTest::newRow("velmora-db") << QStringLiteral(VELMORA_DB_FILE) << version
                                << u"velmora-db 1.0.0.0"_s;
    QTest::newRow("velmora-db -V")
        << QStringLiteral(VELMORA_DB_FILE) << QStringList{u"-V"_s} << u"velmora-db 1.0.0.0"_s;
    // The option counts in any position: -x stands before it and still the version is printed,
    // with no complaint about -x.
    QTest::newRow("after other arguments")
        << QStringLiteral(VANDREL_FILE) << QStringList{u"-x"_s, u"--version"_s}
        << u"Vandrel 1.0.0.0"_s;
}

void tst_VersionOption::printsVersionAndExits()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const Run run = runProgram(program, arguments, home.path());
    QCOMPARE(run.errorOutput, QString());
    QCOMPARE(run.exitCode, 0);
    // Splitting "name\ncopyright\n" at the newlines gives three parts, the last one empty.
    const QStringList lines = run.output.split(u'\n');
    QCOMPARE(lines.size(), 3); // name and version, copyright, and the final newline
    QCOMPARE(lines.at(0), firstLine);
    QCOMPARE(lines.at(1), u"Copyright © Velmora"_s);
    QCOMPARE(lines.at(2), QString());
    // No configuration read into being, no database, no help file: the folder stays empty.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_VersionOption::velmoraDbHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStandardOutput");

    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << true;
    QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << true;
}

void tst_VersionOption::velmoraDbHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onStandardOutput);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const Run run = runProgram(QStringLiteral(VELMORA_DB_FILE), arguments, home.path());
    QCOMPARE(run.exitCode, exitCode);
    // Picks the stream that has to carry the help; the other one has to stay empty, so help that
    // goes to both would fail.
    const QString text = onStandardOutput ? run.output : run.errorOutput;
    const QString silent = onStandardOutput ? run.errorOutput : run.output;
    QVERIFY2(
        text.startsWith(
            u"uso: velmora-db init | demo | importa-paradox CARTELLA [--prova] [--sostituisci]\n"_s),
        qPrintable(text));
    QVERIFY(text.contains(u"  importa-paradox  "_s));
    QVERIFY(text.contains(u"-V, --version  mostra la versione ed esce"_s));
    QCOMPARE(silent, QString());
    // The Hidden filter is needed, because files starting with a dot would otherwise not be listed
    // and the folder would wrongly count as empty.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void tst_VersionOption::velmoraDbWrongUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("no command") << QStringList() << u"velmora-db: manca il comando"_s;
    QTest::newRow("unknown option")
        << QStringList{u"--aiuto"_s} << u"velmora-db: opzione sconosciuta --aiuto"_s;
    QTest::newRow("unknown command")
        << QStringList{u"pulisci"_s} << u"velmora-db: comando sconosciuto pulisci"_s;
    // The message has to repeat the whole list of arguments, "a.sqlite b.sqlite", and not just the
    // one too many.
    QTest::newRow("arguments too many")
        << QStringList{u"copia"_s, u"a.sqlite"_s, u"b.sqlite"_s}
        << u"velmora-db: argomenti non validi per il comando copia: a.sqlite b.sqlite"_s;
    QTest::newRow("argument missing")
        << QStringList{u"ripristina-copia"_s}
        << u"velmora-db: al comando ripristina-copia manca un argomento"_s;
    // The option --prova belongs to importa-paradox; given to init it has to be refused as an
    // argument, not ignored.
    QTest::newRow("an option of another command")
        << QStringList{u"init"_s, u"--prova"_s}
        << u"velmora-db: argomenti non validi per il comando init: --prova"_s;
}

// A wrong command line gives one line naming what is wrong and the way to the help, as Debian's
// own tools do, exit code 2, and touches nothing.
void tst_VersionOption::velmoraDbWrongUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const Run run = runProgram(QStringLiteral(VELMORA_DB_FILE), arguments, home.path());
    QCOMPARE(run.exitCode, 2);
    // The whole text is compared, so a third line or another wording of the hint fails as well.
    QCOMPARE(run.errorOutput, firstLine + u"\nProvare 'velmora-db --help'.\n"_s);
    QCOMPARE(run.output, QString());
    // Even a command that exists, such as init with a wrong option, must be refused before it
    // creates anything.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Runs without a window system of its own; the programs with windows are separate processes.
QTEST_GUILESS_MAIN(tst_VersionOption)
#include "tst_versionoption.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "environmentoverride.h"
#include "errors.h"
#include "suiteconfig.h"
#include "temporarysuite.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;
using velmora::DatabaseSettings;
using velmora::SuiteConfig;
using velmora::test::EnvironmentOverride;

// Exercises the parser and lookups of SuiteConfig against real files written into temporary
// folders. Most tests take rows of INI text or paths, write a velmora.ini, load it with loadFrom()
// and compare one getter's answer with the row. A second group changes environment variables and
// checks which file filePath() picks and load() then reads. Refused input must end in a
// velmora::Error whose Italian text is checked piece by piece, so the wording of those messages is
// part of what is tested. Expected paths hold placeholders that are filled in when the test runs,
// because the temporary folder differs from run to run.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// GenericDataLocation carries no organisation or application name, so the expected paths add
// "/velmora" themselves. Asking QStandardPaths instead of fixing a path keeps the expectations
// right for whichever user and environment runs the tests.
QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Test texts name the temporary folder {tmp} and the user's data folder {data}.
QString expand(QString text, const QString &temporaryFolder)
{
    // The text is taken by value because replace() changes the string in place. Text without
    // placeholders, such as "/media/floppy", comes back as it was, so rows with and without them
    // can go through the same call.
    return text.replace(u"{tmp}"_s, temporaryFolder).replace(u"{data}"_s, userDataFolder());
}

// Creates the file or empties an existing one, then writes the bytes as given. The parent folder
// must already exist, hence the mkpath() calls before some uses.
void writeFile(const QString &path, const QByteArray &content)
{
    // The local QFile closes when the function ends, which flushes its buffer, so the content is
    // on disk before the caller loads the file.
    QFile file(path);
    // On failure these macros mark the running test as failed and return from this helper only;
    // the calling test carries on with its next line.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// QTest runs the private slots as tests, in the order declared. A slot whose name ends in _data is
// not a test: it runs before its namesake and fills the rows, and the namesake is then called once
// per row. A new test needs its declaration here as well as its body, and a renamed test must keep
// its _data partner in step.
class TestSuiteConfig : public QObject
{
    Q_OBJECT

private slots:
    void missingFileMeansDefaults();
    void unreadableFileIsAnError_data();
    void unreadableFileIsAnError();
    void readmeExampleIsAccepted();
    void environmentVariableNamesTheFile();
    void userConfigFolderWithoutEnvironmentVariable_data();
    void userConfigFolderWithoutEnvironmentVariable();
    void sharedConfigWhenTheUserHasNone();
    void databaseSettings_data();
    void databaseSettings();
    void deskNumber_data();
    void deskNumber();
    void keptLoads_data();
    void keptLoads();
    void copies_data();
    void copies();
    void malformedFile_data();
    void malformedFile();
    void mapPath_data();
    void mapPath();
    void driveRoot_data();
    void driveRoot();
};

void TestSuiteConfig::missingFileMeansDefaults()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing creates nessuno.ini in the fresh folder, so this is the one case where absence is
    // not an error. Compare the dangling link in unreadableFileIsAnError(), which must throw.
    const SuiteConfig config = SuiteConfig::loadFrom(dir.filePath(u"nessuno.ini"_s));

    QCOMPARE(config.database().driver, DatabaseSettings::Driver::Sqlite);
    QCOMPARE(config.database().sqlitePath, userDataFolder() + u"/velmora/Quorvel.sqlite"_s);
    QVERIFY(config.database().host.isEmpty());
    // Port 0 means that none was set. It cannot come from a file, since malformedFile_data() has
    // "port=0" refused.
    QCOMPARE(config.database().port, 0);
    // Without a [Drives] section a drive falls back to a folder named after its upper-case letter:
    // "a:\CAU" becomes drives/A/CAU below the user's data folder.
    QCOMPARE(config.mapPath(u"a:\\CAU"_s), userDataFolder() + u"/velmora/drives/A/CAU"_s);
}

// Each row names a way of spoiling the path, which the test builds itself, and a fragment of the
// reason that the error must give. A link to a folder gives the same reason as the folder itself.
void TestSuiteConfig::unreadableFileIsAnError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("a folder") << u"folder"_s << u"non è un file"_s;
    QTest::addRow("a dangling link") << u"dangling link"_s << u"collegamento"_s;
    QTest::addRow("a link to a folder") << u"link to a folder"_s << u"non è un file"_s;
    QTest::addRow("no permission to read") << u"no permission"_s << u"permesso negato"_s;
}

void TestSuiteConfig::unreadableFileIsAnError()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"dangling link") {
        // The first argument is the target, which is never created, and the second is the link.
        // QFile::exists() answers false for such a link, so a check by that call alone would
        // mistake it for a missing file and return the defaults.
        QVERIFY(QFile::link(dir.filePath(u"nessuno.ini"_s), path));
    } else if (kind == u"link to a folder") {
        QVERIFY(QDir().mkpath(dir.filePath(u"cartella"_s)));
        QVERIFY(QFile::link(dir.filePath(u"cartella"_s), path));
    } else {
        // Root passes over the permission bits, so the file would open and the test would fail for
        // no fault of the loader.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        // The content is valid, which leaves the permissions as the only ground for refusal. They
        // are changed after writing, and WriteOwner alone leaves nobody a read bit.
        writeFile(path, "[Quorvel]\ndriver=sqlite\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    // Never the defaults, which would put the programs on a new, empty database.
    try {
        SuiteConfig::loadFrom(path);
        // Reached only if loadFrom() returned normally, which is the failure this test looks for.
        QFAIL("an unreadable configuration file was taken for defaults");
    } catch (const velmora::Error &error) {
        QVERIFY2(
            error.text().startsWith(u"Impossibile leggere il file di configurazione "_s + path),
            qPrintable(error.text()));
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    }
}

// The example of the README's section "Configuration", as a user would copy it.
void TestSuiteConfig::readmeExampleIsAccepted()
{
    // README_FILE has to be a string literal supplied from outside this source, because
    // QStringLiteral accepts nothing else.
    QFile readme(QStringLiteral(README_FILE));
    QVERIFY2(readme.open(QIODevice::ReadOnly), README_FILE);
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(u"\n## Configuration\n"_s);
    QVERIFY(section >= 0);
    const qsizetype blockStart = text.indexOf(u"```ini\n"_s, section);
    QVERIFY(blockStart >= 0);
    // The search starts at the opening fence, so the line break before that fence cannot match and
    // the first hit is the closing one.
    const qsizetype blockEnd = text.indexOf(u"\n```"_s, blockStart);
    QVERIFY(blockEnd >= 0);
    // The 7 is the length of the opening fence with its line break, and the 1 keeps the line break
    // that ends the last line. With blockStart 100 and blockEnd 150, 44 characters are taken from
    // 107, up to and including the break at 150.
    const QString example = text.sliced(blockStart + 7, blockEnd - blockStart - 7 + 1);
    // The example's own values, with the comments that follow them.
    QVERIFY(example.contains(u"driver=sqlite "_s));
    QVERIFY(example.contains(u"; or postgresql"_s));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    writeFile(path, example.toUtf8());
    // Declared outside the try block so that the comparisons below can use it; the catch then
    // reports the loader's own message as the reason for failing.
    SuiteConfig config;
    try {
        config = SuiteConfig::loadFrom(path);
    } catch (const velmora::Error &error) {
        QFAIL(qPrintable(error.text()));
    }
    QCOMPARE(config.database().driver, DatabaseSettings::Driver::Sqlite);
    QCOMPARE(config.database().sqlitePath, u"/srv/velmora/Quorvel.sqlite"_s);
    QCOMPARE(config.database().host, u"db.example.lan"_s);
    QCOMPARE(config.database().port, 5432);
    QCOMPARE(config.driveRoot(u'A'), u"/media/floppy"_s);
    QCOMPARE(config.deskNumber(), std::optional<int>(3));
}

void TestSuiteConfig::environmentVariableNamesTheFile()
{
    velmora::test::TemporarySuite suite;
    QVERIFY(suite.isValid());
    suite.writeConfig(u"[Quorvel]\ndriver=postgresql\n[Drives]\nA="_s + suite.filePath(u"fd"_s));

    // filePath() must name the file that the suite has just written, and load(), which takes no
    // path, must read that same file. The driver and the drive folder both differ from the
    // defaults, so falling back to defaults would show.
    QCOMPARE(SuiteConfig::filePath(), suite.configPath());
    const SuiteConfig config = SuiteConfig::load();
    QCOMPARE(config.database().driver, DatabaseSettings::Driver::PostgreSql);
    QCOMPARE(config.mapPath(u"a:"_s), suite.filePath(u"fd"_s));
}

// A variable that is set but empty must count the same as one that is not set: both rows expect
// the file in the user's configuration folder.
void TestSuiteConfig::userConfigFolderWithoutEnvironmentVariable_data()
{
    QTest::addColumn<QByteArray>("velmoraConfig");
    QTest::addRow("unset") << QByteArray();
    QTest::addRow("empty") << QByteArray("");
}

void TestSuiteConfig::userConfigFolderWithoutEnvironmentVariable()
{
    QFETCH(QByteArray, velmoraConfig);
    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    const EnvironmentOverride home("XDG_CONFIG_HOME", configHome.path());
    // The null array of the first row becomes nullopt, while the second row is empty but not null
    // and is passed on as a value. Testing isEmpty() here would merge the two rows into one case.
    const EnvironmentOverride variable(
        "VELMORA_CONFIG",
        velmoraConfig.isNull() ? std::nullopt : std::optional<QByteArray>(velmoraConfig));

    const QString expected = configHome.filePath(u"velmora/velmora.ini"_s);
    // Asked before the file or even its folder exists: with nothing found, the answer is still the
    // user's own path.
    QCOMPARE(SuiteConfig::filePath(), expected);
    QVERIFY(QDir().mkpath(configHome.filePath(u"velmora"_s)));
    writeFile(expected, "[Quorvel]\ndriver=postgresql\nhost=server\n");
    QCOMPARE(SuiteConfig::load().database().host, u"server"_s);
}

// Without a file of the user's, the desk's shared one; the user's own, once there, wins.
void TestSuiteConfig::sharedConfigWhenTheUserHasNone()
{
    QTemporaryDir configHome;
    QTemporaryDir shared;
    QVERIFY(configHome.isValid() && shared.isValid());
    const EnvironmentOverride home("XDG_CONFIG_HOME", configHome.path());
    // XDG_CONFIG_DIRS is a list separated by colons, in order of preference. The first entry,
    // "vuota", is never created, so the lookup has to go past it to find the file in the second.
    const EnvironmentOverride dirs("XDG_CONFIG_DIRS",
                                   QString(shared.filePath(u"vuota"_s) + u':' + shared.path()));
    const EnvironmentOverride variable("VELMORA_CONFIG", std::optional<QByteArray>());
    const QString own = configHome.filePath(u"velmora/velmora.ini"_s);
    const QString desk = shared.filePath(u"velmora/velmora.ini"_s);
    QVERIFY(QDir().mkpath(shared.filePath(u"velmora"_s)));
    writeFile(desk, "[Quorvel]\ndriver=postgresql\nhost=server-della-cassa\n");

    // This has to be checked before the user's own file is written below. The shared file stays in
    // place afterwards, so the second pair of checks proves precedence and not mere presence.
    QCOMPARE(SuiteConfig::filePath(), desk);
    QCOMPARE(SuiteConfig::load().database().host, u"server-della-cassa"_s);

    QVERIFY(QDir().mkpath(configHome.filePath(u"velmora"_s)));
    writeFile(own, "[Quorvel]\ndriver=postgresql\nhost=server-mio\n");
    QCOMPARE(SuiteConfig::filePath(), own);
    QCOMPARE(SuiteConfig::load().database().host, u"server-mio"_s);
}

// Settings left out of a row's text are expected as empty strings, or 0 for the port. The default
// SQLite path is expected even with the PostgreSQL driver, as it does not depend on the driver.
void TestSuiteConfig::databaseSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("postgreSql");
    QTest::addColumn<QString>("sqlitePath");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("user");

    const QString defaultPath = u"{data}/velmora/Quorvel.sqlite"_s;
    QTest::addRow("empty file") << QByteArray() << false << defaultPath << QString() << 0
                                << QString() << QString();
    // The driver's name is matched without regard to case, and the path is cleaned: "db/../dati"
    // becomes "dati" although no folder "db" exists.
    QTest::addRow("sqlite with its path")
        << QByteArray("[Quorvel]\ndriver=SQLite\npath={tmp}/db/../dati/Q.sqlite\n") << false
        << u"{tmp}/dati/Q.sqlite"_s << QString() << 0 << QString() << QString();
    QTest::addRow("postgresql, CRLF, spaces, case of section and keys")
        << QByteArray("[quorvel]\r\n Driver = PostgreSQL \r\nHOST=db.example.net\r\n"
                      "port=5433\r\ndbname=velmora\r\nuser=cassa\r\n")
        << true << defaultPath << u"db.example.net"_s << 5433 << u"velmora"_s << u"cassa"_s;
    // A hash or a semicolon opens a comment line, also when indented. The host is a folder, which
    // PostgreSQL clients take as the place of a Unix socket, and 1 is the lowest port accepted.
    QTest::addRow("comments")
        << QByteArray("; commento\n# altro commento\n[Quorvel]\n"
                      "  ; commento rientrato\ndriver=postgresql\nhost=/run/postgresql\n"
                      "port=1\n")
        << true << defaultPath << u"/run/postgresql"_s << 1 << QString() << QString();
    QTest::addRow("values keep semicolons, hashes and backslashes")
        << QByteArray("[Quorvel]\ndriver=postgresql\ndbname=a;b\\c\nuser=dom\\utente # no\n"
                      "port=65535\n")
        << true << defaultPath << QString() << 65535 << u"a;b\\c"_s << u"dom\\utente # no"_s;
    // A semicolon ends the value only when a blank or tab stands before it: "a;b ; c" gives "a;b".
    // With "user= ; no user" nothing is left, which is allowed for the user but not for a driver
    // or port.
    QTest::addRow("comments after values and sections")
        << QByteArray("[Quorvel]   ; the alias\ndriver=postgresql    ; or sqlite\n"
                      "host=db ;commento\nport=5432\t; a tab before\ndbname=a;b ; c\n"
                      "user= ; no user\n")
        << true << defaultPath << u"db"_s << 5432 << u"a;b"_s << QString();
    QTest::addRow("UTF-8 with byte order mark")
        << QByteArray("\xEF\xBB\xBF[Quorvel]\ndriver=postgresql\nuser=Nicol\xC3\xB2\n") << true
        << defaultPath << QString() << 0 << QString() << u"Nicolò"_s;
}

void TestSuiteConfig::databaseSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, postgreSql);
    QFETCH(QString, sqlitePath);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, databaseName);
    QFETCH(QString, user);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    writeFile(path, expand(QString::fromUtf8(ini), dir.path()).toUtf8());

    const DatabaseSettings database = SuiteConfig::loadFrom(path).database();
    QCOMPARE(database.driver,
             postgreSql ? DatabaseSettings::Driver::PostgreSql : DatabaseSettings::Driver::Sqlite);
    QCOMPARE(database.sqlitePath, expand(sqlitePath, dir.path()));
    QCOMPARE(database.host, host);
    QCOMPARE(database.port, port);
    QCOMPARE(database.databaseName, databaseName);
    QCOMPARE(database.user, user);
}

// An empty optional means that no desk number was configured, whether the section or only its key
// is absent. A leading zero is accepted and read as decimal, so "09" gives 9, whereas a port
// written "05624" is refused.
void TestSuiteConfig::deskNumber_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<std::optional<int>>("deskNumber");

    QTest::addRow("no section") << QByteArray("[Quorvel]\ndriver=sqlite\n") << std::optional<int>();
    QTest::addRow("section without key") << QByteArray("[Cassa]\n") << std::optional<int>();
    QTest::addRow("desk 3") << QByteArray("[Cassa]\nnumero=3\n") << std::optional<int>(3);
    QTest::addRow("case, spaces and a comment")
        << QByteArray("[cassa]\n NUMERO = 12   ; this desk\n") << std::optional<int>(12);
    QTest::addRow("leading zero") << QByteArray("[Cassa]\nnumero=09\n") << std::optional<int>(9);
}

void TestSuiteConfig::deskNumber()
{
    QFETCH(QByteArray, ini);
    QFETCH(std::optional<int>, deskNumber);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    writeFile(path, ini);
    QCOMPARE(SuiteConfig::loadFrom(path).deskNumber(), deskNumber);
}

// Without the key 10 loads are kept. The accepted range is 1 to 1000; its upper end is tested
// here, and 0 and 1001 are refused in malformedFile_data().
void TestSuiteConfig::keptLoads_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("keptLoads");
    QTest::addRow("no section") << QByteArray("[Cassa]\nnumero=1\n") << 10;
    QTest::addRow("three") << QByteArray("[Caricamenti]\nconservati=3\n") << 3;
    QTest::addRow("case and a comment")
        << QByteArray("[CARICAMENTI]\nConservati = 25 ; un mese\n") << 25;
    QTest::addRow("the most") << QByteArray("[Caricamenti]\nconservati=1000\n") << 1000;
}

void TestSuiteConfig::keptLoads()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, keptLoads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    writeFile(path, ini);
    QCOMPARE(SuiteConfig::loadFrom(path).keptLoads(), keptLoads);
}

// In these rows "@" stands for the test's folder. Without a folder of its own the copies go to
// "copie" beside the SQLite file, 14 of them. Here 0 is a valid number and means no copies, unlike
// the count of kept loads, which starts at 1.
void TestSuiteConfig::copies_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("folder"); // relative: below the test's folder
    QTest::addColumn<int>("keptCopies");
    QTest::addRow("defaults, beside the SQLite file")
        << QByteArray("[Quorvel]\npath=@/db/Quorvel.sqlite\n") << u"db/copie"_s << 14;
    QTest::addRow("a folder of its own and none kept")
        << QByteArray("[Quorvel]\npath=@/db/Quorvel.sqlite\n[COPIE]\nCartella=@/altrove\n"
                      "conservate=0\n")
        << u"altrove"_s << 0;
    QTest::addRow("the most") << QByteArray("[Copie]\ncartella=@/c\nconservate=1000\n") << u"c"_s
                              << 1000;
}

void TestSuiteConfig::copies()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, folder);
    QFETCH(int, keptCopies);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    // QFETCH made a local copy, so replacing in place leaves the row untouched. encodeName() gives
    // the folder in the file system's own encoding, as bytes that fit the QByteArray.
    writeFile(path, ini.replace('@', QFile::encodeName(dir.path())));
    const SuiteConfig config = SuiteConfig::loadFrom(path);
    QCOMPARE(config.copiesFolder(), dir.filePath(folder));
    QCOMPARE(config.keptCopies(), keptCopies);
}

void TestSuiteConfig::malformedFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("messageParts"); // besides the file's path
    QTest::addColumn<QString>("notInMessage");

    // Builds a row from the text, the parts that the message must contain and, optionally, one
    // that it must not. An empty last argument turns that check off in malformedFile().
    const auto row = [](const char *name, const char *ini, const QStringList &parts,
                        const QString &hidden = QString()) {
        // addRow() with arguments formats like printf, so the name is passed as data and a percent
        // sign in it would stay literal.
        QTest::addRow("%s", name) << QByteArray(ini) << parts << hidden;
    };
    const QString invalidValue = u"Valore non valido per la chiave "_s;
    row("unknown driver", "[Quorvel]\ndriver=mysql\n",
        {invalidValue + u"[Quorvel] driver alla riga 2 del file "_s, u"mysql"_s});
    row("empty driver", "[Quorvel]\ndriver=\n", {invalidValue + u"[Quorvel] driver"_s});
    row("port not a number", "[Quorvel]\nport=abc\n",
        {invalidValue + u"[Quorvel] port"_s, u"abc"_s});
    row("port with trailing letters", "[Quorvel]\nport=5432x\n",
        {invalidValue + u"[Quorvel] port"_s});
    row("port zero", "[Quorvel]\nport=0\n", {invalidValue + u"[Quorvel] port"_s});
    row("port negative", "[Quorvel]\nport=-1\n", {invalidValue + u"[Quorvel] port"_s});
    row("port too high", "[Quorvel]\nport=65536\n", {invalidValue + u"[Quorvel] port"_s});
    row("empty port", "[Quorvel]\nport=\n", {invalidValue + u"[Quorvel] port"_s});
    row("relative database path", "[Quorvel]\npath=Quorvel.sqlite\n",
        {invalidValue + u"[Quorvel] path"_s});
    row("unknown key in Quorvel", "[Quorvel]\ncolore=blu\n",
        {u"Chiave [Quorvel] colore sconosciuta alla riga 2 del file "_s});
    row("misspelt section", "[Quorvel]\ndriver=sqlite\n\n[Quorvell]\ndriver=postgresql\n",
        {u"Sezione [Quorvell] sconosciuta alla riga 4 del file "_s, u"[Quorvel], [Drives]"_s});
    row("section of another tool, without keys", "[Menu]\n", {u"Sezione [Menu] sconosciuta"_s});
    // This and the next row hold numbers that QString::toInt() would accept. A port must be plain
    // digits without sign or leading zero, so conversion alone is not enough.
    row("port with a sign", "[Quorvel]\nport=+5624\n",
        {invalidValue + u"[Quorvel] port"_s, u"+5624"_s});
    row("port with a leading zero", "[Quorvel]\nport=05624\n",
        {invalidValue + u"[Quorvel] port"_s, u"05624"_s});
    row("port with blanks inside", "[Quorvel]\nport=56 24\n", {invalidValue + u"[Quorvel] port"_s});
    // The message has to name the key and point to ~/.pgpass, but must not repeat the value, since
    // error texts may be shown or logged.
    row("password refused without echoing it", "[Quorvel]\ndriver=postgresql\npassword=s3greta\n",
        {u"[Quorvel] password"_s, u"~/.pgpass"_s}, u"s3greta"_s);
    // Keys that differ only in case are the same key, and a repeat is an error; neither the first
    // nor the last wins. The message uses the spelling of the second.
    row("repeated key, other case", "[Quorvel]\nport=1\nPORT=2\n", {u"[Quorvel] PORT"_s});
    row("drive key of two letters", "[Drives]\nAB=/media/floppy\n", {u"[Drives] AB"_s});
    row("drive key a digit", "[Drives]\n1=/media/floppy\n", {u"[Drives] 1"_s});
    // The two bytes are É in UTF-8. It is a letter by Unicode's rules, so a test such as
    // QChar::isLetter() would let it through; drives are A to Z only.
    row("drive key an accented letter", "[Drives]\n\xC3\x89=/media/floppy\n", {u"[Drives] É"_s});
    row("empty drive folder", "[Drives]\nA=\n", {invalidValue + u"[Drives] A"_s});
    row("relative drive folder", "[Drives]\nA=media/floppy\n",
        {invalidValue + u"[Drives] A"_s, u"media/floppy"_s});
    row("repeated drive letter", "[Drives]\na=/x\nA=/y\n", {u"[Drives] A"_s});
    row("desk number zero", "[Cassa]\nnumero=0\n", {invalidValue + u"[Cassa] numero"_s});
    row("desk number negative", "[Cassa]\nnumero=-2\n", {invalidValue + u"[Cassa] numero"_s});
    row("desk number with a sign", "[Cassa]\nnumero=+2\n", {invalidValue + u"[Cassa] numero"_s});
    row("desk number a word", "[Cassa]\nnumero=due\n",
        {invalidValue + u"[Cassa] numero"_s, u"due"_s});
    row("desk number empty", "[Cassa]\nnumero=\n", {invalidValue + u"[Cassa] numero"_s});
    // The value is above 2147483647, the largest 32-bit int, and must be refused, not wrapped or
    // cut.
    row("desk number too large", "[Cassa]\nnumero=99999999999\n",
        {invalidValue + u"[Cassa] numero"_s});
    row("desk number with a decimal part", "[Cassa]\nnumero=2.5\n",
        {invalidValue + u"[Cassa] numero"_s});
    row("unknown key in Cassa", "[Cassa]\ndata=oggi\n", {u"[Cassa] data"_s});
    row("repeated desk number", "[Cassa]\nnumero=1\nNumero=2\n", {u"[Cassa] Numero"_s});
    row("kept loads zero", "[Caricamenti]\nconservati=0\n",
        {invalidValue + u"[Caricamenti] conservati"_s, u"da 1 a 1000"_s});
    row("kept loads beyond the most", "[Caricamenti]\nconservati=1001\n",
        {invalidValue + u"[Caricamenti] conservati"_s});
    row("kept loads a word", "[Caricamenti]\nconservati=dieci\n",
        {invalidValue + u"[Caricamenti] conservati"_s, u"dieci"_s});
    row("unknown key in Caricamenti", "[Caricamenti]\ngiorni=3\n", {u"[Caricamenti] giorni"_s});
    row("copies folder relative", "[Copie]\ncartella=copie\n",
        {invalidValue + u"[Copie] cartella"_s, u"percorso assoluto"_s});
    row("kept copies beyond the most", "[Copie]\nconservate=1001\n",
        {invalidValue + u"[Copie] conservate"_s, u"da 0 (nessuna copia) a 1000"_s});
    row("kept copies negative", "[Copie]\nconservate=-1\n",
        {invalidValue + u"[Copie] conservate"_s});
    row("unknown key in Copie", "[Copie]\ngiorni=3\n", {u"[Copie] giorni"_s});
    row("line without equals", "[Quorvel]\ndriver\n", {u"Riga 2"_s});
    row("key outside any section", "driver=sqlite\n", {u"Riga 1"_s});
    // Byte F2 opens a four-byte sequence in UTF-8, but a line break follows it, so the text cannot
    // be decoded. malformedFile() writes the bytes without conversion, which keeps them broken on
    // disk.
    row("not UTF-8", "[Quorvel]\nuser=Nicol\xF2\n", {u"UTF-8"_s});

    // A long value is shown cut, never whole.
    const QByteArray longValue(100000, 'x');
    // The message must show exactly 200 characters followed by an ellipsis: 200 in a row are
    // required and 201 in a row are forbidden.
    QTest::addRow("long value cut in the message")
        << QByteArray("[Quorvel]\ndriver=" + longValue + "\n")
        << QStringList{invalidValue + u"[Quorvel] driver"_s,
                       u"trovato \""_s + QString(200, u'x') + u"…\""_s}
        << QString(201, u'x');
    // A configuration is a few lines: a huge file is refused before it costs its size in memory.
    QByteArray huge = "[Quorvel]\ndriver=sqlite\n";
    // The start is 24 bytes and each comment line adds 1003, so the loop stops after 1046 lines at
    // 1049162 bytes, just over the limit of 1048576. The content is otherwise valid, so only the
    // size can cause the refusal.
    while (huge.size() <= 1024 * 1024)
        huge += "; " + QByteArray(1000, 'c') + '\n';
    QTest::addRow("file over 1 MB")
        << huge << QStringList{u"troppo grande"_s, u"1 MB"_s} << QString();
}

void TestSuiteConfig::malformedFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, messageParts);
    QFETCH(QString, notInMessage);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    writeFile(path, ini);

    try {
        SuiteConfig::loadFrom(path);
        QFAIL("a malformed file was accepted");
    } catch (const velmora::Error &error) {
        // The path is required for every row, which is why the rows leave it out of their parts.
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
        for (const QString &part : std::as_const(messageParts))
            QVERIFY2(error.text().contains(part), qPrintable(error.text()));
        if (!notInMessage.isEmpty())
            QVERIFY2(!error.text().contains(notInMessage), qPrintable(error.text()));
    }
}

// With a drive letter, the rest is resolved inside that drive's folder and cannot climb out of it.
// Without one, backslashes turn into slashes and nothing else changes, so ".." and the double
// slash of a network path stay.
void TestSuiteConfig::mapPath_data()
{
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("expected");

    // Configured: A={tmp}/floppy and c={tmp}/disco c/ (see mapPath()); other letters default.
    QTest::addRow("a: alone") << u"a:"_s << u"{tmp}/floppy"_s;
    QTest::addRow("A:\\ root") << u"A:\\"_s << u"{tmp}/floppy"_s;
    QTest::addRow("A:\\CAU") << u"A:\\CAU"_s << u"{tmp}/floppy/CAU"_s;
    QTest::addRow("a:\\cau keeps the case of the rest") << u"a:\\cau"_s << u"{tmp}/floppy/cau"_s;
    // There is no current folder per drive as on Windows: "A:CAU" is counted from the drive's
    // root, the same as "A:\CAU".
    QTest::addRow("A:CAU relative to the drive") << u"A:CAU"_s << u"{tmp}/floppy/CAU"_s;
    QTest::addRow("help file, configured lower-case key")
        << u"c:\\Progetti\\Marvessa\\Eseguibili\\VELMORA.HLP"_s
        << u"{tmp}/disco c/Progetti/Marvessa/Eseguibili/VELMORA.HLP"_s;
    QTest::addRow("default letter")
        << u"B:\\Dati\\x.txt"_s << u"{data}/velmora/drives/B/Dati/x.txt"_s;
    QTest::addRow("default letter, lower case") << u"z:"_s << u"{data}/velmora/drives/Z"_s;
    QTest::addRow("forward slashes") << u"a:/dati/CAU"_s << u"{tmp}/floppy/dati/CAU"_s;
    QTest::addRow("doubled separators, dot, trailing separator")
        << u"a:\\\\dati\\.\\CAU\\"_s << u"{tmp}/floppy/dati/CAU"_s;
    QTest::addRow("inner .. stays inside") << u"a:\\dati\\..\\PCN"_s << u"{tmp}/floppy/PCN"_s;
    QTest::addRow(".. at the root is clamped")
        << u"a:\\..\\etc\\passwd"_s << u"{tmp}/floppy/etc/passwd"_s;
    // After "dati" the first ".." returns to the root, the next two have no effect there, and "x"
    // is added, giving floppy/x.
    QTest::addRow("more .. than folders") << u"A:\\dati\\..\\..\\..\\x"_s << u"{tmp}/floppy/x"_s;
    // Joining first and cleaning afterwards would give {tmp}/disco c/segreto, a file on drive C.
    // Since ".." stops at the root of A, the rest is looked up below floppy.
    QTest::addRow(".. into a sibling drive folder")
        << u"a:\\..\\disco c\\segreto"_s << u"{tmp}/floppy/disco c/segreto"_s;
    QTest::addRow("drive-relative ..") << u"a:..\\.."_s << u"{tmp}/floppy"_s;
    QTest::addRow("... is a name") << u"a:\\..."_s << u"{tmp}/floppy/..."_s;
    QTest::addRow("no letter, relative") << u"dati\\CAU"_s << u"dati/CAU"_s;
    QTest::addRow("no letter, absolute") << u"/home/u/CAU"_s << u"/home/u/CAU"_s;
    QTest::addRow("no letter, .. left alone") << u"..\\CAU"_s << u"../CAU"_s;
    QTest::addRow("digit is no drive") << u"1:\\x"_s << u"1:/x"_s;
    QTest::addRow("network path") << u"\\\\server\\share"_s << u"//server/share"_s;
    QTest::addRow("empty") << QString() << QString();
}

void TestSuiteConfig::mapPath()
{
    QFETCH(QString, windowsPath);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    // The key "c" is lower case and its folder has a space and a trailing slash, so these rows
    // also show that neither disturbs the mapping and that no double slash appears.
    writeFile(path, expand(u"[Drives]\nA={tmp}/floppy\nc={tmp}/disco c/\n"_s, dir.path()).toUtf8());

    QCOMPARE(SuiteConfig::loadFrom(path).mapPath(windowsPath), expand(expected, dir.path()));
}

// Letters match in either case on both sides, the key's and the caller's. A character outside A to
// Z has no drive and gives an empty string, not a default folder.
void TestSuiteConfig::driveRoot_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("expected");

    QTest::addRow("configured, asked upper case") << QChar(u'A') << u"/media/floppy"_s;
    QTest::addRow("configured, asked lower case") << QChar(u'a') << u"/media/floppy"_s;
    QTest::addRow("configured with a lower-case key") << QChar(u'D') << u"/srv/dati"_s;
    QTest::addRow("default") << QChar(u'q') << u"{data}/velmora/drives/Q"_s;
    QTest::addRow("digit") << QChar(u'1') << QString();
    QTest::addRow("accented letter") << QChar(u'é') << QString();
}

void TestSuiteConfig::driveRoot()
{
    QFETCH(QChar, letter);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"velmora.ini"_s);
    // The trailing slash and the doubled one are there on purpose: the expected roots are the
    // cleaned "/media/floppy" and "/srv/dati".
    writeFile(path, "[Drives]\nA=/media/floppy/\nd=/srv//dati\n");

    QCOMPARE(SuiteConfig::loadFrom(path).driveRoot(letter), expand(expected, dir.path()));
}

// Supplies a main() that creates no QCoreApplication, so code tested here must not need an
// application object or an event loop. The moc output is included below because the Q_OBJECT class
// is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestSuiteConfig)
#include "tst_suiteconfig.moc"

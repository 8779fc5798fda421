// SPDX-License-Identifier: GPL-3.0-or-later
#include "suiteconfig.h"

#include "errors.h"
#include "posixio.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora {

namespace {

// Reads the suite's INI file into a SuiteConfig and answers path questions from it. Loading picks
// a path, reads the whole file with a size cap, cuts the text into section/key/value entries, and
// only then has one ConfigReader check each entry and write it into the configuration, which
// starts out holding the defaults. Any bad line, key or value throws an Error, so a caller gets
// either a complete configuration or none. Afterwards the lookups only combine stored settings
// with defaults, and Windows-style paths are rewritten as text, without touching the disk.
constexpr QStringView sectionQuorvel = u"Quorvel";
constexpr QStringView sectionDrives = u"Drives";
constexpr QStringView sectionDesk = u"Cassa";
constexpr QStringView sectionLoads = u"Caricamenti";
constexpr QStringView sectionCopies = u"Copie";
// The parser refuses any section not listed here, and ConfigReader::apply has one branch for each
// name. A name added here without a branch there would have its entries ignored in silence; the
// parser's error message also spells the names out by hand.
constexpr std::array knownSections{sectionQuorvel, sectionDrives, sectionDesk, sectionLoads,
                                   sectionCopies};

// A configuration is a few lines: anything larger is not one (and would cost its size many times).
constexpr qint64 largestFile = 1024 * 1024;
QString shown(const QString &text)
{
    return shownInMessage(text);
}

QString userDataFolder()
{
    // The generic location carries no application name, so every program of the suite arrives at
    // the same folder and thus the same default database.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// One key=value line of the file, section and key as written.
struct IniEntry
{
    QString section;
    QString key;
    // May be empty: "host=" is a well-formed line, and it is up to each key whether an empty value
    // is accepted.
    QString value;
    int line = 0;
};

// The line without its trailing comment: ';' after a space or a tab starts one, as in
// "driver=sqlite    ; or postgresql". A ';' right after other text stays in the value ("a;b").
QStringView withoutTrailingComment(QStringView line)
{
    // Starts at 1 because each step looks at the character before; a line that begins with ';' has
    // already been skipped by the caller. In "cartella=/a;b ;x" the first ';' follows 'a' and
    // stays, the second follows a space, so the result is "cartella=/a;b".
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (line.at(i) == u';' && (line.at(i - 1) == u' ' || line.at(i - 1) == u'\t'))
            return line.first(i).trimmed();
    }
    return line;
}

// QSettings would read "a\b" as an escape and cut values at any ';', which Windows paths and
// connection values do not survive; this reader takes values whole up to a trailing comment.
QList<IniEntry> parseIni(const QString &filePath, const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Bytes that are not UTF-8 stop the load here; decoding alone would put replacement characters
    // into paths and names and carry on.
    if (utf8.hasError())
        throw Error(
            u"Il file di configurazione %1 non è un testo UTF-8 valido."_s.arg(shown(filePath)));

    QList<IniEntry> entries;
    QString section;
    int lineNumber = 0;
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        // Counted before blank and comment lines are skipped, so the numbers in messages match
        // what an editor shows.
        ++lineNumber;
        // Trimming also removes the '\r' left by Windows line ends, which would otherwise stay at
        // the end of every value and hide the closing ']' of a section.
        QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        // Must come before the section test, so that "[Drives] ; units" still ends in ']'.
        line = withoutTrailingComment(line);
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.sliced(1, line.size() - 2).trimmed().toString();
            // An empty name, as in "[]", is not accepted as a section: control falls through to
            // the key=value check below, which throws because the section is empty.
            if (!section.isEmpty()) {
                // A misspelt section would silently leave the defaults in place.
                const bool known = std::any_of(
                    knownSections.cbegin(), knownSections.cend(), [&](QStringView name) {
                        return section.compare(name, Qt::CaseInsensitive) == 0;
                    });
                if (!known) {
                    throw Error(
                        u"Sezione [%1] sconosciuta alla riga %2 del file %3: le sezioni "
                        u"ammesse sono [Quorvel], [Drives], [Cassa], [Caricamenti] e [Copie]."_s
                            .arg(shown(section), QString::number(lineNumber), shown(filePath)));
                }
                continue;
            }
        }
        // The first '=' splits the line, so "path=/a=b" gives the key "path" and the value "/a=b".
        // Position 0 would mean an empty key and is refused together with a missing '='.
        const qsizetype equals = line.indexOf(u'=');
        if (section.isEmpty() || equals <= 0) {
            throw Error(u"Riga %1 non valida nel file %2: attesa una sezione [Nome], una riga "
                        u"chiave=valore dentro una sezione o un commento."_s.arg(
                            QString::number(lineNumber), shown(filePath)));
        }
        entries.append({section, line.first(equals).trimmed().toString(),
                        line.sliced(equals + 1).trimmed().toString(), lineNumber});
    }
    return entries;
}

// Digits only, without a leading zero: a port as people write it ("5432", never "+5432" or
// "05432"); nothing otherwise, or when too large.
std::optional<int> plainDecimal(const QString &value)
{
    // "0" alone passes this test, since only longer texts can have a leading zero; the caller's
    // range check then refuses it as a port.
    if (value.size() > 1 && value.startsWith(u'0'))
        return std::nullopt;
    // The digits are checked by hand because toInt alone would also take a sign. Comparing with
    // '0' to '9' keeps out the digits of other scripts.
    const bool digits = !value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    bool isNumber = false;
    // A text of digits too large for an int, such as "99999999999", leaves isNumber false and so
    // gives nothing instead of a wrapped number.
    const int number = digits ? value.toInt(&isNumber, 10) : 0;
    return isNumber ? std::optional<int>(number) : std::nullopt;
}

// Digits only: no sign, no spaces, no other base; nothing when the value is none, or too large.
std::optional<int> wholeNumber(const QString &value)
{
    // Unlike plainDecimal, leading zeros are accepted here: "007" gives 7.
    const bool digits = !value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    bool isNumber = false;
    const int number = digits ? value.toInt(&isNumber, 10) : 0;
    return isNumber ? std::optional<int>(number) : std::nullopt;
}

// Checks and stores the entries of one file. It remembers the current line for messages and the
// keys already met, so one reader must serve the whole file and no more than one file.
class ConfigReader
{
public:
    explicit ConfigReader(const QString &filePath)
        : m_filePath(filePath)
    {}

    // Writes straight into the caller's settings, so an entry that throws leaves the earlier ones
    // applied; loadFrom lets the exception discard its half-filled object.
    void apply(const IniEntry &entry, DatabaseSettings &database, QHash<QChar, QString> &drives,
               std::optional<int> &deskNumber, int &keptLoads, QString &copiesFolder,
               int &keptCopies)
    {
        // Set before anything can throw, because where() builds the position in every message from
        // it.
        m_line = entry.line;
        if (entry.section.compare(sectionQuorvel, Qt::CaseInsensitive) == 0) {
            checkNotRepeated(sectionQuorvel, entry.key, entry.key.toLower());
            applyDatabaseKey(entry.key, entry.value, database);
        } else if (entry.section.compare(sectionDrives, Qt::CaseInsensitive) == 0) {
            // The key is reduced to its upper-case letter before the repeat check, so "a=" and
            // "A=" count as the same drive.
            const QChar letter = driveLetterOfKey(entry.key);
            checkNotRepeated(sectionDrives, entry.key, QString(letter));
            drives.insert(letter, driveFolder(entry.key, entry.value));
        } else if (entry.section.compare(sectionDesk, Qt::CaseInsensitive) == 0) {
            checkNotRepeated(sectionDesk, entry.key, entry.key.toLower());
            deskNumber = deskNumberOf(entry.key, entry.value);
        } else if (entry.section.compare(sectionLoads, Qt::CaseInsensitive) == 0) {
            checkNotRepeated(sectionLoads, entry.key, entry.key.toLower());
            keptLoads = keptLoadsOf(entry.key, entry.value);
        } else if (entry.section.compare(sectionCopies, Qt::CaseInsensitive) == 0) {
            checkNotRepeated(sectionCopies, entry.key, entry.key.toLower());
            applyCopiesKey(entry.key, entry.value, copiesFolder, keptCopies);
        }
    }

private:
    void applyDatabaseKey(const QString &key, const QString &value, DatabaseSettings &database)
    {
        const QString name = key.toLower();
        if (name == u"driver") {
            if (value.compare(u"sqlite", Qt::CaseInsensitive) == 0)
                database.driver = DatabaseSettings::Driver::Sqlite;
            else if (value.compare(u"postgresql", Qt::CaseInsensitive) == 0)
                database.driver = DatabaseSettings::Driver::PostgreSql;
            else
                invalidValue(sectionQuorvel, key,
                             u"atteso sqlite o postgresql, trovato \"%1\"."_s.arg(shown(value)));
        } else if (name == u"path") {
            // An empty value is not absolute either, so "path=" is refused instead of falling back
            // to the default file. A relative path would make the database depend on the folder
            // each program was started from.
            if (!QDir::isAbsolutePath(value))
                invalidValue(sectionQuorvel, key,
                             u"atteso il percorso assoluto del database, trovato \"%1\"."_s.arg(
                                 shown(value)));
            database.sqlitePath = QDir::cleanPath(value);
        } else if (name == u"host") {
            // Taken unchecked, as are dbname and user: an empty text leaves the choice to libpq.
            database.host = value;
        } else if (name == u"port") {
            const std::optional<int> port = plainDecimal(value);
            if (!port || *port < 1 || *port > 65535)
                invalidValue(sectionQuorvel, key,
                             u"atteso un numero da 1 a 65535, scritto in cifre senza segno né "
                             u"zeri iniziali, trovato \"%1\"."_s.arg(shown(value)));
            database.port = *port;
        } else if (name == u"dbname") {
            database.databaseName = value;
        } else if (name == u"user") {
            database.user = value;
        } else if (name == u"password") {
            // Names the key and the line but not the value, so the password does not end up in a
            // message.
            throw Error(u"La chiave [Quorvel] %1 non è ammessa %2: la password di "
                        u"PostgreSQL va nel file delle password (~/.pgpass) o nel file dei "
                        u"servizi (pg_service.conf), non nella configurazione della suite."_s.arg(
                            shown(key), where()));
        } else {
            throw Error(u"Chiave [Quorvel] %1 sconosciuta %2: le chiavi ammesse sono "
                        u"driver, path, host, port, dbname e user."_s.arg(shown(key), where()));
        }
    }

    int deskNumberOf(const QString &key, const QString &value) const
    {
        if (key.compare(u"numero", Qt::CaseInsensitive) != 0) {
            throw Error(u"Chiave [Cassa] %1 sconosciuta %2: l'unica chiave ammessa è "
                        u"numero."_s.arg(shown(key), where()));
        }
        const std::optional<int> number = wholeNumber(value);
        // The empty case must be tested first: the later comparison reads the number, and so does
        // the return below, which relies on invalidValue never coming back.
        if (!number || *number < 1)
            invalidValue(
                sectionDesk, key,
                u"atteso il numero della cassa, un intero da 1 in su, trovato \"%1\"."_s.arg(
                    shown(value)));
        return *number;
    }

    int keptLoadsOf(const QString &key, const QString &value) const
    {
        if (key.compare(u"conservati", Qt::CaseInsensitive) != 0) {
            throw Error(u"Chiave [Caricamenti] %1 sconosciuta %2: l'unica chiave ammessa "
                        u"è conservati."_s.arg(shown(key), where()));
        }
        const std::optional<int> number = wholeNumber(value);
        // Zero is refused here, while the number of daily copies may be zero: at least one load is
        // kept.
        if (!number || *number < 1 || *number > SuiteConfig::mostKeptLoads)
            invalidValue(sectionLoads, key,
                         u"atteso quanti caricamenti conservare, un intero da 1 a %1, trovato "
                         u"\"%2\"."_s.arg(SuiteConfig::mostKeptLoads)
                             .arg(value));
        return *number;
    }

    void applyCopiesKey(const QString &key, const QString &value, QString &copiesFolder,
                        int &keptCopies) const
    {
        const QString name = key.toLower();
        if (name == u"cartella") {
            if (!QDir::isAbsolutePath(value))
                invalidValue(sectionCopies, key,
                             u"atteso il percorso assoluto della cartella delle copie, trovato "
                             u"\"%1\"."_s.arg(shown(value)));
            copiesFolder = QDir::cleanPath(value);
        } else if (name == u"conservate") {
            const std::optional<int> number = wholeNumber(value);
            // No lower bound is needed: wholeNumber accepts no sign, so the smallest result is 0,
            // which is a valid choice here.
            if (!number || *number > SuiteConfig::mostKeptCopies)
                invalidValue(sectionCopies, key,
                             u"atteso quante copie giornaliere conservare, un intero da 0 (nessuna "
                             u"copia) a %1, trovato \"%2\"."_s.arg(SuiteConfig::mostKeptCopies)
                                 .arg(shown(value)));
            keptCopies = *number;
        } else {
            throw Error(u"Chiave [Copie] %1 sconosciuta %2: le chiavi ammesse sono cartella e "
                        u"conservate."_s.arg(shown(key), where()));
        }
    }

    QChar driveLetterOfKey(const QString &key) const
    {
        // A key that is not exactly one character becomes the null character, which sorts below
        // 'A' and so fails the same range test as a wrong letter.
        const QChar letter = key.size() == 1 ? key.at(0).toUpper() : QChar();
        if (letter < u'A' || letter > u'Z') {
            throw Error(u"Chiave [Drives] %1 non valida %2: ogni chiave è una sola "
                        u"lettera di unità, da A a Z."_s.arg(shown(key), where()));
        }
        return letter;
    }

    QString driveFolder(const QString &key, const QString &value) const
    {
        if (value.isEmpty())
            invalidValue(sectionDrives, key, u"manca la cartella dell'unità."_s);
        if (!QDir::isAbsolutePath(value))
            invalidValue(sectionDrives, key,
                         u"la cartella \"%1\" non è un percorso assoluto."_s.arg(shown(value)));
        // Removes a trailing '/' and any "." or ".." parts, so the stored root has one plain form
        // when paths are joined to it.
        return QDir::cleanPath(value);
    }

    void checkNotRepeated(QStringView section, const QString &key, const QString &normalizedKey)
    {
        // A line break cannot occur in a key, because the file was split at line breaks, so
        // section and key cannot run together into another pair's id. The section comes from the
        // constants, so "[drives]" and "[Drives]" share their ids, and a section opened twice
        // still has its keys checked across both blocks.
        const QString id = section.toString() + u'\n' + normalizedKey;
        if (m_seenKeys.contains(id)) {
            throw Error(
                u"Chiave [%1] %2 ripetuta %3."_s.arg(section.toString(), shown(key), where()));
        }
        m_seenKeys.insert(id);
    }

    // Callers use the checked value right after calling this, without an else; it must always
    // throw, or they would read an empty optional or store a refused value.
    [[noreturn]] void invalidValue(QStringView section, const QString &key,
                                   const QString &why) const
    {
        // All the texts go into a single arg call, which fills the places in one pass: a "%1"
        // typed by the user inside a value is shown as it is and not replaced by a later argument.
        throw Error(u"Valore non valido per la chiave [%1] %2 %3: %4"_s.arg(
            section.toString(), shown(key), where(), why));
    }

    // "alla riga 4 del file /home/u/.config/velmora/velmora.ini"
    QString where() const
    {
        return u"alla riga %1 del file %2"_s.arg(QString::number(m_line), shown(m_filePath));
    }

    QString m_filePath;
    int m_line = 0;
    QSet<QString> m_seenKeys;
};

// Accepts ASCII letters only, in line with driveRoot, so mapPath never gets an empty root for a
// path that passes here.
bool startsWithDriveLetter(QStringView path)
{
    if (path.size() < 2 || path.at(1) != u':')
        return false;
    const char16_t first = path.at(0).unicode();
    return (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
}

} // namespace

SuiteConfig::SuiteConfig()
    : m_defaultDrivesFolder(userDataFolder() + u"/velmora/drives"_s)
{
    m_database.sqlitePath = userDataFolder() + u"/velmora/Quorvel.sqlite"_s;
}

QString SuiteConfig::filePath()
{
    // Used as it stands, whether or not a file lies there; when nothing does, loadFrom returns the
    // defaults and the other locations are not tried.
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString ownFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString own = ownFolder + u"/velmora/velmora.ini"_s;
    const auto liesThere = [](const QString &path) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one. Counting the link itself makes
        // the search stop there, and loadFrom then reports it instead of another file being used
        // unnoticed.
        return info.exists() || info.isSymLink();
    };
    if (liesThere(own))
        return own;
    // One file for every user of the desk.
    QStringList shared;
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // The standard locations include the user's own folder, which has already been checked
        // above.
        if (folder != ownFolder)
            shared.append(folder + u"/velmora/velmora.ini"_s);
    }
    shared.append(u"/etc/velmora/velmora.ini"_s);
    for (const QString &path : std::as_const(shared)) {
        if (liesThere(path))
            return path;
    }
    return own;
}

SuiteConfig SuiteConfig::load()
{
    return loadFrom(filePath());
}

SuiteConfig SuiteConfig::loadFrom(const QString &path)
{
    SuiteConfig config;
    // Only a path where nothing at all lies means defaults: a file that cannot be read, a folder
    // or a dangling link would otherwise put the programs on a new, empty database.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return config;
    const auto unreadable = [&](const QString &reason) {
        return Error(u"Impossibile leggere il file di configurazione %1: %2."_s.arg(
            shown(QDir::toNativeSeparators(path)), reason));
    };
    if (!info.exists())
        throw unreadable(u"è un collegamento a un file che non esiste"_s);
    // Besides folders, this keeps out pipes, on which the open below could wait for a writer.
    if (!info.isFile())
        throw unreadable(u"non è un file"_s);
    // O_CLOEXEC keeps the descriptor from passing to programs started while the file is open.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw unreadable(systemErrorText(errno));
    // Placed after the check, so only a valid descriptor is closed; it also runs when one of the
    // checks below throws.
    const auto closeFile = qScopeGuard([file] { ::close(file); });
    // Read to past the limit, whatever the size says (a file may grow meanwhile).
    QByteArray bytes;
    if (!posix::readAtMost(file, largestFile, bytes))
        throw unreadable(systemErrorText(errno));
    // A file of exactly 1048576 bytes is still accepted; one byte more is refused.
    if (bytes.size() > largestFile) {
        throw Error(
            u"Il file di configurazione %1 è troppo grande: più di 1 MB, mentre una "
            u"configurazione è di poche righe."_s.arg(shown(QDir::toNativeSeparators(path))));
    }

    ConfigReader reader(path);
    // The whole text is parsed before the first entry is applied, so a malformed last line is
    // reported ahead of a bad value on the first.
    for (const IniEntry &entry : parseIni(path, bytes))
        reader.apply(entry, config.m_database, config.m_drives, config.m_deskNumber,
                     config.m_keptLoads, config.m_copiesFolder, config.m_keptCopies);
    return config;
}

QString SuiteConfig::copiesFolder() const
{
    if (!m_copiesFolder.isEmpty())
        return m_copiesFolder;
    // Worked out on each call from the final database settings, so the order of the sections in
    // the file does not matter: with path=/srv/q/Quorvel.sqlite the copies go to /srv/q/copie.
    if (m_database.driver == DatabaseSettings::Driver::Sqlite)
        return QFileInfo(m_database.sqlitePath).absolutePath() + u"/copie"_s;
    return userDataFolder() + u"/velmora/copie"_s;
}

QString SuiteConfig::driveRoot(QChar letter) const
{
    // The ASCII test comes before toUpper because some other letters have an ASCII capital: the
    // dotless 'ı' would otherwise become 'I' and name a drive.
    const QChar upper = letter.unicode() < 0x80 ? letter.toUpper() : QChar();
    if (upper < u'A' || upper > u'Z')
        return QString();
    const auto configured = m_drives.constFind(upper);
    if (configured != m_drives.cend())
        return *configured;
    // The folder is only named here, not created or checked.
    return m_defaultDrivesFolder + u'/' + upper;
}

QString SuiteConfig::mapPath(const QString &windowsPath) const
{
    QString path = windowsPath;
    path.replace(u'\\', u'/');
    // Paths without a drive letter leave here with nothing but their separators changed, so "..\x"
    // becomes "../x" and the clamping below does not apply to them.
    if (!startsWithDriveLetter(path))
        return path;

    // "A:CAU" (relative to the drive's current folder on Windows) is taken from the drive's
    // root, which is where the programs mean it. ".." at the root is clamped to the root, as
    // Windows does with "C:\..": a path can never name anything outside the drive's folder.
    QStringList kept;
    // sliced(2) drops the letter and colon. "C:\Progetti\..\x" yields the parts "Progetti", ".."
    // and "x"; the ".." removes "Progetti", and the result is the drive's root followed by "/x".
    for (const QStringView part : QStringView(path).sliced(2).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part.toString());
    }
    const QString root = driveRoot(path.at(0));
    if (kept.isEmpty())
        return root;
    // Matters when a drive is mapped to "/": joining gives "//x", which is cleaned to "/x".
    return QDir::cleanPath(root + u'/' + kept.join(u'/'));
}

} // namespace velmora

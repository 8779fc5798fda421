// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-db: prepares the database of the alias Quorvel for the suite; the programs themselves
// never create a database or a table.
//   velmora-db init   create the database (SQLite) and its missing tables, install the help file
//   velmora-db demo   init, then demo rows in every empty table and sample CAU/PCN files on A:
//   velmora-db importa-paradox CARTELLA [--prova] [--sostituisci]
//                     the four tables from the desktop engine's files in CARTELLA (paradoximport.h)
//   velmora-db caricamenti   the load log of the import, one line per load or undo
//   velmora-db ripristina    undoes the last load not yet undone, without asking (loadlog.h)
//   velmora-db rapporto N [--pdf FILE [--sovrascrivi]]  the report of entry N, as text or as a
//                     PDF file (a new one, or replacing a file that is there)
//   velmora-db copia [FILE]   a copy of every table in a new SQLite file (databasecopy.h), by
//                     default in the copies folder
//   velmora-db ripristina-copia FILE   every table replaced by the copy's rows
//   velmora-db copie  the copies of the copies folder, with date, size and rows
//   velmora-db --help, --version
// Files are never created through a symbolic link and are not readable by other users
// (createFileBelow).
#include "agency.h"
#include "dailycopy.h"
#include "database.h"
#include "databasecopy.h"
#include "databaserefusal.h"
#include "demodata.h"
#include "errors.h"
#include "filecreation.h"
#include "helpviewer.h"
#include "loadlog.h"
#include "loadreport.h"
#include "paradoximport.h"
#include "renderer.h"
#include "schema.h"
#include "suiteconfig.h"
#include "table.h"
#include "useraccount.h"
#include "versionoption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
}

void init(const velmora::SuiteConfig &config)
{
    velmora::data::Database::createSchema();
    const auto &database = config.database();
    if (database.driver == velmora::DatabaseSettings::Driver::Sqlite)
        say(u"Database: %1"_s.arg(QDir::toNativeSeparators(database.sqlitePath)));
    else
        say(velmora::data::withoutPasswords(
            u"Database: PostgreSQL %1 su %2"_s.arg(database.databaseName, database.host)));
    velmora::installHelpFiles(config);
    say(u"Guida: %1"_s.arg(config.mapPath(velmora::helpFileEseguibili.toString())));
}

// Writes a sample file into the drive's folder unless one is there already: the user's own files
// are never replaced.
void writeSample(const QString &driveFolder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir::toNativeSeparators(QDir(driveFolder).filePath(name));
    if (velmora::createFileBelow(driveFolder, name, bytes, velmora::readOnlyFileMode) ==
        velmora::FileCreation::AlreadyThere)
        say(u"%1: già presente, lasciato com'era"_s.arg(path));
    else
        say(u"%1: file di esempio scritto"_s.arg(path));
}

void demo(const velmora::SuiteConfig &config)
{
    init(config);
    say(velmora::tools::loadDemoTables());
    const QString folder = config.driveRoot(u'A');
    writeSample(folder, u"CAU"_s, velmora::tools::sampleCauFile());
    writeSample(folder, u"PCN"_s, velmora::tools::samplePcnFile());
}

// One line per table; a table's error does not stop the others. True when every table went well.
bool importParadox(const QString &folder, const velmora::paradox::ImportOptions &options)
{
    if (!QFileInfo(folder).isDir())
        throw velmora::Error(u"La cartella %1 non esiste."_s.arg(QDir::toNativeSeparators(folder)));
    bool allWell = true;
    for (const velmora::data::TableDefinition &table : velmora::data::suiteTables()) {
        try {
            const auto result = velmora::paradox::importTable(folder, table, options);
            if (result.filePath.isEmpty()) {
                say(u"%1: nessun file %1.DB nella cartella, tabella saltata"_s.arg(table.name));
                continue;
            }
            say(u"%1: %2, %3 record letti, %4 scritti%5"_s.arg(table.name)
                    .arg(QDir::toNativeSeparators(result.filePath))
                    .arg(result.recordsRead)
                    .arg(result.recordsWritten)
                    .arg(options.dryRun ? u" (prova)"_s : QString()));
        } catch (const velmora::Error &error) {
            std::fputs(qPrintable(u"velmora-db: %1: %2\n"_s.arg(table.name, error.text())), stderr);
            allWell = false;
        }
    }
    return allWell;
}

void listLoads()
{
    const QList<velmora::ostrevo::LoadEntry> entries = velmora::ostrevo::loadEntries();
    if (entries.isEmpty())
        say(u"Nessun caricamento registrato."_s);
    for (const velmora::ostrevo::LoadEntry &entry : entries)
        say(velmora::ostrevo::entrySummary(entry));
}

// The desk the programs' windows work for, so that the log names the same desk whichever undoes a
// load: the configured one, else the agency header's.
std::optional<int> operatingDesk(const velmora::SuiteConfig &config)
{
    if (config.deskNumber())
        return config.deskNumber();
    velmora::data::Table header(velmora::agencyHeaderTable.toString());
    header.open();
    if (header.isEmpty())
        return std::nullopt;
    return velmora::operatingDeskNumber(header, config);
}

void undoLastLoad(const velmora::SuiteConfig &config)
{
    using namespace velmora::ostrevo;
    const LoadEntry undo = velmora::ostrevo::undoLastLoad(
        {operatingDesk(config), velmora::operatingSystemUser(), QString(), {}});
    say(u"Ripristinati gli archivi com'erano prima del caricamento n. %1 (ripristino n. %2):"_s
            .arg(undo.undoes)
            .arg(undo.number));
    for (const QString &line : undoResultLines(undo).split(u'\r', Qt::SkipEmptyParts))
        say(u"  "_s + line);
}

void printReport(int number, const QString &pdfPath, bool replace)
{
    using namespace velmora::ostrevo;
    const LoadReport report = loadReport(number);
    if (pdfPath.isEmpty()) {
        std::fputs(qPrintable(loadReportText(report)), stdout);
        return;
    }
    // As every file the suite makes: no link followed, nothing for other users, never half written.
    int pages = 0;
    velmora::writeWholeFile(
        pdfPath, velmora::readOnlyFileMode,
        replace ? velmora::ExistingFile::Replaced : velmora::ExistingFile::Refused,
        [&](QIODevice &device) {
            pages = velmora::report::writePdf(loadReportDocument(report), device);
        },
        u" Per sostituirlo aggiungere --sovrascrivi."_s);
    say(u"%1: %2 pagine"_s.arg(QDir::toNativeSeparators(pdfPath)).arg(pages));
}

void makeCopy(const velmora::SuiteConfig &config, QString path)
{
    using namespace velmora::backup;
    if (path.isEmpty())
        path = copyFilePath(madeCopiesFolder(config), QDateTime::currentDateTime());
    const CopyDescription copy =
        writeCopy(path, {operatingDesk(config), velmora::operatingSystemUser()});
    say(u"Copia: %1"_s.arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    say(u"  %1"_s.arg(rowCountsText(copy)));
}

void restoreCopy(const velmora::SuiteConfig &config, const QString &path)
{
    using namespace velmora::backup;
    const velmora::ostrevo::LoadOrigin origin{
        operatingDesk(config), velmora::operatingSystemUser(), QString(), {}};
    int entry = 0;
    const CopyDescription copy =
        velmora::backup::restoreCopy(path, [&](const CopyDescription &made) {
            entry = velmora::ostrevo::recordCopyRestored(
                origin, u"%1 (%2 del %3)"_s.arg(
                            QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                            made.source, made.moment.toString(u"dd/MM/yyyy HH:mm"_s)));
        });
    say(u"Ripristinate tutte le tabelle dalla copia %1 del %2 (registrazione n. %3):"_s
            .arg(QDir::toNativeSeparators(path), copy.moment.toString(u"dd/MM/yyyy HH:mm"_s))
            .arg(entry));
    say(u"  %1"_s.arg(rowCountsText(copy)));
}

void listCopies(const velmora::SuiteConfig &config)
{
    using namespace velmora::backup;
    const QString folder = config.copiesFolder();
    const QList<CopyFile> copies = velmora::backup::listCopies(folder);
    if (copies.isEmpty()) {
        say(u"Nessuna copia nella cartella %1."_s.arg(QDir::toNativeSeparators(folder)));
        return;
    }
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    for (const CopyFile &copy : copies) {
        const QString name = QFileInfo(copy.path).fileName();
        if (!copy.description) {
            say(u"%1  %2 byte  %3"_s.arg(name, italian.toString(copy.size), copy.problem));
            continue;
        }
        say(u"%1  %2  %3 byte  %4"_s.arg(
            name, copy.description->moment.toString(u"dd/MM/yyyy HH:mm"_s),
            italian.toString(copy.size), rowCountsText(*copy.description)));
    }
}

constexpr char usageText[] =
    "uso: velmora-db init | demo | importa-paradox CARTELLA [--prova] [--sostituisci]\n"
    "     velmora-db caricamenti | ripristina | rapporto N [--pdf FILE [--sovrascrivi]]\n"
    "     velmora-db copia [FILE] | ripristina-copia FILE | copie\n"
    "     velmora-db -h | --help | -V | --version\n"
    "  init       crea il database dell'alias Quorvel e le tabelle mancanti, installa la\n"
    "             guida\n"
    "  demo       come init, poi righe di esempio nelle tabelle vuote e i file CAU e PCN\n"
    "             di esempio nella cartella del drive A:\n"
    "  importa-paradox  le quattro tabelle dai file Paradox della CARTELLA; --prova\n"
    "             legge e controlla senza scrivere, --sostituisci sostituisce le righe di\n"
    "             una tabella che ne contiene già\n"
    "  caricamenti  il registro dei caricamenti degli archivi, uno per riga\n"
    "  ripristina  riporta Causali e Piano dei Conti a com'erano prima dell'ultimo\n"
    "             caricamento non ancora annullato, senza chiedere conferma\n"
    "  rapporto N  il rapporto della registrazione N del registro; --pdf FILE lo\n"
    "             scrive in un file PDF nuovo (--sovrascrivi sostituisce un file che\n"
    "             c'è già; un collegamento simbolico non viene mai seguito)\n"
    "  copia      copia tutte le tabelle in un nuovo file SQLite (FILE, altrimenti\n"
    "             copia-AAAA-MM-GG-HHMMSS.sqlite nella cartella delle copie), anche\n"
    "             mentre i programmi lavorano\n"
    "  ripristina-copia FILE  controlla la copia e sostituisce con le sue righe\n"
    "             tutte le tabelle, se nessun programma ne tiene aperta una\n"
    "  copie      le copie della cartella delle copie, con data, dimensione e righe\n"
    "  -h, --help     mostra questo aiuto ed esce\n"
    "  -V, --version  mostra la versione ed esce\n"
    "Il database e le cartelle dei drive sono quelli del file di configurazione\n"
    "(variabile VELMORA_CONFIG, altrimenti ~/.config/velmora/velmora.ini).\n";

const QStringList knownCommands{
    u"init"_s,     u"demo"_s,  u"importa-paradox"_s,  u"caricamenti"_s, u"ripristina"_s,
    u"rapporto"_s, u"copia"_s, u"ripristina-copia"_s, u"copie"_s};

// A wrong command line: one line naming what is wrong, and where the help is.
int wrongUsage(const QString &what)
{
    std::fputs(qPrintable(u"velmora-db: "_s + what + u"\nProvare 'velmora-db --help'.\n"_s),
               stderr);
    return 2;
}

// Arguments a known command does not take, or one it lacks.
int wrongArguments(const QString &command, const QStringList &given)
{
    if (given.isEmpty())
        return wrongUsage(u"al comando %1 manca un argomento"_s.arg(command));
    return wrongUsage(
        u"argomenti non validi per il comando %1: %2"_s.arg(command, given.join(u' ')));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "-V") == 0) {
        char version[] = "--version";
        char *asked[] = {argv[0], version, nullptr};
        return velmora::answerVersionRequest(2, asked).value_or(1);
    }
    if (const std::optional<int> exitCode = velmora::answerVersionRequest(argc, argv))
        return *exitCode;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usageText, stdout);
        return 0;
    }
    // A PDF is drawn with fonts, which need a GUI application; without a display, off screen.
    const bool drawsPdf = (argc == 5 || argc == 6) && std::strcmp(argv[1], "rapporto") == 0 &&
                          std::strcmp(argv[3], "--pdf") == 0;
    if (drawsPdf && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app = drawsPdf
                                                ? std::make_unique<QGuiApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    // Closed before the application object goes: the statements kept on it are freed with it.
    const struct ConnectionCloser
    {
        ~ConnectionCloser() { velmora::data::Database::closeConnection(); }
    } connectionCloser;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return wrongUsage(u"manca il comando"_s);
    const QString command = arguments.first();
    velmora::paradox::ImportOptions importOptions;
    QString folder;
    int reportNumber = 0;
    QString pdfPath;
    bool replacePdf = false;
    if (command == u"importa-paradox") {
        for (const QString &argument : arguments.mid(1)) {
            if (argument == u"--prova")
                importOptions.dryRun = true;
            else if (argument == u"--sostituisci")
                importOptions.replace = true;
            else if (folder.isEmpty() && !argument.startsWith(u"--"))
                folder = argument;
            else
                return wrongArguments(command, arguments.mid(1));
        }
        if (folder.isEmpty())
            return wrongArguments(command, arguments.mid(1));
    } else if (command == u"rapporto") {
        bool isNumber = false;
        reportNumber = arguments.value(1).toInt(&isNumber);
        if (!isNumber || reportNumber < 1)
            return wrongArguments(command, arguments.mid(1));
        const bool pdf = (arguments.size() == 4 || arguments.size() == 5) &&
                         arguments.at(2) == u"--pdf" && !arguments.at(3).isEmpty();
        replacePdf = arguments.size() == 5 && arguments.at(4) == u"--sovrascrivi";
        if (pdf && (arguments.size() == 4 || replacePdf))
            pdfPath = arguments.at(3);
        else if (arguments.size() != 2)
            return wrongArguments(command, arguments.mid(1));
    } else if (command == u"copia") {
        if (arguments.size() > 2 || (arguments.size() == 2 && arguments.at(1).isEmpty()))
            return wrongArguments(command, arguments.mid(1));
        folder = arguments.value(1);
    } else if (command == u"ripristina-copia") {
        if (arguments.size() != 2 || arguments.at(1).isEmpty())
            return wrongArguments(command, arguments.mid(1));
        folder = arguments.at(1);
    } else if (!knownCommands.contains(command)) {
        return wrongUsage(command.startsWith(u'-') ? u"opzione sconosciuta %1"_s.arg(command)
                                                   : u"comando sconosciuto %1"_s.arg(command));
    } else if (arguments.size() != 1) {
        return wrongArguments(command, arguments.mid(1));
    }
    try {
        const velmora::SuiteConfig config = velmora::SuiteConfig::load();
        if (command == u"init")
            init(config);
        else if (command == u"demo")
            demo(config);
        else if (command == u"importa-paradox")
            return importParadox(folder, importOptions) ? 0 : 1;
        else if (command == u"caricamenti")
            listLoads();
        else if (command == u"ripristina")
            undoLastLoad(config);
        else if (command == u"rapporto")
            printReport(reportNumber, pdfPath, replacePdf);
        else if (command == u"copia")
            makeCopy(config, folder);
        else if (command == u"ripristina-copia")
            restoreCopy(config, folder);
        else if (command == u"copie")
            listCopies(config);
        else
            return wrongUsage(u"comando sconosciuto %1"_s.arg(command));
    } catch (const velmora::Error &error) {
        std::fputs(qPrintable(u"velmora-db: "_s + error.text() + u'\n'), stderr);
        return 1;
    }
    return 0;
}

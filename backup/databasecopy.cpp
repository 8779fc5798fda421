#include "databasecopy.h"

#include "changefeed.h"
#include "changewatch.h"
#include "copytext.h"
#include "cp1252.h"
#include "database.h"
#include "databaserefusal.h"
#include "errors.h"
#include "filecreation.h"
#include "postgresqlconnection.h"
#include "schema.h"
#include "sqliteconnection.h"
#include "suiteconfig.h"
#include "tableuse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <libpq-fe.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace velmora::backup {

namespace {

constexpr char copyFormat[] = "velmora-copia";
const QString descriptionTable = u"copia"_s;
const QString rowCountTable = u"copiatabelle"_s;

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A connection of SQLite's own to a copy file, closed with the object.
class CopyFileConnection
{
public:
    enum class Mode { ReadOnly, ReadWrite };

    CopyFileConnection(const QString &path, Mode mode)
        : m_path(path)
    {
        const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                          SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, flags, nullptr) !=
            SQLITE_OK) {
            const QString why =
                m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : u"memoria esaurita"_s;
            sqlite3_close(m_handle);
            m_handle = nullptr;
            throw Error(u"Impossibile aprire la copia %1: %2."_s.arg(shownPath(path), why));
        }
        sqlite3_extended_result_codes(m_handle, 1);
    }
    ~CopyFileConnection() { sqlite3_close(m_handle); }
    CopyFileConnection(const CopyFileConnection &) = delete;
    CopyFileConnection &operator=(const CopyFileConnection &) = delete;

    sqlite3 *handle() const { return m_handle; }
    const QString &path() const { return m_path; }

    // The database's own text of the last failure.
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_handle)); }

    void execute(const QString &sql) const
    {
        char *message = nullptr;
        if (sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &message) !=
            SQLITE_OK) {
            const QString why = message ? QString::fromUtf8(message) : lastError();
            sqlite3_free(message);
            throw Error(u"Copia %1: %2"_s.arg(shownPath(m_path), why));
        }
    }

private:
    QString m_path;
    sqlite3 *m_handle = nullptr;
};

// A prepared statement of a copy file, finalized with the object.
class FileStatement
{
public:
    FileStatement(const CopyFileConnection &file, const QString &sql)
        : m_file(file)
    {
        if (sqlite3_prepare_v2(file.handle(), sql.toUtf8().constData(), -1, &m_statement,
                               nullptr) != SQLITE_OK)
            throw failure();
    }
    ~FileStatement() { sqlite3_finalize(m_statement); }
    FileStatement(const FileStatement &) = delete;
    FileStatement &operator=(const FileStatement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    // SQLITE_ROW or SQLITE_DONE; Error otherwise.
    int step() const
    {
        const int result = sqlite3_step(m_statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            throw failure();
        return result;
    }
    QString text(int column) const
    {
        const auto *bytes =
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    Error failure() const
    {
        return Error(u"Copia %1: %2"_s.arg(shownPath(m_file.path()), m_file.lastError()));
    }

private:
    const CopyFileConnection &m_file;
    sqlite3_stmt *m_statement = nullptr;
};

// The columns of each copied table as the suite creates them on SQLite: names and declared types.
struct ExpectedColumn
{
    QString name;
    QString type;
    int size = 0;        // characters a varchar(n) holds; 0 for any other type
    bool cp1252 = false; // a text of the suite's tables: Windows-1252 only
};
struct ExpectedTable
{
    QString name;
    QList<ExpectedColumn> columns;
};

int declaredSize(const QString &type)
{
    const QString lower = type.toLower();
    if (!lower.startsWith(u"varchar("_s) || !lower.endsWith(u')'))
        return 0;
    return lower.mid(8, lower.size() - 9).toInt();
}

bool isSuiteText(const QString &table, const QString &column)
{
    // The suite's four tables and the kept contents of two of them hold the programs' texts.
    QString source = table;
    for (const data::TableDefinition &definition : data::suiteTables()) {
        if (data::keptContentsTable(definition.name) == table)
            source = definition.physicalName();
    }
    const data::TableDefinition *definition = data::findTableDefinition(source);
    if (!definition)
        return false;
    QString field = column;
    if (source != table && field.startsWith(u"nuovo"_s) && definition->fieldIndex(field) < 0)
        field = field.mid(5);
    const int index = definition->fieldIndex(field);
    return index >= 0 && definition->fields.at(index).type == data::FieldType::Text;
}

// What the tables look like when this suite creates them: read back from a database made in
// memory with the same statements.
const QList<ExpectedTable> &expectedTables()
{
    static const QList<ExpectedTable> tables = [] {
        sqlite3 *memory = nullptr;
        sqlite3_open(":memory:", &memory);
        const auto closeMemory = qScopeGuard([memory] { sqlite3_close(memory); });
        QList<ExpectedTable> all;
        for (const data::StoredTable &stored : data::storedTables()) {
            if (!copiedTables().contains(stored.physicalName))
                continue;
            for (const QString &statement : stored.createStatements(u"QSQLITE"_s))
                sqlite3_exec(memory, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
            ExpectedTable table{stored.physicalName, {}};
            sqlite3_stmt *info = nullptr;
            sqlite3_prepare_v2(memory,
                               QByteArray("SELECT name, type FROM pragma_table_info('" +
                                          stored.physicalName.toUtf8() + "')")
                                   .constData(),
                               -1, &info, nullptr);
            while (sqlite3_step(info) == SQLITE_ROW) {
                const QString name =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 0)));
                const QString type =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
                table.columns.append(
                    {name, type, declaredSize(type), isSuiteText(stored.physicalName, name)});
            }
            sqlite3_finalize(info);
            all.append(table);
        }
        return all;
    }();
    return tables;
}

QString columnList(const ExpectedTable &table)
{
    QStringList names;
    for (const ExpectedColumn &column : table.columns)
        names.append(data::quoteIdentifier(column.name));
    return names.join(u", "_s);
}

// The rows of every copied table, in the file's order, as the impronta reads them; with a check
// of every value when `check` is set. Returns the digest and fills the row counts.
QByteArray digestRows(const CopyFileConnection &file, bool check,
                      QList<std::pair<QString, qint64>> &rows)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray buffer;
    buffer.reserve(1 << 17);
    rows.clear();
    for (const ExpectedTable &table : expectedTables()) {
        FileStatement select(file, u"SELECT "_s + columnList(table) + u" FROM "_s +
                                       data::quoteIdentifier(table.name));
        const int columns = int(table.columns.size());
        qint64 count = 0;
        buffer.append(table.name.toUtf8()).append('\0');
        while (select.step() == SQLITE_ROW) {
            ++count;
            for (int column = 0; column < columns; ++column) {
                sqlite3_stmt *statement = select.get();
                const int type = sqlite3_column_type(statement, column);
                if (type == SQLITE_NULL) {
                    buffer.append('N');
                    continue;
                }
                if (type == SQLITE_INTEGER) {
                    const qint64 value = sqlite3_column_int64(statement, column);
                    buffer.append('I').append(reinterpret_cast<const char *>(&value), 8);
                    continue;
                }
                const auto *bytes =
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
                const int length = sqlite3_column_bytes(statement, column);
                buffer.append(type == SQLITE_TEXT ? 'T' : 'B')
                    .append(reinterpret_cast<const char *>(&length), 4)
                    .append(bytes, length);
                const ExpectedColumn &expected = table.columns.at(column);
                if (check && (expected.size > 0 || expected.cp1252)) {
                    const QString text = QString::fromUtf8(bytes, length);
                    if (type != SQLITE_TEXT || (expected.size > 0 && text.size() > expected.size) ||
                        (expected.cp1252 && !fitsCp1252(text))) {
                        throw Error(u"La copia %1 ha un valore che la tabella %2 non può tenere "
                                    u"(campo %3, riga %4): non è stata fatta da questa suite o è "
                                    u"stata modificata."_s
                                        .arg(shownPath(file.path()), table.name, expected.name)
                                        .arg(count));
                    }
                }
            }
            if (buffer.size() >= (1 << 16)) {
                hash.addData(buffer);
                buffer.clear();
            }
        }
        rows.append({table.name, count});
    }
    hash.addData(buffer);
    return hash.result().toHex();
}

QString sourceName(const SuiteConfig &config)
{
    const DatabaseSettings &database = config.database();
    if (database.driver == DatabaseSettings::Driver::Sqlite)
        return u"SQLite "_s + QDir::toNativeSeparators(database.sqlitePath);
    return data::withoutPasswords(u"PostgreSQL %1 su %2"_s.arg(
        database.databaseName.isEmpty() ? u"(predefinito)"_s : database.databaseName,
        database.host.isEmpty() ? u"(predefinito)"_s : database.host));
}

QString postgreSqlMessage(PGconn *connection, PGresult *result)
{
    return QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection))
        .trimmed();
}

void runOnPostgreSql(PGconn *connection, const char *sql)
{
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        throw Error(u"Il database Quorvel non ha dato le righe da copiare: %1"_s.arg(
            postgreSqlMessage(connection, result.get())));
    }
}

// The copied tables of the PostgreSQL database into the copy's empty tables, all read in one
// read-only snapshot.
void copyFromPostgreSql(PGconn *connection, const CopyFileConnection &file)
{
    runOnPostgreSql(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const auto endRead = qScopeGuard([connection] { PQclear(PQexec(connection, "ROLLBACK")); });
    file.execute(u"BEGIN"_s);
    QByteArray field;
    for (const ExpectedTable &table : expectedTables()) {
        QStringList marks;
        for (qsizetype column = 0; column < table.columns.size(); ++column)
            marks.append(u"?"_s);
        FileStatement insert(file, u"INSERT INTO "_s + data::quoteIdentifier(table.name) + u" ("_s +
                                       columnList(table) + u") VALUES ("_s + marks.join(u", "_s) +
                                       u')');
        const QByteArray copy = "COPY (SELECT " + columnList(table).toUtf8() + " FROM " +
                                data::quoteIdentifier(table.name).toUtf8() + ") TO STDOUT";
        const std::unique_ptr<PGresult, decltype(&PQclear)> started(
            PQexec(connection, copy.constData()), &PQclear);
        if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
            throw Error(u"Il database Quorvel non ha dato le righe della tabella %1: %2"_s.arg(
                table.name, postgreSqlMessage(connection, started.get())));
        }
        const int columns = int(table.columns.size());
        for (;;) {
            char *raw = nullptr;
            const int length = PQgetCopyData(connection, &raw, 0);
            if (length < 0)
                break;
            const std::unique_ptr<char, decltype(&PQfreemem)> line(raw, &PQfreemem);
            const char *at = raw;
            const char *const lineEnd =
                raw + (length > 0 && raw[length - 1] == '\n' ? length - 1 : length);
            sqlite3_stmt *statement = insert.get();
            for (int column = 0; column < columns; ++column) {
                const char *fieldEnd = std::find(at, lineEnd, '\t');
                if (fieldEnd - at == 2 && at[0] == '\\' && at[1] == 'N') {
                    sqlite3_bind_null(statement, column + 1);
                } else {
                    field.clear();
                    data::unescapeCopyText(at, fieldEnd, field);
                    sqlite3_bind_text(statement, column + 1, field.constData(), int(field.size()),
                                      SQLITE_TRANSIENT);
                }
                at = fieldEnd == lineEnd ? lineEnd : fieldEnd + 1;
            }
            insert.step();
            sqlite3_reset(statement);
        }
        const std::unique_ptr<PGresult, decltype(&PQclear)> ended(PQgetResult(connection),
                                                                  &PQclear);
        while (PGresult *more = PQgetResult(connection))
            PQclear(more);
        if (!ended || PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
            throw Error(u"Il database Quorvel non ha dato le righe della tabella %1: %2"_s.arg(
                table.name, postgreSqlMessage(connection, ended.get())));
        }
    }
    file.execute(u"COMMIT"_s);
}

void writeDescription(const CopyFileConnection &file, const CopyDescription &description,
                      const QByteArray &digest)
{
    file.execute(u"CREATE TABLE \"copia\" (\"voce\" text PRIMARY KEY, \"valore\" text)"_s);
    file.execute(u"CREATE TABLE \"copiatabelle\" (\"tabella\" text PRIMARY KEY, \"righe\" "
                 u"integer NOT NULL)"_s);
    const QList<std::pair<QString, QString>> entries{
        {u"formato"_s, QString::fromLatin1(copyFormat)},
        {u"versione"_s, QString::number(description.schemaVersion)},
        {u"origine"_s, description.source},
        {u"momento"_s, description.moment.toString(Qt::ISODate)},
        {u"cassa"_s, description.desk ? QString::number(*description.desk) : QString()},
        {u"utente"_s, description.user},
        {u"impronta"_s, QString::fromLatin1(digest)},
    };
    FileStatement entry(file, u"INSERT INTO \"copia\" VALUES (?, ?)"_s);
    for (const auto &[name, value] : entries) {
        const QByteArray nameBytes = name.toUtf8();
        const QByteArray valueBytes = value.toUtf8();
        sqlite3_bind_text(entry.get(), 1, nameBytes.constData(), int(nameBytes.size()),
                          SQLITE_TRANSIENT);
        if (value.isNull())
            sqlite3_bind_null(entry.get(), 2);
        else
            sqlite3_bind_text(entry.get(), 2, valueBytes.constData(), int(valueBytes.size()),
                              SQLITE_TRANSIENT);
        entry.step();
        sqlite3_reset(entry.get());
    }
    FileStatement count(file, u"INSERT INTO \"copiatabelle\" VALUES (?, ?)"_s);
    for (const auto &[table, rows] : description.rows) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(count.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(count.get(), 2, rows);
        count.step();
        sqlite3_reset(count.get());
    }
}

void requireIntegrity(const CopyFileConnection &file)
{
    QStringList problems;
    try {
        FileStatement check(file, u"PRAGMA integrity_check"_s);
        while (check.step() == SQLITE_ROW)
            problems.append(check.text(0));
    } catch (const Error &) {
        if ((sqlite3_extended_errcode(file.handle()) & 0xff) == SQLITE_NOTADB) {
            throw Error(u"Il file %1 non è una copia del database della suite: non è un "
                        u"database SQLite."_s.arg(shownPath(file.path())));
        }
        problems = QStringList{file.lastError()};
    }
    if (problems != QStringList{u"ok"_s}) {
        throw Error(u"La copia %1 è danneggiata: %2"_s.arg(shownPath(file.path()),
                                                           problems.mid(0, 3).join(u"; "_s)));
    }
}

// What the copy says of itself, and its impronta.
std::pair<CopyDescription, QString> readDescription(const CopyFileConnection &file)
{
    const QString foreign =
        u"Il file %1 non è una copia del database della suite."_s.arg(shownPath(file.path()));
    QHash<QString, QString> entries;
    try {
        FileStatement select(file, u"SELECT \"voce\", \"valore\" FROM \"copia\""_s);
        while (select.step() == SQLITE_ROW)
            entries.insert(select.text(0), select.text(1));
    } catch (const Error &) {
        // Not a database at all, or one without the table: either way no copy.
        requireIntegrity(file);
        throw Error(foreign);
    }
    if (entries.value(u"formato"_s) != QLatin1StringView(copyFormat))
        throw Error(foreign);
    CopyDescription description;
    bool isNumber = false;
    description.schemaVersion = entries.value(u"versione"_s).toInt(&isNumber);
    if (!isNumber || description.schemaVersion < 1)
        throw Error(foreign);
    if (description.schemaVersion > data::schemaVersion) {
        throw Error(u"La copia %1 è stata fatta da una versione più recente della suite (tabelle "
                    u"nella versione %2, questa conosce fino alla %3): va ripristinata con "
                    u"quella versione."_s.arg(shownPath(file.path()))
                        .arg(description.schemaVersion)
                        .arg(data::schemaVersion));
    }
    description.source = entries.value(u"origine"_s);
    description.moment = QDateTime::fromString(entries.value(u"momento"_s), Qt::ISODate);
    const int desk = entries.value(u"cassa"_s).toInt(&isNumber);
    if (isNumber)
        description.desk = desk;
    description.user = entries.value(u"utente"_s);
    FileStatement counts(file, u"SELECT \"tabella\", \"righe\" FROM \"copiatabelle\""_s);
    QHash<QString, qint64> rows;
    while (counts.step() == SQLITE_ROW)
        rows.insert(counts.text(0), sqlite3_column_int64(counts.get(), 1));
    for (const QString &table : copiedTables())
        description.rows.append({table, rows.value(table)});
    return {description, entries.value(u"impronta"_s)};
}

void requireExpectedColumns(const CopyFileConnection &file)
{
    for (const ExpectedTable &table : expectedTables()) {
        FileStatement info(file,
                           u"SELECT \"name\" FROM pragma_table_info('"_s + table.name + u"')"_s);
        QStringList found;
        while (info.step() == SQLITE_ROW)
            found.append(info.text(0));
        if (found.isEmpty()) {
            throw Error(u"La copia %1 non ha la tabella %2: non si può ripristinare."_s.arg(
                shownPath(file.path()), table.name));
        }
        QStringList wanted;
        for (const ExpectedColumn &column : table.columns)
            wanted.append(column.name);
        if (found != wanted) {
            throw Error(u"Nella copia %1 la tabella %2 non ha le colonne attese (%3, invece di "
                        u"%4): non si può ripristinare."_s.arg(shownPath(file.path()), table.name,
                                                               found.join(u", "_s),
                                                               wanted.join(u", "_s)));
        }
    }
}

// A value read from a copy in COPY's text format.
void appendCopyField(QByteArray &out, sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        out.append("\\N");
        return;
    }
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    data::appendCopyEscaped(out, QByteArrayView(bytes, sqlite3_column_bytes(statement, column)));
}

void restoreIntoPostgreSql(PGconn *connection, const CopyFileConnection &file,
                           const ExpectedTable &table)
{
    const QByteArray copy = "COPY " + data::quoteIdentifier(table.name).toUtf8() + " (" +
                            columnList(table).toUtf8() + ") FROM STDIN";
    const std::unique_ptr<PGresult, decltype(&PQclear)> started(
        PQexec(connection, copy.constData()), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        throw Error(u"Il database Quorvel non ha preso le righe della tabella %1: %2"_s.arg(
            table.name, postgreSqlMessage(connection, started.get())));
    }
    FileStatement select(file, u"SELECT "_s + columnList(table) + u" FROM "_s +
                                   data::quoteIdentifier(table.name));
    const int columns = int(table.columns.size());
    QByteArray block;
    bool sent = true;
    const auto send = [&] {
        if (sent && PQputCopyData(connection, block.constData(), int(block.size())) != 1)
            sent = false;
        block.clear();
    };
    while (select.step() == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                block.append('\t');
            appendCopyField(block, select.get(), column);
        }
        block.append('\n');
        if (block.size() >= (1 << 16))
            send();
    }
    send();
    PQputCopyEnd(connection, sent ? nullptr : "interrotta");
    const std::unique_ptr<PGresult, decltype(&PQclear)> ended(PQgetResult(connection), &PQclear);
    while (PGresult *more = PQgetResult(connection))
        PQclear(more);
    if (!ended || PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
        if (data::Database::isConnectionLost())
            throw data::Database::connectionLostError();
        throw Error(u"Il database Quorvel non ha preso le righe della tabella %1: %2"_s.arg(
            table.name, postgreSqlMessage(connection, ended.get())));
    }
}

// Numbers the databases give (a log entry's, a header row's) go on after the restored ones.
void continueNumbering()
{
    if (!data::postgreSqlConnection())
        return;
    QList<std::pair<QString, QString>> numbered{{u"caricamentiarchivi"_s, u"numero"_s}};
    for (const data::TableDefinition &table : data::suiteTables()) {
        if (!table.hiddenRowNumber.isEmpty())
            numbered.append({table.physicalName(), table.hiddenRowNumber});
    }
    for (const auto &[table, column] : numbered) {
        data::Database::execute(
            u"SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT max("_s +
                data::quoteIdentifier(column) + u") FROM "_s + data::quoteIdentifier(table) +
                u"), 0) + 1, false)"_s,
            {data::quoteIdentifier(table), column});
    }
}

// Now, to the second: what a copy records.
QDateTime thisSecond()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

// The database file of a desk, through a connection of the copy's own: the copy needs nothing
// of the process's connection, so it may run in any thread.
class SourceConnection
{
public:
    explicit SourceConnection(const QString &databasePath)
    {
        // Read and write, never create: SQLite may have to open the -shm beside a WAL database.
        if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &m_handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE,
                            nullptr) != SQLITE_OK) {
            const QString why =
                m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : u"memoria esaurita"_s;
            sqlite3_close(m_handle);
            throw Error(u"Impossibile aprire il database Quorvel %1: %2."_s.arg(
                QDir::toNativeSeparators(databasePath), why));
        }
        sqlite3_busy_timeout(m_handle, data::Database::sqliteBusyTimeoutMs);
    }
    ~SourceConnection() { sqlite3_close(m_handle); }
    SourceConnection(const SourceConnection &) = delete;
    SourceConnection &operator=(const SourceConnection &) = delete;

    sqlite3 *handle() const { return m_handle; }

private:
    sqlite3 *m_handle = nullptr;
};

// A new copy file at `path`: `fillRows` puts the tables into it and sets the moment they are of;
// then the file is checked, described and takes its name.
CopyDescription
fillCopyFile(const SuiteConfig &config, const QString &path, const CopyOrigin &origin,
             const std::function<void(const CopyFileConnection &, CopyDescription &)> &fillRows)
{
    CopyDescription description;
    description.schemaVersion = data::schemaVersion;
    description.source = sourceName(config);
    description.desk = origin.desk;
    description.user = origin.user;
    fillWholeFile(
        path, readOnlyFileMode, ExistingFile::Refused,
        [&](int, const QString &temporaryPath) {
            const CopyFileConnection file(temporaryPath, CopyFileConnection::Mode::ReadWrite);
            fillRows(file, description);
            requireExpectedColumns(file);
            const QByteArray digest = digestRows(file, false, description.rows);
            file.execute(u"BEGIN"_s);
            writeDescription(file, description, digest);
            file.execute(u"COMMIT"_s);
            requireIntegrity(file);
        },
        u" Scegliere un altro nome."_s);
    return description;
}

} // namespace

QStringList copiedTables()
{
    QStringList tables;
    for (const data::StoredTable &table : data::storedTables()) {
        if (table.physicalName != data::changeFeedTable() &&
            table.physicalName != data::changeFeedPruneTable())
            tables.append(table.physicalName);
    }
    return tables;
}

CopyDescription writeCopy(const QString &path, const CopyOrigin &origin)
{
    // Opened first: a missing database, or one without the suite's tables, is said as such.
    const QSqlDatabase database = data::Database::connection();
    const SuiteConfig config = SuiteConfig::load();
    if (config.database().driver == DatabaseSettings::Driver::Sqlite)
        return writeCopyOfSqliteFile(config, path, origin);
    PGconn *connection = data::postgreSqlConnection();
    if (!connection)
        throw Error(u"Il database Quorvel non è né SQLite né PostgreSQL."_s);
    return fillCopyFile(
        config, path, origin, [&](const CopyFileConnection &file, CopyDescription &description) {
            file.execute(u"PRAGMA journal_mode=OFF"_s);
            file.execute(u"PRAGMA synchronous=OFF"_s);
            for (const data::StoredTable &table : data::storedTables()) {
                if (!copiedTables().contains(table.physicalName))
                    continue;
                for (const QString &statement : table.createStatements(u"QSQLITE"_s))
                    file.execute(statement);
            }
            description.moment = thisSecond();
            copyFromPostgreSql(connection, file);
        });
}

CopyDescription writeCopyOfSqliteFile(const SuiteConfig &config, const QString &path,
                                      const CopyOrigin &origin)
{
    const QString databasePath = config.database().sqlitePath;
    return fillCopyFile(
        config, path, origin, [&](const CopyFileConnection &file, CopyDescription &description) {
            const SourceConnection source(databasePath);
            // The pages as they are at one moment: one step reads the whole file in one read
            // transaction, which writers beside it do not disturb.
            description.moment = thisSecond();
            sqlite3_backup *pages =
                sqlite3_backup_init(file.handle(), "main", source.handle(), "main");
            if (!pages)
                throw Error(u"Copia %1: %2"_s.arg(shownPath(path), file.lastError()));
            const int stepped = sqlite3_backup_step(pages, -1);
            sqlite3_backup_finish(pages);
            if (stepped != SQLITE_DONE) {
                throw Error(u"Impossibile copiare il database Quorvel: %1"_s.arg(
                    QString::fromUtf8(sqlite3_errstr(stepped))));
            }
            // A file of its own: no -wal beside it, no feed, no triggers writing one.
            file.execute(u"PRAGMA journal_mode=DELETE"_s);
            QStringList triggers;
            {
                FileStatement names(file,
                                    u"SELECT name FROM sqlite_master WHERE type = 'trigger'"_s);
                while (names.step() == SQLITE_ROW)
                    triggers.append(names.text(0));
            }
            file.execute(u"BEGIN"_s);
            for (const QString &trigger : std::as_const(triggers))
                file.execute(u"DROP TRIGGER "_s + data::quoteIdentifier(trigger));
            for (const data::StoredTable &table : data::storedTables()) {
                if (!copiedTables().contains(table.physicalName))
                    file.execute(u"DROP TABLE IF EXISTS "_s +
                                 data::quoteIdentifier(table.physicalName));
            }
            file.execute(u"COMMIT"_s);
        });
}

CopyDescription readCopyDescription(const QString &path)
{
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    return readDescription(file).first;
}

CopyDescription verifyCopy(const QString &path)
{
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    requireIntegrity(file);
    auto [description, recorded] = readDescription(file);
    requireExpectedColumns(file);
    QList<std::pair<QString, qint64>> rows;
    const QByteArray digest = digestRows(file, true, rows);
    if (QString::fromLatin1(digest) != recorded || rows != description.rows) {
        throw Error(u"La copia %1 è danneggiata: le sue righe non sono quelle registrate quando "
                    u"fu fatta."_s.arg(shownPath(path)));
    }
    return description;
}

CopyDescription restoreCopy(const QString &path,
                            const std::function<void(const CopyDescription &)> &insideTransaction)
{
    const CopyDescription description = verifyCopy(path);
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    QSqlDatabase database = data::Database::connection();
    const bool sqlite = data::sqliteHandle(database) != nullptr;
    if (sqlite) {
        // Outside any transaction, as SQLite wants it; read-only for this connection.
        data::Database::execute(u"ATTACH DATABASE ? AS \"copiadaripristinare\""_s,
                                {QFileInfo(path).absoluteFilePath()});
    }
    const auto detach = qScopeGuard([sqlite] {
        if (sqlite) {
            try {
                data::Database::execute(u"DETACH DATABASE \"copiadaripristinare\""_s);
            } catch (const Error &) {
            }
        }
    });
    data::Transaction transaction;
    // Every table the programs open, taken first: a table held elsewhere refuses the restore
    // before anything is written.
    for (const data::TableDefinition &table : data::suiteTables())
        data::TableUse::acquireExclusiveForTransaction(table.physicalName(), table.name);
    for (const data::TableDefinition &table : data::suiteTables())
        data::ChangeFeed::replaceWholeTable(table.physicalName());
    for (const ExpectedTable &table : expectedTables()) {
        const QString name = data::quoteIdentifier(table.name);
        data::Database::execute(u"DELETE FROM "_s + name);
        if (sqlite) {
            data::Database::execute(u"INSERT INTO main."_s + name + u" ("_s + columnList(table) +
                                    u") SELECT "_s + columnList(table) +
                                    u" FROM \"copiadaripristinare\"."_s + name);
        } else {
            restoreIntoPostgreSql(data::postgreSqlConnection(), file, table);
        }
    }
    continueNumbering();
    for (const data::TableDefinition &table : data::suiteTables())
        data::ChangeWatch::noteWrite(table.physicalName());
    if (insideTransaction)
        insideTransaction(description);
    transaction.commit();
    return description;
}

QString copyFilePath(const QString &folder, const QDateTime &moment)
{
    return QDir(folder).filePath(u"copia-"_s + moment.toString(u"yyyy-MM-dd-HHmmss"_s) +
                                 u".sqlite"_s);
}

QList<CopyFile> listCopies(const QString &folder)
{
    QList<CopyFile> copies;
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({u"*.sqlite"_s}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : files) {
        CopyFile copy{info.absoluteFilePath(), info.size(), std::nullopt, QString()};
        try {
            copy.description = readCopyDescription(info.absoluteFilePath());
        } catch (const Error &error) {
            copy.problem = error.text();
        }
        copies.append(copy);
    }
    std::stable_sort(copies.begin(), copies.end(), [](const CopyFile &left, const CopyFile &right) {
        const QDateTime leftMoment = left.description ? left.description->moment : QDateTime();
        const QDateTime rightMoment = right.description ? right.description->moment : QDateTime();
        return leftMoment < rightMoment;
    });
    return copies;
}

QString rowCountsText(const CopyDescription &description)
{
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QStringList parts;
    for (const auto &[table, rows] : description.rows) {
        for (const data::TableDefinition &definition : data::suiteTables()) {
            if (definition.physicalName() == table)
                parts.append(definition.name + u' ' + italian.toString(rows));
        }
    }
    return parts.join(u", "_s);
}

} // namespace velmora::backup

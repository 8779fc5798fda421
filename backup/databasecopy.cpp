// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <atomic>
#include <condition_variable>
#include <deque>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace velmora::backup {

namespace {

// Writes, describes, verifies and restores copies of the suite's database, each a single SQLite
// file. Both ways of writing pass through fillCopyFile: the rows go in, columns and pages are
// checked, the rows are digested, and the description is stored beside them with that digest.
// Verifying reads the description back and digests the rows again; restoring verifies first, then
// replaces all the tables in one transaction. expectedTables() is the shared reference for table
// and column order in every one of these steps. Connections are opened without SQLite's locking,
// so each thread that reads a copy opens its own.
constexpr char copyFormat[] = "velmora-copia";
const QString descriptionTable = u"copia"_s;
const QString rowCountTable = u"copiatabelle"_s;

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A connection of SQLite's own to a copy file, closed with the object; used by one thread at a
// time, so without SQLite's locking of every call.
class CopyFileConnection
{
public:
    enum class Mode { ReadOnly, ReadWrite };

    CopyFileConnection(const QString &path, Mode mode)
        : m_path(path)
    {
        // Neither mode includes SQLITE_OPEN_CREATE, so a missing file is an error instead of a new
        // empty database. A symbolic link is refused as well.
        const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                          SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
        // SQLite reads the file's content later, at the first statement: a file that is no
        // database at all can pass here and fail there, which is why requireIntegrity looks for
        // SQLITE_NOTADB.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle, flags, nullptr) !=
            SQLITE_OK) {
            // SQLite gives a handle even when opening fails, except when it has no memory for one.
            // The message belongs to that handle, so it is taken before closing.
            const QString why =
                m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : u"memoria esaurita"_s;
            // Closed here because the destructor does not run for an object whose constructor
            // throws.
            sqlite3_close(m_handle);
            m_handle = nullptr;
            throw Error(u"Impossibile aprire la copia %1: %2."_s.arg(shownPath(path), why));
        }
        sqlite3_extended_result_codes(m_handle, 1);
    }
    // sqlite3_close refuses while statements are still open, so each FileStatement has to be
    // destroyed before its connection.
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
            // The message is memory of SQLite's: it is turned into a QString first and then freed,
            // before the throw.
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
        // On failure SQLite leaves the statement null, so nothing remains to finalize when the
        // constructor throws.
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
        // The text is asked for before its length, because asking may convert the value to UTF-8
        // and change the number of bytes. A NULL comes out as an empty string.
        const auto *bytes =
            reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    Error failure() const
    {
        return Error(u"Copia %1: %2"_s.arg(shownPath(m_file.path()), m_file.lastError()));
    }

private:
    // A reference, not a copy: the connection must outlive the statement.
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
    // For "varchar(40)", 11 characters long, this takes 11 - 9 = 2 characters from position 8:
    // "40".
    return lower.mid(8, lower.size() - 9).toInt();
}

bool isSuiteText(const QString &table, const QString &column)
{
    // The suite's four tables and the kept contents of two of them hold the programs' texts.
    QString source = table;
    // A kept-contents table is traced back to the suite table it belongs to, whose field
    // definitions then decide the type of its columns.
    for (const data::TableDefinition &definition : data::suiteTables()) {
        if (data::keptContentsTable(definition.name) == table)
            source = definition.physicalName();
    }
    const data::TableDefinition *definition = data::findTableDefinition(source);
    if (!definition)
        return false;
    QString field = column;
    // A kept-contents table also has columns named after a field with "nuovo" in front: "nuovoxyz"
    // is looked up as "xyz". The prefix stays when the table really has a field of the full name.
    if (source != table && field.startsWith(u"nuovo"_s) && definition->fieldIndex(field) < 0)
        field = field.mid(5);
    const int index = definition->fieldIndex(field);
    return index >= 0 && definition->fields.at(index).type == data::FieldType::Text;
}

// What the tables look like when this suite creates them: read back from a database made in
// memory with the same statements.
const QList<ExpectedTable> &expectedTables()
{
    // Built at the first call and then kept. C++ lets one thread initialize a static local while
    // others wait, so the digest threads can share the list without a lock.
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
            // The columns come in the order the table declares them, and that order is then the
            // one of the digest, of the column check and of both COPY directions.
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

// Naming the columns on both sides of a transfer ties each value to its column by name, whatever
// order the other database holds them in.
QString columnList(const ExpectedTable &table)
{
    QStringList names;
    for (const ExpectedColumn &column : table.columns)
        names.append(data::quoteIdentifier(column.name));
    return names.join(u", "_s);
}

// The impronta: every copied table's rows in rowid order, cut into parts by spans of rowids, each
// part digested on its own (by as many threads as the machine has cores, up to four, each on a
// connection of its own), then the table names, their row counts and the parts' digests digested
// in order. The same rows give the same impronta however many threads read them.
constexpr qint64 rowidsPerPart = 1 << 16;
// Both limits decide where the parts begin, and so take part in the impronta: with other values,
// copies already made would no longer match the digest they recorded. Beyond 4096 * 65536 =
// 268435456 rowids the parts grow wider instead of more numerous.
constexpr qint64 mostParts = 4096;

struct RowPart
{
    int table = 0; // in expectedTables()
    // Empty means no bound on that side: the first part of a table has no lower one and the last
    // no upper one.
    std::optional<qint64> fromRowid;
    std::optional<qint64> toRowid; // the first rowid after it
    bool byRowid = true;           // false: a table without rowids, in its key's order
};

bool hasRowids(const CopyFileConnection &file, int table)
{
    // The column wr is 1 for a table created WITHOUT ROWID. A table the file lacks gives no row
    // and is answered with false too.
    FileStatement list(file,
                       u"SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?"_s);
    const QByteArray name = expectedTables().at(table).name.toUtf8();
    sqlite3_bind_text(list.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    return list.step() == SQLITE_ROW && sqlite3_column_int(list.get(), 0) == 0;
}

// A text value of a suite table that the suite could not have written.
bool outsideItsField(const char *bytes, int length, const ExpectedColumn &column)
{
    // Plain ASCII has one byte per character and fits Windows-1252, so comparing the length is
    // enough and the decoding is spared for most simple values.
    bool ascii = true;
    for (int at = 0; at < length && ascii; ++at)
        ascii = static_cast<unsigned char>(bytes[at]) < 0x80;
    if (ascii)
        return column.size > 0 && length > column.size;
    // Here bytes and characters differ: "caffè" is 6 bytes but 5 characters, and fits a
    // varchar(5).
    const QString text = QString::fromUtf8(bytes, length);
    return (column.size > 0 && text.size() > column.size) || (column.cp1252 && !fitsCp1252(text));
}

struct PartDigest
{
    QByteArray digest;
    qint64 rows = 0;
};

// Feeds the hash a tag for each value's type, and for text and blobs the length before the bytes.
// Without the lengths, "ab" followed by "c" would digest like "a" followed by "bc". Any change to
// tags, widths or order changes the impronta of the same rows. With `check` set, the first value
// that does not belong in its field ends the part with an Error.
PartDigest digestPart(const CopyFileConnection &file, const RowPart &part, bool check)
{
    const ExpectedTable &table = expectedTables().at(part.table);
    // The placeholders are numbered so that the upper bound is parameter 2 even when there is no
    // lower one, as in a table's first part.
    QString where;
    if (part.fromRowid)
        where = u" WHERE rowid >= ?1"_s;
    if (part.toRowid)
        where += (where.isEmpty() ? u" WHERE"_s : u" AND"_s) + u" rowid < ?2"_s;
    // The rowid after the columns: the row a wrong value is reported by.
    FileStatement select(file, u"SELECT "_s + columnList(table) +
                                   (part.byRowid ? u", rowid"_s : QString()) + u" FROM "_s +
                                   data::quoteIdentifier(table.name) + where +
                                   (part.byRowid ? u" ORDER BY rowid"_s : QString()));
    sqlite3_stmt *statement = select.get();
    if (part.fromRowid)
        sqlite3_bind_int64(statement, 1, *part.fromRowid);
    if (part.toRowid)
        sqlite3_bind_int64(statement, 2, *part.toRowid);
    // The digest sees one stream of bytes, so where the buffer is cut does not affect the result.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::vector<char> buffer;
    buffer.reserve(1 << 17);
    const int columns = int(table.columns.size());
    qint64 row = 0;
    while (select.step() == SQLITE_ROW) {
        ++row;
        for (int column = 0; column < columns; ++column) {
            // The type is read before the value: after sqlite3_column_text has converted a value,
            // its type can no longer be relied on.
            const int type = sqlite3_column_type(statement, column);
            if (type == SQLITE_NULL) {
                buffer.push_back('N');
                continue;
            }
            if (type == SQLITE_INTEGER) {
                const qint64 value = sqlite3_column_int64(statement, column);
                const auto *raw = reinterpret_cast<const char *>(&value);
                // An integer has a fixed width of 8 bytes after its tag, so it needs no length.
                buffer.push_back('I');
                buffer.insert(buffer.end(), raw, raw + 8);
                continue;
            }
            const auto *bytes =
                reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            const int length = sqlite3_column_bytes(statement, column);
            const auto *size = reinterpret_cast<const char *>(&length);
            // Whatever is not NULL, integer or text gets the tag 'B', with the bytes SQLite gives
            // for it as text.
            buffer.push_back(type == SQLITE_TEXT ? 'T' : 'B');
            buffer.insert(buffer.end(), size, size + 4);
            buffer.insert(buffer.end(), bytes, bytes + length);
            const ExpectedColumn &expected = table.columns.at(column);
            // NULL and integers have gone on to the next column by now. A blob in a field with a
            // size or a character set is refused whatever its bytes are. The error names the
            // rowid, which is the column after the last, or the position in reading order for a
            // table without rowids.
            if (check && (expected.size > 0 || expected.cp1252) &&
                (type != SQLITE_TEXT || outsideItsField(bytes, length, expected))) {
                throw Error(
                    u"La copia %1 ha un valore che la tabella %2 non può tenere "
                    u"(campo %3, riga %4): non è stata fatta da questa suite o è "
                    u"stata modificata."_s.arg(shownPath(file.path()), table.name, expected.name)
                        .arg(part.byRowid ? sqlite3_column_int64(statement, columns) : row));
            }
        }
        // Handed over in pieces of at least 64 KiB, at the end of a row; the space reserved above
        // is twice that, so ordinary rows do not make the buffer grow.
        if (buffer.size() >= (1 << 16)) {
            hash.addData(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
            buffer.clear();
        }
    }
    hash.addData(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
    return {hash.result(), row};
}

// The rows of every copied table as the impronta reads them (see above); with a check of every
// value when `check` is set. Returns the digest and fills the row counts.
QByteArray digestRows(const CopyFileConnection &file, bool check,
                      QList<std::pair<QString, qint64>> &rows)
{
    // Works in three steps: cut the tables into parts, let the threads take parts until none is
    // left, then join the results in the order of the parts. Nothing in the result depends on
    // which thread read what. The other threads open the file by its path, so rows still in an
    // open transaction on `file` would be missing from their parts.
    rows.clear();
    QList<RowPart> parts;
    for (int index = 0; index < expectedTables().size(); ++index) {
        const QString name = data::quoteIdentifier(expectedTables().at(index).name);
        rows.append({expectedTables().at(index).name, 0});
        if (!hasRowids(file, index)) {
            parts.append(RowPart{index, std::nullopt, std::nullopt, false});
            continue;
        }
        // Spans of rowidsPerPart rowids: as many rows each where the rowids run without gaps, as
        // a copy's mostly do; the same spans for the same rows, whatever their gaps.
        // Two statements: SQLite finds a min() or a max() alone by the b-tree's ends, both
        // together by reading the whole table.
        FileStatement first(file, u"SELECT min(rowid) FROM "_s + name);
        FileStatement last(file, u"SELECT max(rowid) FROM "_s + name);
        first.step();
        last.step();
        // An empty table has NULL for both ends, which reads as 0: one part without bounds, which
        // finds no rows.
        const qint64 lowest = sqlite3_column_int64(first.get(), 0);
        const qint64 highest = sqlite3_column_int64(last.get(), 0);
        // Rowids 1 to 200000 give 199999 / 65536 + 1 = 4 spans, each 199999 / 4 + 1 = 50000 wide,
        // so the parts after the first begin at 50001, 100001 and 150001.
        const qint64 spans =
            std::clamp<qint64>((highest - lowest) / rowidsPerPart + 1, 1, mostParts);
        const qint64 width = (highest - lowest) / spans + 1;
        for (qint64 part = 0; part < spans; ++part) {
            parts.append(RowPart{
                index, part == 0 ? std::nullopt : std::optional(lowest + part * width),
                part == spans - 1 ? std::nullopt : std::optional(lowest + (part + 1) * width),
                true});
        }
    }

    // One element per part, each written by the one thread that took the part.
    std::vector<PartDigest> digests(parts.size());
    // Kept per part, so that the failure reported is the first in the order of the parts and not
    // the first in time.
    std::vector<std::exception_ptr> failures(parts.size());
    std::atomic<qsizetype> next = 0;
    const auto work = [&](const CopyFileConnection &connection) {
        // The atomic counter gives each index to one thread, so the elements of both vectors are
        // written without a lock.
        for (qsizetype at = next++; at < parts.size(); at = next++) {
            try {
                digests[at] = digestPart(connection, parts.at(at), check);
            } catch (...) {
                failures[at] = std::current_exception();
            }
        }
    };
    // The calling thread works too, hence one less than the number wanted; a core count reported
    // as 0 stands for one. With 8 cores and 2 parts this is min(4 - 1, 2 - 1) = 1 helper.
    const int helpers = int(std::min<qsizetype>(
        std::clamp(int(std::thread::hardware_concurrency()), 1, 4) - 1, parts.size() - 1));
    std::vector<std::thread> threads;
    for (int helper = 0; helper < helpers; ++helper) {
        threads.emplace_back([&] {
            try {
                const CopyFileConnection own(file.path(), CopyFileConnection::Mode::ReadOnly);
                work(own);
            } catch (...) {
                // This thread's parts go to the others; a file it cannot open fails them too.
            }
        });
    }
    // The calling thread goes on until no part is left, so the work is done even when no helper
    // could open the file.
    work(file);
    for (std::thread &thread : threads)
        thread.join();
    // Looked at after the join: until then the helpers may still be writing.
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }

    for (qsizetype at = 0; at < parts.size(); ++at)
        rows[parts.at(at).table].second += digests.at(at).rows;
    // For each table: its name, a zero byte that ends the name, the row count in 8 bytes, then the
    // digests of its parts. The parts were listed table by table, so one index moving forward is
    // enough to pair them.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    qsizetype at = 0;
    for (int index = 0; index < rows.size(); ++index) {
        hash.addData(rows.at(index).first.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&rows.at(index).second), 8));
        for (; at < parts.size() && parts.at(at).table == index; ++at)
            hash.addData(digests.at(at).digest);
    }
    // The hexadecimal text is what writeDescription stores and verifyCopy compares.
    return hash.result().toHex();
}

QString sourceName(const SuiteConfig &config)
{
    const DatabaseSettings &database = config.database();
    if (database.driver == DatabaseSettings::Driver::Sqlite)
        return u"SQLite "_s + QDir::toNativeSeparators(database.sqlitePath);
    // This text is stored inside the copy, where whoever opens the file can read it, so it goes
    // through withoutPasswords first. An empty setting is shown as "(predefinito)".
    return data::withoutPasswords(u"PostgreSQL %1 su %2"_s.arg(
        database.databaseName.isEmpty() ? u"(predefinito)"_s : database.databaseName,
        database.host.isEmpty() ? u"(predefinito)"_s : database.host));
}

QString postgreSqlMessage(PGconn *connection, PGresult *result)
{
    // libpq may give no result at all, for example when memory runs out; the reason is then on the
    // connection.
    return QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection))
        .trimmed();
}

void runOnPostgreSql(PGconn *connection, const char *sql)
{
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql), &PQclear);
    // A null result counts as a fatal error for PQresultStatus, so it ends in the throw too.
    // PGRES_COMMAND_OK is for commands that give no rows: a SELECT run through here would be
    // reported as failed.
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        throw Error(u"Il database Quorvel non ha dato le righe da copiare: %1"_s.arg(
            postgreSqlMessage(connection, result.get())));
    }
}

// The copied tables of the PostgreSQL database into the copy's empty tables, all read in one
// read-only snapshot.
// Rows cut from COPY's text a block at a time, and read by SQLite as a table of its own: one
// INSERT ... SELECT a block rather than one statement a row.
struct RowBlock
{
    int columns = 0;
    qsizetype rows = 0;
    QByteArray bytes;                              // every field's unescaped bytes, in turn
    // One entry per field, row after row, so a value is found at row * columns + column.
    std::vector<std::pair<qint32, qint32>> fields; // offset in bytes and length; offset -1: NULL

    void clear()
    {
        rows = 0;
        bytes.clear();
        fields.clear();
    }
    // One line of COPY's text, without its line end.
    void append(const char *at, const char *const lineEnd)
    {
        for (int column = 0; column < columns; ++column) {
            // A tab inside a value is escaped by COPY, so a bare tab can only be a separator.
            const char *fieldEnd = std::find(at, lineEnd, '\t');
            if (fieldEnd - at == 2 && at[0] == '\\' && at[1] == 'N') {
                fields.emplace_back(-1, 0);
            } else {
                const qsizetype offset = bytes.size();
                data::unescapeCopyText(at, fieldEnd, bytes);
                fields.emplace_back(qint32(offset), qint32(bytes.size() - offset));
            }
            // At the line's end the position stays put, so a column without text becomes an empty
            // field and each row still adds `columns` entries, as blockValue's arithmetic needs.
            at = fieldEnd == lineEnd ? lineEnd : fieldEnd + 1;
        }
        ++rows;
    }
};

// The block the next INSERT ... SELECT reads.
struct CurrentBlock
{
    const RowBlock *block = nullptr;
};

struct BlockTable
{
    // First in the struct: SQLite knows the object by a pointer to this member, which the
    // callbacks cast back to the whole. BlockCursor is laid out the same way.
    sqlite3_vtab base;
    const CurrentBlock *current;
};

struct BlockCursor
{
    sqlite3_vtab_cursor base;
    qsizetype row;
};

// Looked up at each call instead of being kept in the cursor, since copyFromPostgreSql changes the
// current block between two runs of the same statement.
const RowBlock &blockOf(sqlite3_vtab_cursor *cursor)
{
    return *reinterpret_cast<BlockTable *>(cursor->pVtab)->current->block;
}

// CREATE VIRTUAL TABLE temp.x USING velmorarighe(<columns>): the module's CurrentBlock.
int connectBlock(sqlite3 *db, void *current, int argc, const char *const *argv,
                 sqlite3_vtab **table, char **)
{
    // The first three arguments are the names of the module, the database and the table; the
    // fourth is the one written in parentheses, here the number of columns.
    const int columns = argc > 3 ? std::atoi(argv[3]) : 0;
    if (columns <= 0)
        return SQLITE_ERROR;
    // Three columns give "CREATE TABLE x(c0, c1, c2)". They have no type: the values go out as
    // text, and the table they are inserted into turns them into integers where its own columns
    // ask for it.
    QByteArray declaration = "CREATE TABLE x(";
    for (int column = 0; column < columns; ++column)
        declaration += (column ? ", c" : "c") + QByteArray::number(column);
    declaration += ')';
    const int declared = sqlite3_declare_vtab(db, declaration.constData());
    if (declared != SQLITE_OK)
        return declared;
    *table = &(new BlockTable{{}, static_cast<const CurrentBlock *>(current)})->base;
    return SQLITE_OK;
}

int planBlock(sqlite3_vtab *, sqlite3_index_info *plan)
{
    // The one plan is to read the whole block from its start, so no constraint is taken over and
    // the cost is a constant.
    plan->estimatedCost = 1;
    return SQLITE_OK;
}

int disconnectBlock(sqlite3_vtab *table)
{
    // Serves both for disconnecting and for dropping the table. The block itself belongs to
    // BlockReceiver and is left alone.
    delete reinterpret_cast<BlockTable *>(table);
    return SQLITE_OK;
}

int openBlock(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    *cursor = &(new BlockCursor{{}, 0})->base;
    return SQLITE_OK;
}

int closeBlock(sqlite3_vtab_cursor *cursor)
{
    delete reinterpret_cast<BlockCursor *>(cursor);
    return SQLITE_OK;
}

int startBlock(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **)
{
    // SQLite calls this at the start of each scan, so every run of the INSERT begins at the first
    // row of the block then current.
    reinterpret_cast<BlockCursor *>(cursor)->row = 0;
    return SQLITE_OK;
}

int nextInBlock(sqlite3_vtab_cursor *cursor)
{
    ++reinterpret_cast<BlockCursor *>(cursor)->row;
    return SQLITE_OK;
}

int pastBlock(sqlite3_vtab_cursor *cursor)
{
    return reinterpret_cast<BlockCursor *>(cursor)->row >= blockOf(cursor).rows;
}

int blockValue(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    const RowBlock &block = blockOf(cursor);
    const qsizetype row = reinterpret_cast<BlockCursor *>(cursor)->row;
    // Row 2, column 1 of a three-column block is entry 2 * 3 + 1 = 7.
    const auto [offset, length] = block.fields[size_t(row * block.columns + column)];
    // SQLITE_STATIC spares a copy: the bytes stay as they are until the INSERT has run and the
    // block is given back.
    if (offset < 0)
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, block.bytes.constData() + offset, length, SQLITE_STATIC);
    return SQLITE_OK;
}

int blockRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = reinterpret_cast<BlockCursor *>(cursor)->row;
    return SQLITE_OK;
}

// The order of the entries is fixed by SQLite's struct. Creating and connecting share a function,
// as do disconnecting and destroying; the null entries leave out what a table that is just read
// can do without, such as updates and transactions.
const sqlite3_module blockModule = {
    0,          connectBlock, connectBlock, planBlock,   disconnectBlock, disconnectBlock,
    openBlock,  closeBlock,   startBlock,   nextInBlock, pastBlock,       blockValue,
    blockRowid, nullptr,      nullptr,      nullptr,     nullptr,         nullptr,
    nullptr,    nullptr,      nullptr,      nullptr,     nullptr,         nullptr};

// With the three blocks of a BlockReceiver, up to 24576 rows are in memory at once. Offsets in a
// block have 32 bits, so a larger number must still keep a block's bytes below 2 GiB.
constexpr qsizetype rowsPerBlock = 8192;

// A table's rows as COPY sends them, received and cut into blocks by a thread of their own while
// the blocks before go into the file: the connection belongs to that thread until it ends.
class BlockReceiver
{
public:
    BlockReceiver(PGconn *connection, const ExpectedTable &table)
    {
        for (auto &block : m_blocks) {
            block.columns = int(table.columns.size());
            m_free.push_back(&block);
        }
        // Started last, when the blocks are ready. The thread keeps references to this object and
        // to the table, so both must outlive it; the destructor's join sees to the first.
        m_thread = std::thread([this, connection, &table] { receive(connection, table); });
    }
    ~BlockReceiver()
    {
        {
            const std::lock_guard lock(m_mutex);
            // Matters when an INSERT has thrown: the thread may be waiting for a free block that
            // will not come. This wakes it, and it then drops the remaining rows, so the join
            // lasts until the server has sent them.
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    BlockReceiver(const BlockReceiver &) = delete;
    BlockReceiver &operator=(const BlockReceiver &) = delete;

    // The next block of rows, nullptr after the last; rethrows what failed in the thread.
    RowBlock *next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_full.empty() || m_ended; });
        // Blocks already filled are given out before a failure is looked at, so the caller meets
        // the error after the rows that came before it.
        if (!m_full.empty()) {
            RowBlock *block = m_full.front();
            m_full.pop_front();
            return block;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        return nullptr;
    }
    // Gives back a block that next() gave, once its rows are in.
    void done(RowBlock *block)
    {
        // Emptied before it is listed as free, while no other thread can reach it.
        block->clear();
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(block);
        }
        m_changed.notify_all();
    }

private:
    void receive(PGconn *connection, const ExpectedTable &table)
    {
        try {
            const QByteArray copy = "COPY (SELECT " + columnList(table).toUtf8() + " FROM " +
                                    data::quoteIdentifier(table.name).toUtf8() + ") TO STDOUT";
            const std::unique_ptr<PGresult, decltype(&PQclear)> started(
                PQexec(connection, copy.constData()), &PQclear);
            if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
                throw Error(u"Il database Quorvel non ha dato le righe della tabella %1: %2"_s.arg(
                    table.name, postgreSqlMessage(connection, started.get())));
            }
            RowBlock *block = nullptr;
            bool stopped = false;
            for (;;) {
                char *raw = nullptr;
                // Waits for one whole row. A negative length means either the end or an error; the
                // result read after the loop tells which.
                const int length = PQgetCopyData(connection, &raw, 0);
                if (length < 0)
                    break;
                const std::unique_ptr<char, decltype(&PQfreemem)> line(raw, &PQfreemem);
                if (stopped)
                    continue; // the rest of the rows read and dropped: the connection stays usable
                // A block is taken when a row has arrived for it, so an empty table passes none
                // on.
                if (!block && !(block = freeBlock())) {
                    stopped = true;
                    continue;
                }
                block->append(raw,
                              raw + (length > 0 && raw[length - 1] == '\n' ? length - 1 : length));
                // The exchange forgets the block as it hands it over, since it now belongs to the
                // other thread; the next row asks for a new one.
                if (block->rows == rowsPerBlock)
                    pass(std::exchange(block, nullptr));
            }
            if (block && block->rows > 0)
                pass(block);
            // The outcome of the COPY comes after its last row. libpq takes no new command until
            // the results have been read down to the null one, hence the loop after this.
            const std::unique_ptr<PGresult, decltype(&PQclear)> ended(PQgetResult(connection),
                                                                      &PQclear);
            while (PGresult *more = PQgetResult(connection))
                PQclear(more);
            if (!ended || PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
                throw Error(u"Il database Quorvel non ha dato le righe della tabella %1: %2"_s.arg(
                    table.name, postgreSqlMessage(connection, ended.get())));
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // for next() to throw again in the caller's thread.
            const std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            // Set after the failure, if there is one: next() looks at m_failure once this is true
            // and no full block is left.
            m_ended = true;
        }
        m_changed.notify_all();
    }
    // A block to fill; nullptr when the copy was given up.
    RowBlock *freeBlock()
    {
        std::unique_lock lock(m_mutex);
        // This wait is what limits memory: when the file is slower than the network, receiving
        // stops until a block comes back.
        m_changed.wait(lock, [this] { return !m_free.empty() || m_stopped; });
        if (m_stopped)
            return nullptr;
        RowBlock *block = m_free.back();
        m_free.pop_back();
        return block;
    }
    void pass(RowBlock *block)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_full.push_back(block);
        }
        m_changed.notify_all();
    }

    // The lists below hold pointers into this array, and each block is in one list or in the hands
    // of one thread.
    RowBlock m_blocks[3];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // From here to m_failure, members are read and written under m_mutex once the thread is
    // running.
    std::vector<RowBlock *> m_free;
    std::deque<RowBlock *> m_full;
    bool m_ended = false;
    bool m_stopped = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

void copyFromPostgreSql(PGconn *connection, const CopyFileConnection &file)
{
    runOnPostgreSql(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // The transaction reads and has nothing to keep, so a rollback ends it on success and on
    // failure alike, and releases the table locks.
    const auto endRead = qScopeGuard([connection] { PQclear(PQexec(connection, "ROLLBACK")); });
    // Every table held from the first moment: a TRUNCATE (a restore) waits for this copy instead
    // of emptying, for its snapshot, a table it has yet to read.
    QByteArrayList names;
    for (const ExpectedTable &table : expectedTables())
        names.append(data::quoteIdentifier(table.name).toUtf8());
    // Comes before any row is read: PostgreSQL fixes the snapshot of a REPEATABLE READ transaction
    // at its first query, so what is committed while this waits for its locks is still seen by the
    // copy.
    const QByteArray lock = "LOCK TABLE " + names.join(", ") + " IN ACCESS SHARE MODE";
    runOnPostgreSql(connection, lock.constData());

    CurrentBlock current;
    // The module keeps the address of `current`, through which the loop below tells the virtual
    // table which block to show.
    if (sqlite3_create_module(file.handle(), "velmorarighe", &blockModule, &current) != SQLITE_OK)
        throw Error(u"Copia %1: %2"_s.arg(shownPath(file.path()), file.lastError()));
    file.execute(u"BEGIN"_s);
    for (const ExpectedTable &table : expectedTables()) {
        // Made anew for each table, because the number of columns is part of its declaration.
        file.execute(u"CREATE VIRTUAL TABLE temp.\"righe\" USING velmorarighe(%1)"_s.arg(
            table.columns.size()));
        {
            // The inner scope ends the receiver's thread before the next table's COPY uses the
            // connection, and finalizes the INSERT before its virtual table is dropped.
            const FileStatement insert(
                file, u"INSERT INTO main."_s + data::quoteIdentifier(table.name) + u" ("_s +
                          columnList(table) + u") SELECT * FROM temp.\"righe\""_s);
            BlockReceiver receiver(connection, table);
            while (RowBlock *block = receiver.next()) {
                // The order matters: the block is set before the INSERT runs, one step inserts all
                // its rows, and the statement is reset before the block is emptied for the next
                // rows.
                current.block = block;
                insert.step();
                sqlite3_reset(insert.get());
                receiver.done(block);
            }
        }
        file.execute(u"DROP TABLE temp.\"righe\""_s);
    }
    file.execute(u"COMMIT"_s);
}

// Called after the rows have been digested, since the digest is one of the entries. The two tables
// made here are not among those digested.
void writeDescription(const CopyFileConnection &file, const CopyDescription &description,
                      const QByteArray &digest)
{
    file.execute(u"CREATE TABLE \"copia\" (\"voce\" text PRIMARY KEY, \"valore\" text)"_s);
    file.execute(u"CREATE TABLE \"copiatabelle\" (\"tabella\" text PRIMARY KEY, \"righe\" "
                 u"integer NOT NULL)"_s);
    // readDescription looks the entries up by these same names. A copy made without a desk has
    // NULL under "cassa".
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
        // A null QString is stored as NULL, an empty one as empty text.
        if (value.isNull())
            sqlite3_bind_null(entry.get(), 2);
        else
            sqlite3_bind_text(entry.get(), 2, valueBytes.constData(), int(valueBytes.size()),
                              SQLITE_TRANSIENT);
        entry.step();
        // A statement has to be reset before it can be bound and run again.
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

// Whole: every page, every record, and every index against its table's rows. Quick: the same
// without the indexes against the rows (a restore reads the tables, never the copy's indexes).
enum class Check { Whole, Quick };

void requireIntegrity(const CopyFileConnection &file, Check kind = Check::Whole)
{
    // SQLite answers with the single row "ok" or with one row per problem, of which the message
    // shows the first three.
    QStringList problems;
    try {
        FileStatement check(file, kind == Check::Whole ? u"PRAGMA integrity_check"_s
                                                       : u"PRAGMA quick_check"_s);
        while (check.step() == SQLITE_ROW)
            problems.append(check.text(0));
    } catch (const Error &) {
        // Extended codes are switched on, and the low byte of one is the plain code.
        if ((sqlite3_extended_errcode(file.handle()) & 0xff) == SQLITE_NOTADB) {
            throw Error(u"Il file %1 non è una copia del database della suite: non è un "
                        u"database SQLite."_s.arg(shownPath(file.path())));
        }
        // A check that cannot even run to its end counts as damage, told in SQLite's own words.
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
    // A missing entry reads as an empty text, so a table named "copia" of another program ends
    // here.
    if (entries.value(u"formato"_s) != QLatin1StringView(copyFormat))
        throw Error(foreign);
    CopyDescription description;
    bool isNumber = false;
    description.schemaVersion = entries.value(u"versione"_s).toInt(&isNumber);
    // toInt gives 0 for a missing or unreadable version, and isNumber tells that apart from a
    // number.
    if (!isNumber || description.schemaVersion < 1)
        throw Error(foreign);
    // Older versions pass here: whether their tables still match is for requireExpectedColumns to
    // say.
    if (description.schemaVersion > data::schemaVersion) {
        throw Error(u"La copia %1 è stata fatta da una versione più recente della suite (tabelle "
                    u"nella versione %2, questa conosce fino alla %3): va ripristinata con "
                    u"quella versione."_s.arg(shownPath(file.path()))
                        .arg(description.schemaVersion)
                        .arg(data::schemaVersion));
    }
    description.source = entries.value(u"origine"_s);
    description.moment = QDateTime::fromString(entries.value(u"momento"_s), Qt::ISODate);
    // An empty or NULL entry is no number, so the desk stays unset instead of becoming desk 0.
    const int desk = entries.value(u"cassa"_s).toInt(&isNumber);
    if (isNumber)
        description.desk = desk;
    description.user = entries.value(u"utente"_s);
    FileStatement counts(file, u"SELECT \"tabella\", \"righe\" FROM \"copiatabelle\""_s);
    QHash<QString, qint64> rows;
    while (counts.step() == SQLITE_ROW)
        rows.insert(counts.text(0), sqlite3_column_int64(counts.get(), 1));
    // Listed in the order of copiedTables(), which is also the order of digestRows, so that
    // verifyCopy can compare the two lists as they are. A table without a recorded count gets 0.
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
        // SQLite gives no rows, and no error, for the columns of a table that does not exist.
        if (found.isEmpty()) {
            throw Error(u"La copia %1 non ha la tabella %2: non si può ripristinare."_s.arg(
                shownPath(file.path()), table.name));
        }
        QStringList wanted;
        for (const ExpectedColumn &column : table.columns)
            wanted.append(column.name);
        // The order counts too, and so does an extra column: the names have to be the same list.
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
    // The NULL marker goes out unescaped; a text with the same two characters is escaped below,
    // and so stays a text.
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
    // The caller has emptied the table and holds the transaction: a failure here leaves it to the
    // caller's transaction to undo the rows already sent.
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
        // After a first failure the remaining blocks are dropped, and the COPY is closed as
        // interrupted below.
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
    // With a message instead of null the server makes the COPY fail, so part of a table is not
    // taken for the whole.
    PQputCopyEnd(connection, sent ? nullptr : "interrotta");
    // The server's verdict on the rows comes with this result; the loop after it frees the
    // connection for the next table.
    const std::unique_ptr<PGresult, decltype(&PQclear)> ended(PQgetResult(connection), &PQclear);
    while (PGresult *more = PQgetResult(connection))
        PQclear(more);
    if (!ended || PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
        // Asked first, so that a broken connection is reported as one and not as rows the database
        // refused.
        if (data::Database::isConnectionLost())
            throw data::Database::connectionLostError();
        throw Error(u"Il database Quorvel non ha preso le righe della tabella %1: %2"_s.arg(
            table.name, postgreSqlMessage(connection, ended.get())));
    }
}

// The file checked by SQLite on a connection of its own, in a thread, while the rows are digested
// on `file`: the two read the file at once. A damaged file is reported as such before anything
// the digest found.
QByteArray checkedDigest(const CopyFileConnection &file, Check kind, bool checkValues,
                         QList<std::pair<QString, qint64>> &rows)
{
    std::exception_ptr checkFailure;
    // Exceptions are caught inside the thread and carried out by pointer, since one that left it
    // would end the program.
    std::thread checker([&] {
        try {
            const CopyFileConnection own(file.path(), CopyFileConnection::Mode::ReadOnly);
            requireIntegrity(own, kind);
        } catch (...) {
            checkFailure = std::current_exception();
        }
    });
    std::exception_ptr digestFailure;
    QByteArray digest;
    // Caught, not let through: destroying a thread that has not been joined ends the program, so
    // the join below has to be reached.
    try {
        digest = digestRows(file, checkValues, rows);
    } catch (...) {
        digestFailure = std::current_exception();
    }
    checker.join();
    if (checkFailure)
        std::rethrow_exception(checkFailure);
    if (digestFailure)
        std::rethrow_exception(digestFailure);
    return digest;
}

// Numbers the databases give (a log entry's, a header row's) go on after the restored ones.
void continueNumbering()
{
    // Just PostgreSQL has sequences to move; on SQLite nothing is done.
    if (!data::postgreSqlConnection())
        return;
    QList<std::pair<QString, QString>> numbered{{u"caricamentiarchivi"_s, u"numero"_s}};
    for (const data::TableDefinition &table : data::suiteTables()) {
        if (!table.hiddenRowNumber.isEmpty())
            numbered.append({table.physicalName(), table.hiddenRowNumber});
    }
    for (const auto &[table, column] : numbered) {
        // With false as third argument the next number is the one given: after a highest number of
        // 57 it is 58, and in an empty table 0 + 1 = 1. The table name is quoted because
        // pg_get_serial_sequence reads it as an identifier, while it takes the column name
        // literally.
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
    // writeDescription stores the moment without milliseconds. Cutting them here makes the
    // description returned after writing equal to the one read back.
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
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW |
                                SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // Taken from the handle before it is closed, as in CopyFileConnection; the destructor
            // does not run after this throw.
            const QString why =
                m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : u"memoria esaurita"_s;
            sqlite3_close(m_handle);
            throw Error(u"Impossibile aprire il database Quorvel %1: %2."_s.arg(
                QDir::toNativeSeparators(databasePath), why));
        }
        // While another program holds a lock, SQLite keeps trying for this long before it reports
        // the database as busy.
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
    // The moment is set by `fillRows` and the row counts by checkedDigest; the rest is known
    // beforehand.
    CopyDescription description;
    description.schemaVersion = data::schemaVersion;
    description.source = sourceName(config);
    description.desk = origin.desk;
    description.user = origin.user;
    fillWholeFile(
        path, readOnlyFileMode, ExistingFile::Refused,
        [&](int, const QString &temporaryPath) {
            // Lives inside the callback, so the file is closed by the time the callback returns.
            const CopyFileConnection file(temporaryPath, CopyFileConnection::Mode::ReadWrite);
            // `fillRows` must leave its rows committed: the integrity check and the digest's
            // helpers read the file through other connections, which see nothing of an open
            // transaction.
            fillRows(file, description);
            requireExpectedColumns(file);
            // Values are not checked against their fields here: the copy takes the rows as the
            // database has them, and verifyCopy makes that check.
            const QByteArray digest = checkedDigest(file, Check::Quick, false, description.rows);
            file.execute(u"BEGIN"_s);
            writeDescription(file, description, digest);
            file.execute(u"COMMIT"_s);
        },
        u" Scegliere un altro nome."_s);
    return description;
}

} // namespace

QStringList copiedTables()
{
    QStringList tables;
    for (const data::StoredTable &table : data::storedTables()) {
        // The change feed's two tables stay out. Any other table added to storedTables() is
        // copied, digested and restored without further changes here, but copies made before it
        // fail requireExpectedColumns.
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
    // Null when the open connection is not a PostgreSQL one.
    PGconn *connection = data::postgreSqlConnection();
    if (!connection)
        throw Error(u"Il database Quorvel non è né SQLite né PostgreSQL."_s);
    return fillCopyFile(
        config, path, origin, [&](const CopyFileConnection &file, CopyDescription &description) {
            // Without a journal or waits for the disk the rows go in faster. A write that fails
            // cannot be rolled back then, which is bearable because the file still has its
            // temporary name.
            file.execute(u"PRAGMA journal_mode=OFF"_s);
            file.execute(u"PRAGMA synchronous=OFF"_s);
            for (const data::StoredTable &table : data::storedTables()) {
                if (!copiedTables().contains(table.physicalName))
                    continue;
                // The same statements as in expectedTables(), so the new tables have the columns
                // that requireExpectedColumns asks for.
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
            // SQLite records the failures of a backup on the destination's connection, hence the
            // message from `file`.
            if (!pages)
                throw Error(u"Copia %1: %2"_s.arg(shownPath(path), file.lastError()));
            // -1 asks for all the pages in this one step.
            const int stepped = sqlite3_backup_step(pages, -1);
            // Called whatever the step returned, since it releases the backup; the result is
            // looked at afterwards.
            sqlite3_backup_finish(pages);
            if (stepped != SQLITE_DONE) {
                throw Error(u"Impossibile copiare il database Quorvel: %1"_s.arg(
                    QString::fromUtf8(sqlite3_errstr(stepped))));
            }
            // A file of its own: no -wal beside it, no feed, no triggers writing one.
            file.execute(u"PRAGMA journal_mode=DELETE"_s);
            QStringList triggers;
            {
                // The names are collected first and the statement closed with this scope, because
                // dropping a trigger changes the very table it reads.
                FileStatement names(file,
                                    u"SELECT name FROM sqlite_master WHERE type = 'trigger'"_s);
                while (names.step() == SQLITE_ROW)
                    triggers.append(names.text(0));
            }
            file.execute(u"BEGIN"_s);
            for (const QString &trigger : std::as_const(triggers))
                file.execute(u"DROP TRIGGER "_s + data::quoteIdentifier(trigger));
            for (const data::StoredTable &table : data::storedTables()) {
                // IF EXISTS lets a database without these tables be copied all the same.
                if (!copiedTables().contains(table.physicalName))
                    file.execute(u"DROP TABLE IF EXISTS "_s +
                                 data::quoteIdentifier(table.physicalName));
            }
            file.execute(u"COMMIT"_s);
        });
}

// Reads what the copy says of itself without digesting its rows, which keeps listCopies quick;
// verifyCopy is the one that compares them.
CopyDescription readCopyDescription(const QString &path)
{
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    return readDescription(file).first;
}

CopyDescription verifyCopy(const QString &path)
{
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    CopyDescription description;
    QString recorded;
    try {
        std::tie(description, recorded) = readDescription(file);
        requireExpectedColumns(file);
    } catch (const Error &) {
        // A damaged file says so, rather than what went missing with the damage.
        requireIntegrity(file);
        throw;
    }
    QList<std::pair<QString, qint64>> rows;
    // Whole, with a check of every value: unlike a copy just written, this file may have been
    // changed since, and its rows may be about to enter the database.
    const QByteArray digest = checkedDigest(file, Check::Whole, true, rows);
    // The row counts are compared too, because the recorded ones lie outside the digested tables
    // and could differ on their own.
    if (QString::fromLatin1(digest) != recorded || rows != description.rows) {
        throw Error(u"La copia %1 è danneggiata: le sue righe non sono quelle registrate quando "
                    u"fu fatta."_s.arg(shownPath(path)));
    }
    return description;
}

CopyDescription restoreCopy(const QString &path,
                            const std::function<void(const CopyDescription &)> &insideTransaction)
{
    // Done before anything of the database is touched: a copy that fails costs nothing.
    const CopyDescription description = verifyCopy(path);
    const CopyFileConnection file(path, CopyFileConnection::Mode::ReadOnly);
    QSqlDatabase database = data::Database::connection();
    const bool sqlite = data::sqliteHandle(database) != nullptr;
    if (sqlite) {
        // Outside any transaction, as SQLite wants it; read-only for this connection.
        data::Database::execute(u"ATTACH DATABASE ? AS \"copiadaripristinare\""_s,
                                {QFileInfo(path).absoluteFilePath()});
    }
    // Declared before the transaction and so destroyed after it, since SQLite does not detach a
    // database in use by a transaction. An error is swallowed because this may run while another
    // exception is on its way.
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
    if (!sqlite) {
        // At once, the rows never read one by one; the copies of other desks, which lock every
        // table they copy first, are waited for.
        QStringList names;
        for (const ExpectedTable &table : expectedTables())
            names.append(data::quoteIdentifier(table.name));
        data::Database::execute(u"TRUNCATE "_s + names.join(u", "_s));
    }
    // On SQLite each table is emptied and filled from the attached copy in two statements; on
    // PostgreSQL the tables are already empty and the rows go through COPY.
    for (const ExpectedTable &table : expectedTables()) {
        const QString name = data::quoteIdentifier(table.name);
        if (sqlite)
            data::Database::execute(u"DELETE FROM "_s + name);
        if (sqlite) {
            data::Database::execute(u"INSERT INTO main."_s + name + u" ("_s + columnList(table) +
                                    u") SELECT "_s + columnList(table) +
                                    u" FROM \"copiadaripristinare\"."_s + name);
        } else {
            restoreIntoPostgreSql(data::postgreSqlConnection(), file, table);
        }
    }
    // Comes after the rows, because it reads the highest number in each restored table.
    continueNumbering();
    for (const data::TableDefinition &table : data::suiteTables())
        data::ChangeWatch::noteWrite(table.physicalName());
    // Runs before the commit, so what it writes is kept together with the restored rows, and an
    // exception from it prevents the commit. An empty function is allowed.
    if (insideTransaction)
        insideTransaction(description);
    transaction.commit();
    return description;
}

QString copyFilePath(const QString &folder, const QDateTime &moment)
{
    // A moment at 18:45:07 ends the name in "-184507.sqlite". The prefix keeps these names apart
    // from those that the daily copies delete.
    return QDir(folder).filePath(u"copia-"_s + moment.toString(u"yyyy-MM-dd-HHmmss"_s) +
                                 u".sqlite"_s);
}

QList<CopyFile> listCopies(const QString &folder)
{
    QList<CopyFile> copies;
    const QDir dir(folder);
    // Hidden files are not asked for, and symbolic links are left out, which CopyFileConnection
    // would refuse to open.
    const QFileInfoList files =
        dir.entryInfoList({u"*.sqlite"_s}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : files) {
        CopyFile copy{info.absoluteFilePath(), info.size(), std::nullopt, QString()};
        try {
            copy.description = readCopyDescription(info.absoluteFilePath());
        } catch (const Error &error) {
            // A file that cannot be read as a copy stays in the list with its reason and without a
            // description.
            copy.problem = error.text();
        }
        copies.append(copy);
    }
    // Oldest first. Qt orders an invalid moment before any valid one, so files without a
    // description lead the list, and the stable sort leaves them in the order of their names.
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
        // Tables that are copied but are not among the suite's own find no match and are left out
        // of the text.
        for (const data::TableDefinition &definition : data::suiteTables()) {
            // The Italian locale groups thousands with a point: 12345 is shown as "12.345".
            if (definition.physicalName() == table)
                parts.append(definition.name + u' ' + italian.toString(rows));
        }
    }
    return parts.join(u", "_s);
}

} // namespace velmora::backup

#include "loadlog.h"

#include "changewatch.h"
#include "cp1252.h"
#include "database.h"
#include "errors.h"
#include "schema.h"
#include "tableuse.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

const QString momentFormat = u"yyyy-MM-dd HH:mm:ss"_s;
const QString loadKind = u"caricamento"_s;
const QString undoKind = u"ripristino"_s;
const QString completedStage = u"completata"_s;
const QString failedStage = u"fallita"_s;

// How a table of the load is stored, from the schema.
struct LoggedTable
{
    LoadTable which;
    QString logical;
    QString physical;
    QString kept;
    QStringList keyColumns;
    QStringList valueColumns;
    QStringList valueFields;
};

const LoggedTable &loggedTable(LoadTable which)
{
    static const QList<LoggedTable> tables = [] {
        QList<LoggedTable> all;
        for (const LoadTable which : {LoadTable::Causali, LoadTable::PianoConti}) {
            const data::TableDefinition *definition = data::findTableDefinition(logicalName(which));
            LoggedTable table{which,
                              logicalName(which),
                              definition->physicalName(),
                              data::keptContentsTable(definition->name),
                              {},
                              {},
                              {}};
            for (const data::FieldDefinition &field : definition->fields) {
                if (definition->primaryKey.contains(field.name)) {
                    table.keyColumns.append(field.columnName());
                } else {
                    table.valueColumns.append(field.columnName());
                    table.valueFields.append(field.name);
                }
            }
            all.append(table);
        }
        return all;
    }();
    return tables.at(which == LoadTable::Causali ? 0 : 1);
}

std::optional<LoadTable> tableOfPhysicalName(const QString &physical)
{
    for (const LoadTable which : {LoadTable::Causali, LoadTable::PianoConti}) {
        if (loggedTable(which).physical == physical)
            return which;
    }
    return std::nullopt;
}

QString quoted(const QString &identifier)
{
    return data::quoteIdentifier(identifier);
}

QString column(const QString &alias, const QString &name)
{
    return alias + u'.' + quoted(name);
}

bool onPostgreSql()
{
    return data::Database::kind() == data::DatabaseKind::PostgreSql;
}

// Null-safe "differs" of both dialects.
QString differs(const QString &left, const QString &right)
{
    return left + (onPostgreSql() ? u" IS DISTINCT FROM "_s : u" IS NOT "_s) + right;
}

// The key as the report shows it: "001", "01 000100".
QString keyExpression(const LoggedTable &table, const QString &alias)
{
    QStringList parts;
    for (const QString &name : table.keyColumns)
        parts.append(column(alias, name));
    return parts.join(u" || ' ' || "_s);
}

// The values after the key, joined by tabs; a NULL reads as empty.
QString valuesExpression(const LoggedTable &table, const QString &alias)
{
    const QString tab = onPostgreSql() ? u"chr(9)"_s : u"char(9)"_s;
    QStringList parts;
    for (const QString &name : table.valueColumns)
        parts.append(u"COALESCE("_s + column(alias, name) + u", '')"_s);
    return parts.join(u" || "_s + tab + u" || "_s);
}

QString columnList(const LoggedTable &table)
{
    QStringList columns;
    for (const QString &name : table.keyColumns + table.valueColumns)
        columns.append(quoted(name));
    return columns.join(u", "_s);
}

QString sameKey(const LoggedTable &table, const QString &left, const QString &right)
{
    QStringList conditions;
    for (const QString &name : table.keyColumns)
        conditions.append(column(left, name) + u" = "_s + column(right, name));
    return conditions.join(u" AND "_s);
}

// Rows of a table as a difference sees them: the live table, or the rows an entry kept.
struct RowSource
{
    QString sql;
    QVariantList values;
};

RowSource liveRows(const LoggedTable &table)
{
    return {quoted(table.physical), {}};
}

RowSource keptRows(const LoggedTable &table, int number)
{
    return {u"(SELECT * FROM "_s + quoted(table.kept) + u" WHERE \"caricamento\" = ?)"_s, {number}};
}

QVariant nullInt()
{
    return QVariant(QMetaType::fromType<int>());
}

QVariant optionalInt(const std::optional<int> &value)
{
    return value ? QVariant(*value) : nullInt();
}

// PostgreSQL plans the joins of the differences from the tables' statistics, which a table
// refilled in the running transaction does not have yet: without them it looks rows up one by one.
void refreshStatistics(const LoggedTable &table)
{
    if (!onPostgreSql())
        return;
    data::Database::execute(u"ANALYZE "_s + quoted(table.physical));
    data::Database::execute(u"ANALYZE "_s + quoted(table.kept));
}

int countRows(const RowSource &rows)
{
    QSqlQuery query =
        data::Database::execute(u"SELECT count(*) FROM "_s + rows.sql + u" r"_s, rows.values);
    return query.next() ? query.value(0).toInt() : 0;
}

struct DifferenceCounts
{
    int added = 0;
    int removed = 0;
    int changed = 0;
};

// Records under `number` the rows that `after` adds, removes and changes against `before`. When
// either side is empty every row is added (or removed) and none is listed one by one.
DifferenceCounts recordDifferences(int number, const LoggedTable &table, const RowSource &before,
                                   int beforeCount, const RowSource &after, int afterCount)
{
    DifferenceCounts counts;
    if (beforeCount == 0 || afterCount == 0) {
        counts.added = beforeCount == 0 ? afterCount : 0;
        counts.removed = afterCount == 0 ? beforeCount : 0;
        return counts;
    }
    // Two passes: the rows before, each removed or changed, then the rows after that are new. A
    // LEFT JOIN and an anti-join both go through the key's index on either database.
    const QString insert = u"INSERT INTO \"caricamentidifferenze\" (\"caricamento\", \"tabella\", "
                           u"\"tipo\", \"chiave\", \"vecchio\", \"nuovo\") "_s;
    const QVariantList head{number, table.physical};
    const QString newKey = column(u"n"_s, table.keyColumns.first());
    QStringList removedOrChanged{newKey + u" IS NULL"_s};
    for (const QString &name : table.valueColumns)
        removedOrChanged.append(differs(column(u"o"_s, name), column(u"n"_s, name)));
    data::Database::execute(
        insert + u"SELECT ?, ?, CASE WHEN "_s + newKey +
            u" IS NULL THEN 'rimosso' ELSE 'modificato' END, "_s + keyExpression(table, u"o"_s) +
            u", "_s + valuesExpression(table, u"o"_s) + u", CASE WHEN "_s + newKey +
            u" IS NULL THEN NULL ELSE "_s + valuesExpression(table, u"n"_s) + u" END FROM "_s +
            before.sql + u" o LEFT JOIN "_s + after.sql + u" n ON "_s +
            sameKey(table, u"o"_s, u"n"_s) + u" WHERE "_s + removedOrChanged.join(u" OR "_s),
        head + before.values + after.values);
    data::Database::execute(insert + u"SELECT ?, ?, 'aggiunto', "_s + keyExpression(table, u"n"_s) +
                                u", NULL, "_s + valuesExpression(table, u"n"_s) + u" FROM "_s +
                                after.sql + u" n WHERE NOT EXISTS (SELECT 1 FROM "_s + before.sql +
                                u" o WHERE "_s + sameKey(table, u"o"_s, u"n"_s) + u')',
                            head + after.values + before.values);
    QSqlQuery kinds = data::Database::execute(
        u"SELECT \"tipo\", count(*) FROM \"caricamentidifferenze\" WHERE \"caricamento\" = ? "
        u"AND \"tabella\" = ? GROUP BY \"tipo\""_s,
        {number, table.physical});
    while (kinds.next()) {
        const QString kind = kinds.value(0).toString();
        const int rows = kinds.value(1).toInt();
        if (kind == u"aggiunto")
            counts.added = rows;
        else if (kind == u"rimosso")
            counts.removed = rows;
        else
            counts.changed = rows;
    }
    return counts;
}

// The posting reasons whose accounts the chart does not hold now, as warnings of `number`
// (those recorded before for it are replaced). A blank reference names no account.
void recordMissingAccounts(int number)
{
    data::Database::execute(u"DELETE FROM \"caricamentiavvisi\" WHERE \"caricamento\" = ? AND "
                            u"\"tipo\" = 'conto'"_s,
                            {number});
    const LoggedTable &reasons = loggedTable(LoadTable::Causali);
    const LoggedTable &chart = loggedTable(LoadTable::PianoConti);
    // The three references of every reason in one pass over the chart.
    QStringList references;
    for (const QString &field : {u"Conto1"_s, u"Conto2"_s, u"Conto3"_s}) {
        references.append(u"SELECT \"codice\", '%1' AS \"campo\", "_s.arg(field) +
                          quoted(field.toLower()) + u" AS \"valore\" FROM "_s +
                          quoted(reasons.physical));
    }
    data::Database::execute(
        u"INSERT INTO \"caricamentiavvisi\" (\"caricamento\", \"tipo\", \"chiave\", \"campo\", "
        u"\"valore\") SELECT ?, 'conto', r.\"codice\", r.\"campo\", r.\"valore\" FROM ("_s +
            references.join(u" UNION ALL "_s) +
            u") r WHERE trim(r.\"valore\") <> '' AND NOT EXISTS (SELECT 1 FROM "_s +
            quoted(chart.physical) +
            u" p WHERE p.\"mastro\" = substr(r.\"valore\", 1, 2) AND p.\"conto\" = "
            u"substr(r.\"valore\", 3))"_s,
        {number});
}

QString warningKindName(LoadWarning::Kind kind)
{
    switch (kind) {
    case LoadWarning::Kind::AccountLineBeforeHeader:
        return u"testata"_s;
    case LoadWarning::Kind::LineTooShort:
        return u"corta"_s;
    case LoadWarning::Kind::NotCp1252:
        return u"non1252"_s;
    case LoadWarning::Kind::LooksLikeUtf8:
        return u"utf8"_s;
    case LoadWarning::Kind::MissingAccount:
        return u"conto"_s;
    }
    return QString();
}

std::optional<LoadWarning::Kind> warningKindOf(const QString &name)
{
    for (const auto kind : {LoadWarning::Kind::AccountLineBeforeHeader,
                            LoadWarning::Kind::LineTooShort, LoadWarning::Kind::NotCp1252,
                            LoadWarning::Kind::LooksLikeUtf8, LoadWarning::Kind::MissingAccount}) {
        if (warningKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

void recordWarnings(int number, const QList<LoadWarning> &warnings)
{
    if (warnings.isEmpty())
        return;
    QSqlQuery query(data::Database::connection());
    if (!query.prepare(
            u"INSERT INTO \"caricamentiavvisi\" (\"caricamento\", \"tipo\", \"file\", "
            u"\"riga\", \"chiave\", \"campo\", \"valore\") VALUES (?, ?, ?, ?, ?, ?, ?)"_s))
        throw data::Database::errorFrom(query.lastError());
    for (const LoadWarning &warning : warnings) {
        query.addBindValue(number);
        query.addBindValue(warningKindName(warning.kind));
        query.addBindValue(warning.file);
        query.addBindValue(warning.line > 0 ? QVariant(warning.line) : nullInt());
        query.addBindValue(warning.key);
        query.addBindValue(warning.field);
        query.addBindValue(warning.value);
        if (!query.exec())
            throw data::Database::errorFrom(query.lastError());
    }
}

int insertEntryRow(bool isUndo, const LoadOrigin &origin, int undoes)
{
    QSqlQuery query = data::Database::execute(
        u"INSERT INTO \"caricamentiarchivi\" (\"tipo\", \"momento\", \"cassa\", \"utente\", "
        u"\"origine\", \"annulla\") VALUES (?, ?, ?, ?, ?, ?) RETURNING \"numero\""_s,
        {isUndo ? undoKind : loadKind, QDateTime::currentDateTime().toString(momentFormat),
         optionalInt(origin.desk), origin.user, origin.folder,
         undoes > 0 ? QVariant(undoes) : nullInt()});
    if (!query.next())
        throw Error(u"Il registro dei caricamenti non ha dato il numero della registrazione."_s);
    return query.value(0).toInt();
}

void insertStageRow(int number, LoadTable table, const QString &outcome, int records,
                    const std::optional<int> &previous, const DifferenceCounts &counts,
                    const QString &error)
{
    data::Database::execute(
        u"INSERT INTO \"caricamentifasi\" (\"caricamento\", \"tabella\", \"esito\", \"records\", "
        u"\"aggiunti\", \"rimossi\", \"modificati\", \"precedenti\", \"errore\") "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
        {number, loggedTable(table).physical, outcome, records, counts.added, counts.removed,
         counts.changed, optionalInt(previous), error.isEmpty() ? QVariant(QString()) : error});
}

// Drops the previous contents, and the differences, of everything older than the last
// `keptLoads` loads that changed a table.
void dropOldContents(int keptLoads)
{
    QSqlQuery oldest = data::Database::execute(
        u"SELECT a.\"numero\" FROM \"caricamentiarchivi\" a WHERE a.\"tipo\" = ? AND EXISTS "
        u"(SELECT 1 FROM \"caricamentifasi\" f WHERE f.\"caricamento\" = a.\"numero\" AND "
        u"f.\"esito\" = ?) ORDER BY a.\"numero\" DESC LIMIT 1 OFFSET ?"_s,
        {loadKind, completedStage, keptLoads - 1});
    if (!oldest.next())
        return;
    const int cutoff = oldest.value(0).toInt();
    for (const LoadTable which : {LoadTable::Causali, LoadTable::PianoConti}) {
        data::Database::execute(u"DELETE FROM "_s + quoted(loggedTable(which).kept) +
                                    u" WHERE \"caricamento\" < ?"_s,
                                {cutoff});
    }
    data::Database::execute(u"DELETE FROM \"caricamentidifferenze\" WHERE \"caricamento\" < ?"_s,
                            {cutoff});
    data::Database::execute(u"UPDATE \"caricamentifasi\" SET \"precedenti\" = NULL WHERE "
                            u"\"caricamento\" < ? AND \"precedenti\" IS NOT NULL"_s,
                            {cutoff});
}

QStringList splitValues(const QVariant &value)
{
    if (value.isNull())
        return {};
    return value.toString().split(u'\t');
}

QList<LoadEntry> readEntries(const QString &condition, const QVariantList &values)
{
    QList<LoadEntry> entries;
    QHash<int, qsizetype> indexOf;
    QSqlQuery query = data::Database::execute(
        u"SELECT \"numero\", \"tipo\", \"momento\", \"cassa\", \"utente\", \"origine\", "
        u"\"annulla\", \"ripristinato\" FROM \"caricamentiarchivi\" "_s +
            condition + u" ORDER BY \"numero\""_s,
        values);
    while (query.next()) {
        LoadEntry entry;
        entry.number = query.value(0).toInt();
        entry.isUndo = query.value(1).toString() == undoKind;
        entry.moment = QDateTime::fromString(query.value(2).toString(), momentFormat);
        if (!query.value(3).isNull())
            entry.desk = query.value(3).toInt();
        entry.user = query.value(4).toString();
        entry.folder = query.value(5).toString();
        entry.undoes = query.value(6).toInt();
        entry.undoneBy = query.value(7).toInt();
        indexOf.insert(entry.number, entries.size());
        entries.append(entry);
    }
    if (entries.isEmpty())
        return entries;
    QSqlQuery stages = data::Database::execute(
        u"SELECT \"caricamento\", \"tabella\", \"esito\", \"records\", \"aggiunti\", "
        u"\"rimossi\", \"modificati\", \"precedenti\", \"errore\" FROM \"caricamentifasi\" "
        u"WHERE \"caricamento\" >= ? AND \"caricamento\" <= ? ORDER BY \"caricamento\", "
        u"\"tabella\""_s,
        {entries.first().number, entries.last().number});
    while (stages.next()) {
        const auto at = indexOf.constFind(stages.value(0).toInt());
        const std::optional<LoadTable> table = tableOfPhysicalName(stages.value(1).toString());
        if (at == indexOf.constEnd() || !table)
            continue;
        StageEntry stage;
        stage.table = *table;
        stage.completed = stages.value(2).toString() == completedStage;
        stage.records = stages.value(3).toInt();
        stage.added = stages.value(4).toInt();
        stage.removed = stages.value(5).toInt();
        stage.changed = stages.value(6).toInt();
        if (!stages.value(7).isNull())
            stage.previous = stages.value(7).toInt();
        stage.error = stages.value(8).toString();
        entries[*at].stages.append(stage);
    }
    return entries;
}

bool isUtf8Continuation(uchar byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The Windows-1252 byte a character of a decoded line came from.
uchar byteOf(QChar character)
{
    if (character.unicode() < 0x100)
        return uchar(character.unicode());
    const std::optional<QByteArray> bytes = encodeCp1252(QStringView(&character, 1));
    return bytes && bytes->size() == 1 ? uchar(bytes->at(0)) : 0;
}

} // namespace

ImportFileRecord describeImportFile(const QString &name, const QString &path, QByteArrayView bytes)
{
    ImportFileRecord record;
    record.name = name;
    record.path = path;
    record.size = bytes.size();
    record.modified = QFileInfo(path).lastModified();
    record.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return record;
}

QString operatingSystemUser()
{
    // The account, not a variable the environment may set to anything.
    if (const passwd *account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

QString logicalName(LoadTable table)
{
    return table == LoadTable::Causali ? u"CausaliCoge.DB"_s : u"PianoConti.db"_s;
}

QString fileNameOf(LoadTable table)
{
    return table == LoadTable::Causali ? u"CAU"_s : u"PCN"_s;
}

std::optional<LoadWarning::Kind> doubtfulCharacters(QStringView line)
{
    for (qsizetype at = 0; at < line.size(); ++at) {
        const char16_t code = line.at(at).unicode();
        if (code < 0x80)
            continue;
        // The five bytes Windows-1252 leaves undefined decode to the C1 controls of their value.
        if (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)
            return LoadWarning::Kind::NotCp1252;
        const uchar lead = byteOf(line.at(at));
        const int following = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        if (following == 0 || at + following >= line.size())
            continue;
        bool sequence = true;
        for (int next = 1; next <= following && sequence; ++next)
            sequence = isUtf8Continuation(byteOf(line.at(at + next)));
        if (sequence)
            return LoadWarning::Kind::LooksLikeUtf8;
    }
    return std::nullopt;
}

bool LoadEntry::changedTables() const
{
    return std::any_of(stages.cbegin(), stages.cend(),
                       [](const StageEntry &stage) { return stage.completed; });
}

QStringList differenceFields(LoadTable table)
{
    return loggedTable(table).valueFields;
}

QList<LoadEntry> loadEntries()
{
    return readEntries(QString(), {});
}

std::optional<LoadEntry> loadEntry(int number)
{
    const QList<LoadEntry> entries = readEntries(u"WHERE \"numero\" = ?"_s, {number});
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

std::optional<ImportFileRecord> findFile(const QList<ImportFileRecord> &files, QStringView name)
{
    for (const ImportFileRecord &file : files) {
        if (file.name == name)
            return file;
    }
    return std::nullopt;
}

QList<ImportFileRecord> loadFiles(int number)
{
    QList<ImportFileRecord> files;
    QSqlQuery query = data::Database::execute(
        u"SELECT \"nome\", \"percorso\", \"dimensione\", \"modificato\", \"sha256\" FROM "
        u"\"caricamentifile\" WHERE \"caricamento\" = ? ORDER BY \"nome\""_s,
        {number});
    while (query.next()) {
        ImportFileRecord file;
        file.name = query.value(0).toString();
        file.path = query.value(1).toString();
        file.size = query.value(2).toLongLong();
        file.modified = QDateTime::fromString(query.value(3).toString(), momentFormat);
        file.sha256 = query.value(4).toString().toLatin1();
        files.append(file);
    }
    return files;
}

QList<RecordDifference> loadDifferences(int number)
{
    QList<RecordDifference> differences;
    QSqlQuery query = data::Database::execute(
        u"SELECT \"tabella\", \"tipo\", \"chiave\", \"vecchio\", \"nuovo\" FROM "
        u"\"caricamentidifferenze\" WHERE \"caricamento\" = ? ORDER BY \"tabella\", CASE "
        u"\"tipo\" WHEN 'aggiunto' THEN 0 WHEN 'rimosso' THEN 1 ELSE 2 END, \"chiave\""_s,
        {number});
    while (query.next()) {
        const std::optional<LoadTable> table = tableOfPhysicalName(query.value(0).toString());
        if (!table)
            continue;
        const QString kind = query.value(1).toString();
        RecordDifference difference;
        difference.table = *table;
        difference.kind = kind == u"aggiunto"  ? RecordDifference::Kind::Added
                          : kind == u"rimosso" ? RecordDifference::Kind::Removed
                                               : RecordDifference::Kind::Changed;
        difference.key = query.value(2).toString();
        difference.before = splitValues(query.value(3));
        difference.after = splitValues(query.value(4));
        differences.append(difference);
    }
    return differences;
}

QList<LoadWarning> loadWarnings(int number)
{
    QList<LoadWarning> warnings;
    QSqlQuery query = data::Database::execute(
        u"SELECT \"tipo\", \"file\", \"riga\", \"chiave\", \"campo\", \"valore\" FROM "
        u"\"caricamentiavvisi\" WHERE \"caricamento\" = ? ORDER BY CASE \"tipo\" WHEN 'conto' "
        u"THEN 0 WHEN 'corta' THEN 1 WHEN 'testata' THEN 2 WHEN 'non1252' THEN 3 ELSE 4 END, "
        u"\"file\", \"riga\", \"chiave\", \"campo\""_s,
        {number});
    while (query.next()) {
        const std::optional<LoadWarning::Kind> kind = warningKindOf(query.value(0).toString());
        if (!kind)
            continue;
        LoadWarning warning;
        warning.kind = *kind;
        warning.file = query.value(1).toString();
        warning.line = query.value(2).toInt();
        warning.key = query.value(3).toString();
        warning.field = query.value(4).toString();
        warning.value = query.value(5).toString();
        warnings.append(warning);
    }
    return warnings;
}

LoadEntry loadToUndo()
{
    const QList<LoadEntry> entries =
        readEntries(u"WHERE \"tipo\" = ? AND \"ripristinato\" IS NULL"_s, {loadKind});
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (!entry->changedTables())
            continue;
        for (const StageEntry &stage : entry->stages) {
            if (stage.completed && !stage.previous) {
                throw Error(u"Il contenuto degli archivi precedente al caricamento n. %1 non è più "
                            u"conservato: non si può ripristinare oltre."_s.arg(entry->number));
            }
        }
        return *entry;
    }
    throw Error(u"Non c'è nessun caricamento da annullare: gli archivi sono già come prima del "
                u"primo caricamento registrato."_s);
}

LoadEntry undoLastLoad(const LoadOrigin &origin,
                       const std::function<void(LoadTable)> &tableRestored, int expectedLoad)
{
    const LoadEntry target = loadToUndo();
    if (expectedLoad > 0 && target.number != expectedLoad) {
        throw Error(u"Nel frattempo un altro programma ha caricato o ripristinato gli archivi: "
                    u"l'ultimo caricamento da annullare ora è il n. %1. Nessun archivio è stato "
                    u"modificato; riprovare."_s.arg(target.number));
    }
    data::Transaction transaction;
    const int number = insertEntryRow(true, origin, target.number);
    for (const StageEntry &stage : target.stages) {
        if (!stage.completed)
            continue;
        const LoggedTable &table = loggedTable(stage.table);
        data::TableUse::acquireExclusiveForTransaction(table.physical, table.logical);
        const RowSource live = liveRows(table);
        const RowSource kept = keptRows(table, target.number);
        refreshStatistics(table);
        const int before = countRows(live);
        const int after = countRows(kept);
        const DifferenceCounts counts = recordDifferences(number, table, live, before, kept, after);
        data::Database::execute(u"DELETE FROM "_s + quoted(table.physical));
        data::ChangeWatch::noteWrite(table.physical);
        data::Database::execute(u"INSERT INTO "_s + quoted(table.physical) + u" ("_s +
                                    columnList(table) + u") SELECT "_s + columnList(table) +
                                    u" FROM "_s + quoted(table.kept) +
                                    u" WHERE \"caricamento\" = ?"_s,
                                {target.number});
        insertStageRow(number, stage.table, completedStage, after, before, counts, QString());
        if (tableRestored)
            tableRestored(stage.table);
    }
    recordMissingAccounts(number);
    const QSqlQuery mark = data::Database::execute(
        u"UPDATE \"caricamentiarchivi\" SET \"ripristinato\" = ? WHERE \"numero\" = ? AND "
        u"\"ripristinato\" IS NULL"_s,
        {number, target.number});
    if (mark.numRowsAffected() != 1) {
        throw Error(u"Il caricamento n. %1 è stato appena annullato da un altro programma."_s.arg(
            target.number));
    }
    transaction.commit();
    return *loadEntry(number);
}

LoadLog::LoadLog(LoadOrigin origin, int keptLoads)
    : m_origin(std::move(origin))
    , m_keptLoads(std::max(keptLoads, 1))
{}

void LoadLog::insertEntry()
{
    m_number = insertEntryRow(false, m_origin, 0);
    for (const ImportFileRecord &file : std::as_const(m_origin.files)) {
        data::Database::execute(
            u"INSERT INTO \"caricamentifile\" (\"caricamento\", \"nome\", \"percorso\", "
            u"\"dimensione\", \"modificato\", \"sha256\") VALUES (?, ?, ?, ?, ?, ?)"_s,
            {m_number, file.name, file.path, file.size, file.modified.toString(momentFormat),
             QString::fromLatin1(file.sha256)});
    }
}

void LoadLog::keepPreviousContents(LoadTable which)
{
    if (m_number == 0)
        insertEntry();
    const LoggedTable &table = loggedTable(which);
    // Nobody may change the table between its copy and its emptying.
    data::TableUse::acquireExclusiveForTransaction(table.physical, table.logical);
    data::Database::execute(u"INSERT INTO "_s + quoted(table.kept) + u" (\"caricamento\", "_s +
                                columnList(table) + u") SELECT ?, "_s + columnList(table) +
                                u" FROM "_s + quoted(table.physical),
                            {m_number});
}

void LoadLog::recordStage(LoadTable which, int records, const QList<LoadWarning> &warnings,
                          bool anotherStageFollows)
{
    const LoggedTable &table = loggedTable(which);
    const RowSource kept = keptRows(table, m_number);
    const RowSource live = liveRows(table);
    refreshStatistics(table);
    const int before = countRows(kept);
    const int after = countRows(live);
    const DifferenceCounts counts = recordDifferences(m_number, table, kept, before, live, after);
    recordWarnings(m_number, warnings);
    m_accountsChecked = !anotherStageFollows;
    if (m_accountsChecked)
        recordMissingAccounts(m_number);
    insertStageRow(m_number, which, completedStage, records, before, counts, QString());
    dropOldContents(m_keptLoads);
}

void LoadLog::stageCommitted()
{
    m_committedNumber = m_number;
    m_committedAccountsChecked = m_accountsChecked;
}

void LoadLog::stageFailed(LoadTable table, const QString &error) noexcept
{
    m_number = m_committedNumber;
    m_accountsChecked = m_committedAccountsChecked;
    try {
        data::Transaction transaction;
        if (m_number == 0)
            insertEntry();
        insertStageRow(m_number, table, failedStage, 0, std::nullopt, {}, error);
        // A stage before this one changed a table and left the check to this one.
        if (!m_accountsChecked)
            recordMissingAccounts(m_number);
        transaction.commit();
        m_committedNumber = m_number;
        m_committedAccountsChecked = m_accountsChecked = true;
    } catch (...) {
        m_number = m_committedNumber;
        m_accountsChecked = m_committedAccountsChecked;
    }
}

} // namespace velmora::ostrevo

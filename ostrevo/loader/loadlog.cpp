// SPDX-License-Identifier: GPL-3.0-or-later
#include "loadlog.h"

#include "changefeed.h"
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

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

const QString momentFormat = u"yyyy-MM-dd HH:mm:ss"_s;
// These words are stored in the log tables and compared when entries are read back and when the
// load to undo is chosen: changing one would make the rows already written unrecognisable.
const QString loadKind = u"caricamento"_s;
const QString undoKind = u"ripristino"_s;
const QString copyRestoredKind = u"copia"_s;
const QString completedStage = u"completata"_s;
const QString failedStage = u"fallita"_s;

// How a table of the load is stored, from the schema.
struct LoggedTable
{
    LoadTable which;
    // The name from logicalName, by which the schema is searched and which messages show.
    QString logical;
    // The name used in SQL, and the one stored in "caricamentifasi" to tell a stage's table.
    QString physical;
    // The table that holds the rows changed by each load or undo, told apart by "caricamento".
    QString kept;
    QStringList keyColumns;
    // This list, valueFields and newValueColumns run in parallel: the same index is the same field
    // in all three.
    QStringList valueColumns;
    QStringList valueFields;
    QStringList newValueColumns; // of the kept contents: "nuovo" and the value's column
};

// Builds both descriptions from the schema at the first call and keeps them for the life of the
// program, so the references handed out stay valid.
const LoggedTable &loggedTable(LoadTable which)
{
    static const QList<LoggedTable> tables = [] {
        QList<LoggedTable> all;
        // The order of this list is the one the index at the end of the function relies on.
        for (const LoadTable which : {LoadTable::Causali, LoadTable::PianoConti}) {
            const data::TableDefinition *definition = data::findTableDefinition(logicalName(which));
            LoggedTable table{which,
                              logicalName(which),
                              definition->physicalName(),
                              data::keptContentsTable(definition->name),
                              {},
                              {},
                              {},
                              {}};
            for (const data::FieldDefinition &field : definition->fields) {
                if (definition->primaryKey.contains(field.name)) {
                    table.keyColumns.append(field.columnName());
                } else {
                    table.valueColumns.append(field.columnName());
                    table.valueFields.append(field.name);
                    // A kept row holds a value twice: as it was under the column's own name, and
                    // as it became under that name with "nuovo" before it.
                    table.newValueColumns.append(u"nuovo"_s + field.columnName());
                }
            }
            all.append(table);
        }
        return all;
    }();
    return tables.at(which == LoadTable::Causali ? 0 : 1);
}

// The inverse of the physical name written by insertStageRow. A name that is neither table gives
// nullopt, and readEntries then skips the stage.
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
    // A plain <> yields NULL when either side is NULL, and a change from NULL to '' would go
    // unseen. SQLite's IS NOT compares any two values; PostgreSQL needs IS DISTINCT FROM for that.
    return left + (onPostgreSql() ? u" IS DISTINCT FROM "_s : u" IS NOT "_s) + right;
}

QString sameKey(const LoggedTable &table, const QString &left, const QString &right)
{
    // Joins the key columns pairwise with plain equality, which lets the database use the key's
    // index; a NULL in a key would match nothing.
    QStringList conditions;
    for (const QString &name : table.keyColumns)
        conditions.append(column(left, name) + u" = "_s + column(right, name));
    return conditions.join(u" AND "_s);
}

QVariant nullInt()
{
    // A null that still carries the int type, to be bound as SQL NULL for a number.
    return QVariant(QMetaType::fromType<int>());
}

QVariant optionalInt(const std::optional<int> &value)
{
    return value ? QVariant(*value) : nullInt();
}

// A load stage's two sides: the stored table, named with its schema so that the stand-in of the
// same name does not hide it, and the stand-in that took the stage's rows (see beginStage).
struct StageTables
{
    // Both names are already quoted and carry their schema, ready to be put into a statement.
    QString live;
    QString staging;
};

QString stagingTableName(const LoggedTable &table)
{
    return quoted(data::temporarySchema(data::Database::connection().driverName())) + u'.' +
           quoted(table.physical);
}

// The stored table with its schema, as the name resolves now: before the stand-in exists.
QString storedTableName(const LoggedTable &table)
{
    if (!onPostgreSql())
        return u"\"main\"."_s + quoted(table.physical);
    // to_regclass finds the table by the search path, as an unqualified name would. It reads its
    // argument as an identifier, hence quote_ident to keep the case. An unknown name gives NULL,
    // so the query returns no row and the error below is thrown.
    QSqlQuery query = data::Database::execute(
        u"SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname) FROM pg_class c JOIN "
        u"pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = to_regclass(quote_ident(?))"_s,
        {table.physical});
    if (!query.next() || query.value(0).isNull())
        throw Error(u"Nel database manca la tabella %1."_s.arg(table.logical));
    return query.value(0).toString();
}

int countRows(const QString &table)
{
    QSqlQuery query = data::Database::execute(u"SELECT count(*) FROM "_s + table);
    return query.next() ? query.value(0).toInt() : 0;
}

struct DifferenceCounts
{
    int added = 0;
    int removed = 0;
    int changed = 0;
};

// "o.a IS NOT n.a OR ...": the rows' values differ, NULL told apart from ''.
QString valuesDiffer(const LoggedTable &table, const QString &left, const QString &right)
{
    QStringList conditions;
    for (const QString &name : table.valueColumns)
        conditions.append(differs(column(left, name), column(right, name)));
    return conditions.join(u" OR "_s);
}

// "a", "b"; with an alias, x."a", x."b".
QString columnNames(const QStringList &names, const QString &alias = QString())
{
    QStringList list;
    for (const QString &name : names)
        list.append(alias.isEmpty() ? quoted(name) : column(alias, name));
    return list.join(u", "_s);
}

// Applies to the table what `number` kept of it: the removed rows out, the changed ones rewritten
// in place (their key's index untouched), the new ones in. `changedFrom`: a stand-in that holds
// only the changed and the new rows, from which the changed ones take their values: PostgreSQL
// joins it to the table by one hash, where the kept contents of every load need an index probe
// per row. Else they come from those.
void applyKept(int number, const LoggedTable &table, const QString &live,
               const DifferenceCounts &counts, const QString &changedFrom = QString())
{
    const QString kept = quoted(table.kept);
    const QString keys = columnNames(table.keyColumns);
    const QString values = columnNames(table.valueColumns);
    const QString newValues = columnNames(table.newValueColumns);
    // The three kinds have disjoint keys, and a statement runs only when its count is above zero,
    // so the counts must be complete before this call.
    if (counts.removed > 0) {
        data::Database::execute(u"DELETE FROM "_s + live + u" WHERE ("_s + keys +
                                    u") IN (SELECT "_s + keys + u" FROM "_s + kept +
                                    u" WHERE \"caricamento\" = ? AND \"presente\" = 0)"_s,
                                {number});
    }
    if (counts.changed > 0 && !changedFrom.isEmpty()) {
        QStringList assignments;
        for (const QString &name : table.valueColumns)
            assignments.append(quoted(name) + u" = "_s + column(u"n"_s, name));
        data::Database::execute(u"UPDATE "_s + live + u" AS o SET "_s + assignments.join(u", "_s) +
                                u" FROM "_s + changedFrom + u" n WHERE "_s +
                                sameKey(table, u"o"_s, u"n"_s) + u" AND ("_s +
                                valuesDiffer(table, u"o"_s, u"n"_s) + u')');
    } else if (counts.changed > 0) {
        QStringList assignments;
        for (qsizetype i = 0; i < table.valueColumns.size(); ++i)
            assignments.append(quoted(table.valueColumns.at(i)) + u" = "_s +
                               column(u"k"_s, table.newValueColumns.at(i)));
        // The load's number with both flags at 1 selects the changed rows; their new values come
        // from the "nuovo" columns.
        data::Database::execute(u"UPDATE "_s + live + u" AS o SET "_s + assignments.join(u", "_s) +
                                    u" FROM "_s + kept +
                                    u" k WHERE k.\"caricamento\" = ? AND k.\"esisteva\" = 1 AND "
                                    u"k.\"presente\" = 1 AND "_s +
                                    sameKey(table, u"o"_s, u"k"_s),
                                {number});
    }
    if (counts.added > 0) {
        // The new rows take their values from the "nuovo" columns too: for a key that did not
        // exist before, the plain columns hold nothing.
        data::Database::execute(u"INSERT INTO "_s + live + u" ("_s + keys + u", "_s + values +
                                    u") SELECT "_s + keys + u", "_s + newValues + u" FROM "_s +
                                    kept + u" WHERE \"caricamento\" = ? AND \"esisteva\" = 0"_s,
                                {number});
    }
}

// The load's side. Compares the rows the stage wrote with the table; keeps, under `number`, each
// row it adds, changes or removes, with its values before and after (which are also the
// differences the report lists); and applies them to the table, which so takes the stage's rows
// while writing only what changed. A table empty before keeps nothing (its undo empties it); one
// emptied keeps all its rows, which the report counts without listing them.
DifferenceCounts applyStage(int number, const LoggedTable &table, const StageTables &tables,
                            int before, int after)
{
    const QString kept = quoted(table.kept);
    const QString keys = columnNames(table.keyColumns);
    const QString values = columnNames(table.valueColumns);
    const QString newValues = columnNames(table.newValueColumns);
    const QString keptHead = u"INSERT INTO "_s + kept +
                             u" (\"caricamento\", \"esisteva\", "
                             u"\"presente\", "_s;
    DifferenceCounts counts;
    // With one side empty no comparison is needed: every row is removed or every row is added.
    if (before == 0 || after == 0) {
        if (after == 0) {
            // The rows are copied to the kept contents before the delete below, which would leave
            // nothing to copy. The "nuovo" columns stay unset, as the rows have no later state.
            data::Database::execute(keptHead + keys + u", "_s + values + u") SELECT ?, 1, 0, "_s +
                                        keys + u", "_s + values + u" FROM "_s + tables.live,
                                    {number});
            data::Database::execute(u"DELETE FROM "_s + tables.live);
            counts.removed = before;
        } else {
            data::Database::execute(u"INSERT INTO "_s + tables.live + u" ("_s + keys + u", "_s +
                                    values + u") SELECT "_s + keys + u", "_s + values +
                                    u" FROM "_s + tables.staging);
            counts.added = after;
        }
        return counts;
    }

    // Each row that differs, with its values before and after. PostgreSQL finds them all in one
    // pass (a hash full join). SQLite's full join costs more than two passes: it goes over the
    // table, looking each row up among the staged ones by its key, which finds the changed and
    // the removed ones, and then over the staged rows for the added ones only when the counts
    // show that there are any.
    const QString liveKey = column(u"o"_s, table.keyColumns.first());
    // Key columns are never NULL in a stored row, so after an outer join a NULL in the first one
    // means that this side has no such row.
    const QString stagedKey = column(u"n"_s, table.keyColumns.first());
    const QString keptColumns = keys + u", "_s + values + u", "_s + newValues + u')';
    // Rows equal on both sides pass none of the tests and are not kept. With A=1, B=2, C=3 in the
    // table and A=1, B=5, D=4 staged, B is kept as changed and C as removed; D comes from the
    // extra test of the full join on PostgreSQL, or from the second pass on SQLite.
    const QString liveAgainstStaged = u" ON "_s + sameKey(table, u"o"_s, u"n"_s) + u" WHERE "_s +
                                      stagedKey + u" IS NULL OR "_s +
                                      valuesDiffer(table, u"o"_s, u"n"_s);
    if (onPostgreSql()) {
        QStringList eitherKey;
        for (const QString &name : table.keyColumns)
            eitherKey.append(u"COALESCE("_s + column(u"o"_s, name) + u", "_s +
                             column(u"n"_s, name) + u')');
        data::Database::execute(keptHead + keptColumns + u" SELECT ?, CASE WHEN "_s + liveKey +
                                    u" IS NULL THEN 0 ELSE 1 END, CASE WHEN "_s + stagedKey +
                                    u" IS NULL THEN 0 ELSE 1 END, "_s + eitherKey.join(u", "_s) +
                                    u", "_s + columnNames(table.valueColumns, u"o"_s) + u", "_s +
                                    columnNames(table.valueColumns, u"n"_s) + u" FROM "_s +
                                    tables.live + u" o FULL JOIN "_s + tables.staging + u" n"_s +
                                    liveAgainstStaged + u" OR "_s + liveKey + u" IS NULL"_s,
                                {number});
    } else {
        // The table is the left side, so each row found here existed before and "esisteva" is the
        // constant 1.
        data::Database::execute(
            keptHead + keptColumns + u" SELECT ?, 1, CASE WHEN "_s + stagedKey +
                u" IS NULL THEN 0 ELSE 1 END, "_s + columnNames(table.keyColumns, u"o"_s) +
                u", "_s + columnNames(table.valueColumns, u"o"_s) + u", "_s +
                columnNames(table.valueColumns, u"n"_s) + u" FROM "_s + tables.live +
                u" o LEFT JOIN "_s + tables.staging + u" n"_s + liveAgainstStaged,
            {number});
    }
    // The counts are taken from the rows just kept, so that the report's totals and its list
    // agree.
    QSqlQuery kinds =
        data::Database::execute(u"SELECT \"esisteva\", \"presente\", count(*) FROM "_s + kept +
                                    u" WHERE \"caricamento\" = ? GROUP BY "
                                    u"\"esisteva\", \"presente\""_s,
                                {number});
    while (kinds.next()) {
        const int rows = kinds.value(2).toInt();
        // "esisteva" 0 is an added row; 1 with "presente" 0 a removed one; 1 with 1 a changed one.
        if (kinds.value(0).toInt() == 0)
            counts.added = rows;
        else if (kinds.value(1).toInt() == 0)
            counts.removed = rows;
        else
            counts.changed = rows;
    }
    // The staged rows that are not new are those of the table that were not removed. With 3 rows
    // before, 1 removed and 3 staged: 3 - (3 - 1) = 1 added, and the second pass is needed; at 0
    // it is skipped.
    if (!onPostgreSql()) {
        // Every staged row has a key the table holds or a new one.
        counts.added = after - (before - counts.removed);
        if (counts.added > 0) {
            data::Database::execute(
                keptHead + keys + u", "_s + newValues + u") SELECT ?, 0, 1, "_s +
                    columnNames(table.keyColumns, u"n"_s) + u", "_s +
                    columnNames(table.valueColumns, u"n"_s) + u" FROM "_s + tables.staging +
                    u" n WHERE NOT EXISTS (SELECT 1 FROM "_s + tables.live + u" o WHERE "_s +
                    sameKey(table, u"o"_s, u"n"_s) + u')',
                {number});
        }
    }

    // Applied last: all the comparisons above must read the table with its old values.
    applyKept(number, table, tables.live, counts);
    return counts;
}

// The load's side when the stand-in took only the file's rows that the table does not hold as
// they are (StoredRows): each of them is new or changed, and the stored rows the file no longer
// names are the removed ones. Kept and applied as applyStage does.
DifferenceCounts applyDifferences(int number, const LoggedTable &table, const StageTables &tables,
                                  const StoredRows &stored)
{
    const QString kept = quoted(table.kept);
    const QString keys = columnNames(table.keyColumns);
    const QString values = columnNames(table.valueColumns);
    const QString newValues = columnNames(table.newValueColumns);
    const QString keptHead =
        u"INSERT INTO "_s + kept + u" (\"caricamento\", \"esisteva\", \"presente\", "_s;
    const QString liveKey = column(u"o"_s, table.keyColumns.first());
    // A few rows to find among many (a reload changes a few): PostgreSQL, without statistics of
    // the stand-in, hashes the whole table in batches on disk, where looking each row up by the
    // table's key costs a fraction. Back to the planner's choice after the differences.
    const bool lookUpByKey =
        onPostgreSql() && 5 * (stored.writtenCount() + stored.unnamedCount()) < stored.size();
    // The threshold is a fifth of the stored rows. With 1000 stored, 150 written and 40 no longer
    // named, 5 * 190 = 950 is below 1000 and the keys are looked up; with 200 in all it is not.
    if (lookUpByKey) {
        // The third argument limits the settings to the running transaction, so a failure before
        // the reset further down does not leave them on the connection.
        data::Database::execute(u"SELECT set_config('enable_hashjoin', 'off', true), "
                                u"set_config('enable_mergejoin', 'off', true)"_s);
    }
    data::Database::execute(
        keptHead + keys + u", "_s + values + u", "_s + newValues + u") SELECT ?, CASE WHEN "_s +
            liveKey + u" IS NULL THEN 0 ELSE 1 END, 1, "_s + columnNames(table.keyColumns, u"n"_s) +
            u", "_s + columnNames(table.valueColumns, u"o"_s) + u", "_s +
            columnNames(table.valueColumns, u"n"_s) + u" FROM "_s + tables.staging +
            u" n LEFT JOIN "_s + tables.live + u" o ON "_s + sameKey(table, u"o"_s, u"n"_s) +
            u" WHERE "_s + liveKey + u" IS NULL OR "_s + valuesDiffer(table, u"o"_s, u"n"_s),
        {number});
    DifferenceCounts counts;
    // The removed rows are known from StoredRows, which counts the stored keys that no row of the
    // file named.
    counts.removed = int(stored.unnamedCount());
    if (counts.removed > 0) {
        // The keys go as one JSON value: one statement, whatever their number.
        QStringList keyFields;
        for (qsizetype index = 0; index < table.keyColumns.size(); ++index) {
            // Each element of the JSON array is itself an array with the parts of one key, in the
            // order of keyColumns. For two key columns this gives "e.k ->> 0, e.k ->> 1" on
            // PostgreSQL and the paths $[0] and $[1] on SQLite.
            keyFields.append(onPostgreSql() ? u"e.k ->> %1"_s.arg(index)
                                            : u"json_extract(e.value, '$[%1]')"_s.arg(index));
        }
        const QString removedKeys =
            u"SELECT "_s + keyFields.join(u", "_s) +
            (onPostgreSql() ? u" FROM json_array_elements(CAST(? AS json)) AS e(k)"_s
                            : u" FROM json_each(?) AS e"_s);
        // Must run before applyKept: the old values are still read from the table, and applyKept
        // then deletes the rows kept here.
        data::Database::execute(keptHead + keys + u", "_s + values + u") SELECT ?, 1, 0, "_s +
                                    columnNames(table.keyColumns, u"o"_s) + u", "_s +
                                    columnNames(table.valueColumns, u"o"_s) + u" FROM "_s +
                                    tables.live + u" o WHERE ("_s +
                                    columnNames(table.keyColumns, u"o"_s) + u") IN ("_s +
                                    removedKeys + u')',
                                {number, QString::fromUtf8(stored.unnamedKeysJson())});
    }
    // Only rows still present are counted; the removed ones have their count already.
    QSqlQuery kinds =
        data::Database::execute(u"SELECT \"esisteva\", count(*) FROM "_s + kept +
                                    u" WHERE \"caricamento\" = ? AND \"presente\" = 1 GROUP BY "
                                    u"\"esisteva\""_s,
                                {number});
    while (kinds.next()) {
        if (kinds.value(0).toInt() == 0)
            counts.added = kinds.value(1).toInt();
        else
            counts.changed = kinds.value(1).toInt();
    }
    // SQLite looks the kept rows up by their index as fast, and joins its own stand-in slower.
    applyKept(number, table, tables.live, counts, onPostgreSql() ? tables.staging : QString());
    if (lookUpByKey)
        data::Database::execute(u"RESET enable_hashjoin; RESET enable_mergejoin"_s);
    return counts;
}

// The undo's side: puts back the rows `load` kept of the table and takes out the keys it added,
// as they are now (`before` rows), recording under `number` what that changes. `previous`: the
// rows before the load; when none, it kept nothing and the table is emptied.
DifferenceCounts restoreKept(int number, const LoggedTable &table, int load, int previous,
                             int before)
{
    const QString live = quoted(table.physical);
    const QString kept = quoted(table.kept);
    DifferenceCounts counts;
    // A table that was empty before the load had nothing to keep, so its undo is to empty it. The
    // undo keeps no rows for this either and records the count alone.
    if (previous == 0) {
        data::Database::execute(u"DELETE FROM "_s + live);
        counts.removed = before;
        return counts;
    }
    const QString liveKey = column(u"c"_s, table.keyColumns.first());
    // The three conditions compare the kept rows with the table as it is now, not as the load left
    // it. A row the load removed and somebody entered again since is not added back: it counts as
    // changed if its values differ, and not at all if they are equal.
    const QString addedBack = u"k.\"esisteva\" = 1 AND "_s + liveKey + u" IS NULL"_s;
    const QString removed = u"k.\"esisteva\" = 0 AND "_s + liveKey + u" IS NOT NULL"_s;
    const QString changedBack = u"k.\"esisteva\" = 1 AND "_s + liveKey + u" IS NOT NULL AND ("_s +
                                valuesDiffer(table, u"k"_s, u"c"_s) + u')';
    // Shared by the count and the listing, both bound to the load being undone. In the listing the
    // sides are turned round: the table's present values are the "before", the kept old values the
    // "after", and the load's "esisteva" becomes the undo's "presente".
    const QString keptAgainstLive = u" FROM "_s + kept + u" k LEFT JOIN "_s + live + u" c ON "_s +
                                    sameKey(table, u"k"_s, u"c"_s) +
                                    u" WHERE k.\"caricamento\" = ?"_s;
    // When the load kept no rows the sums are NULL, which toInt() reads as 0.
    QSqlQuery sums = data::Database::execute(
        u"SELECT sum(CASE WHEN "_s + addedBack + u" THEN 1 ELSE 0 END), sum(CASE WHEN "_s +
            removed + u" THEN 1 ELSE 0 END), sum(CASE WHEN "_s + changedBack +
            u" THEN 1 ELSE 0 END)"_s + keptAgainstLive,
        {load});
    if (sums.next()) {
        counts.added = sums.value(0).toInt();
        counts.removed = sums.value(1).toInt();
        counts.changed = sums.value(2).toInt();
    }
    // With 10 rows now, 3 to add back and 2 to take out, 11 remain.
    const int after = before + counts.added - counts.removed;
    // As for a load, a table that is empty on either side is counted only and its rows are not
    // listed.
    if (before == 0 || after == 0) {
        counts = {before == 0 ? after : 0, after == 0 ? before : 0, 0};
    } else {
        // Listed as a load's are: before and after the undo.
        data::Database::execute(
            u"INSERT INTO "_s + kept + u" (\"caricamento\", \"esisteva\", \"presente\", "_s +
                columnNames(table.keyColumns) + u", "_s + columnNames(table.valueColumns) +
                u", "_s + columnNames(table.newValueColumns) + u") SELECT ?, CASE WHEN "_s +
                liveKey + u" IS NULL THEN 0 ELSE 1 END, k.\"esisteva\", "_s +
                columnNames(table.keyColumns, u"k"_s) + u", "_s +
                columnNames(table.valueColumns, u"c"_s) + u", "_s +
                columnNames(table.valueColumns, u"k"_s) + keptAgainstLive + u" AND (("_s +
                addedBack + u") OR ("_s + removed + u") OR ("_s + changedBack + u"))"_s,
            {number, load});
    }
    // Takes out every key the load kept, whatever happened to it; the insert below then brings
    // back those that existed before. An added row so disappears, a changed one is replaced and a
    // removed one returns. The listing above must run first, because it reads the present values,
    // and without this delete the insert would meet keys still in the table.
    data::Database::execute(u"DELETE FROM "_s + live + u" WHERE ("_s +
                                columnNames(table.keyColumns) + u") IN (SELECT "_s +
                                columnNames(table.keyColumns) + u" FROM "_s + kept +
                                u" WHERE \"caricamento\" = ?)"_s,
                            {load});
    const QString columns = columnNames(table.keyColumns + table.valueColumns);
    // The plain value columns hold the contents from before the load; the "nuovo" columns play no
    // part in putting rows back.
    data::Database::execute(u"INSERT INTO "_s + live + u" ("_s + columns + u") SELECT "_s +
                                columns + u" FROM "_s + kept +
                                u" WHERE \"caricamento\" = ? AND \"esisteva\" = 1"_s,
                            {load});
    return counts;
}

// The posting reasons whose accounts the chart does not hold now, as warnings of `number`
// (those recorded before for it are replaced). A blank reference names no account.
void recordMissingAccounts(int number)
{
    // Lets the check run again for the same number: when a later stage of the load fails,
    // stageFailed repeats it on the tables as they then are.
    data::Database::execute(u"DELETE FROM \"caricamentiavvisi\" WHERE \"caricamento\" = ? AND "
                            u"\"tipo\" = 'conto'"_s,
                            {number});
    const LoggedTable &reasons = loggedTable(LoadTable::Causali);
    const LoggedTable &chart = loggedTable(LoadTable::PianoConti);
    // The three references of every reason in one pass over the chart.
    QStringList references;
    for (const QString &field : {u"Conto1"_s, u"Conto2"_s, u"Conto3"_s}) {
        // Turns each reason into three rows, one per reference, with the name of the field as a
        // constant, so that a warning can tell which reference is missing.
        references.append(u"SELECT \"codice\", '%1' AS \"campo\", "_s.arg(field) +
                          quoted(field.toLower()) + u" AS \"valore\" FROM "_s +
                          quoted(reasons.physical));
    }
    // A reference is the "mastro" in its first two characters and the "conto" in the rest: "10123"
    // is looked up as "10" and "123".
    const QString missing = u"SELECT r.\"codice\", r.\"campo\", r.\"valore\" FROM ("_s +
                            references.join(u" UNION ALL "_s) +
                            u") r WHERE trim(r.\"valore\") <> '' AND NOT EXISTS (SELECT 1 FROM "_s +
                            quoted(chart.physical) +
                            u" p WHERE p.\"mastro\" = substr(r.\"valore\", 1, 2) AND p.\"conto\" = "
                            u"substr(r.\"valore\", 3))"_s;
    const QString insert = u"INSERT INTO \"caricamentiavvisi\" (\"caricamento\", \"tipo\", "
                           u"\"chiave\", \"campo\", \"valore\") "_s;
    if (onPostgreSql()) {
        // PostgreSQL spreads a read over its workers, never a write: the references are looked
        // up by a read, and the few missing ones written one by one.
        constexpr int fewMissing = 200;
        // No LIMIT: on tables just written, without statistics, it leads the planner to scan the
        // chart once per reference.
        QSqlQuery found(data::Database::connection());
        // The rows are read once in order, so the query need not cache them for going back.
        found.setForwardOnly(true);
        if (!found.exec(missing))
            throw data::Database::errorFrom(found.lastError());
        QList<QVariantList> rows;
        // Reads at most one row beyond the limit: the 201st is enough to know that the missing
        // ones are not few.
        while (found.next() && rows.size() <= fewMissing)
            rows.append({number, found.value(0), found.value(1), found.value(2)});
        // The read is closed before the inserts use the same connection.
        found.finish();
        // With more than 200 missing the rows read so far are dropped, and the single statement at
        // the end finds and writes them all.
        if (rows.size() <= fewMissing) {
            QSqlQuery write(data::Database::connection());
            write.prepare(insert + u"VALUES (?, 'conto', ?, ?, ?)"_s);
            for (const QVariantList &row : std::as_const(rows)) {
                for (int value = 0; value < row.size(); ++value)
                    write.bindValue(value, row.at(value));
                if (!write.exec())
                    throw data::Database::errorFrom(write.lastError());
            }
            return;
        }
    }
    data::Database::execute(insert +
                                u"SELECT ?, 'conto', m.\"codice\", m.\"campo\", "
                                u"m.\"valore\" FROM ("_s +
                                missing + u") m"_s,
                            {number});
}

// These names are stored in "tipo". The query of loadWarnings sorts by them and
// recordMissingAccounts writes 'conto' itself, so a changed name must be changed there too.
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
    // Tries the name of each kind in turn. A new kind must be added to this list, or loadWarnings
    // would leave out its rows.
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
        // The values are added in the order of the placeholders; exec() starts the count again for
        // the next warning.
        query.addBindValue(number);
        query.addBindValue(warningKindName(warning.kind));
        query.addBindValue(warning.file);
        // A line of 0 means that the warning belongs to no line. It is stored as NULL, which
        // loadWarnings reads back as 0.
        query.addBindValue(warning.line > 0 ? QVariant(warning.line) : nullInt());
        query.addBindValue(warning.key);
        query.addBindValue(warning.field);
        query.addBindValue(warning.value);
        if (!query.exec())
            throw data::Database::errorFrom(query.lastError());
    }
}

// `kind`: loadKind, undoKind or copyRestoredKind; `undoes`: the load an undo undoes, else 0.
int insertEntryRow(const QString &kind, const LoadOrigin &origin, int undoes)
{
    // The database assigns the number, and RETURNING gives it back from the same statement, so a
    // concurrent insert cannot be mistaken for this one.
    QSqlQuery query = data::Database::execute(
        u"INSERT INTO \"caricamentiarchivi\" (\"tipo\", \"momento\", \"cassa\", \"utente\", "
        u"\"origine\", \"annulla\") VALUES (?, ?, ?, ?, ?, ?) RETURNING \"numero\""_s,
        {kind, QDateTime::currentDateTime().toString(momentFormat), optionalInt(origin.desk),
         origin.user, origin.folder, undoes > 0 ? QVariant(undoes) : nullInt()});
    if (!query.next())
        throw Error(u"Il registro dei caricamenti non ha dato il numero della registrazione."_s);
    return query.value(0).toInt();
}

void insertStageRow(int number, LoadTable table, const QString &outcome, int records,
                    const std::optional<int> &previous, const DifferenceCounts &counts,
                    const QString &error)
{
    // `previous` is the number of rows before the stage. It stays NULL when the stage failed or a
    // copy was restored, which also tells readers that nothing was kept for it.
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
    // Finds the oldest load still to be kept, the newest coming first. With three to keep and
    // loads 4, 6, 7 and 9, the offset 2 lands on 6, and everything numbered below 6 loses its
    // contents. Undos, restored copies and loads without a completed stage do not use up a place.
    QSqlQuery oldest = data::Database::execute(
        u"SELECT a.\"numero\" FROM \"caricamentiarchivi\" a WHERE a.\"tipo\" = ? AND EXISTS "
        u"(SELECT 1 FROM \"caricamentifasi\" f WHERE f.\"caricamento\" = a.\"numero\" AND "
        u"f.\"esito\" = ?) ORDER BY a.\"numero\" DESC LIMIT 1 OFFSET ?"_s,
        {loadKind, completedStage, keptLoads - 1});
    // Fewer loads than the limit: nothing is old enough to drop.
    if (!oldest.next())
        return;
    const int cutoff = oldest.value(0).toInt();
    for (const LoadTable which : {LoadTable::Causali, LoadTable::PianoConti}) {
        // The cut is by number alone, so the rows kept by older undos go as well.
        data::Database::execute(u"DELETE FROM "_s + quoted(loggedTable(which).kept) +
                                    u" WHERE \"caricamento\" < ?"_s,
                                {cutoff});
    }
    // The NULL marks the contents as gone: loadToUndo refuses such a load and loadDifferences
    // lists nothing for it. Entries, counts and warnings stay.
    data::Database::execute(u"UPDATE \"caricamentifasi\" SET \"precedenti\" = NULL WHERE "
                            u"\"caricamento\" < ? AND \"precedenti\" IS NOT NULL"_s,
                            {cutoff});
}

QList<LoadEntry> readEntries(const QString &condition, const QVariantList &values)
{
    QList<LoadEntry> entries;
    // Finds an entry by its number when the stages, read by a second query, are attached.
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
        entry.isCopyRestored = query.value(1).toString() == copyRestoredKind;
        entry.moment = QDateTime::fromString(query.value(2).toString(), momentFormat);
        if (!query.value(3).isNull())
            entry.desk = query.value(3).toInt();
        entry.user = query.value(4).toString();
        entry.folder = query.value(5).toString();
        // NULL becomes 0 here and in undoneBy, which stands for no such entry.
        entry.undoes = query.value(6).toInt();
        entry.undoneBy = query.value(7).toInt();
        indexOf.insert(entry.number, entries.size());
        entries.append(entry);
    }
    if (entries.isEmpty())
        return entries;
    // All the stages come in one query over the range from the first number to the last, instead
    // of one per entry. This relies on the entries being sorted by number.
    QSqlQuery stages = data::Database::execute(
        u"SELECT \"caricamento\", \"tabella\", \"esito\", \"records\", \"aggiunti\", "
        u"\"rimossi\", \"modificati\", \"precedenti\", \"errore\" FROM \"caricamentifasi\" "
        u"WHERE \"caricamento\" >= ? AND \"caricamento\" <= ? ORDER BY \"caricamento\", "
        u"\"tabella\""_s,
        {entries.first().number, entries.last().number});
    while (stages.next()) {
        const auto at = indexOf.constFind(stages.value(0).toInt());
        const std::optional<LoadTable> table = tableOfPhysicalName(stages.value(1).toString());
        // The range may take in numbers that the condition left out; their stages find no entry
        // and are passed over.
        if (at == indexOf.constEnd() || !table)
            continue;
        StageEntry stage;
        stage.table = *table;
        stage.completed = stages.value(2).toString() == completedStage;
        stage.records = stages.value(3).toInt();
        stage.added = stages.value(4).toInt();
        stage.removed = stages.value(5).toInt();
        stage.changed = stages.value(6).toInt();
        // Left unset when the previous contents are not kept, which differs from 0, a table that
        // was empty.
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
    // Below 0x100 the character has the value of its byte, the undefined bytes decoded to C1
    // controls included.
    if (character.unicode() < 0x100)
        return uchar(character.unicode());
    // The remaining characters are those Windows-1252 places between 0x80 and 0x9F, such as the
    // euro sign, U+20AC, which is byte 0x80. A character without a single byte gives 0, which
    // passes neither as a lead nor as a continuation byte.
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
    // The time is asked of the file system now, while the size and the hash describe the bytes
    // passed in.
    record.modified = QFileInfo(path).lastModified();
    record.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return record;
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
    // Stops at the first doubtful character, so a line gets at most one kind of warning. ASCII
    // says nothing about the encoding and is skipped.
    for (qsizetype at = 0; at < line.size(); ++at) {
        const char16_t code = line.at(at).unicode();
        if (code < 0x80)
            continue;
        // The five bytes Windows-1252 leaves undefined decode to the C1 controls of their value.
        if (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)
            return LoadWarning::Kind::NotCp1252;
        const uchar lead = byteOf(line.at(at));
        // How many continuation bytes UTF-8 requires after this lead byte; 0 for a byte that
        // cannot start a sequence.
        const int following = lead >= 0xC2 && lead <= 0xDF   ? 1
                              : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                             : 0;
        // A sequence that would run past the end of the line is not complete and does not count.
        if (following == 0 || at + following >= line.size())
            continue;
        // Bytes C3 A8, "è" in UTF-8, match: C3 wants one continuation and A8 is one. A genuine
        // Windows-1252 "è" is the byte E8, which wants two, so a letter or a space after it ends
        // the match.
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
    // A completed stage is enough, even one whose counts are all 0 because the file held what the
    // table already had.
    return std::any_of(stages.cbegin(), stages.cend(),
                       [](const StageEntry &stage) { return stage.completed; });
}

QStringList differenceFields(LoadTable table)
{
    // In the same order as the values in `before` and `after` of the differences, since both
    // follow the parallel lists of the table.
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
        // The moment is stored to the second, so the time read back may be slightly earlier than
        // the file's own.
        file.modified = QDateTime::fromString(query.value(3).toString(), momentFormat);
        file.sha256 = query.value(4).toString().toLatin1();
        files.append(file);
    }
    return files;
}

QList<RecordDifference> loadDifferences(int number)
{
    QList<RecordDifference> differences;
    const std::optional<LoadEntry> entry = loadEntry(number);
    if (!entry)
        return differences;
    // The rows left by a stage are previous - removed + added: with 5 before and 5 removed that is
    // 0, and the stage is passed over. A failed stage, or one whose previous contents were
    // dropped, has nothing to list.
    for (const StageEntry &stage : entry->stages) {
        // A table emptied keeps its rows for the undo; they are counted, not listed.
        if (!stage.completed || !stage.previous ||
            *stage.previous - stage.removed + stage.added == 0)
            continue;
        const LoggedTable &table = loggedTable(stage.table);
        const qsizetype keys = table.keyColumns.size();
        const qsizetype values = table.valueColumns.size();
        // Added rows come first, then removed, then changed ones, each group sorted by key.
        QSqlQuery query = data::Database::execute(
            u"SELECT \"esisteva\", \"presente\", "_s + columnNames(table.keyColumns) + u", "_s +
                columnNames(table.valueColumns) + u", "_s + columnNames(table.newValueColumns) +
                u" FROM "_s + quoted(table.kept) +
                u" WHERE \"caricamento\" = ? ORDER BY CASE WHEN \"esisteva\" = 0 THEN 0 WHEN "
                u"\"presente\" = 0 THEN 1 ELSE 2 END, "_s +
                columnNames(table.keyColumns),
            {number});
        // Reads a run of columns as texts. The order of the row is: two flags, the keys, the old
        // values, the new values. With 2 keys and 5 values the keys start at 2, the old values at
        // 4 and the new ones at 9.
        const auto texts = [&query](qsizetype first, qsizetype count) {
            QStringList list;
            for (qsizetype at = first; at < first + count; ++at)
                list.append(query.value(int(at)).toString());
            return list;
        };
        while (query.next()) {
            const bool existed = query.value(0).toInt() != 0;
            const bool present = query.value(1).toInt() != 0;
            RecordDifference difference;
            difference.table = stage.table;
            difference.kind = !existed   ? RecordDifference::Kind::Added
                              : !present ? RecordDifference::Kind::Removed
                                         : RecordDifference::Kind::Changed;
            difference.key = texts(2, keys).join(u' ');
            // An added row has no earlier values, so `before` stays empty, as `after` does for a
            // removed one.
            if (existed)
                difference.before = texts(2 + keys, values);
            if (present)
                difference.after = texts(2 + keys + values, values);
            differences.append(difference);
        }
    }
    return differences;
}

QList<LoadWarning> loadWarnings(int number)
{
    QList<LoadWarning> warnings;
    // The order of kinds is the order shown: missing accounts first, and 'utf8' last through the
    // ELSE. The words are those of warningKindName.
    QSqlQuery query = data::Database::execute(
        u"SELECT \"tipo\", \"file\", \"riga\", \"chiave\", \"campo\", \"valore\" FROM "
        u"\"caricamentiavvisi\" WHERE \"caricamento\" = ? ORDER BY CASE \"tipo\" WHEN 'conto' "
        u"THEN 0 WHEN 'corta' THEN 1 WHEN 'testata' THEN 2 WHEN 'non1252' THEN 3 ELSE 4 END, "
        u"\"file\", \"riga\", \"chiave\", \"campo\""_s,
        {number});
    while (query.next()) {
        // A row with an unknown kind is passed over instead of failing the whole list.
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
    // Only loads not undone yet: undos and restored copies have another "tipo" and are never a
    // target.
    const QList<LoadEntry> entries =
        readEntries(u"WHERE \"tipo\" = ? AND \"ripristinato\" IS NULL"_s, {loadKind});
    // Goes from the newest back, passing over the loads in which no stage completed, since these
    // changed nothing.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (!entry->changedTables())
            continue;
        for (const StageEntry &stage : entry->stages) {
            // An unset `previous` means that dropOldContents has removed the contents. The search
            // ends with an error instead of going on to an older load, whose kept rows do not
            // account for the changes of this one.
            if (stage.completed && !stage.previous) {
                throw Error(u"Il contenuto degli archivi precedente al caricamento n. %1 non è più "
                            u"conservato: non si può ripristinare oltre."_s.arg(entry->number));
            }
        }
        return *entry;
    }
    // A type of its own, so that a caller can tell this case from a failure.
    throw NothingToUndo(u"Non c'è nessun caricamento da annullare: gli archivi sono già come "
                        u"prima del primo caricamento registrato."_s);
}

void checkTablesFreeForUndo(const LoadEntry &load)
{
    // Taken for a transaction that writes nothing, and let go with it.
    data::Transaction probe;
    for (const StageEntry &stage : load.stages) {
        if (!stage.completed)
            continue;
        const LoggedTable &table = loggedTable(stage.table);
        // Only a check made in advance: the hold ends with the probe, and undoLastLoad takes the
        // tables again for the real work.
        data::TableUse::acquireExclusiveForTransaction(table.physical, table.logical);
    }
}

// Counts the kept rows of the load whose present state is not the one it left, so the user can be
// told what an undo would overwrite. Only keys the load touched are looked at: a record entered
// since under another key is not counted, and the undo leaves it in place unless it empties the
// table.
int recordsChangedSince(const LoadEntry &load)
{
    int changed = 0;
    for (const StageEntry &stage : load.stages) {
        if (!stage.completed)
            continue;
        const LoggedTable &table = loggedTable(stage.table);
        // As the load left it: present with its new values, or gone.
        const QString liveKey = column(u"c"_s, table.keyColumns.first());
        QStringList differences;
        for (qsizetype at = 0; at < table.valueColumns.size(); ++at) {
            differences.append(differs(column(u"k"_s, table.newValueColumns.at(at)),
                                       column(u"c"_s, table.valueColumns.at(at))));
        }
        // A row the load wrote counts if it is gone or differs from its "nuovo" values; one the
        // load removed counts if its key is there again. Each row counts once, however many fields
        // differ.
        QSqlQuery query = data::Database::execute(
            u"SELECT count(*) FROM "_s + quoted(table.kept) + u" k LEFT JOIN "_s +
                quoted(table.physical) + u" c ON "_s + sameKey(table, u"k"_s, u"c"_s) +
                u" WHERE k.\"caricamento\" = ? AND ((k.\"presente\" = 1 AND ("_s + liveKey +
                u" IS NULL OR "_s + differences.join(u" OR "_s) +
                u")) OR (k.\"presente\" = 0 AND "_s + liveKey + u" IS NOT NULL))"_s,
            {load.number});
        if (query.next())
            changed += query.value(0).toInt();
    }
    return changed;
}

LoadEntry undoLastLoad(const LoadOrigin &origin,
                       const std::function<void(LoadTable)> &tableRestored, int expectedLoad)
{
    const LoadEntry target = loadToUndo();
    // The caller passes the number the user confirmed; 0 or less skips the comparison.
    if (expectedLoad > 0 && target.number != expectedLoad) {
        throw Error(u"Nel frattempo un altro programma ha caricato o ripristinato gli archivi: "
                    u"l'ultimo caricamento da annullare ora è il n. %1. Nessun archivio è stato "
                    u"modificato; riprovare."_s.arg(target.number));
    }
    data::Transaction transaction;
    // The entry comes first because the kept rows and the stage rows below are written under its
    // number.
    const int number = insertEntryRow(undoKind, origin, target.number);
    for (const StageEntry &stage : target.stages) {
        if (!stage.completed)
            continue;
        const LoggedTable &table = loggedTable(stage.table);
        data::TableUse::acquireExclusiveForTransaction(table.physical, table.logical);
        data::ChangeFeed::replaceWholeTable(table.physical);
        // Counted after the table is taken, so that no other desk can alter the number before the
        // rows are put back.
        const int before = countRows(quoted(table.physical));
        const DifferenceCounts counts =
            restoreKept(number, table, target.number, stage.previous.value_or(0), before);
        data::ChangeWatch::noteWrite(table.physical);
        // The rows now in the table are the stage's records, and those found before the undo its
        // previous ones.
        insertStageRow(number, stage.table, completedStage, countRows(quoted(table.physical)),
                       before, counts, QString());
        // Called inside the transaction: the rows are in place but not committed, and a later
        // error may still discard them.
        if (tableRestored)
            tableRestored(stage.table);
    }
    // Once, after all the stages: a reason's accounts depend on both tables, and a check in
    // between would see one restored and the other not.
    recordMissingAccounts(number);
    // The target was chosen before the transaction began, so another program may have undone it
    // meanwhile. The update then finds "ripristinato" already set and touches no row, and the
    // throw leaves the function before commit().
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

int recordCopyRestored(const LoadOrigin &origin, const QString &copy)
{
    // The entry names the copy in the place of the source folder.
    LoadOrigin restore = origin;
    restore.folder = copy;
    const int number = insertEntryRow(copyRestoredKind, restore, 0);
    for (const LoadTable table : {LoadTable::Causali, LoadTable::PianoConti}) {
        // No previous count is given, because the rows replaced by the copy are not kept here, and
        // the "copia" entry is never offered for undo.
        insertStageRow(number, table, completedStage,
                       countRows(quoted(loggedTable(table).physical)), std::nullopt, {}, QString());
    }
    recordMissingAccounts(number);
    return number;
}

// Counts the stored records, and those whose key is not in `keys`. The caller's keys must be built
// in the same way: the parts in the order of the table's key columns, joined by keySeparator.
StoredRecordCount storedRecordsOutside(LoadTable which, const QSet<QString> &keys)
{
    const LoggedTable &table = loggedTable(which);
    StoredRecordCount count;
    // Read once, front to back: no copy of the rows kept by the query.
    QSqlQuery query(data::Database::connection());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT "_s + columnNames(table.keyColumns) + u" FROM "_s + table.physical))
        throw data::Database::errorFrom(query.lastError());
    const int fields = int(table.keyColumns.size());
    QString key;
    while (query.next()) {
        key.clear();
        for (int field = 0; field < fields; ++field) {
            if (field > 0)
                key += keySeparator;
            key += query.value(field).toString();
        }
        ++count.stored;
        if (!keys.contains(key))
            ++count.outside;
    }
    return count;
}

std::optional<StoredRows> storedKeys(LoadTable which, qsizetype expectedRows)
{
    const LoggedTable &table = loggedTable(which);
    return StoredRows::read(quoted(table.physical), *data::findTableDefinition(table.logical),
                            StoredRows::Contents::KeysOnly, expectedRows);
}

int storedRecordCount(LoadTable which)
{
    return countRows(quoted(loggedTable(which).physical));
}

// At least one load is kept: a limit of 0 would give dropOldContents a negative offset and leave
// even the last load without an undo.
LoadLog::LoadLog(LoadOrigin origin, int keptLoads)
    : m_origin(std::move(origin))
    , m_keptLoads(std::max(keptLoads, 1))
{}

void LoadLog::insertEntry()
{
    // The number is set before the files are written, as their rows refer to it. All stages of a
    // load share the one entry.
    m_number = insertEntryRow(loadKind, m_origin, 0);
    for (const ImportFileRecord &file : std::as_const(m_origin.files)) {
        data::Database::execute(
            u"INSERT INTO \"caricamentifile\" (\"caricamento\", \"nome\", \"percorso\", "
            u"\"dimensione\", \"modificato\", \"sha256\") VALUES (?, ?, ?, ?, ?, ?)"_s,
            {m_number, file.name, file.path, file.size, file.modified.toString(momentFormat),
             QString::fromLatin1(file.sha256)});
    }
}

// Inside the load's transaction: the table in exclusive use, and no stand-in left over (one
// would hide the table from the lookup of its schema). A write first: on SQLite a read would
// start the transaction on a view of the database that another desk's commit leaves outdated,
// and the stage's first write would then be refused. The feed's whole-table entry is one (when
// the table was not taken for replacement yet).
namespace {
void takeTable(const LoggedTable &table)
{
    data::ChangeFeed::replaceWholeTable(table.physical);
    data::TableUse::acquireExclusiveForTransaction(table.physical, table.logical);
    data::Database::execute(u"DROP TABLE IF EXISTS "_s + stagingTableName(table));
}
} // namespace

void LoadLog::beginStage(LoadTable which, const QStringList &rowFields, qsizetype expectedRows)
{
    m_storedRows.reset();
    const LoggedTable &table = loggedTable(which);
    takeTable(table);
    // Only the first stage creates the entry; the following ones find the number already set.
    if (m_number == 0)
        insertEntry();
    const QString driver = data::Database::connection().driverName();
    m_liveTable = storedTableName(table);
    // An empty table has nothing to compare or keep: the rows go straight into it, written once.
    QSqlQuery anyRow = data::Database::execute(u"SELECT 1 FROM "_s + m_liveTable + u" LIMIT 1"_s);
    m_stagedInStandIn = anyRow.next();
    if (!m_stagedInStandIn) {
        m_readAhead[size_t(which)] = {};
        return;
    }
    data::Database::execute(
        data::createTemporaryTableStatement(*data::findTableDefinition(table.logical), driver));
    // PostgreSQL looks in the temporary schema first unless the search path names it later.
    if (onPostgreSql()) {
        QSqlQuery hidden = data::Database::execute(
            u"SELECT c.relnamespace = pg_my_temp_schema() FROM pg_class c WHERE c.oid = "
            u"to_regclass(quote_ident(?))"_s,
            {table.physical});
        if (!hidden.next() || !hidden.value(0).toBool()) {
            throw Error(u"Il caricamento non può confrontare i record: nel database Quorvel il "
                        u"percorso di ricerca degli schemi (search_path) mette pg_temp dopo le "
                        u"tabelle. Togliere pg_temp da search_path e riprovare."_s);
        }
    }
    RowsReadAhead &ahead = m_readAhead[size_t(which)];
    // Without rowFields the caller writes all the file's rows, and recordStage compares the whole
    // tables in applyStage. With them StoredRows lets only the differing rows be written.
    if (!rowFields.isEmpty()) {
        // `read` is tested, not the rows: a reading made in advance may have given none, and
        // repeating it here would only cost the time again.
        if (ahead.read)
            m_storedRows = std::move(ahead.rows);
        else
            m_storedRows = StoredRows::read(m_liveTable, *data::findTableDefinition(table.logical),
                                            StoredRows::Contents::KeysAndValues, expectedRows);
        if (m_storedRows)
            m_storedRows->setRowFields(rowFields);
    }
    // Frees the rows read ahead and their mark, which hold for one stage only.
    ahead = {};
}

// The pointer leads into m_readAhead: it holds until beginStage for the same table moves the rows
// out, or until discardStoredRows or stageFailed clears them.
StoredRows *LoadLog::readStoredRowsAhead(LoadTable which, qsizetype expectedRows)
{
    const LoggedTable &table = loggedTable(which);
    // As beginStage takes it: the rows read stay those the stage finds.
    takeTable(table);
    RowsReadAhead &ahead = m_readAhead[size_t(which)];
    ahead.rows = StoredRows::read(storedTableName(table), *data::findTableDefinition(table.logical),
                                  StoredRows::Contents::KeysAndValues, expectedRows);
    ahead.read = true;
    return ahead.rows ? &*ahead.rows : nullptr;
}

void LoadLog::discardStoredRows()
{
    m_storedRows.reset();
    m_readAhead = {};
}

void LoadLog::recordStage(LoadTable which, int records, const QList<LoadWarning> &warnings,
                          bool anotherStageFollows)
{
    const LoggedTable &table = loggedTable(which);
    const StageTables tables{m_liveTable, stagingTableName(table)};
    int before = 0;
    DifferenceCounts counts;
    if (m_storedRows) {
        before = int(m_storedRows->size());
        counts = applyDifferences(m_number, table, tables, *m_storedRows);
        m_storedRows.reset();
        // Dropped as soon as it is applied, so that the plain name means the stored table again
        // for the statements that follow.
        data::Database::execute(u"DROP TABLE "_s + tables.staging);
    } else if (m_stagedInStandIn) {
        before = countRows(tables.live);
        counts = applyStage(m_number, table, tables, before, countRows(tables.staging));
        data::Database::execute(u"DROP TABLE "_s + tables.staging);
    } else {
        // The table was empty before, so every row in it now was added and there is nothing to
        // keep.
        counts.added = countRows(tables.live);
    }
    data::ChangeWatch::noteWrite(table.physical);
    recordWarnings(m_number, warnings);
    // With another stage to come, the check would compare new reasons with the old chart, or the
    // reverse. It is left to the last stage, and the flag tells stageFailed whether it is still
    // owed.
    m_accountsChecked = !anotherStageFollows;
    if (m_accountsChecked)
        recordMissingAccounts(m_number);
    insertStageRow(m_number, which, completedStage, records, before, counts, QString());
    // After the stage row is written, so that this load counts as one of those to keep.
    dropOldContents(m_keptLoads);
}

void LoadLog::stageCommitted()
{
    // The number and the flag each exist twice: as the running transaction sees them and as the
    // database holds them. Calling this after the commit makes the two agree; without it, a later
    // failure would fall back to a number that ignores the committed stage.
    m_committedNumber = m_number;
    m_committedAccountsChecked = m_accountsChecked;
}

void LoadLog::stageFailed(LoadTable table, const QString &error) noexcept
{
    discardStoredRows();
    // What the failed transaction wrote is gone, including the entry if this was the first stage.
    // The number then returns to 0, and a new entry is made below to carry the failure.
    m_number = m_committedNumber;
    m_accountsChecked = m_committedAccountsChecked;
    try {
        // Opens its own transaction, so the one of the failed stage must have ended before this
        // call.
        data::Transaction transaction;
        if (m_number == 0)
            insertEntry();
        insertStageRow(m_number, table, failedStage, 0, std::nullopt, {}, error);
        // A stage before this one changed a table and left the check to this one.
        if (!m_accountsChecked)
            recordMissingAccounts(m_number);
        transaction.commit();
        // Set only once the commit has succeeded, so that the next stage goes on under this entry.
        m_committedNumber = m_number;
        m_committedAccountsChecked = m_accountsChecked = true;
    } catch (...) {
        // A failure of the log itself is swallowed, as the caller is already handling the stage's
        // error. The state returns to what is committed, so that no number of a discarded entry is
        // used later.
        m_number = m_committedNumber;
        m_accountsChecked = m_committedAccountsChecked;
    }
}

} // namespace velmora::ostrevo

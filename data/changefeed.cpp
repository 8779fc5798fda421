// SPDX-License-Identifier: GPL-3.0-or-later
#include "changefeed.h"

#include "database.h"
#include "schema.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// How long an entry stays in the feed: far longer than any desk takes to read it.
constexpr int keptSeconds = 600;
// More entries than this since a reader's last read: reading its tables whole is cheaper.
constexpr int mostEntriesRead = 20000;
// One prune removes at most this many entries.
constexpr int mostEntriesPruned = 10000;
// The setting that tells PostgreSQL's triggers which tables the transaction replaces whole.
constexpr QLatin1StringView pausedSetting = "velmora.modifiche_sospese"_L1;

// The key columns of a table as the feed keeps them: its key fields, or its row number.
QStringList keyColumns(const TableDefinition &table)
{
    // A table with a hidden row number is keyed by that single column, spelled as given, and its
    // primaryKey is not looked at.
    if (!table.hiddenRowNumber.isEmpty())
        return {table.hiddenRowNumber};
    QStringList columns;
    // The callers quote these names, and PostgreSQL compares quoted identifiers with their case,
    // so the lower-case form has to match the columns as created. The callers take columns 0 and
    // 1, so a table needs at least one key column.
    for (const QString &name : table.primaryKey)
        columns.append(name.toLower());
    return columns;
}

// Creation and replaceWholeTable()'s DROP both get the name here, so the two always agree: table
// "abc" and kind 'i' give "modifiche_abc_i".
QString sqliteTrigger(const QString &table, char kind)
{
    return u"modifiche_%1_%2"_s.arg(table, QChar::fromLatin1(kind));
}

// In the main schema, so that a temporary table of the same name (a load's stand-in) never
// takes them.
QString qualifiedSqliteTrigger(const QString &table, char kind)
{
    return u"\"main\"."_s + quoteIdentifier(sqliteTrigger(table, kind));
}

// The three row triggers of one table on SQLite.
QStringList sqliteTriggerStatements(const TableDefinition &table)
{
    const QString name = table.physicalName();
    const QString quoted = quoteIdentifier(name);
    const QString feed = quoteIdentifier(changeFeedTable());
    const QStringList columns = keyColumns(table);
    // Fills the two key places of an entry for OLD or NEW. Columns {a, b} give NEW."a", NEW."b"; a
    // single column a gives NEW."a", NULL, and keyOf() in read() takes that NULL as the sign of a
    // one-text key.
    const auto keysOf = [&](const QString &row) -> QString {
        const QString second =
            columns.size() > 1 ? row + u'.' + quoteIdentifier(columns.at(1)) : u"NULL"_s;
        return row + u'.' + quoteIdentifier(columns.at(0)) + u", "_s + second;
    };
    // IS NOT compares NULLs as values. With <> a key going from or to NULL would give NULL, and
    // the update trigger would take it for an unmoved key.
    QStringList keyMoved;
    for (const QString &column : columns)
        keyMoved.append(u"OLD.%1 IS NOT NEW.%1"_s.arg(quoteIdentifier(column)));
    const QString moved = keyMoved.join(u" OR "_s);
    const QString into =
        u"INSERT INTO "_s + feed + u" (\"tabella\", \"chiave1\", \"chiave2\", \"tipo\") "_s;
    return {
        u"CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN %3VALUES ('%4', %5, 'I'); END"_s
            .arg(qualifiedSqliteTrigger(name, 'i'), quoted, into, name, keysOf(u"NEW"_s)),
        u"CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE ON %2 BEGIN "
        u"%3SELECT '%4', %5, 'D' WHERE %6; "
        u"%3SELECT '%4', %7, CASE WHEN %6 THEN 'I' ELSE 'U' END; END"_s.arg(
            qualifiedSqliteTrigger(name, 'u'), quoted, into, name, keysOf(u"OLD"_s), moved,
            keysOf(u"NEW"_s)),
        u"CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN %3VALUES ('%4', %5, 'D'); END"_s
            .arg(qualifiedSqliteTrigger(name, 'd'), quoted, into, name, keysOf(u"OLD"_s)),
    };
}

// Two functions shared by the tables, then five triggers per table. The functions come first
// because CREATE TRIGGER needs its function to exist.
QStringList postgreSqlStatements()
{
    QStringList statements;
    // Both in the schema of the tables, so that test schemas and several installations on one
    // server each keep their own.
    statements.append(
        u"CREATE OR REPLACE FUNCTION quorvel_notifica() RETURNS trigger LANGUAGE plpgsql AS $$\n"
        u"BEGIN\n"
        u"    PERFORM pg_notify('%1', TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME);\n"
        u"    RETURN NULL;\n"
        u"END $$"_s.arg(changeChannel()));
    // One call per statement, whatever its rows: the keys of the transition tables. Built by
    // concatenation: format()'s own "%1$s" would read as arguments of QString::arg.
    statements.append(
        u"CREATE OR REPLACE FUNCTION quorvel_modifiche() RETURNS trigger LANGUAGE plpgsql AS $$\n"
        u"DECLARE\n"
        u"    feed text := format('%I.%I', TG_TABLE_SCHEMA, '"_s +
        changeFeedTable() +
        u"');\n"
        u"    keys text := format('%I::text, ', TG_ARGV[0]) || CASE WHEN TG_ARGV[1] = '' THEN "
        u"'NULL::text' ELSE format('%I::text', TG_ARGV[1]) END;\n"
        u"BEGIN\n"
        u"    IF position(',' || TG_TABLE_NAME || ',' IN "
        u"',' || coalesce(current_setting('"_s +
        pausedSetting +
        u"', true), '') || ',') > 0 THEN\n"
        u"        RETURN NULL;\n"
        u"    END IF;\n"
        u"    IF TG_OP = 'TRUNCATE' THEN\n"
        u"        EXECUTE format('INSERT INTO %s (tabella, tipo) VALUES (%L, ''T'')', feed, "
        u"TG_TABLE_NAME);\n"
        u"    ELSIF TG_OP = 'INSERT' THEN\n"
        u"        EXECUTE format('INSERT INTO %s (tabella, chiave1, chiave2, tipo) "
        u"SELECT %L, %s, ''I'' FROM nuove', feed, TG_TABLE_NAME, keys);\n"
        u"    ELSIF TG_OP = 'DELETE' THEN\n"
        u"        EXECUTE format('INSERT INTO %s (tabella, chiave1, chiave2, tipo) "
        u"SELECT %L, %s, ''D'' FROM vecchie', feed, TG_TABLE_NAME, keys);\n"
        u"    ELSE\n"
        u"        EXECUTE format('INSERT INTO %1$s (tabella, chiave1, chiave2, tipo) "
        u"SELECT %2$L, c1, c2, ''D'' FROM (SELECT %3$s FROM vecchie EXCEPT SELECT %3$s FROM nuove) "
        u"AS d(c1, c2) UNION ALL "
        u"SELECT %2$L, c1, c2, ''I'' FROM (SELECT %3$s FROM nuove EXCEPT SELECT %3$s FROM vecchie) "
        u"AS i(c1, c2) UNION ALL "
        u"SELECT %2$L, c1, c2, ''U'' FROM (SELECT %3$s FROM nuove INTERSECT SELECT %3$s FROM "
        u"vecchie) AS u(c1, c2)', feed, TG_TABLE_NAME, keys);\n"
        u"    END IF;\n"
        u"    RETURN NULL;\n"
        u"END $$"_s);
    for (const TableDefinition &table : suiteTables()) {
        const QString name = quoteIdentifier(table.physicalName());
        const QStringList columns = keyColumns(table);
        // The trigger's two arguments. A one-column key passes '' as the second, which
        // quorvel_modifiche() tests to write NULL in "chiave2".
        const QString arguments =
            u"'%1', '%2'"_s.arg(columns.at(0), columns.size() > 1 ? columns.at(1) : QString());
        // This trigger does not look at the paused setting, so a table replaced whole still wakes
        // the listening programs. PostgreSQL delivers the notification at commit, when the entries
        // can be read.
        statements.append(u"CREATE OR REPLACE TRIGGER quorvel_notifica AFTER INSERT OR UPDATE OR "
                          u"DELETE OR TRUNCATE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                          u"quorvel_notifica()"_s.arg(name));
        // Inserts, updates and deletes have a trigger each because PostgreSQL does not allow
        // transition tables on a trigger with more than one event. The names "nuove" and "vecchie"
        // must stay as the function's queries spell them.
        statements.append(u"CREATE OR REPLACE TRIGGER quorvel_modifiche_i AFTER INSERT ON %1 "
                          u"REFERENCING NEW TABLE AS nuove FOR EACH STATEMENT EXECUTE FUNCTION "
                          u"quorvel_modifiche(%2)"_s.arg(name, arguments));
        // An update is told by comparing key sets, since a statement trigger does not pair old
        // rows with new ones. Old keys {1, 2} and new keys {2, 3} give D 1, I 3 and U 2. An update
        // that matches no row still fires, and writes no entry.
        statements.append(u"CREATE OR REPLACE TRIGGER quorvel_modifiche_u AFTER UPDATE ON %1 "
                          u"REFERENCING OLD TABLE AS vecchie NEW TABLE AS nuove FOR EACH STATEMENT "
                          u"EXECUTE FUNCTION quorvel_modifiche(%2)"_s.arg(name, arguments));
        statements.append(u"CREATE OR REPLACE TRIGGER quorvel_modifiche_d AFTER DELETE ON %1 "
                          u"REFERENCING OLD TABLE AS vecchie FOR EACH STATEMENT EXECUTE FUNCTION "
                          u"quorvel_modifiche(%2)"_s.arg(name, arguments));
        // TRUNCATE offers no transition tables, so the function writes one T entry. The key
        // arguments are needed even here: the function builds its key list in DECLARE, before it
        // looks at the operation, and format() fails on a NULL identifier.
        statements.append(
            u"CREATE OR REPLACE TRIGGER quorvel_modifiche_t AFTER TRUNCATE ON %1 "
            u"FOR EACH STATEMENT EXECUTE FUNCTION quorvel_modifiche(%2)"_s.arg(name, arguments));
    }
    return statements;
}

// The tables this transaction replaces whole, told to the feed once each.
QSet<QString> &pausedTables()
{
    // One set for the whole program, not one per ChangeFeed, because it describes the running
    // transaction and not a reader. It must be empty again when that transaction ends.
    static QSet<QString> tables;
    return tables;
}

// Transaction ids travel as text and are compared here as numbers: as texts "99" would come after
// "100". An xid8 is an unsigned 64-bit value that does not wrap around, so a larger number is a
// later transaction. Empty text gives 0.
quint64 transactionNumber(const QString &text)
{
    return text.toULongLong();
}

} // namespace

QString changeFeedTable()
{
    // Also bound as a value to look up sqlite_sequence and put as a literal into the PostgreSQL
    // function, so the spelling must be the same in each place.
    return u"modifichetabelle"_s;
}

QString changeFeedPruneTable()
{
    return u"modifichepotate"_s;
}

QStringList changeFeedStatements(const QString &driverName)
{
    const QString feed = quoteIdentifier(changeFeedTable());
    if (driverName == u"QPSQL") {
        // "transazione" is what read() selects by, hence its index. "momento" is now(), the start
        // of the writing transaction: entries of a transaction that ran for twelve minutes are
        // already old enough to prune when they commit.
        QStringList statements{
            u"CREATE TABLE IF NOT EXISTS %1 (\n"
            u"    \"numero\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
            u"    \"tabella\" varchar(40) NOT NULL,\n"
            u"    \"chiave1\" text,\n"
            u"    \"chiave2\" text,\n"
            u"    \"tipo\" varchar(1) NOT NULL,\n"
            u"    \"transazione\" xid8 NOT NULL DEFAULT pg_current_xact_id(),\n"
            u"    \"momento\" timestamptz NOT NULL DEFAULT now()\n"
            u")"_s.arg(feed),
            u"CREATE INDEX IF NOT EXISTS \"modifichetabelle_transazione\" ON %1 "
            u"(\"transazione\")"_s.arg(feed)};
        statements.append(postgreSqlStatements());
        return statements;
    }
    // AUTOINCREMENT is needed twice over: a number is not given again after its entry was pruned,
    // and SQLite keeps the last one in sqlite_sequence, where start() and read() look it up.
    QStringList statements{
        u"CREATE TABLE IF NOT EXISTS %1 (\n"
        u"    \"numero\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        u"    \"tabella\" varchar(40) NOT NULL,\n"
        u"    \"chiave1\" text,\n"
        u"    \"chiave2\" text,\n"
        u"    \"tipo\" varchar(1) NOT NULL,\n"
        u"    \"momento\" integer NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS integer))\n"
        u")"_s.arg(feed)};
    // These are IF NOT EXISTS, so a trigger already there stays as it was, while the PostgreSQL
    // ones are replaced at each run.
    for (const TableDefinition &table : suiteTables())
        statements.append(sqliteTriggerStatements(table));
    return statements;
}

QStringList changeFeedPruneStatements(const QString &driverName)
{
    const QString marker = quoteIdentifier(changeFeedPruneTable());
    const bool postgreSql = driverName == u"QPSQL";
    // The marker table holds one row. It is inserted only when the table is empty, so running this
    // again does not set the marker back to 0. read() takes it as a single value and prune()
    // updates it without naming a row, so a second row would break both.
    return {u"CREATE TABLE IF NOT EXISTS %1 (\"numero\" bigint NOT NULL%2)"_s.arg(
                marker, postgreSql ? u", \"transazione\" xid8 NOT NULL"_s : QString()),
            u"INSERT INTO %1 SELECT 0%2 WHERE NOT EXISTS (SELECT 1 FROM %1)"_s.arg(
                marker, postgreSql ? u", '0'::xid8"_s : QString())};
}

void ChangeFeed::replaceWholeTable(const QString &physicalName)
{
    // The pause must end with a transaction. Outside one, the setting would be gone after its own
    // statement on PostgreSQL, and on SQLite the triggers would stay dropped, with no
    // beforeCommit() to put them back.
    if (!Database::isInTransaction())
        throw Error(
            u"La tabella %1 si sostituisce solo dentro una transazione."_s.arg(physicalName));
    // A second call in the same transaction would only repeat the T entry.
    if (pausedTables().contains(physicalName))
        return;
    if (Database::kind() == DatabaseKind::PostgreSql) {
        // The final true makes the setting local to the transaction. Pausing a and then b gives
        // ",a" and then ",a,b"; the function wraps this in commas and looks for ",b,", so a table
        // named b is not found inside one named ab.
        Database::execute(u"SELECT set_config('%1', coalesce(current_setting('%1', true), '') || "
                          u"',' || ?, true)"_s.arg(pausedSetting),
                          {physicalName});
    } else {
        // Without its triggers until the commit: the rows the transaction writes cost nothing
        // more. Put back by beforeCommit(); a rollback puts them back by itself.
        for (const char kind : {'i', 'u', 'd'})
            Database::execute(u"DROP TRIGGER IF EXISTS "_s +
                              qualifiedSqliteTrigger(physicalName, kind));
    }
    // The triggers are silent for this table now, so its one entry is written by hand, in the same
    // transaction: a rollback takes it away together with the rows.
    Database::execute(u"INSERT INTO %1 (\"tabella\", \"tipo\") VALUES (?, 'T')"_s.arg(
                          quoteIdentifier(changeFeedTable())),
                      {physicalName});
    pausedTables().insert(physicalName);
}

void ChangeFeed::beforeCommit()
{
    // On PostgreSQL nothing has to be put back: the setting is local and ends with the
    // transaction.
    if (pausedTables().isEmpty() || Database::kind() != DatabaseKind::Sqlite)
        return;
    for (const QString &name : std::as_const(pausedTables())) {
        // The result is used without a test, so replaceWholeTable() must be given a physical name
        // that findTableDefinition() knows.
        const TableDefinition *table = findTableDefinition(name);
        for (const QString &statement : sqliteTriggerStatements(*table))
            Database::execute(statement);
    }
}

void ChangeFeed::transactionEnded()
{
    // Needed after a rollback too. A name left here would make replaceWholeTable() return early in
    // the next transaction, with the triggers still writing and no T entry.
    pausedTables().clear();
}

void ChangeFeed::start()
{
    m_postgreSql = Database::kind() == DatabaseKind::PostgreSql;
    if (m_postgreSql) {
        // The snapshot and the prune marker come from one statement, so they describe the same
        // moment. A snapshot with next id 105 and transactions 100 and 103 still running is kept
        // as "105" and {"100", "103"}.
        QSqlQuery now = Database::execute(
            u"SELECT pg_snapshot_xmax(s)::text, (SELECT string_agg(x::text, ',') FROM "
            u"pg_snapshot_xip(s) AS x), (SELECT \"transazione\"::text FROM %1) FROM "
            u"pg_current_snapshot() AS s"_s.arg(quoteIdentifier(changeFeedPruneTable())));
        if (!now.next())
            throw Error(u"Impossibile leggere la posizione nel registro delle modifiche."_s);
        m_nextTransaction = now.value(0).toString();
        // With nothing running, string_agg() gives NULL, which becomes an empty text. Without
        // SkipEmptyParts the list would hold one empty text, which read() would count as
        // transaction 0, taking any later prune for a loss.
        m_runningTransactions = now.value(1).toString().split(u',', Qt::SkipEmptyParts);
        m_lastPruned = now.value(2).toString();
    } else {
        // The last number given, even when its entry was pruned.
        QSqlQuery last = Database::execute(
            u"SELECT coalesce((SELECT \"seq\" FROM sqlite_sequence WHERE \"name\" = ?), 0)"_s,
            {changeFeedTable()});
        // sqlite_sequence has no row for the feed until its first entry; the coalesce makes that
        // 0, and reading starts at entry 1.
        m_lastNumber = last.next() ? last.value(0).toLongLong() : 0;
    }
    // Set last, so that a first start that throws leaves read() returning empty news.
    m_started = true;
}

FeedNews ChangeFeed::read()
{
    FeedNews news;
    if (!m_started)
        return news;
    // Tells a one-column key from a two-column one by NULL, not by emptiness: an empty second text
    // is still part of the key.
    const auto keyOf = [](const QSqlQuery &entry, int first) -> QStringList {
        QStringList key{entry.value(first).toString()};
        if (!entry.value(first + 1).isNull())
            key.append(entry.value(first + 1).toString());
        return key;
    };
    // I, U and D are stored alike: the reader gets the key and must look at the table to see
    // whether the row still exists. A key changed twice appears twice.
    const auto add = [&](const QString &table, const QString &kind, const QStringList &key) {
        if (kind == u"T")
            news.wholeTables.insert(table);
        else
            news.keys[table].append(key);
    };
    // With "105" and {"100", "103"} kept from the last read, this takes entries of 100, of 103 and
    // of 105 onwards. Transaction 104 had ended by then, so its entries were read already.
    if (m_postgreSql) {
        // One statement, one snapshot: the entries it shows, where the next read starts, and how
        // far the feed was pruned.
        QSqlQuery entries = Database::execute(
            u"WITH s AS (SELECT pg_current_snapshot() AS snap) "
            u"SELECT NULL::bigint, NULL::text, NULL::text, NULL::text, NULL::text, "
            u"pg_snapshot_xmax(snap)::text, (SELECT string_agg(x::text, ',') FROM "
            u"pg_snapshot_xip(snap) AS x), (SELECT \"transazione\"::text FROM %2) FROM s "
            u"UNION ALL (SELECT \"numero\", \"tabella\", \"chiave1\", \"chiave2\", \"tipo\", NULL, "
            u"NULL, NULL FROM %1 WHERE \"transazione\" >= ?::xid8 OR \"transazione\" = "
            u"ANY(?::xid8[]) ORDER BY \"numero\" LIMIT %3)"_s
                .arg(quoteIdentifier(changeFeedTable()), quoteIdentifier(changeFeedPruneTable()))
                .arg(mostEntriesRead + 1),
            {m_nextTransaction, QString(u'{' + m_runningTransactions.join(u',') + u'}')});
        // The oldest transaction not read yet.
        quint64 oldestUnread = transactionNumber(m_nextTransaction);
        // Worked out before the loop, because the snapshot's row replaces both members with the
        // new position.
        for (const QString &running : std::as_const(m_runningTransactions))
            oldestUnread = std::min(oldestUnread, transactionNumber(running));
        int count = 0;
        bool tooMany = false;
        // Every row is read: the snapshot's may come anywhere among the entries.
        while (entries.next()) {
            // "numero" is the primary key of the feed and so never NULL there: a NULL marks the
            // snapshot's row.
            if (entries.value(0).isNull()) {
                m_nextTransaction = entries.value(5).toString();
                m_runningTransactions = entries.value(6).toString().split(u',', Qt::SkipEmptyParts);
                const QString pruned = entries.value(7).toString();
                // The marker matters only if it moved since the last read and reached something
                // unread. With 100 the oldest unread, a move from 90 to 95 took entries read
                // before; a move from 90 to 102 may have taken new ones.
                if (pruned != m_lastPruned && transactionNumber(pruned) >= oldestUnread)
                    news.everything = true;
                m_lastPruned = pruned;
                continue;
            }
            // The query asks for one entry more than the limit, so row 20001 shows that there are
            // too many. The position has moved past the entries left out, which is right only
            // because the caller then reads its tables whole.
            if (++count > mostEntriesRead)
                tooMany = true;
            else
                add(entries.value(1).toString(), entries.value(4).toString(), keyOf(entries, 2));
        }
        news.everything = news.everything || tooMany;
    } else {
        QSqlQuery entries = Database::execute(
            u"SELECT \"numero\", \"tabella\", \"chiave1\", \"chiave2\", \"tipo\" FROM %1 WHERE "
            u"\"numero\" > ? ORDER BY \"numero\" LIMIT %2"_s.arg(quoteIdentifier(changeFeedTable()))
                .arg(mostEntriesRead + 1),
            {m_lastNumber});
        // The marker must be compared with where this read began, since the loop moves
        // m_lastNumber on. Starting from 50, with entries up to 60 pruned and 61 to 70 read, 60 >
        // 50 shows the loss; 60 against 70 would hide it.
        const qint64 readFrom = m_lastNumber;
        int count = 0;
        while (entries.next()) {
            if (++count > mostEntriesRead) {
                news.everything = true;
                break;
            }
            m_lastNumber = entries.value(0).toLongLong();
            add(entries.value(1).toString(), entries.value(4).toString(), keyOf(entries, 2));
        }
        // After the break the SELECT is still open, and an open read on SQLite can hold the older
        // state of the database. Ending it lets the marker be read as it is now.
        entries.finish();
        // Read after the entries: a prune that took some before they were read shows here.
        QSqlQuery pruned = Database::execute(
            u"SELECT \"numero\" FROM %1"_s.arg(quoteIdentifier(changeFeedPruneTable())));
        if (pruned.next() && pruned.value(0).toLongLong() > readFrom)
            news.everything = true;
        // The caller will read its tables whole, so the entries still waiting are skipped by going
        // to the last number given. std::max keeps the position from going back.
        if (news.everything) {
            QSqlQuery last = Database::execute(
                u"SELECT coalesce((SELECT \"seq\" FROM sqlite_sequence WHERE \"name\" = ?), 0)"_s,
                {changeFeedTable()});
            if (last.next())
                m_lastNumber = std::max(m_lastNumber, last.value(0).toLongLong());
        }
    }
    // A whole read covers the single keys and tables, so they are dropped and the reader has one
    // case to handle.
    if (news.everything) {
        news.keys.clear();
        news.wholeTables.clear();
    }
    return news;
}

void ChangeFeed::prune()
{
    const QString feed = quoteIdentifier(changeFeedTable());
    const QString marker = quoteIdentifier(changeFeedPruneTable());
    // Deletion and marker are one statement, so no reader finds entries gone with the marker not
    // yet moved. greatest() keeps the marker from going back when another desk has pruned further,
    // and WHERE EXISTS leaves it alone when nothing was deleted.
    if (m_postgreSql) {
        // Entries another desk is pruning now are skipped, never waited for.
        Database::execute(
            u"WITH gone AS (DELETE FROM %1 WHERE \"numero\" IN (SELECT \"numero\" FROM %1 WHERE "
            u"\"momento\" < now() - interval '%3 seconds' ORDER BY \"numero\" LIMIT %4 FOR UPDATE "
            u"SKIP LOCKED) RETURNING \"numero\", \"transazione\") "
            u"UPDATE %2 SET \"numero\" = greatest(\"numero\", (SELECT max(\"numero\") FROM gone)), "
            u"\"transazione\" = greatest(\"transazione\", (SELECT max(\"transazione\") FROM gone)) "
            u"WHERE EXISTS (SELECT 1 FROM gone)"_s.arg(feed, marker)
                .arg(keptSeconds)
                .arg(mostEntriesPruned));
        return;
    }
    // The inner query takes the oldest expired entries up to the limit, and max() gives the last
    // of them: with 1 to 25000 expired, this prune stops at 10000 and later ones go on from there.
    QSqlQuery oldest = Database::execute(
        u"SELECT max(\"numero\") FROM (SELECT \"numero\" FROM %1 WHERE \"momento\" < "
        u"CAST(strftime('%s', 'now') AS integer) - ? ORDER BY \"numero\" LIMIT %2)"_s.arg(feed)
            .arg(mostEntriesPruned),
        {keptSeconds});
    // max() over no rows still returns one row, holding NULL, so the NULL test is what finds that
    // nothing has expired.
    if (!oldest.next() || oldest.value(0).isNull())
        return;
    const qint64 upTo = oldest.value(0).toLongLong();
    oldest.finish();
    // A write on SQLite waits for another writer: the prune gives way at once instead, and the
    // program's own writes wait again as usual afterwards, whatever happened.
    Database::execute(u"PRAGMA busy_timeout = 0"_s);
    // Runs on every way out of the function, after the transaction below has gone. The error is
    // caught inside because a guard runs in a destructor, where an exception leaving it would end
    // the program.
    const auto waitAgain = qScopeGuard([] {
        try {
            Database::execute(u"PRAGMA busy_timeout = %1"_s.arg(Database::sqliteBusyTimeoutMs));
        } catch (const Error &) {
            // A connection gone: the next one is opened with its busy timeout.
        }
    });
    try {
        Transaction transaction;
        // Deletion and marker commit together: entries removed without the marker moving would be
        // missed by a slower reader without a sign.
        Database::execute(u"DELETE FROM %1 WHERE \"numero\" <= ?"_s.arg(feed), {upTo});
        // max() with two arguments is SQLite's plain comparison, not the aggregate, and keeps the
        // marker from going back.
        Database::execute(u"UPDATE %1 SET \"numero\" = max(\"numero\", ?)"_s.arg(marker), {upTo});
        transaction.commit();
    } catch (const Error &) {
        // Busy: another desk prunes, or writes; the next prune will do.
    }
}

} // namespace velmora::data

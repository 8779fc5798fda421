/*
 * Holds the table definitions of the suite as constant data and turns them into SQL text for
 * SQLite or PostgreSQL. No connection is touched here: callers pass a driver name and get back
 * strings to run. The definitions are built once and handed out by reference or pointer, so Table
 * can keep a pointer to one while it is open. Names lose their case and extension on the way to
 * SQL and are then quoted. The creation list puts change tracking last, because its PostgreSQL
 * triggers need the suite's tables to exist.
 */
#include "schema.h"

#include "cp1252.h"
#include "errors.h"

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

FieldDefinition text(const QString &name, int size)
{
    return {name, FieldType::Text, size};
}

FieldDefinition integer(const QString &name)
{
    return {name, FieldType::Integer, 0};
}

FieldDefinition date(const QString &name)
{
    return {name, FieldType::Date, 0};
}

// A field's position in these lists is also its column index in the rows of Table, so selects,
// buffers and field indexes all follow this order. Editing a list does not alter a table that
// already exists, because the creation statement skips one that is there.
QList<TableDefinition> makeSuiteTables()
{
    // With no key fields, the last member names a row-number column; the three tables below do the
    // reverse. Table reads that column after the 22 fields, at index 22.
    TableDefinition agency{u"IntestazioneAgenzia"_s,
                           {text(u"MastroContoAgenti"_s, 4),
                            text(u"AnnoDiLavoro"_s, 4),
                            integer(u"CassaOperativa"_s),
                            text(u"CodiceAgente"_s, 4),
                            text(u"DescrizioneAG"_s, 30),
                            text(u"Indirizzo"_s, 50),
                            text(u"Citta"_s, 50),
                            text(u"CAP"_s, 5),
                            text(u"Provincia"_s, 2),
                            text(u"CodFisc"_s, 16),
                            text(u"PIva"_s, 11),
                            text(u"FlagLettore"_s, 2),
                            integer(u"PortaCom"_s),
                            text(u"FlagCoge"_s, 2),
                            integer(u"NumRegCassa1"_s),
                            integer(u"NumRegCassa3"_s),
                            integer(u"NumRegCassa4"_s),
                            date(u"DataCassa4"_s),
                            date(u"DataCassa9"_s),
                            integer(u"NumRegCassa9"_s),
                            date(u"DataDiLavoro"_s),
                            integer(u"NumRegCassa2"_s)},
                           {},
                           u"riga"_s};

    TableDefinition postingReasons{u"CausaliCoge"_s,
                                   {text(u"Codice"_s, 3), text(u"Classe"_s, 2),
                                    text(u"Descrizione"_s, 30), text(u"DaAv1"_s, 1),
                                    text(u"Conto1"_s, 8), text(u"DaAv2"_s, 1), text(u"Conto2"_s, 8),
                                    text(u"Conto3"_s, 8), text(u"DaAv3"_s, 1)},
                                   {u"Codice"_s},
                                   {}};

    // The order of the two key names counts: with no index fields set, Table sorts by Mastro and
    // then Conto, and findKey can search on Mastro alone but not on Conto alone.
    TableDefinition chartOfAccounts{
        u"PianoConti"_s,
        {text(u"Mastro"_s, 2), text(u"Conto"_s, 6), text(u"Descrizione"_s, 40), text(u"Tipo"_s, 1)},
        {u"Mastro"_s, u"Conto"_s},
        {}};

    TableDefinition ledgerReasons{u"Quilmar"_s,
                                  {text(u"Causale"_s, 4), text(u"Descrizione"_s, 40),
                                   text(u"Zona"_s, 4), integer(u"Modificabile"_s)},
                                  {u"Causale"_s},
                                  {}};

    return {agency, postingReasons, chartOfAccounts, ledgerReasons};
}

// A text field of size 4 becomes varchar(4), with the collation added on PostgreSQL. SQLite does
// not enforce that length, so the limit there rests on requireStorableText.
QString columnType(const FieldDefinition &field, bool postgreSql)
{
    switch (field.type) {
    case FieldType::Text:
        // Binary order on both: SQLite's default, and "C" on PostgreSQL.
        return u"varchar(%1)"_s.arg(field.size) + (postgreSql ? u" COLLATE \"C\""_s : QString());
    case FieldType::Integer:
        return u"integer"_s;
    case FieldType::Date:
        return u"date"_s;
    }
    return QString();
}

} // namespace

// The character set is tested first, so a text that breaks both rules is reported for its
// character, not its length.
void requireStorableText(const FieldDefinition &field, const QString &text)
{
    if (!fitsCp1252(text))
        throw Error(nonCp1252Message(text, field.name));
    // The limit is inclusive: for a field of size 4, four characters pass and five throw.
    if (text.size() > field.size)
        throw Error(u"Il valore «%1» è troppo lungo per il campo %2: al massimo %3 caratteri."_s
                        .arg(text, field.name)
                        .arg(field.size));
}

int TableDefinition::fieldIndex(QStringView fieldName) const
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fieldName.compare(fields.at(i).name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Trimming and lowering come before the suffix test, so " PIANOCONTI.DB " gives "pianoconti". One
// extension at most is removed.
QString physicalTableName(const QString &tableName)
{
    QString name = tableName.trimmed().toLower();
    if (name.endsWith(u".db"))
        name.chop(3);
    return name;
}

// The static is initialised on first use and not changed afterwards, so references and pointers
// into the list stay good until the program ends.
const QList<TableDefinition> &suiteTables()
{
    static const QList<TableDefinition> tables = makeSuiteTables();
    return tables;
}

// The result points into the static list: the caller must not delete it and may keep it.
const TableDefinition *findTableDefinition(const QString &tableName)
{
    const QString physical = physicalTableName(tableName);
    for (const TableDefinition &table : suiteTables()) {
        if (table.physicalName() == physical)
            return &table;
    }
    return nullptr;
}

// An embedded quote would end the identifier early, so it is doubled before the outer quotes go
// on.
QString quoteIdentifier(const QString &identifier)
{
    QString quoted = identifier;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString changeCounterTable()
{
    return u"versionitabelle"_s;
}

// This name is placed as it stands between single quotes in the trigger function's body, so it
// must not contain a single quote.
QString changeChannel()
{
    return u"quorvel"_s;
}

// The statements must run in list order: the function has to exist before a trigger can name it.
QStringList changeTrackingStatements(const QString &driverName)
{
    QStringList statements{u"CREATE TABLE IF NOT EXISTS "_s +
                           quoteIdentifier(changeCounterTable()) +
                           u" (\"tabella\" varchar(40) NOT NULL PRIMARY KEY, "
                           u"\"versione\" integer NOT NULL DEFAULT 0)"_s};
    // On SQLite the counter table is enough, since Table raises the counter through
    // ChangeWatch::noteWrite as it writes.
    if (driverName != u"QPSQL")
        return statements;
    // In the schema of the tables, so that test schemas and several installations on one server
    // each notify their own name.
    statements.append(
        u"CREATE OR REPLACE FUNCTION quorvel_notifica() RETURNS trigger LANGUAGE plpgsql AS $$\n"
        u"BEGIN\n"
        u"    PERFORM pg_notify('%1', TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME);\n"
        u"    RETURN NULL;\n"
        u"END $$"_s.arg(changeChannel()));
    // CREATE TRIGGER has no IF NOT EXISTS, so a DO block looks in the catalog first. The test
    // includes tgrelid because the trigger has the same name on each table. Being a statement
    // trigger, it fires once for a DELETE of 500 rows.
    for (const TableDefinition &table : suiteTables()) {
        const QString name = table.physicalName();
        statements.append(
            u"DO $$ BEGIN\n"
            u"    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'quorvel_notifica' AND "
            u"tgrelid = '%1'::regclass) THEN\n"
            u"        CREATE TRIGGER quorvel_notifica AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE "
            u"ON %1 FOR EACH STATEMENT EXECUTE FUNCTION quorvel_notifica();\n"
            u"    END IF;\n"
            u"END $$"_s.arg(quoteIdentifier(name)));
    }
    return statements;
}

QString createTableStatement(const TableDefinition &table, const QString &driverName)
{
    const bool postgreSql = driverName == u"QPSQL";
    QStringList columns;
    // The row number is declared first here but Table selects it last; that is harmless because
    // its statements name their columns. It brings its own PRIMARY KEY, so a definition must not
    // fill primaryKey as well.
    if (!table.hiddenRowNumber.isEmpty()) {
        // Numbered by the database on insert; the same INSERT ... RETURNING reads it back on both.
        columns.append(quoteIdentifier(table.hiddenRowNumber) +
                       (postgreSql ? u" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s
                                   : u" INTEGER PRIMARY KEY"_s));
    }
    for (const FieldDefinition &field : table.fields) {
        QString column = quoteIdentifier(field.columnName()) + u' ' + columnType(field, postgreSql);
        // SQLite accepts NULL in most primary key columns unless told otherwise, so NOT NULL is
        // spelled out. The match is case-sensitive: key names must be written exactly as in the
        // field list.
        if (table.primaryKey.contains(field.name))
            column += u" NOT NULL"_s;
        columns.append(column);
    }
    if (!table.primaryKey.isEmpty()) {
        QStringList key;
        for (const QString &name : table.primaryKey)
            key.append(quoteIdentifier(name.toLower()));
        columns.append(u"PRIMARY KEY ("_s + key.join(u", "_s) + u')');
    }
    return u"CREATE TABLE IF NOT EXISTS "_s + quoteIdentifier(table.physicalName()) +
           u" (\n    "_s + columns.join(u",\n    "_s) + u"\n)"_s;
}

const QList<StoredTable> &storedTables()
{
    static const QList<StoredTable> tables = [] {
        QList<StoredTable> all;
        for (const TableDefinition &table : suiteTables()) {
            // The closure owns a copy of its definition and builds the SQL when it is called with
            // a driver name.
            all.append({table.physicalName(), [table](const QString &driverName) {
                            return QStringList{createTableStatement(table, driverName)};
                        }});
        }
        // After the suite's tables: PostgreSQL's triggers go on them.
        all.append({changeCounterTable(), changeTrackingStatements});
        return all;
    }();
    return tables;
}

} // namespace velmora::data

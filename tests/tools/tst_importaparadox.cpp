// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-db importa-paradox, the real program on SQLite and PostgreSQL: table files made with
// pxlib's writer come into the suite's tables as they were written; --prova writes nothing; a
// table that holds rows is replaced only on request; a bad value leaves its table as it was.

#include "database.h"
#include "databasefixture.h"
#include "paradoxwriter.h"
#include "schema.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::data::Database;
using velmora::data::FieldType;
using velmora::data::TableDefinition;
using namespace velmora::test;

namespace {

// exitCode stays -1 with both texts empty when the program did not start, ran past the time limit
// or crashed, so a check against 0 or 1 fails in those cases too.
struct Run
{
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

// Runs the program to its end and returns what it printed, decoded as UTF-8 because the tests
// compare accented Italian messages. `options` go after the folder, so the command line reads:
// importa-paradox <folder> --prova.
Run importParadox(const QString &folder, const QStringList &options = {})
{
    QProcess process;
    // VELMORA_DB_FILE must expand to a string literal, since QStringLiteral takes nothing else; it
    // is the path of the program to start.
    process.start(QStringLiteral(VELMORA_DB_FILE),
                  QStringList{u"importa-paradox"_s, folder} + options);
    Run run;
    // The limit is 60000 ms, one minute. A crash counts as finished, so the exit status is tested
    // as well; exitCode() means something only after a normal exit.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One file to write and the suite's table it belongs to. Each row holds one value per entry of
// `fields`, in the same order, because expectedRows() looks up a field's position and takes the
// row's value there. An invalid QVariant() means an empty field.
struct GeneratedTable
{
    QString tableName;
    QString fileName; // as it lies in the folder, any case
    QList<ParadoxFieldSpec> fields;
    QList<QVariantList> rows;
};

// Builds the samples both for the writer and for expectedRows(). The rows of each table must stand
// in the order storedRows() returns them, because the two lists are compared position by position
// and expectedRows() does not sort.
QList<GeneratedTable> generatedTables()
{
    const QList<ParadoxFieldSpec> agencyFields = {
        {"MastroContoAgenti", ParadoxType::Alpha, 4},
        {"AnnoDiLavoro", ParadoxType::Alpha, 4},
        {"CassaOperativa", ParadoxType::Short},
        {"CodiceAgente", ParadoxType::Alpha, 4},
        {"DescrizioneAG", ParadoxType::Alpha, 30},
        {"Indirizzo", ParadoxType::Alpha, 50},
        {"Citta", ParadoxType::Alpha, 50},
        {"CAP", ParadoxType::Alpha, 5},
        {"Provincia", ParadoxType::Alpha, 2},
        {"CodFisc", ParadoxType::Alpha, 16},
        {"PIva", ParadoxType::Alpha, 11},
        {"FlagLettore", ParadoxType::Alpha, 2},
        {"PortaCom", ParadoxType::Number},
        {"FlagCoge", ParadoxType::Alpha, 2},
        {"NumRegCassa1", ParadoxType::Long},
        {"NumRegCassa3", ParadoxType::Long},
        {"NumRegCassa4", ParadoxType::Long},
        {"DataCassa4", ParadoxType::Date},
        {"DataCassa9", ParadoxType::Date},
        {"NumRegCassa9", ParadoxType::Long},
        {"DataDiLavoro", ParadoxType::Date},
        {"NumRegCassa2", ParadoxType::AutoIncrement},
        {"Note", ParadoxType::Alpha, 10}}; // not a field of the suite: ignored
    // The first record fills every field and goes to the limits: the largest 32-bit integer, a
    // negative number, the first day of year 1 and the last of 9999. The second is nearly all
    // empty, and its description ends in two blanks that must survive the import, as the
    // comparison is exact.
    const QList<QVariantList> agencyRows = {
        {u"0100"_s,
         u"2026"_s,
         3,
         u"AG01"_s,
         u"Agenzia Viaggi Né Più"_s,
         u"Via Roma 1"_s,
         u"Forlì"_s,
         u"47121"_s,
         u"FC"_s,
         u"RSSMRA80A01D704X"_s,
         u"01234567890"_s,
         u"SI"_s,
         2.0,
         u"NO"_s,
         2147483647,
         0,
         -5,
         QDate(1, 1, 1),
         QDate(9999, 12, 31),
         12,
         QDate(2026, 12, 16),
         1,
         u"nota"_s},
        {u"0200"_s,          QVariant(), QVariant(), QVariant(), u"Seconda cassa  "_s,
         QVariant(),         QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(),         QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(),         QVariant(), QVariant(), QVariant(), QVariant(),
         QDate(2024, 2, 29), 2,          QVariant()}};

    const QList<ParadoxFieldSpec> postingFields = {
        {"Codice", ParadoxType::Alpha, 3},       {"Classe", ParadoxType::Alpha, 2},
        {"Descrizione", ParadoxType::Alpha, 30}, {"DaAv1", ParadoxType::Alpha, 1},
        {"Conto1", ParadoxType::Alpha, 8},       {"DaAv2", ParadoxType::Alpha, 1},
        {"Conto2", ParadoxType::Alpha, 8},       {"Conto3", ParadoxType::Alpha, 8},
        {"DaAv3", ParadoxType::Alpha, 1}};
    // Euro sign, guillemets, accents and a trailing blank check the conversion of the file's
    // characters; the two empty fields of the first record sit beside filled ones in the second.
    const QList<QVariantList> postingRows = {
        {u"001"_s, u"IN"_s, u"Incasso caffè € "_s, u"D"_s, u"01000100"_s, u"A"_s, u"01000300"_s,
         QVariant(), QVariant()},
        {u"002"_s, u"PA"_s, u"Pagamento «acconto»"_s, u"D"_s, u"02000100"_s, u"A"_s, u"01000200"_s,
         u"03000100"_s, u"D"_s}};

    // Other order and case than the suite's: fields are found by name.
    const QList<ParadoxFieldSpec> chartFields = {{"DESCRIZIONE", ParadoxType::Alpha, 40},
                                                 {"mastro", ParadoxType::Alpha, 2},
                                                 {"Conto", ParadoxType::Alpha, 6},
                                                 {"Tipo", ParadoxType::Alpha, 1}};
    QList<QVariantList> chartRows;
    // Zero padding makes text order follow the number: i = 7 gives mastro 00, conto 000007, tipo
    // P, and i = 300 gives 03, 000300, E. Without it 10 would sort before 9 and the stored rows
    // would come back in another order than the generated ones.
    for (int i = 1; i <= 300; ++i) // more than one data block
        chartRows.append({u"Conto n° %1 è qui"_s.arg(i),
                          u"%1"_s.arg(i / 100, 2, 10, QLatin1Char('0')),
                          u"%1"_s.arg(i, 6, 10, QLatin1Char('0')), i % 2 ? u"P"_s : u"E"_s});

    const QList<ParadoxFieldSpec> ledgerFields = {{"Causale", ParadoxType::Alpha, 4},
                                                  {"Descrizione", ParadoxType::Alpha, 40},
                                                  {"Zona", ParadoxType::Alpha, 4},
                                                  {"Modificabile", ParadoxType::Logical}};
    // A logical value is expected as 1 or 0. The last record has only its key: its empty texts are
    // expected as empty strings, not as nulls.
    const QList<QVariantList> ledgerRows = {{u"AP"_s, u"APERTURA CONTI"_s, u"0000"_s, true},
                                            {u"CH"_s, u"CHIUSURA ÀÈÌÒÙ"_s, u"0001"_s, false},
                                            {u"ZZ"_s, QVariant(), QVariant(), QVariant()}};

    // The file names differ in case from the table names on purpose: the program has to find
    // INTESTAZIONEAGENZIA.DB for IntestazioneAgenzia and report the name as it lies in the folder.
    return {{u"IntestazioneAgenzia"_s, u"INTESTAZIONEAGENZIA.DB"_s, agencyFields, agencyRows},
            {u"CausaliCoge"_s, u"causalicoge.db"_s, postingFields, postingRows},
            {u"PianoConti"_s, u"PianoConti.db"_s, chartFields, chartRows},
            {u"Quilmar"_s, u"Quilmar.DB"_s, ledgerFields, ledgerRows}};
}

// Brings generated and stored values to one text form, so that types that differ between file and
// database can still be compared. A null has its own mark, which keeps it apart from an empty
// string. A double loses its fraction, 2.0 becoming 2 but 1.5 becoming 1, so samples that pass
// through here must hold whole numbers.
QString shown(const QVariant &value)
{
    if (value.isNull())
        return u"<null>"_s;
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? u"1"_s : u"0"_s;
    if (value.metaType().id() == QMetaType::Double)
        return QString::number(qlonglong(value.toDouble()));
    return value.toString();
}

// The rows the suite's table must hold after the import of `generated`, in key order.
QList<QStringList> expectedRows(const GeneratedTable &generated)
{
    // The table name must be one the schema knows, as the pointer is used without a check;
    // storedRows() has the same precondition.
    const TableDefinition *table = velmora::data::findTableDefinition(generated.tableName);
    QList<QStringList> rows;
    for (const QVariantList &source : generated.rows) {
        QStringList row;
        for (const auto &field : table->fields) {
            qsizetype column = 0;
            // The loop ends only on a match, so the generated file must have every field of the
            // suite's table, in any case and position. An extra one such as Note is never asked
            // for, because the outer loop walks the suite's fields.
            while (QString::fromLatin1(generated.fields.at(column).name)
                       .compare(field.name, Qt::CaseInsensitive) != 0)
                ++column;
            const QVariant value = source.at(column);
            // An empty text field is expected as an empty string, while an empty number, date or
            // logical field stays null.
            row.append(field.type == FieldType::Text && value.isNull() ? u""_s : shown(value));
        }
        rows.append(row);
    }
    return rows;
}

// Reads the table back as text, with columns in the order of the schema's fields, the order
// expectedRows() uses too. Column i of the query is therefore field i of the definition.
QList<QStringList> storedRows(const QString &tableName)
{
    const TableDefinition *table = velmora::data::findTableDefinition(tableName);
    QStringList columns;
    for (const auto &field : table->fields)
        columns.append(velmora::data::quoteIdentifier(field.columnName()));
    QStringList order;
    for (const QString &key : table->primaryKey)
        order.append(velmora::data::quoteIdentifier(key.toLower()));
    // A table with no primary key is sorted by its hidden row number, since SQL promises no order
    // without ORDER BY and the comparison needs a fixed one.
    if (order.isEmpty())
        order.append(velmora::data::quoteIdentifier(table->hiddenRowNumber));
    QSqlQuery query = Database::execute(u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
                                        velmora::data::quoteIdentifier(table->physicalName()) +
                                        u" ORDER BY "_s + order.join(u", "_s));
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (qsizetype i = 0; i < table->fields.size(); ++i) {
            // Dates are rebuilt from their first ten characters, so 2026-12-16 is read the same
            // whether the driver returns a date or a text, even one with a time after it. A null
            // skips this step and is shown as null.
            QVariant value = query.value(int(i));
            // SQLite keeps dates as ISO text.
            if (table->fields.at(i).type == FieldType::Date && !value.isNull())
                value = QDate::fromString(value.toString().left(10), Qt::ISODate);
            row.append(shown(value));
        }
        rows.append(row);
    }
    return rows;
}

// Stops at the first file that cannot be written and returns the writer's message. An empty string
// means success, so callers compare with QString() and a failed test prints the reason.
QString writeTables(const QString &folder, const QList<GeneratedTable> &tables)
{
    for (const GeneratedTable &table : tables) {
        const QString failure =
            writeParadoxFile(QDir(folder).filePath(table.fileName), table.fields, table.rows);
        if (!failure.isEmpty())
            return failure;
    }
    return QString();
}

} // namespace

// The program runs as a separate process, while storedRows() reads through this process's own
// connection, so the checks see only what the program really left in the database.
class tst_ImportaParadox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, failed ones included, so the next row does not start
    // on the connection of the previous one.
    void cleanup() { Database::closeConnection(); }

    void roundTrip_data() { addDatabaseRows(); }
    void roundTrip();
    void badValueLeavesTheTable_data();
    void badValueLeavesTheTable();
};

// The four runs build on each other and must keep their order: the trial needs empty tables, the
// import fills them, the refusal needs them full, and the replacement needs a changed row to undo.
void tst_ImportaParadox::roundTrip()
{
    VELMORA_USE_TEST_DATABASE(db);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QList<GeneratedTable> tables = generatedTables();
    QCOMPARE(writeTables(folder.path(), tables), QString());

    // A trial reads everything and writes nothing.
    const Run trial = importParadox(folder.path(), {u"--prova"_s});
    QVERIFY2(trial.exitCode == 0, qPrintable(trial.errorOutput));
    for (const GeneratedTable &table : tables) {
        // The two-argument arg() fills %1 and %2 in one pass, then the record count takes %3. For
        // Quilmar the line ends in "3 record letti, 0 scritti (prova)".
        QVERIFY2(trial.output.contains(
                     u"%1: %2, %3 record letti, 0 scritti (prova)\n"_s
                         .arg(table.tableName, QDir(folder.path()).filePath(table.fileName))
                         .arg(table.rows.size())),
                 qPrintable(trial.output));
        QCOMPARE(storedRows(table.tableName).size(), 0);
    }

    const Run import = importParadox(folder.path());
    QVERIFY2(import.exitCode == 0, qPrintable(import.errorOutput));
    for (const GeneratedTable &table : tables) {
        // One arg() call replaces both %3 markers, so this asks for as many records written as
        // read.
        QVERIFY2(import.output.contains(
                     u"%1: %2, %3 record letti, %3 scritti\n"_s
                         .arg(table.tableName, QDir(folder.path()).filePath(table.fileName))
                         .arg(table.rows.size())),
                 qPrintable(import.output));
        QCOMPARE(storedRows(table.tableName), expectedRows(table));
    }

    // A second run refuses every table that holds rows, naming it, and changes nothing.
    db.exec(u"UPDATE quilmar SET descrizione = ? WHERE causale = ?"_s, {u"MIA"_s, u"AP"_s});
    // The description MIA set just before is in none of the files. It shows whether the refused
    // run touched the row, which equal contents could not.
    const Run again = importParadox(folder.path());
    QCOMPARE(again.exitCode, 1);
    for (const GeneratedTable &table : tables)
        QVERIFY2(
            again.errorOutput.contains(u"La tabella %1 contiene già %2 righe"_s.arg(table.tableName)
                                           .arg(table.rows.size())),
            qPrintable(again.errorOutput));
    // AP sorts before CH and ZZ, so the changed row is the first, and its description is the
    // second field.
    QCOMPARE(storedRows(u"Quilmar"_s).first().at(1), u"MIA"_s);

    // On request the rows are replaced, not added to.
    const Run replace = importParadox(folder.path(), {u"--sostituisci"_s});
    QVERIFY2(replace.exitCode == 0, qPrintable(replace.errorOutput));
    // Equality with the generated rows proves two things: MIA is gone, and no row is there twice.
    for (const GeneratedTable &table : tables)
        QCOMPARE(storedRows(table.tableName), expectedRows(table));
}

void tst_ImportaParadox::badValueLeavesTheTable_data()
{
    addDatabaseColumn();
    // -1 means no value is exchanged; the row then uses `damage` instead.
    QTest::addColumn<int>("column");       // of the Quilmar file
    QTest::addColumn<QVariant>("value");   // written there in record 2
    QTest::addColumn<QString>("damage");   // of the whole file instead
    QTest::addColumn<int>("codePage");     // of the file
    QTest::addColumn<QString>("expected"); // after "Nel file <path>"

    for (const QString &database : testDatabaseNames()) {
        // Starts a row named after the database and fills its first column. The caller must stream
        // the other five in the order they were declared above: column, value, damage, code page,
        // expected text.
        const auto row = [&database](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(database), name) << database;
        };
        // ABCDE fits the five characters this file gives Causale, so the refusal has to come from
        // the suite's table and not from the writer.
        row("too long") << 0 << QVariant(u"ABCDE"_s) << QString() << 1252
                        << u", record 2, campo Causale: Il valore «ABCDE» è troppo lungo"_s;
        row("duplicate key") << 0 << QVariant(u"AP"_s) << QString() << 1252
                             << u", record 2, campo Causale: chiave duplicata (AP)."_s;
        // 3e9 is above 2147483647, the largest 32-bit integer, but a Paradox number is a double
        // and holds it.
        row("out of range") << 3 << QVariant(3e9) << QString() << 1252
                            << u", record 2, campo Modificabile: il valore 3000000000 è fuori"_s;
        row("not a whole number") << 3 << QVariant(1.5) << QString() << 1252
                                  << u", record 2, campo Modificabile: il valore 1.5 non è"_s;
        // Code page 850 has the character ╬ and Windows-1252 does not, so this file alone is
        // written in 850.
        row("character the tables cannot hold")
            << 1 << QVariant(u"A╬B"_s) << QString() << 850
            << u", record 2, campo Descrizione: Il carattere «╬» non è ammesso"_s;
        // From here on the expected text names no record, because the fault lies in the file's
        // structure and not in one value.
        row("field missing") << -1 << QVariant() << u"no Zona"_s << 1252
                             << u", campo Zona: il campo della tabella Quilmar manca"_s;
        row("damaged header") << -1 << QVariant() << u"count"_s << 1252
                              << u": l'intestazione dice"_s;
        row("not a table file") << -1 << QVariant() << u"text"_s << 1252
                                << u": non è una tabella Paradox."_s;
    }
}

void tst_ImportaParadox::badValueLeavesTheTable()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, damage);
    QFETCH(int, codePage);
    QFETCH(QString, expected);
    VELMORA_USE_TEST_DATABASE(db);
    // The row PROV is in none of the files. If it is still there alone at the end, neither the
    // removal of old rows nor the insertion of new ones took effect.
    db.exec(u"INSERT INTO quilmar (causale, descrizione) VALUES (?, ?)"_s, {u"PROV"_s, u"PROVA"_s});
    const QList<QStringList> before = storedRows(u"Quilmar"_s);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath(u"quilmar.db"_s);
    // Causale is wider here and Modificabile is a number instead of a logical, so that the file
    // can hold the values the suite's table must refuse.
    QList<ParadoxFieldSpec> fields = {{"Causale", ParadoxType::Alpha, 5},
                                      {"Descrizione", ParadoxType::Alpha, 40},
                                      {"Zona", ParadoxType::Alpha, 4},
                                      {"Modificabile", ParadoxType::Number}};
    QList<QVariantList> rows = {{u"AP"_s, u"APERTURA"_s, u"0000"_s, 1.0},
                                {u"CH"_s, u"CHIUSURA"_s, u"0000"_s, 0.0},
                                {u"EC"_s, u"ESTRATTO"_s, u"0001"_s, 0.0}};
    // Index 1 is the second record, which the messages count from 1 as "record 2".
    if (column >= 0)
        rows[1][column] = value;
    if (damage == u"no Zona") {
        // Zona is at index 2. It has to leave the field list and every row together, or the values
        // after it would belong to the wrong field.
        fields.removeAt(2);
        for (QVariantList &row : rows)
            row.removeAt(2);
    }
    QCOMPARE(writeParadoxFile(path, fields, rows, codePage), QString());
    if (damage == u"count" || damage == u"text") {
        // The file was written whole and is now spoiled in place. `file` closes at the end of this
        // block, which puts the bytes on disk before the program reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == u"text") {
            QVERIFY(file.resize(0));
            file.write(QByteArray("non una tabella\n").repeated(300));
        } else {
            // Bytes 6 and 7 are the low part of the record count, low byte first: the header now
            // claims 9 records where 3 were written. The length 2 is given because the second byte
            // is zero and would otherwise end the string.
            file.seek(6);
            file.write(QByteArray("\x09\x00", 2));
        }
    }

    // With --sostituisci the row already in the table is no ground for refusal, so exit code 1 has
    // to come from the file.
    const Run run = importParadox(folder.path(), {u"--sostituisci"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errorOutput.contains(u"velmora-db: Quilmar: Nel file "_s + path + expected),
             qPrintable(run.errorOutput));
    // A table without a file is reported as skipped on standard output, apart from the error about
    // Quilmar.
    QVERIFY2(run.output.contains(u"PianoConti: nessun file PianoConti.DB nella cartella, tabella "
                                 u"saltata\n"_s),
             qPrintable(run.output));
    QCOMPARE(storedRows(u"Quilmar"_s), before);
}

QTEST_GUILESS_MAIN(tst_ImportaParadox)
#include "tst_importaparadox.moc"

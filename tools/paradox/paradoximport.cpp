// SPDX-License-Identifier: GPL-3.0-or-later
#include "paradoximport.h"

#include "changefeed.h"
#include "changewatch.h"
#include "database.h"
#include "errors.h"
#include "paradoxfile.h"

#include <QDir>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace velmora::paradox {

namespace {

using data::FieldDefinition;

// Supplies the Italian type name for importTable's type mismatch message. The switch has no
// default, so a compiler that warns about unhandled enumerators can point out a new FieldType;
// Unsupported leaves the switch and takes the text at the end.
QString typeName(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return u"alfanumerico"_s;
    case FieldType::Short:
        return u"short"_s;
    case FieldType::Long:
        return u"long"_s;
    case FieldType::Number:
        return u"numerico"_s;
    case FieldType::Date:
        return u"data"_s;
    case FieldType::Logical:
        return u"logico"_s;
    case FieldType::AutoIncrement:
        return u"autoincremento"_s;
    case FieldType::Unsupported:
        break;
    }
    return u"non gestito"_s;
}

// Decides from the declared types alone, before a record is read, whether a file column can feed a
// suite field. Each source type let through here needs a matching branch in converted(): Number is
// admitted for Integer although a single value may still be refused there. Unsupported matches no
// target.
bool accepts(data::FieldType target, FieldType source)
{
    switch (target) {
    case data::FieldType::Text:
        return source == FieldType::Alpha;
    case data::FieldType::Date:
        return source == FieldType::Date;
    case data::FieldType::Integer:
        return source == FieldType::Short || source == FieldType::Long ||
               source == FieldType::AutoIncrement || source == FieldType::Logical ||
               source == FieldType::Number;
    }
    return false;
}

// The value as the suite's field stores it; throws Error with the bare message.
QVariant converted(const FieldDefinition &field, const QVariant &value)
{
    switch (field.type) {
    case data::FieldType::Text: {
        // An empty alpha field arrives as a null QVariant; turning it into an empty, non-null
        // string keeps it from being bound as SQL NULL.
        const QString text = value.isNull() ? u""_s : value.toString();
        data::requireStorableText(field, text);
        return text;
    }
    // accepts() lets only Date columns reach this case, so the value is a QDate or null, and a
    // null goes on to be bound as NULL.
    case data::FieldType::Date:
        return value;
    case data::FieldType::Integer: {
        // Tested before the conversions below, since toLongLong() on a null variant gives 0 and an
        // empty field would become a real zero.
        if (value.isNull())
            return QVariant();
        if (value.metaType().id() == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
        if (value.metaType().id() == QMetaType::Double) {
            const double number = value.toDouble();
            // 12.0 passes and 12.5 is refused rather than rounded. Infinity and NaN stop here too:
            // infinity equals its own trunc(), so the second test alone would let it through.
            if (!std::isfinite(number) || number != std::trunc(number))
                throw Error(u"il valore %1 non è un numero intero."_s.arg(number));
            // Must come before the cast: converting a double outside int's range is undefined
            // behaviour. 2147483647.0 is still accepted, 2147483648.0 is not.
            if (number < std::numeric_limits<int>::min() ||
                number > std::numeric_limits<int>::max())
                throw Error(
                    u"il valore %1 è fuori dall'intervallo ammesso."_s.arg(number, 0, 'f', 0));
            return int(number);
        }
        const qlonglong number = value.toLongLong();
        // Compared as qlonglong, so that a value too large for int is refused instead of being cut
        // down by the cast.
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw Error(u"il valore %1 è fuori dall'intervallo ammesso."_s.arg(number));
        return int(number);
    }
    }
    return QVariant();
}

int rowCount(const data::TableDefinition &table)
{
    QSqlQuery query = data::Database::execute(u"SELECT count(*) FROM "_s +
                                              data::quoteIdentifier(table.physicalName()));
    return query.next() ? query.value(0).toInt() : 0;
}

} // namespace

QString findTableFile(const QString &folder, const data::TableDefinition &table)
{
    const QString wanted = table.name + u".db"_s;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Compares names itself, so the match ignores case even where the file system does not. If
    // several files differ only in case, the first in the sorted list is taken.
    for (const QString &name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(name);
    }
    return QString();
}

ImportResult importTable(const QString &folder, const data::TableDefinition &table,
                         const ImportOptions &options)
{
    ImportResult result;
    result.filePath = findTableFile(folder, table);
    // A missing file is not an error: the caller recognises it by the empty filePath, and the
    // table has not been touched.
    if (result.filePath.isEmpty())
        return result;
    const QString shownPath = QDir::toNativeSeparators(result.filePath);

    const int existing = rowCount(table);
    // Applies to a trial as well: without replace, a dry run on a table that holds rows ends here,
    // before the file is opened.
    if (existing > 0 && !options.replace)
        throw Error(u"La tabella %1 contiene già %2 righe: non viene sostituita senza "
                    u"--sostituisci."_s.arg(table.name)
                        .arg(existing));

    const ParadoxFile file(result.filePath);
    // Position in the file of each suite field, in the order of table.fields. With suite fields A,
    // B and file columns B, X, A it holds 2, 0, and X is never looked up.
    QList<int> sourceColumns;
    for (const FieldDefinition &field : table.fields) {
        const int column = file.fieldIndex(field.name);
        if (column < 0)
            throw Error(
                recordErrorText(shownPath, 0, field.name,
                                u"il campo della tabella %1 manca nel file."_s.arg(table.name)));
        const FieldType sourceType = file.fields().at(column).type;
        if (!accepts(field.type, sourceType))
            throw Error(recordErrorText(
                shownPath, 0, field.name,
                u"il tipo %1 del file non è adatto al campo."_s.arg(typeName(sourceType))));
        sourceColumns.append(column);
    }

    // These index table.fields, and so the converted row, not the file's columns.
    QList<int> keyColumns;
    for (const QString &name : table.primaryKey)
        keyColumns.append(table.fieldIndex(name));
    // Keys seen so far in this file. Each is a list of its parts rather than one joined string, so
    // ("1", "23") and ("12", "3") stay distinct.
    QSet<QStringList> keys;
    keys.reserve(file.recordCount());

    // One pass: each record read, checked and, unless this is a trial, written at once. An error
    // ends the transaction unfinished, so the table stays as it was.
    std::optional<data::Transaction> transaction;
    // Declared after the transaction, so it is destroyed first when an error unwinds the function.
    QSqlQuery query(data::Database::connection());
    // Named marks: Qt makes up a name for every positional bind, a string built per value.
    QStringList placeholders;
    if (!options.dryRun) {
        QStringList columns;
        for (const FieldDefinition &field : table.fields) {
            columns.append(data::quoteIdentifier(field.columnName()));
            // The size is read before the append, so the marks run :v0, :v1 and so on, each number
            // being the field's index in row.
            placeholders.append(u":v"_s + QString::number(placeholders.size()));
        }
        const QString physical = data::quoteIdentifier(table.physicalName());
        const QString insert = u"INSERT INTO "_s + physical + u" ("_s + columns.join(u", "_s) +
                               u") VALUES ("_s + placeholders.join(u", "_s) + u')';
        transaction.emplace();
        // Every row at once: one entry of the change feed for the whole table.
        data::ChangeFeed::replaceWholeTable(table.physicalName());
        if (options.replace)
            data::Database::execute(u"DELETE FROM "_s + physical);
        // One statement prepared for every row.
        if (!query.prepare(insert))
            throw data::Database::errorFrom(query.lastError());
    }

    QVariantList record;
    // Sized once and reused: every slot is overwritten for each record, so nothing carries over
    // from the one before.
    QVariantList row(table.fields.size());
    for (int index = 0; index < file.recordCount(); ++index) {
        file.readRecord(index, record);
        for (qsizetype i = 0; i < table.fields.size(); ++i) {
            const FieldDefinition &field = table.fields.at(i);
            try {
                // converted() knows only the field and the value; the catch adds the file, the
                // record counted from 1 and the field name. Errors from readRecord stay outside
                // this try because they already carry that context.
                row[i] = converted(field, record.at(sourceColumns.at(i)));
            } catch (const Error &error) {
                throw Error(recordErrorText(shownPath, index + 1, field.name, error.text()));
            }
        }
        if (!keyColumns.isEmpty()) {
            QStringList key;
            key.reserve(keyColumns.size());
            // Built from converted values, so keys are compared as they will be stored: a Number
            // 7.0 and a Short 7 both give "7".
            for (int column : keyColumns)
                key.append(row.at(column).toString());
            if (keys.contains(key))
                throw Error(recordErrorText(shownPath, index + 1, table.primaryKey.join(u", "_s),
                                            u"chiave duplicata (%1)."_s.arg(key.join(u", "_s))));
            keys.insert(std::move(key));
        }
        // Placed after conversion and the key check, so a trial finds the same bad values and
        // duplicates. It also skips the query, which is not prepared in a trial.
        if (options.dryRun)
            continue;
        for (qsizetype column = 0; column < row.size(); ++column)
            query.bindValue(placeholders.at(column), row.at(column));
        if (!query.exec())
            throw Error(recordErrorText(shownPath, index + 1, QString(),
                                        data::Database::errorFrom(query.lastError()).text()));
    }
    result.recordsRead = file.recordCount();
    // recordsWritten stays 0 for a trial, and transaction is empty here, so the commit below must
    // not be reached.
    if (options.dryRun)
        return result;
    // Noted while the transaction is still open, once every row has been inserted.
    data::ChangeWatch::noteWrite(table.physicalName());
    transaction->commit();
    result.recordsWritten = file.recordCount();
    return result;
}

} // namespace velmora::paradox

// SPDX-License-Identifier: GPL-3.0-or-later
#include "keylookup.h"

#include "database.h"
#include "errors.h"
#include "schema.h"
#include "table.h"

#include <QDate>
#include <QSqlError>

using namespace Qt::StringLiterals;

namespace velmora::data {

// Finds one row of a table by equality on its key fields and holds that row's result fields until
// the next lookup. open() turns field names into indexes and prepares one statement; findKey()
// opens on demand, then tries the row source, the cached rows and finally the database, and leaves
// its answer in m_found for fieldText(). Inside a transaction the first two are passed over.
// Change news marks single keys stale or empties the cache, and ends in one queued rowsChanged().
// close() drops statement, row and cache, so setCached() and setResultFieldNames() call it before
// changing their setting.
KeyLookup::KeyLookup(const QString &tableName, const QString &indexFieldNames, QObject *parent)
    : QObject(parent)
    , m_tableName(tableName)
    , m_indexFieldNames(indexFieldNames)
{}

KeyLookup::~KeyLookup()
{
    close();
}

void KeyLookup::setCached(bool cached)
{
    close();
    m_cached = cached;
}

void KeyLookup::setResultFieldNames(const QStringList &fieldNames)
{
    close();
    m_resultFieldNames = fieldNames;
}

// m_definition, which isOpen() tests, is set only after the names are resolved and the statement
// is prepared, so an Error from either leaves the lookup closed and the next call starts over.
void KeyLookup::open()
{
    if (isOpen())
        return;
    const TableDefinition *definition = findTableDefinition(m_tableName);
    if (!definition)
        throw Error(u"La tabella %1 non fa parte dell'archivio Quorvel."_s.arg(m_tableName));

    QList<int> keyFields;
    // Without index fields the primary key is used. Empty parts are skipped and blanks trimmed, so
    // "A; B;" gives the two fields A and B.
    const QStringList names = m_indexFieldNames.isEmpty()
                                  ? definition->primaryKey
                                  : m_indexFieldNames.split(u';', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const int index = definition->fieldIndex(name.trimmed());
        if (index < 0)
            throw Error(u"Il campo «%1» dell'indice non esiste nella tabella %2."_s.arg(
                name.trimmed(), m_tableName));
        keyFields.append(index);
    }

    QList<int> resultFields;
    for (const QString &name : m_resultFieldNames) {
        const int index = definition->fieldIndex(name.trimmed());
        if (index < 0)
            throw Error(
                u"Il campo «%1» non esiste nella tabella %2."_s.arg(name.trimmed(), m_tableName));
        resultFields.append(index);
    }
    if (resultFields.isEmpty()) {
        for (int index = 0; index < int(definition->fields.size()); ++index)
            resultFields.append(index);
    }
    QStringList columns;
    for (const int index : resultFields)
        columns.append(quoteIdentifier(definition->fields.at(index).columnName()));
    // Key fields A and B give "A = ? AND B = ?", so findInDatabase() must bind its values by
    // position, in the order of m_keyFields.
    QStringList conditions;
    for (const int index : keyFields)
        conditions.append(quoteIdentifier(definition->fields.at(index).columnName()) + u" = ?"_s);
    const QString statement = u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
                              quoteIdentifier(definition->physicalName()) + u" WHERE "_s +
                              conditions.join(u" AND "_s) + u" LIMIT 1"_s;

    // Prepared now: a table or field the database lacks is an error of open().
    m_statementText = statement;
    m_prepared = false;
    this->statement();
    m_keyFields = keyFields;
    m_resultFields = resultFields;
    m_definition = definition;
    QList<int> primaryKey;
    for (const QString &name : definition->primaryKey)
        primaryKey.append(definition->fieldIndex(name));
    // The order counts: the same fields in another order are not the lookup's primary key, because
    // tableRowsChanged() reads the values of a changed key by position.
    m_keyIsPrimaryKey = !primaryKey.isEmpty() && keyFields == primaryKey;
    // Cached, the owner hears of every change, held rows or not.
    if (m_cached && !m_listening) {
        ChangeWatch::instance().listen(this);
        m_listening = true;
    }
}

QSqlQuery &KeyLookup::statement()
{
    // Asking for the connection first finds a lost one again, which drops the statement.
    QSqlDatabase db = Database::connection();
    if (!m_prepared) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(m_statementText))
            throw Database::errorFrom(query.lastError());
        m_query = std::move(query);
        m_prepared = true;
    }
    return m_query;
}

// Lets go of the query, since Qt wants none alive on a connection being removed. Text, field
// indexes and cached rows stay: the lookup remains open, and statement() prepares again at its
// next use.
void KeyLookup::connectionClosing() noexcept
{
    m_query = QSqlQuery();
    m_prepared = false;
}

// The names, the cached setting and the row source survive for the next open(). m_changeQueued is
// left alone because a queued call may still be on its way, and clears it on arrival.
void KeyLookup::close()
{
    m_query = QSqlQuery();
    m_prepared = false;
    m_statementText.clear();
    m_definition = nullptr;
    m_keyFields.clear();
    m_resultFields.clear();
    m_found.reset();
    if (m_listening)
        ChangeWatch::instance().unlisten(this);
    m_listening = false;
    m_cache = {};
    m_staleKeys.clear();
    m_cacheFilled = false;
    m_holdRows = false;
}

// An empty physicalName counts as news about every table. Single keys can be marked only while the
// cache is filled and the lookup's key is the primary key; otherwise the whole cache goes, and
// findKey() fills it again if rows are held.
void KeyLookup::tableRowsChanged(const QString &physicalName, const QList<QStringList> &keys)
{
    if (!physicalName.isEmpty() && physicalName != physicalTableName(m_tableName))
        return;
    if (m_cacheFilled && !keys.isEmpty() && m_keyIsPrimaryKey) {
        // Only the keys that changed are asked again.
        QString key;
        for (const QStringList &changed : keys) {
            QVariantList values;
            for (const QString &text : changed)
                values.append(text);
            // The news brings texts, but cacheKey() converts them by field type: "007" for an
            // integer field marks the same key as the number 7. A value it refuses cannot be in
            // the cache either, as fillCache() skips those rows.
            if (cacheKey(values, &key))
                m_staleKeys.insert(key);
        }
    } else {
        m_cache = {};
        m_staleKeys.clear();
        m_cacheFilled = false;
    }
    queueRowsChanged();
}

// Needs an open lookup and no more values than key fields. The texts "1", "23" and "12", "3" both
// join to "123", but their leading lengths 1, 2 and 2, 1 keep the keys apart.
bool KeyLookup::cacheKey(const QVariantList &values, QString *key) const
{
    key->clear();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        QString part;
        switch (m_definition->fields.at(m_keyFields.at(i)).type) {
        case FieldType::Text:
            part = value.toString(); // NULL as empty, as findKey binds it
            break;
        case FieldType::Integer: {
            bool isNumber = false;
            const qlonglong number = value.toLongLong(&isNumber);
            if (value.isNull() || !isNumber)
                return false;
            part = QString::number(number);
            break;
        }
        case FieldType::Date: {
            const QDate date = value.toDate();
            if (!date.isValid())
                return false;
            part = date.toString(Qt::ISODate);
            break;
        }
        }
        // Each part led by its length: no two lists of parts give the same key.
        key->append(QChar(char16_t(part.size())));
        key->append(part);
    }
    return true;
}

// The old connection is cut first, or the former source would go on causing rowsChanged(). The
// table is not owned: the QPointer turns null when it is destroyed, and lookups then use the cache
// or the database.
void KeyLookup::setRowSource(const Table *table)
{
    disconnect(m_rowSourceChanges);
    m_rowSource = table;
    if (!table)
        return;
    // The answers change when the source's rows do, which may be later than the news of them
    // (the source's row under edit, a modal box running).
    m_rowSourceChanges =
        connect(table, &Table::rowsChanged, this, [this](Table::RowsChange change) {
            if (change != Table::RowsChange::Moved)
                queueRowsChanged();
        });
}

// Several changes before the event loop runs give one signal. The flag is cleared before the emit,
// so a change made by a receiver queues another. Qt drops the call if this object is destroyed
// first.
void KeyLookup::queueRowsChanged()
{
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changeQueued = false;
            emit rowsChanged();
        },
        Qt::QueuedConnection);
}

bool KeyLookup::rowSourceAnswers() const
{
    return m_rowSource && m_rowSource->isOrderedBy(m_keyFields) &&
           physicalTableName(m_rowSource->tableName()) == m_definition->physicalName();
}

// Three outcomes: nullopt sends findKey() on to the cache or the database, false is a final "no
// such row", and true comes with m_found filled.
std::optional<bool> KeyLookup::findInRowSource(const QVariantList &values)
{
    if (!rowSourceAnswers())
        return std::nullopt;
    const std::optional<int> row = m_rowSource->findStoredRow(m_keyFields, values);
    if (!row)
        return std::nullopt;
    m_found.reset();
    if (*row < 0)
        return false;
    QVariantList found;
    found.reserve(m_resultFields.size());
    for (const int field : std::as_const(m_resultFields))
        found.append(m_rowSource->storedValue(*row, field));
    m_found = std::move(found);
    return true;
}

void KeyLookup::holdRows()
{
    open();
    // The rows are in memory already, in the handle.
    if (rowSourceAnswers())
        return;
    m_holdRows = m_cached;
    if (m_holdRows && !m_cacheFilled && !Database::isInTransaction())
        fillCache();
}

void KeyLookup::fillCache()
{
    // Listening first: a change after the read below is news, never missed.
    if (!m_listening) {
        ChangeWatch::instance().listen(this);
        m_listening = true;
    }
    m_cache = {};
    m_staleKeys.clear();
    QStringList columns;
    // Key columns come first: with two key fields and three result fields, values 0 and 1 make the
    // key and 2 to 4 the cached row.
    for (const int index : m_keyFields + m_resultFields)
        columns.append(quoteIdentifier(m_definition->fields.at(index).columnName()));
    QSqlQuery query(Database::connection());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s +
                    quoteIdentifier(m_definition->physicalName())))
        throw Database::errorFrom(query.lastError());
    const int keyCount = int(m_keyFields.size());
    const int resultCount = int(m_resultFields.size());
    QVariantList keyValues(keyCount);
    QString key;
    while (query.next()) {
        bool storedKey = true;
        for (int i = 0; i < keyCount; ++i) {
            keyValues[i] = query.value(i);
            storedKey = storedKey && !keyValues.at(i).isNull(); // NULL equals nothing
        }
        // Of several rows with the same key the first one read stays, so a key has one row here as
        // it has with LIMIT 1.
        if (!storedKey || !cacheKey(keyValues, &key) || m_cache.contains(key))
            continue;
        QVariantList row;
        row.reserve(resultCount);
        for (int column = 0; column < resultCount; ++column)
            row.append(query.value(keyCount + column));
        m_cache.insert(key, std::move(row));
    }
    // next() returns false at the end and on an error alike. After an error m_cacheFilled stays
    // false, so the rows read so far answer nothing and the next fill begins by dropping them.
    if (query.lastError().isValid())
        throw Database::errorFrom(query.lastError());
    m_cacheFilled = true;
}

bool KeyLookup::findKey(const QVariantList &values)
{
    open();
    m_found.reset();
    if (values.size() != m_keyFields.size())
        throw Error(u"La chiave cercata nella tabella %1 ha %2 valori: ne sono richiesti %3."_s
                        .arg(m_tableName)
                        .arg(values.size())
                        .arg(m_keyFields.size()));
    if (!Database::isInTransaction()) {
        if (const std::optional<bool> found = findInRowSource(values))
            return *found;
    }
    QString key;
    // A value that cacheKey() refuses, such as the text "abc" for an integer field, goes on to the
    // database, which decides.
    if (m_holdRows && !Database::isInTransaction() && cacheKey(values, &key)) {
        if (!m_cacheFilled)
            fillCache();
        if (m_staleKeys.remove(key)) {
            // Changed since read: the database's answer takes the key's place in the cache.
            if (findInDatabase(values))
                m_cache.insert(key, *m_found);
            else
                m_cache.remove(key);
            return m_found.has_value();
        }
        // A key missing from the filled cache is an answer too: false is returned without asking
        // the database.
        const auto found = m_cache.constFind(key);
        if (found != m_cache.cend())
            m_found = found.value();
        return m_found.has_value();
    }
    return findInDatabase(values);
}

bool KeyLookup::findInDatabase(const QVariantList &values)
{
    m_found.reset();
    QSqlQuery &query = statement();
    for (qsizetype i = 0; i < values.size(); ++i) {
        QVariant value = values.at(i);
        // A null text would bind as NULL and match nothing; key fields hold empty texts.
        if (m_definition->fields.at(m_keyFields.at(i)).type == FieldType::Text &&
            value.toString().isNull())
            value = QVariant(QString(QLatin1StringView("")));
        query.bindValue(int(i), value);
    }
    if (!query.exec())
        throw Database::errorFrom(query.lastError());
    if (query.next()) {
        QVariantList row;
        const int count = int(m_resultFields.size());
        row.reserve(count);
        for (int column = 0; column < count; ++column)
            row.append(query.value(column));
        m_found = std::move(row);
    }
    // Ends the result set but keeps the statement prepared, so the next lookup only binds and
    // executes.
    query.finish();
    return m_found.has_value();
}

QString KeyLookup::fieldText(const QString &fieldName) const
{
    if (!m_definition || !m_found)
        throw Error(u"Nessuna riga trovata nella tabella %1."_s.arg(m_tableName));
    // An unknown name gives a negative index, which m_resultFields never holds, so it ends in the
    // same Error as a field that is not read. With result fields 3 and 0, field 0 is column 1.
    const int column = m_resultFields.indexOf(m_definition->fieldIndex(fieldName));
    if (column < 0)
        throw Error(u"Il campo «%1» non è letto dalla ricerca nella tabella %2."_s.arg(
            fieldName, m_tableName));
    return m_found->at(column).toString();
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// KeyLookup: finds one row of a table by the leading fields of an index, with one prepared query
// per lookup against the database itself. Nothing is kept between lookups but the statement, so
// every answer is current: rows that other handles or other programs wrote since are seen, and
// no rows are read that are not asked for. Read-only.
//
//   KeyLookup accounts(u"PianoConti.db"_s, u"Mastro;Conto"_s);
//   if (accounts.findKey({mastro, conto}))
//       description = accounts.fieldText(u"Descrizione"_s);
//
// Values are compared exactly, as the table stores them (binary text order, case and blanks
// count); an empty text finds an empty field.
//
// Cached (setCached): for a table looked up key by key while the user types. Until the owner
// calls holdRows() (where typing begins: a window opening with a lookup does not wait for the
// whole table), lookups ask the database. holdRows() reads the key and result fields of every
// row; from then on lookups answer from memory, without a round trip. Every change to the table
// marks the changed keys (this program's own writes and, from the change watch, other programs'),
// and the next lookup of such a key asks the database again (a whole table replaced drops
// everything, read again at the next lookup), so an answer is never older than the watch's news;
// rowsChanged() then tells the owner to look its keys up again. With a row source, rowsChanged()
// follows the source's own rows, which take other programs' changes when the handle can. Inside a
// transaction of this program lookups ask the database, which sees its uncommitted rows.
// rowsChanged() comes from the moment a cached lookup opens.

#include "changewatch.h"
#include "connectionbound.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace velmora::data {

struct TableDefinition;
class Table;

class KeyLookup : public QObject, private ChangeListener, private ConnectionBound
{
    Q_OBJECT

public:
    explicit KeyLookup(const QString &tableName, const QString &indexFieldNames,
                       QObject *parent = nullptr);
    ~KeyLookup() override;

    QString tableName() const { return m_tableName; }
    QString indexFieldNames() const { return m_indexFieldNames; }
    // The fields a lookup reads (any case); empty, the default: all of them. Set while closed.
    QStringList resultFieldNames() const { return m_resultFieldNames; }
    void setResultFieldNames(const QStringList &fieldNames);
    // Answers from the rows read once (see above); set while closed.
    bool isCached() const { return m_cached; }
    void setCached(bool cached);
    // A handle on the same table whose rows the lookups read, while it is open in an order led
    // by the lookup's fields (the chart a window shows anyway): no row of the database is read
    // or kept twice, and its rows follow other programs' changes as the handle does. Otherwise
    // lookups go on as without it.
    void setRowSource(const Table *table);
    // Cached lookups: reads the rows now (opening the lookup when closed) and keeps them; Error
    // when the database refuses. Nothing inside a transaction: they are read at the first lookup
    // after it.
    void holdRows();
    // The rows are in memory: lookups answer from there.
    bool holdsRows() const { return m_cacheFilled; }
    // Lookups answer from the row source's rows now (see setRowSource).
    bool answersFromRowSource() const { return isOpen() && rowSourceAnswers(); }

    // Prepares the statement; Error when the table or an index field is unknown, or the
    // database refuses.
    void open();
    // Drops the statement and the row found.
    void close();
    bool isOpen() const { return m_definition != nullptr; }

    // Looks up the row whose leading index fields equal `values` (one per field, as many as the
    // index has). Opens the lookup when it is closed. True when a row was found; its values are
    // then read with fieldText() until the next lookup.
    bool findKey(const QVariantList &values);
    bool found() const { return m_found.has_value(); }
    // A field of the row found; Error for a field the lookup does not read or when no row was
    // found.
    QString fieldText(const QString &fieldName) const;

signals:
    // Cached lookups: the table changed, so an answer given before may differ now. Emitted from
    // the event loop, after the write or the news.
    void rowsChanged();

private:
    void tableRowsChanged(const QString &physicalName, const QList<QStringList> &keys) override;
    // Looks the key up in the database, and keeps the answer in the cache.
    bool findInDatabase(const QVariantList &values);
    bool rowSourceAnswers() const;
    // rowsChanged() once, from the event loop.
    void queueRowsChanged();
    // Looks the key up in the row source: nullopt when it cannot answer.
    std::optional<bool> findInRowSource(const QVariantList &values);
    void connectionClosing() noexcept override;
    // The statement, on the connection in use (prepared again after a new one).
    QSqlQuery &statement();
    void fillCache();
    // The key of `values` in the cache; false when a value cannot be compared there (it then
    // goes to the database).
    bool cacheKey(const QVariantList &values, QString *key) const;

    QString m_tableName;
    QString m_indexFieldNames;
    QStringList m_resultFieldNames;
    const TableDefinition *m_definition = nullptr;
    QList<int> m_keyFields;
    QList<int> m_resultFields; // field indexes read, in the order of m_found
    QString m_statementText;
    QSqlQuery m_query;
    bool m_prepared = false;
    std::optional<QVariantList> m_found;

    bool m_cached = false;
    bool m_cacheFilled = false;
    bool m_listening = false;
    bool m_changeQueued = false;
    bool m_holdRows = false;              // holdRows() was asked for since the lookup opened
    QHash<QString, QVariantList> m_cache; // result fields by key
    QSet<QString> m_staleKeys;            // changed since read: asked of the database again
    QPointer<const Table> m_rowSource;
    QMetaObject::Connection m_rowSourceChanges;
    bool m_keyIsPrimaryKey = false; // the feed's keys are the lookup's own
};

} // namespace velmora::data

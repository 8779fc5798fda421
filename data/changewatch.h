#pragma once

// News of other programs' changes, for the handles that show a table.
//
// Every open handle is watched. When another program, on this desk or another, commits a change
// to its table, a handle in browse state reads the table again, keeping its current row by key
// (Table::refresh()). A handle that is being edited is left alone until it is back in browse
// state, and so is every handle while a modal box or dialog runs its own event loop (a question
// about the current row must still be about that row when it is answered).
//
//   SQLite      the writer raises a counter per table ("versionitabelle") in the transaction
//               that writes; the watch reads PRAGMA data_version twice a second, which changes
//               only when another connection committed, and the counters only then.
//   PostgreSQL  a statement trigger on each table notifies the channel "quorvel" with
//               "schema.table"; the watch listens, and twice a second takes what libpq received.
//
// Both cost one cheap call per tick while nothing happens.
//
// A lost connection (see database.h) is found again from the watch too, at a tick of the main
// event loop, as soon as the server answers (asked without waiting), so that the tables are held
// again even while the user does nothing. After every new connection each watched handle reads its
// table again, as soon as it is in browse state; when that shows something other than what the
// handles showed, dataChangedWhileDisconnected() tells the windows, once.

#include "connectionbound.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

class QSqlQuery;

namespace velmora::data {

class Table;

// Something other than a handle that keeps what it read of a table (a cache): told of every
// change to the table, by other programs (through the watch, as soon as it hears of it, even while
// a modal box runs) and by this program (noteWrite), and of the connection closing (an empty name:
// every table).
class ChangeListener
{
public:
    virtual ~ChangeListener() = default;
    virtual void tableChanged(const QString &physicalName) = 0;
};

class ChangeWatch : public QObject, private ConnectionBound
{
    Q_OBJECT

public:
    static ChangeWatch &instance();

    // A handle was opened or closed.
    void watch(Table *table);
    void unwatch(Table *table);
    // A listener came or went. Listen before reading, so that no change after the read is missed.
    void listen(ChangeListener *listener);
    void unlisten(ChangeListener *listener);

    // Called by every write of this program to `physicalName`, inside the writing transaction.
    static void noteWrite(const QString &physicalName);

    // Looks for news now, as the timer does.
    void check();
    // News of `physicalName` waits for its handles to be back in browse state.
    bool isPending(const QString &physicalName) const { return m_pending.contains(physicalName); }
    // Handles are still due to read their tables again on a new connection.
    bool awaitsReread() const { return !m_reread.isEmpty(); }

    // The connection is closing: forget everything tied to it.
    static void connectionClosed();
    // A new connection replaced a lost one: listen again, and every watched handle reads its
    // table again; listeners are told of every table.
    static void connectionRestored();

    static constexpr int intervalMs = 500;

signals:
    // The handles read their tables again on a new connection, and something they show changed
    // while the connection was lost.
    void dataChangedWhileDisconnected();

private:
    ChangeWatch();
    ~ChangeWatch() override;
    void connectionClosing() noexcept override;
    void listenOnPostgreSql();
    void start();
    void stop();
    QSet<QString> changedTablesOnSqlite();
    QSet<QString> changedTablesOnPostgreSql();
    void refresh(const QSet<QString> &physicalNames);
    void tellListeners(const QString &physicalName);
    void stopWhenUnused();

    QTimer m_timer;
    bool m_started = false;
    bool m_postgreSql = false;
    QString m_schemaPrefix; // PostgreSQL: "schema." of this connection
    qint64 m_dataVersion = -1;
    QHash<QString, qint64> m_versions;
    QList<QPointer<Table>> m_tables;
    QList<ChangeListener *> m_listeners;
    QSet<QString> m_pending; // changed while their handles could not read
    QSet<QString> m_reread;  // due to be read again on a new connection, not yet read
    bool m_rereadChanged = false;
    std::unique_ptr<QSqlQuery> m_raiseCounter;
};

} // namespace velmora::data

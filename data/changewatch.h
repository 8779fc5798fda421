// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// News of other programs' changes, for the handles that show a table.
//
// Every open handle is watched. When another program, on this desk or another, or a writer
// outside the suite commits a change to its table, the handle reads again just the rows whose keys
// the change feed names (changefeed.h) and puts them in their place (Table::applyChanges), keeping
// its current row by key. The row being edited waits, and so does every handle while a modal box
// or dialog runs its own event loop (a question about the current row must still be about that
// row when it is answered). A handle reads its table whole only when the feed says the whole
// table was replaced, when the watch fell behind the feed's pruned part, and on a new connection.
//
// Waking up costs one cheap call per tick while nothing happens:
//   SQLite      PRAGMA data_version, which changes only when another connection committed;
//   PostgreSQL  what libpq received of the notifications that a statement trigger on each table
//               sends on the channel "quorvel".
// The feed is the truth: a missed or merged wake-up loses nothing, a slow one is caught by a read
// every few seconds. This program's own writes are read from the feed as well, so that its other
// handles on the table follow them.
//
// A lost connection (see database.h) is found again from the watch too, at a tick of the main
// event loop, as soon as the server answers (asked without waiting), so that the tables are held
// again even while the user does nothing. After every new connection each watched handle reads its
// table again, as soon as it is in browse state; when that shows something other than what the
// handles showed, dataChangedWhileDisconnected() tells the windows, once.

#include "changefeed.h"
#include "connectionbound.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class QSqlQuery;

namespace velmora::data {

class Table;

// Something other than a handle that keeps what it read of a table (a cache): told of every
// change to the table, by other programs (through the watch, as soon as it hears of it, even while
// a modal box runs) and by this program (noteWrite), and of the connection closing or coming back.
class ChangeListener
{
public:
    virtual ~ChangeListener() = default;
    // The rows of these keys (texts of the key fields, or the row number of a table without a
    // key) of `physicalName` changed; no keys: any row may have; an empty name: every table.
    virtual void tableRowsChanged(const QString &physicalName, const QList<QStringList> &keys) = 0;
};

class ChangeWatch : public QObject, private ConnectionBound
{
    Q_OBJECT

public:
    static ChangeWatch &instance();

    // A handle is about to read its rows (watched from before the read, so that no change after
    // it is missed), or was closed.
    void watch(Table *table);
    void unwatch(Table *table);
    // A listener came or went. Listen before reading, so that no change after the read is missed.
    void listen(ChangeListener *listener);
    void unlisten(ChangeListener *listener);

    // Called by every write of this program to `physicalName`, inside the writing transaction:
    // the keys it wrote, none for the whole table.
    static void noteWrite(const QString &physicalName, const QList<QStringList> &keys = {});

    // Looks for news now, as the timer does.
    void check();
    // News of `physicalName` waits for a handle of it (in edit, or under a modal box).
    bool isPending(const QString &physicalName) const;
    // Handles are still due to read their tables again on a new connection.
    bool awaitsReread() const { return !m_reread.isEmpty(); }

    // The connection is closing: forget everything tied to it.
    static void connectionClosed();
    // A new connection replaced a lost one: listen again, and every watched handle reads its
    // table again; listeners are told of every table.
    static void connectionRestored();

    static constexpr int intervalMs = 500;
    // The feed is read at least this often, whatever the wake-ups said.
    static constexpr int readAtLeastEveryMs = 5000;
    // And old entries pruned this often.
    static constexpr int pruneEveryMs = 60000;

signals:
    // The handles read their tables again on a new connection, and something they show changed
    // while the connection was lost.
    void dataChangedWhileDisconnected();

private:
    // What a handle has yet to apply.
    struct Pending
    {
        bool whole = false;
        QList<QStringList> keys;
    };

    ChangeWatch();
    ~ChangeWatch() override;
    void connectionClosing() noexcept override;
    void listenOnPostgreSql();
    void start();
    void stop();
    bool wokenOnSqlite();
    bool wokenOnPostgreSql();
    void dispatch(const FeedNews &news);
    void tellListeners(const QString &physicalName, const QList<QStringList> &keys);
    void applyPending();
    void stopWhenUnused();

    QTimer m_timer;
    bool m_started = false;
    bool m_postgreSql = false;
    QString m_schemaPrefix; // PostgreSQL: "schema." of this connection
    qint64 m_dataVersion = -1;
    bool m_ownWrite = false;       // this program wrote: its other handles may not know
    bool m_feedStartWaits = false; // started inside a transaction: the feed starts after it
    QElapsedTimer m_sinceRead;
    QElapsedTimer m_sincePrune;
    ChangeFeed m_feed;
    QList<QPointer<Table>> m_tables;
    QList<ChangeListener *> m_listeners;
    QHash<Table *, Pending> m_pending;
    QSet<Table *> m_reread; // due to read their tables again on a new connection, not yet done
    bool m_rereadChanged = false;
};

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#include "changewatch.h"

#include "database.h"
#include "postgresqlconnection.h"
#include "schema.h"
#include "table.h"

#include <QSqlQuery>
#include <QThread>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// The main event loop runs at level 1; a modal box or dialog runs one more.
bool inNestedEventLoop()
{
    return QThread::currentThread()->loopLevel() > 1;
}

// More keys than this for one handle: reading its table whole is cheaper.
constexpr int mostKeysApplied = 2000;

} // namespace

ChangeWatch &ChangeWatch::instance()
{
    // Built on the first call, so the timer belongs to the thread that makes it; that thread needs
    // a running event loop.
    static ChangeWatch watch;
    return watch;
}

ChangeWatch::ChangeWatch()
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ChangeWatch::check);
}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::connectionClosing() noexcept {}

void ChangeWatch::watch(Table *table)
{
    // Tables are held as QPointer, so a destroyed one leaves a null entry, which is cleared here.
    m_tables.removeAll(nullptr);
    if (!m_tables.contains(table))
        m_tables.append(table);
    if (!m_started)
        start();
}

void ChangeWatch::unwatch(Table *table)
{
    m_tables.removeAll(table);
    m_tables.removeAll(nullptr);
    m_pending.remove(table);
    m_reread.remove(table);
    stopWhenUnused();
}

void ChangeWatch::listen(ChangeListener *listener)
{
    // Listeners are plain pointers and do not clear themselves: each must call unlisten() before
    // it is destroyed.
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
    if (!m_started)
        start();
}

void ChangeWatch::unlisten(ChangeListener *listener)
{
    m_listeners.removeAll(listener);
    stopWhenUnused();
}

void ChangeWatch::stopWhenUnused()
{
    if (m_tables.isEmpty() && m_listeners.isEmpty())
        stop();
}

bool ChangeWatch::isPending(const QString &physicalName) const
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (physicalTableName(it.key()->tableName()) == physicalName &&
            (it->whole || !it->keys.isEmpty()))
            return true;
    }
    return false;
}

void ChangeWatch::tellListeners(const QString &physicalName, const QList<QStringList> &keys)
{
    // A listener may leave while told.
    const QList<ChangeListener *> listeners = m_listeners;
    for (ChangeListener *listener : listeners) {
        if (m_listeners.contains(listener))
            listener->tableRowsChanged(physicalName, keys);
    }
}

void ChangeWatch::noteWrite(const QString &physicalName, const QList<QStringList> &keys)
{
    ChangeWatch &watch = instance();
    watch.tellListeners(physicalName, keys);
    watch.m_ownWrite = true;
}

void ChangeWatch::connectionClosed()
{
    ChangeWatch &watch = instance();
    watch.stop();
    watch.tellListeners(QString(), {});
}

void ChangeWatch::connectionRestored()
{
    ChangeWatch &watch = instance();
    if (watch.m_started) {
        if (watch.m_postgreSql)
            watch.listenOnPostgreSql();
        // Read from now on; what came before, the handles read whole.
        watch.m_feed.start();
        for (const QPointer<Table> &table : std::as_const(watch.m_tables)) {
            if (table && table->isOpen()) {
                watch.m_pending[table.data()] = {true, {}};
                watch.m_reread.insert(table.data());
            }
        }
    }
    watch.tellListeners(QString(), {});
}

void ChangeWatch::listenOnPostgreSql()
{
    QSqlQuery schema = Database::execute(u"SELECT current_schema()"_s);
    m_schemaPrefix = schema.next() ? schema.value(0).toString() + u'.' : QString();
    Database::execute(u"LISTEN "_s + quoteIdentifier(changeChannel()));
}

void ChangeWatch::start()
{
    m_started = true;
    m_pending.clear();
    m_reread.clear();
    m_rereadChanged = false;
    m_ownWrite = false;
    m_feedStartWaits = false;
    m_postgreSql = Database::kind() == DatabaseKind::PostgreSql;
    if (m_postgreSql) {
        listenOnPostgreSql();
    } else {
        m_dataVersion = -1;
        wokenOnSqlite(); // the state the handles are read in
    }
    // Inside a transaction the feed would count this program's own uncommitted entries: it
    // starts at the first tick after, and the handles opened meanwhile read their tables whole.
    if (Database::isInTransaction())
        m_feedStartWaits = true;
    else
        m_feed.start();
    m_sinceRead.start();
    m_sincePrune.start();
    m_timer.start();
}

void ChangeWatch::stop()
{
    m_timer.stop();
    if (m_started && m_postgreSql && Database::isConnected()) {
        try {
            Database::execute(u"UNLISTEN "_s + quoteIdentifier(changeChannel()));
        } catch (const Error &) {
            // A connection that is gone listens no more.
        }
    }
    m_started = false;
    m_feedStartWaits = false;
    m_feed.stop();
    m_pending.clear();
    m_reread.clear();
    m_dataVersion = -1;
}

bool ChangeWatch::wokenOnSqlite()
{
    QSqlQuery version = Database::execute(u"PRAGMA data_version"_s);
    const qint64 dataVersion = version.next() ? version.value(0).toLongLong() : -1;
    return std::exchange(m_dataVersion, dataVersion) != dataVersion;
}

bool ChangeWatch::wokenOnPostgreSql()
{
    PGconn *connection = postgreSqlConnection();
    if (!connection || PQconsumeInput(connection) == 0)
        return false;
    bool woken = false;
    while (PGnotify *notice = PQnotifies(connection)) {
        if (QString::fromUtf8(notice->extra).startsWith(m_schemaPrefix))
            woken = true;
        PQfreemem(notice);
    }
    return woken;
}

void ChangeWatch::check()
{
    if (!m_started)
        return;
    // Found again only from the main loop, where nothing of the program is under way.
    if (Database::isConnectionLost() &&
        (inNestedEventLoop() || !Database::reconnectWhenServerAnswers()))
        return;
    // Inside this program's own transaction the feed shows what is not committed yet.
    if (!Database::isConnected() || Database::isInTransaction())
        return;
    try {
        if (std::exchange(m_feedStartWaits, false)) {
            m_feed.start();
            for (const QPointer<Table> &table : std::as_const(m_tables)) {
                if (table && table->isOpen())
                    m_pending[table.data()] = {true, {}};
            }
        }
        const bool woken = m_postgreSql ? wokenOnPostgreSql() : wokenOnSqlite();
        if (woken || std::exchange(m_ownWrite, false) ||
            m_sinceRead.hasExpired(readAtLeastEveryMs)) {
            m_sinceRead.restart();
            dispatch(m_feed.read());
        }
        if (m_sincePrune.hasExpired(pruneEveryMs)) {
            m_sincePrune.restart();
            m_feed.prune();
        }
    } catch (const Error &) {
        return; // the database is busy or gone: the next tick tries again
    }
    if (!inNestedEventLoop())
        applyPending();
}

void ChangeWatch::dispatch(const FeedNews &news)
{
    if (news.isEmpty())
        return;
    if (news.everything) {
        tellListeners(QString(), {});
    } else {
        for (const QString &name : news.wholeTables)
            tellListeners(name, {});
        for (auto it = news.keys.cbegin(); it != news.keys.cend(); ++it) {
            if (!news.wholeTables.contains(it.key()))
                tellListeners(it.key(), it.value());
        }
    }
    for (const QPointer<Table> &table : std::as_const(m_tables)) {
        if (!table || !table->isOpen())
            continue;
        const QString name = physicalTableName(table->tableName());
        Pending &pending = m_pending[table.data()];
        if (news.everything || news.wholeTables.contains(name)) {
            pending = {true, {}};
        } else if (!pending.whole) {
            const auto keys = news.keys.constFind(name);
            if (keys != news.keys.cend())
                pending.keys.append(keys.value());
            if (pending.keys.size() > mostKeysApplied)
                pending = {true, {}};
        }
        if (!pending.whole && pending.keys.isEmpty())
            m_pending.remove(table.data());
    }
}

void ChangeWatch::applyPending()
{
    if (m_pending.isEmpty())
        return;
    const QList<QPointer<Table>> tables = m_tables;
    for (const QPointer<Table> &table : tables) {
        if (!table || !table->isOpen() || !m_pending.contains(table.data()))
            continue;
        Table *handle = table.data();
        const Pending pending = m_pending.take(handle);
        const bool afterReconnect = m_reread.contains(handle);
        // A failure here has no one to tell: the user meets it at the next command on the
        // table; what was not applied is tried again at the next tick.
        bool changed = false;
        try {
            if (pending.whole) {
                // Whether the rows differ is worth the comparison only after a new connection.
                if (!table->refresh(afterReconnect ? &changed : nullptr)) {
                    if (table && table->isOpen())
                        m_pending[handle] = pending; // in edit: read whole once it is over
                } else {
                    m_reread.remove(handle);
                }
            } else {
                const QList<QStringList> waiting = table->applyChanges(pending.keys, &changed);
                // A handler of the handle may have closed it meanwhile.
                if (!waiting.isEmpty() && table && table->isOpen())
                    m_pending[handle].keys = waiting;
            }
        } catch (const Error &) {
            if (table && table->isOpen())
                m_pending[handle] = pending;
        } catch (const Abort &) {
        }
        if (changed && afterReconnect)
            m_rereadChanged = true;
    }
    if (m_reread.isEmpty() && std::exchange(m_rereadChanged, false))
        emit dataChangedWhileDisconnected();
}

} // namespace velmora::data

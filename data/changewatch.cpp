#include "changewatch.h"

#include "database.h"
#include "postgresqlconnection.h"
#include "schema.h"
#include "table.h"

#include <QSqlDriver>
#include <QSqlError>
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

} // namespace

ChangeWatch &ChangeWatch::instance()
{
    static ChangeWatch watch;
    return watch;
}

ChangeWatch::ChangeWatch()
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ChangeWatch::check);
}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::watch(Table *table)
{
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
    stopWhenUnused();
}

void ChangeWatch::listen(ChangeListener *listener)
{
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

void ChangeWatch::tellListeners(const QString &physicalName)
{
    // A listener may leave while told.
    const QList<ChangeListener *> listeners = m_listeners;
    for (ChangeListener *listener : listeners) {
        if (m_listeners.contains(listener))
            listener->tableChanged(physicalName);
    }
}

void ChangeWatch::noteWrite(const QString &physicalName)
{
    ChangeWatch &watch = instance();
    watch.tellListeners(physicalName);
    // PostgreSQL: the table's trigger tells the others.
    if (Database::kind() != DatabaseKind::Sqlite)
        return;
    if (!watch.m_raiseCounter) {
        watch.m_raiseCounter = std::make_unique<QSqlQuery>(Database::connection());
        if (!watch.m_raiseCounter->prepare(
                u"INSERT INTO "_s + quoteIdentifier(changeCounterTable()) +
                u" (\"tabella\", \"versione\") VALUES (?, 1) ON CONFLICT (\"tabella\") "
                u"DO UPDATE SET \"versione\" = \"versione\" + 1 RETURNING \"versione\""_s)) {
            const Error error = Database::errorFrom(watch.m_raiseCounter->lastError());
            watch.m_raiseCounter.reset();
            throw error;
        }
    }
    QSqlQuery &raised = *watch.m_raiseCounter;
    raised.bindValue(0, physicalName);
    if (!raised.exec())
        throw Database::errorFrom(raised.lastError());
    // Our own change is no news to us.
    if (watch.m_started && raised.next())
        watch.m_versions.insert(physicalName, raised.value(0).toLongLong());
    raised.finish();
}

void ChangeWatch::connectionClosing() noexcept
{
    m_raiseCounter.reset();
}

void ChangeWatch::connectionClosed()
{
    ChangeWatch &watch = instance();
    watch.stop();
    watch.m_raiseCounter.reset();
    watch.tellListeners(QString());
}

void ChangeWatch::connectionRestored()
{
    ChangeWatch &watch = instance();
    if (watch.m_started) {
        if (watch.m_postgreSql)
            watch.listenOnPostgreSql();
        for (const QPointer<Table> &table : std::as_const(watch.m_tables)) {
            if (table && table->isOpen()) {
                const QString name = physicalTableName(table->tableName());
                watch.m_pending.insert(name);
                watch.m_reread.insert(name);
            }
        }
    }
    watch.tellListeners(QString());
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
    m_postgreSql = Database::kind() == DatabaseKind::PostgreSql;
    if (m_postgreSql) {
        listenOnPostgreSql();
    } else {
        m_dataVersion = -1;
        m_versions.clear();
        changedTablesOnSqlite(); // the state the handles were read in
    }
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
    m_pending.clear();
    m_reread.clear();
    m_rereadChanged = false;
    m_versions.clear();
    m_dataVersion = -1;
}

QSet<QString> ChangeWatch::changedTablesOnSqlite()
{
    QSet<QString> changed;
    QSqlQuery version = Database::execute(u"PRAGMA data_version"_s);
    const qint64 dataVersion = version.next() ? version.value(0).toLongLong() : -1;
    if (dataVersion == m_dataVersion)
        return changed;
    m_dataVersion = dataVersion;
    const bool firstRead = m_versions.isEmpty();
    QSqlQuery counters = Database::execute(u"SELECT \"tabella\", \"versione\" FROM "_s +
                                           quoteIdentifier(changeCounterTable()));
    while (counters.next()) {
        const QString name = counters.value(0).toString();
        const qint64 value = counters.value(1).toLongLong();
        const auto known = m_versions.constFind(name);
        if (known != m_versions.cend() && known.value() != value)
            changed.insert(name);
        else if (known == m_versions.cend() && !firstRead)
            changed.insert(name); // first write to the table since the counters were read
        m_versions.insert(name, value);
    }
    if (m_versions.isEmpty())
        m_versions.insert(QString(), 0); // read once: later rows are news
    return changed;
}

QSet<QString> ChangeWatch::changedTablesOnPostgreSql()
{
    QSet<QString> changed;
    PGconn *connection = postgreSqlConnection();
    if (!connection || PQconsumeInput(connection) == 0)
        return changed;
    const int ownProcess = PQbackendPID(connection);
    while (PGnotify *notice = PQnotifies(connection)) {
        const QString payload = QString::fromUtf8(notice->extra);
        if (notice->be_pid != ownProcess && payload.startsWith(m_schemaPrefix))
            changed.insert(payload.sliced(m_schemaPrefix.size()));
        PQfreemem(notice);
    }
    return changed;
}

void ChangeWatch::check()
{
    if (!m_started)
        return;
    // Found again only from the main loop, where nothing of the program is under way.
    if (Database::isConnectionLost() &&
        (inNestedEventLoop() || !Database::reconnectWhenServerAnswers()))
        return;
    if (!Database::isConnected())
        return;
    QSet<QString> changed;
    try {
        changed = m_postgreSql ? changedTablesOnPostgreSql() : changedTablesOnSqlite();
    } catch (const Error &) {
        return; // the database is busy or gone: the next tick tries again
    }
    for (const QString &name : std::as_const(changed))
        tellListeners(name);
    m_pending.unite(changed);
    if (!m_pending.isEmpty() && !inNestedEventLoop())
        refresh(std::exchange(m_pending, {}));
}

void ChangeWatch::refresh(const QSet<QString> &physicalNames)
{
    const QList<QPointer<Table>> tables = m_tables;
    for (const QPointer<Table> &table : tables) {
        if (!table || !table->isOpen())
            continue;
        const QString name = physicalTableName(table->tableName());
        if (!physicalNames.contains(name))
            continue;
        // A failure here has no one to tell: the user meets it at the next command on the
        // table, and the next change brings the next refresh.
        bool done = true;
        bool changed = false;
        // Whether the rows differ is worth the comparison only after a new connection.
        const bool afterReconnect = m_reread.contains(name);
        try {
            done = table->refresh(afterReconnect ? &changed : nullptr);
        } catch (const Error &) {
            // Rows from before the loss are not to be left shown: tried again at the next tick.
            done = !afterReconnect;
        } catch (const Abort &) {
        }
        if (!done)
            m_pending.insert(name);
        else if (changed)
            m_rereadChanged = true;
    }
    if (m_reread.isEmpty())
        return;
    for (const QString &name : physicalNames) {
        if (!m_pending.contains(name))
            m_reread.remove(name);
    }
    if (m_reread.isEmpty() && std::exchange(m_rereadChanged, false))
        emit dataChangedWhileDisconnected();
}

} // namespace velmora::data

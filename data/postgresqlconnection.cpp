// SPDX-License-Identifier: GPL-3.0-or-later
#include "postgresqlconnection.h"

#include "database.h"
#include "suiteconfig.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace velmora::data {

namespace {

// As long as a real connection may take.
constexpr int probeTimeoutMs = 10000;

// Takes the PGconn pointer out of the QVariant in which Qt's driver wraps its native handle. The
// type name is compared before the cast, so another driver's handle gives nullptr instead of a
// pointer of the wrong type. The driver keeps ownership: callers must never PQfinish the result.
PGconn *connectionOf(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    // Qt registers the handle under libpq's own struct name.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so data() is the address of a PGconn * and is
    // dereferenced once.
    return *static_cast<PGconn *const *>(handle.data());
}

} // namespace

pg_conn *postgreSqlConnection()
{
    return connectionOf(Database::connection());
}

pg_conn *postgreSqlConnectionOf(const QSqlDatabase &db)
{
    return connectionOf(db);
}

bool postgreSqlConnectionIsBroken(const QSqlDatabase &db)
{
    PGconn *connection = connectionOf(db);
    // No handle counts as broken, so a connection of another driver gives true as well. PQstatus
    // only reads the state libpq has recorded and sends nothing.
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

ServerProbe::ServerProbe(const DatabaseSettings &settings)
    : m_deadline(probeTimeoutMs)
{
    // As Qt's driver asks; libpq takes the rest (password file, PGOPTIONS) from its defaults.
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    // An empty value is left out altogether, so that libpq's default applies to that key; a port
    // of 0 or less is turned into an empty text for this reason.
    const auto add = [&](const char *key, const QString &value) {
        if (value.isEmpty())
            return;
        keys.emplace_back(key);
        values.push_back(value.toUtf8());
    };
    add("host", settings.host);
    add("port", settings.port > 0 ? QString::number(settings.port) : QString());
    add("dbname", settings.databaseName);
    add("user", settings.user);
    std::vector<const char *> keyPointers;
    std::vector<const char *> valuePointers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    // libpq takes two parallel arrays and stops at the first null key.
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    // The last argument, 0, keeps the database name literal: one containing "=" is not expanded as
    // a connection string.
    m_connection = PQconnectStartParams(keyPointers.data(), valuePointers.data(), 0);
    if (m_connection && PQstatus(m_connection) != CONNECTION_BAD)
        m_waitingFor = POLLOUT; // libpq's first step, as its documentation says
}

ServerProbe::~ServerProbe()
{
    if (m_connection)
        PQfinish(m_connection);
}

ServerProbe::Answer ServerProbe::poll()
{
    if (!m_connection || m_waitingFor == 0)
        return Answer::Refused;
    pollfd socket{PQsocket(m_connection), short(m_waitingFor), 0};
    // The socket is asked for on every call, because libpq may change it between steps of one
    // attempt.
    if (socket.fd < 0)
        return Answer::Refused;
    // The zero timeout makes this a glance, not a wait. The deadline counts only while the socket
    // shows nothing, so a step that is ready is still taken after it.
    if (::poll(&socket, 1, 0) <= 0)
        return m_deadline.hasExpired() ? Answer::Refused : Answer::Waiting;
    switch (PQconnectPoll(m_connection)) {
    case PGRES_POLLING_OK:
        // Zero marks the attempt as over. A further poll() would answer Refused even after Ready,
        // so the caller must keep the first final answer.
        m_waitingFor = 0;
        return Answer::Ready;
    case PGRES_POLLING_READING:
        m_waitingFor = POLLIN;
        return Answer::Waiting;
    case PGRES_POLLING_WRITING:
        m_waitingFor = POLLOUT;
        return Answer::Waiting;
    default:
        m_waitingFor = 0;
        return Answer::Refused;
    }
}

} // namespace velmora::data

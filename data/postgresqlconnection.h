// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libpq's own connection under Qt's PostgreSQL driver, for what the driver does not offer: the
// notifications it leaves queued, COPY for bulk writes, whether the connection is broken, and a
// connection attempt that never waits. Whoever uses the connection leaves it idle again, in the
// transaction state it found, before Qt runs anything on it.

#include <QDeadlineTimer>

class QSqlDatabase;
struct pg_conn;

namespace velmora {
struct DatabaseSettings;
}

namespace velmora::data {

// The PGconn of the Quorvel connection in use (opened, or found again, as Database::connection()
// does); nullptr when the database is not PostgreSQL.
pg_conn *postgreSqlConnection();
// The PGconn under `db`; nullptr when it is no PostgreSQL connection.
pg_conn *postgreSqlConnectionOf(const QSqlDatabase &db);

// libpq found the connection of `db` broken (a read or a write on it failed).
bool postgreSqlConnectionIsBroken(const QSqlDatabase &db);

// Asks the server of `settings` for a connection without ever waiting: poll() goes one step at a
// time, from the event loop. Ready once the server let us in (the connection is then dropped: it
// only says that a real one will open now); Refused when it did not within the connect timeout.
class ServerProbe
{
public:
    enum class Answer { Waiting, Ready, Refused };

    explicit ServerProbe(const DatabaseSettings &settings);
    ~ServerProbe();
    ServerProbe(const ServerProbe &) = delete;
    ServerProbe &operator=(const ServerProbe &) = delete;

    Answer poll();

private:
    pg_conn *m_connection = nullptr;
    int m_waitingFor = 0; // poll() events the socket must show before the next step
    QDeadlineTimer m_deadline;
};

} // namespace velmora::data

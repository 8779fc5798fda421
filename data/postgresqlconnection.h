#pragma once

// libpq's own connection under Qt's PostgreSQL driver, for what the driver does not offer: the
// notifications it leaves queued, COPY for bulk writes. Whoever uses it leaves the connection
// idle again, in the transaction state it found, before Qt runs anything on it.

struct pg_conn;

namespace velmora::data {

// The PGconn of the open Quorvel connection; nullptr when the database is not PostgreSQL.
pg_conn *postgreSqlConnection();

} // namespace velmora::data

#include "postgresqlconnection.h"

#include "database.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>

namespace velmora::data {

pg_conn *postgreSqlConnection()
{
    const QVariant handle = Database::connection().driver()->handle();
    // Qt registers the handle under libpq's own struct name.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

} // namespace velmora::data

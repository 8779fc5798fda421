// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A schema of this benchmark run on the PostgreSQL server of a test configuration, dropped at the
// end. For its lifetime VELMORA_CONFIG names that configuration and PGOPTIONS puts the schema
// first in the search path, so the suite's own connection works in it unchanged.

#include "database.h"
#include "errors.h"
#include "suiteconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace velmora::bench {

class PostgreSqlSchema
{
public:
    explicit PostgreSqlSchema(const QString &configPath)
        : m_name(QStringLiteral("velmora_bench_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->generate() % 1000000))
    {
        data::Database::closeConnection();
        const DatabaseSettings settings = SuiteConfig::loadFrom(configPath).database();
        qputenv("PGOPTIONS", ""); // the admin connection works in the server's default path
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), adminName());
            if (!settings.host.isEmpty())
                admin.setHostName(settings.host);
            if (settings.port > 0)
                admin.setPort(settings.port);
            if (!settings.databaseName.isEmpty())
                admin.setDatabaseName(settings.databaseName);
            if (!settings.user.isEmpty())
                admin.setUserName(settings.user);
            if (!admin.open())
                throw Error(QStringLiteral("PostgreSQL: ") + admin.lastError().text());
            QSqlQuery query(admin);
            // libpq prints the server's notices ("drop cascades to ...") on stderr.
            query.exec(QStringLiteral("SET client_min_messages TO WARNING"));
            if (!query.exec(QStringLiteral("CREATE SCHEMA %1").arg(m_name)))
                throw Error(QStringLiteral("PostgreSQL: ") + query.lastError().text());
        }
        qputenv("VELMORA_CONFIG", QFile::encodeName(configPath));
        qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(m_name).toUtf8());
    }
    ~PostgreSqlSchema()
    {
        data::Database::closeConnection();
        {
            QSqlDatabase admin = QSqlDatabase::database(adminName());
            QSqlQuery(admin).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
            admin.close();
        }
        QSqlDatabase::removeDatabase(adminName());
        qunsetenv("PGOPTIONS");
    }
    PostgreSqlSchema(const PostgreSqlSchema &) = delete;
    const QString &name() const { return m_name; }
    PostgreSqlSchema &operator=(const PostgreSqlSchema &) = delete;

private:
    static QString adminName() { return QStringLiteral("velmora-bench-admin"); }
    QString m_name;
};

} // namespace velmora::bench

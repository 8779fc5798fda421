#pragma once

#include <QChar>
#include <QHash>
#include <QString>

namespace velmora {

// Where the alias Quorvel lives.
struct DatabaseSettings
{
    enum class Driver { Sqlite, PostgreSql };

    Driver driver = Driver::Sqlite;
    QString sqlitePath;   // SQLite: the database file
    QString host;         // PostgreSQL: host name or socket folder; empty = libpq default
    int port = 0;         // 0 = libpq default
    QString databaseName;
    QString user;         // the password comes from ~/.pgpass or the service file, never from here
};

// The suite configuration file (INI). Path: $VELMORA_CONFIG, else <user config>/velmora/velmora.ini.
// A missing or unreadable file means defaults; a malformed value throws Error naming file and key.
class SuiteConfig
{
public:
    static QString filePath();
    static SuiteConfig load();                       // from filePath()
    static SuiteConfig loadFrom(const QString &path);

    const DatabaseSettings &database() const { return m_database; }

    // Real folder that a drive letter stands for ('A'..'Z', case-insensitive).
    QString driveRoot(QChar letter) const;
    // "a:", "a:\CAU", "C:\Progetti\x" -> real path; anything else is returned unchanged.
    QString mapPath(const QString &windowsPath) const;

private:
    DatabaseSettings m_database;
    QHash<QChar, QString> m_drives; // upper-case letter -> folder, as configured
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <optional>

namespace velmora {

// Where the alias Quorvel lives.
struct DatabaseSettings
{
    enum class Driver { Sqlite, PostgreSql };

    Driver driver = Driver::Sqlite;
    QString sqlitePath;   // SQLite: the database file
    QString host;         // PostgreSQL: host name or socket folder; empty = libpq default
    int port = 0;         // 0 = libpq default
    QString databaseName; // empty = libpq default
    QString user;         // the password comes from ~/.pgpass or the service file, never from here
};

// The suite configuration file (INI). Path: $VELMORA_CONFIG, else
// <user config>/velmora/velmora.ini. No file at that path means defaults; a file that cannot be
// read (or a folder, or a dangling link) and a malformed value throw Error naming the file (and
// the key).
//
//   [Quorvel]
//   ; sqlite (default, with path=<absolute file>, else <user data>/velmora/Quorvel.sqlite)
//   ; or postgresql (with host, port 1-65535 in plain digits, dbname, user; the password lives
//   ; in ~/.pgpass)
//   driver=postgresql
//   host=db.example.net
//   [Drives]
//   ; one absolute folder per letter; a letter without a key is <user data>/velmora/drives/<LETTER>
//   A=/media/floppy
//   [Cassa]
//   ; this desk's number, instead of the agency header's CassaOperativa (optional)
//   numero=3
//   [Caricamenti]
//   ; how many loads of the import keep the tables' previous contents, for undo (default 10)
//   conservati=10
//   [Copie]
//   ; the copies of the database: their folder (absolute; default a folder "copie" beside the
//   ; SQLite file, or <user data>/velmora/copie on PostgreSQL) and how many of the daily copies
//   ; to keep on SQLite (default 14; 0: none made)
//   cartella=/srv/velmora/copie
//   conservate=14
//
// Whole lines starting with ';' or '#' are comments, and so is the rest of a line from a ';'
// that follows a space or a tab ("driver=sqlite   ; or postgresql"). Otherwise a value runs to the
// end of its line, so Windows paths and ';' inside values ("a;b") survive. Any other section is
// refused, as an unknown key is, naming it and its line: a misspelt [Quorvel] would otherwise
// leave the programs on the default database. A file over 1 MB is refused; messages show at most
// 200 characters of a value.
class SuiteConfig
{
public:
    SuiteConfig(); // the defaults, as with no file at all

    // VELMORA_CONFIG when set; else the user's velmora/velmora.ini when anything lies there;
    // else the first velmora/velmora.ini of the desktop's shared configuration folders
    // (XDG_CONFIG_DIRS, by default /etc/xdg), then /etc/velmora/velmora.ini, that lies there;
    // else the user's path again (the defaults, and where a file would go).
    static QString filePath();
    static SuiteConfig load(); // from filePath()
    static SuiteConfig loadFrom(const QString &path);

    const DatabaseSettings &database() const { return m_database; }
    // [Cassa] numero: the number of the desk this machine is, when configured.
    std::optional<int> deskNumber() const { return m_deskNumber; }
    // [Caricamenti] conservati: the last loads whose previous contents are kept.
    int keptLoads() const { return m_keptLoads; }
    static constexpr int defaultKeptLoads = 10;
    static constexpr int mostKeptLoads = 1000;
    // [Copie] cartella: where copies of the database go, as configured or by default.
    QString copiesFolder() const;
    // [Copie] conservate: how many daily copies are kept; 0 when none is made.
    int keptCopies() const { return m_keptCopies; }
    static constexpr int defaultKeptCopies = 14;
    static constexpr int mostKeptCopies = 1000;

    // Real folder that a drive letter stands for ('A'..'Z', case-insensitive); empty for any
    // other character.
    QString driveRoot(QChar letter) const;
    // "a:", "a:\CAU", "A:CAU", "C:\Progetti\x" -> real path under the drive's folder, '/'
    // separated; ".." never leaves the drive's folder. Anything else is returned with its
    // backslashes turned into '/'.
    QString mapPath(const QString &windowsPath) const;

private:
    DatabaseSettings m_database;
    std::optional<int> m_deskNumber;
    int m_keptLoads = defaultKeptLoads;
    QString m_copiesFolder; // empty: the default
    int m_keptCopies = defaultKeptCopies;
    QHash<QChar, QString> m_drives; // upper-case letter -> folder, as configured
    QString m_defaultDrivesFolder;  // <user data>/velmora/drives
};

} // namespace velmora

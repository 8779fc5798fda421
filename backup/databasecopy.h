// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of the database of the alias Quorvel: every table of the suite (the four tables, the
// load log and its kept contents; not the change feed, which only tells other programs what
// changed) in a new SQLite file, whichever database they come from. A copy restored on SQLite or
// on PostgreSQL gives back the same rows, byte for byte: that is also how a desk moves from its
// own SQLite file to the shared server.
//
// The file records what it is in two tables of its own:
//   copia          voce -> valore: formato ("velmora-copia"), versione (the suite's schema
//                  version), origine (the database copied), momento, cassa, utente, impronta
//                  (a BLAKE2b-256 of every row of every table in rowid order, digested in
//                  parts that several threads read at once)
//   copiatabelle   tabella -> righe
// A new copy is read back before it takes its name: its impronta, and PRAGMA quick_check (every
// page and record). A copy is checked whole before anything is restored from it: PRAGMA
// integrity_check (the indexes against their rows as well), its
// format and version, every table with the expected columns, every value within its column's
// size (and, in the suite's tables, Windows-1252), and the rows against the impronta, so that a
// bit flipped in a value is found as surely as a damaged page.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace velmora {
class SuiteConfig;
}

namespace velmora::backup {

// What a copy says of itself.
struct CopyDescription
{
    int schemaVersion = 0;
    QString source; // the database copied, as a person reads it
    QDateTime moment;
    std::optional<int> desk;
    QString user;
    QList<std::pair<QString, qint64>> rows; // each table's rows, in the order of copiedTables()
};

// Who makes the copy, or restores one.
struct CopyOrigin
{
    std::optional<int> desk;
    QString user;
};

// The tables a copy holds, by physical name.
QStringList copiedTables();

// A consistent copy of the configured database into a new file at `path` (its folder must be
// there): SQLite's pages as of one moment, or on PostgreSQL one read-only REPEATABLE READ
// transaction, while programs go on reading and writing. The file is created without following a
// link, with mode 0640, never over an existing file, and takes its name only once complete and
// checked. Error naming the path or the database when it cannot be made.
CopyDescription writeCopy(const QString &path, const CopyOrigin &origin);

// The same of the SQLite database file of `config`, through connections of its own: safe in any
// thread while the process's connection goes on working.
CopyDescription writeCopyOfSqliteFile(const SuiteConfig &config, const QString &path,
                                      const CopyOrigin &origin);

// What the copy at `path` says of itself, read without checking its rows (for a listing). Error
// when it is not a copy of the suite's database.
CopyDescription readCopyDescription(const QString &path);

// Checks the copy at `path` whole (see above). Error naming the file and what is wrong.
CopyDescription verifyCopy(const QString &path);

// Replaces every table of the configured database with the rows of the copy at `path`, in one
// transaction, after verifyCopy. Refused, with nothing changed, while a program on this desk or
// another holds one of the suite's tables open. `insideTransaction` runs after the rows are in,
// before the commit (the load log's entry of the restore). Returns what the copy said of itself.
CopyDescription restoreCopy(const QString &path,
                            const std::function<void(const CopyDescription &)> &insideTransaction);

// "copia-2027-01-03-153000.sqlite" in `folder`: the name of a copy made at `moment`.
QString copyFilePath(const QString &folder, const QDateTime &moment);

// A copy file of a folder: its size and what it says of itself, or why it is no copy.
struct CopyFile
{
    QString path;
    qint64 size = 0;
    std::optional<CopyDescription> description;
    QString problem;
};
// The copies in `folder` (files ending ".sqlite"), oldest first; none when there is no folder.
QList<CopyFile> listCopies(const QString &folder);

// A copy file's rows as one line: "CausaliCoge 12, PianoConti 3 400, ...".
QString rowCountsText(const CopyDescription &description);

} // namespace velmora::backup

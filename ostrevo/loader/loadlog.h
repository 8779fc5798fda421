// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The load log: what every load of the import did, the tables' previous contents, and the undo.
//
// A load that reaches a table is an entry of "caricamentiarchivi" (when, which desk, which user,
// the source folder), with its files (size, time, SHA-256), one row per stage (completed with its
// counts, or failed with its error) and what deserves a look. Inside each stage's transaction the
// file's rows go to a stand-in of the table; the table then takes only what differs. Each record
// the load adds, removes or changes is kept under the entry's number with its values before and
// after: the way back for the undo, and the differences the report lists. So are the posting
// reasons whose accounts the chart does not hold. A log or kept contents that cannot be written
// fails the stage, which is rolled back: nothing is replaced without its way back. A stage that
// failed is recorded afterwards in a transaction of its own, and changed nothing.
//
// Only the previous contents of the last keptLoads loads are kept (SuiteConfig::keptLoads()),
// with those recorded by undos since; the entries themselves stay.
//
// The undo puts the tables of the last load not yet undone back as they were before it: the rows
// it changed or removed as they were, the ones it added taken out (a table empty before it is
// emptied); a change a desk made since to a record the load did not touch stays. One
// transaction, after taking the tables in exclusive use (refused while another program holds
// them, as a load is); it is an entry of its own ("ripristino"), with the differences it made,
// and marks the load as undone. Each undo goes one load further back, as far as the kept contents
// reach.
//
// All SQL binds its values; the table and column names come from the schema only.

#include "errors.h"
#include "storedrows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <functional>
#include <optional>

namespace velmora::ostrevo {

// A file the load read.
struct ImportFileRecord
{
    QString name; // "CAU", "PCN"
    QString path;
    qint64 size = 0;
    QDateTime modified;
    QByteArray sha256; // lower-case hex
};

// Size, time and SHA-256 of the bytes read from `path`.
ImportFileRecord describeImportFile(const QString &name, const QString &path, QByteArrayView bytes);

// Who loads, from where.
struct LoadOrigin
{
    std::optional<int> desk;
    QString user; // of the operating system
    QString folder;
    QList<ImportFileRecord> files;
};

// The two tables a load replaces.
enum class LoadTable { Causali, PianoConti };
QString logicalName(LoadTable table); // "CausaliCoge.DB", "PianoConti.db"
QString fileNameOf(LoadTable table);  // "CAU", "PCN"

// Something the files held that deserves a look.
struct LoadWarning
{
    enum class Kind {
        AccountLineBeforeHeader, // CAU: an account line before any header line
        LineTooShort,            // PCN: a line too short to hold a Mastro, skipped
        NotCp1252,               // a byte Windows-1252 leaves undefined
        LooksLikeUtf8,           // a UTF-8 sequence read as Windows-1252
        MissingAccount,          // a posting reason's account that the chart does not hold
    };
    Kind kind = Kind::LineTooShort;
    QString file;  // "CAU", "PCN"; empty for MissingAccount
    int line = 0;  // line of the file, from 1; 0 for MissingAccount
    QString key;   // MissingAccount: the posting reason's Codice
    QString field; // MissingAccount: Conto1, Conto2 or Conto3
    QString value; // the line; MissingAccount: the account reference

    friend bool operator==(const LoadWarning &, const LoadWarning &) = default;
};

// The doubtful characters of a line of a file, if any: a byte Windows-1252 leaves undefined, or a
// UTF-8 sequence read as Windows-1252 ("Ã¨" for "è").
std::optional<LoadWarning::Kind> doubtfulCharacters(QStringView line);

// One table of a load or undo entry.
struct StageEntry
{
    LoadTable table = LoadTable::Causali;
    bool completed = false;
    int records = 0;
    std::optional<int> previous; // rows kept before it; none once no longer kept
    int added = 0;
    int removed = 0;
    int changed = 0;
    QString error;
};

struct LoadEntry
{
    int number = 0;
    bool isUndo = false;
    bool isCopyRestored = false; // the restore of a copy of the database; `folder` names it
    QDateTime moment;
    std::optional<int> desk;
    QString user;
    QString folder;
    int undoes = 0;   // an undo: the load it undid
    int undoneBy = 0; // a load: the undo that undid it, 0 when not undone
    QList<StageEntry> stages;

    // A stage completed: the load changed a table.
    bool changedTables() const;
};

// A record the entry added, removed or changed; values in the order of the table's fields after
// its key (empty for a side that has none).
struct RecordDifference
{
    enum class Kind { Added, Removed, Changed };
    LoadTable table = LoadTable::Causali;
    Kind kind = Kind::Added;
    QString key; // Codice; "Mastro Conto" for the chart
    QStringList before;
    QStringList after;

    friend bool operator==(const RecordDifference &, const RecordDifference &) = default;
};

// The fields shown in a difference's values.
QStringList differenceFields(LoadTable table);

// Every entry, oldest first; stages in table order.
QList<LoadEntry> loadEntries();
// One entry; nullopt when there is none of that number.
std::optional<LoadEntry> loadEntry(int number);
std::optional<ImportFileRecord> findFile(const QList<ImportFileRecord> &files, QStringView name);
QList<ImportFileRecord> loadFiles(int number);
// Ordered by table, kind (added, removed, changed) and key.
QList<RecordDifference> loadDifferences(int number);
// Ordered by kind, file, line and key.
QList<LoadWarning> loadWarnings(int number);

// A table's stored records, and how many of them have a key that `keys` lacks: what a load of
// those keys would take away. A key is its fields' values joined by keySeparator, in the order of
// the table's key (Codice; Mastro, Conto).
struct StoredRecordCount
{
    int stored = 0;
    int outside = 0;
};
inline constexpr QChar keySeparator = u'\x1f';
StoredRecordCount storedRecordsOutside(LoadTable table, const QSet<QString> &keys);
// How many records the table holds.
int storedRecordCount(LoadTable table);
// The keys the table holds, for the same count without gathering the file's keys as texts
// (StoredRows::name, unnamedCount); nothing when they do not pack.
std::optional<StoredRows> storedKeys(LoadTable table, qsizetype expectedRows = 0);

// There is no load to undo: the tables are as before the first load logged. Not a failure, what
// the user is told.
class NothingToUndo : public Error
{
public:
    using Error::Error;
};

// The load that the next undo undoes: the last one that changed a table and is not yet undone.
// NothingToUndo when there is none; Error when its previous contents are no longer kept.
LoadEntry loadToUndo();

// Error naming the table when another program holds one of the tables the undo of `load` would
// restore: so the user learns it before being asked. Takes nothing.
void checkTablesFreeForUndo(const LoadEntry &load);

// Records of `load`'s tables that a desk changed, removed or added again since the load, among
// those the load touched: the undo puts them back as they were before it.
int recordsChangedSince(const LoadEntry &load);

// Restores the tables of loadToUndo() as they were before it. tableRestored runs after each
// table, inside the transaction. `expectedLoad`, when given, is the load the user was asked
// about: should another program have loaded or undone meanwhile, the undo is refused. Error
// (nothing changed) when there is nothing to undo or a table is held by another program.
// Returns the undo's entry.
LoadEntry undoLastLoad(const LoadOrigin &origin,
                       const std::function<void(LoadTable)> &tableRestored = {},
                       int expectedLoad = 0);

// The restore of a copy of the database, inside its transaction once the tables hold the copy's
// rows (its log among them): an entry of its own, with the rows of each logged table, that no
// undo undoes or passes as a load. `copy`: the copy's file and what it was a copy of. Returns
// the entry's number.
int recordCopyRestored(const LoadOrigin &origin, const QString &copy);

class LoadLog
{
public:
    LoadLog(LoadOrigin origin, int keptLoads);
    LoadLog(const LoadLog &) = delete;
    LoadLog &operator=(const LoadLog &) = delete;

    // Inside the stage's transaction, before the rows are written: the entry and its files the
    // first time, the table in exclusive use, and an empty temporary table of the same name that
    // stands in for it. Until recordStage, the table's name reaches the stand-in on this
    // connection: the stage's statements, and a handle opened meanwhile, write and read it, and
    // its refusals (a key already present) read as the table's. A table that is empty has no
    // stand-in: the rows go into it directly.
    //
    // `rowFields`: the fields of the rows the stage will write, in their order, when it asks
    // rowVerdict() before each; the stand-in then takes only the rows the table does not hold as
    // they are (see storedrows.h). Empty: every row is written to the stand-in.
    // `expectedRows`: about how many rows the table holds (the file's), to read them in one go.
    void beginStage(LoadTable table, const QStringList &rowFields = {}, qsizetype expectedRows = 0);
    // Inside the load's transaction, before its first stage: the table taken for replacement and
    // its rows read as beginStage reads them, so that the question before a large removal and the
    // stage read them once. nullptr when its keys do not pack (see storedrows.h). The stage of
    // `table` takes them; discardStoredRows() drops them when the transaction ends without one.
    StoredRows *readStoredRowsAhead(LoadTable table, qsizetype expectedRows = 0);
    void discardStoredRows();
    // Before a row of the stage is written (see beginStage), with one text per field.
    StoredRows::Verdict rowVerdict(std::span<const QStringView> values)
    {
        return m_storedRows ? m_storedRows->classify(values) : StoredRows::Verdict::Write;
    }
    // Inside the stage's transaction, after the new rows are written to the stand-in: the table
    // takes them, with only the rows that differ written (the previous version of each kept), the
    // differences recorded, and the stand-in dropped. `anotherStageFollows`: the
    // accounts of the posting reasons are checked against the chart by the stage that follows
    // (or, should it fail, when its failure is recorded), not twice.
    void recordStage(LoadTable table, int records, const QList<LoadWarning> &warnings,
                     bool anotherStageFollows = false);
    // The stage's transaction committed.
    void stageCommitted();
    // The stage's transaction was rolled back: records the failure in a transaction of its own.
    // Never throws: the stage's own error is what the user must read.
    void stageFailed(LoadTable table, const QString &error) noexcept;

    // The entry's number; 0 before the first stage committed or failed.
    int number() const { return m_committedNumber; }

private:
    void insertEntry();

    LoadOrigin m_origin;
    int m_keptLoads;
    QString m_liveTable;                    // of the running stage, with its schema
    bool m_stagedInStandIn = true;          // else the running stage writes the (empty) table
    std::optional<StoredRows> m_storedRows; // the stand-in takes only what they do not hold
    struct RowsReadAhead
    {
        bool read = false;
        std::optional<StoredRows> rows;
    };
    std::array<RowsReadAhead, 2> m_readAhead; // by LoadTable
    int m_number = 0;                         // in the running transaction
    int m_committedNumber = 0;                // committed
    bool m_accountsChecked = true;            // in the running transaction
    bool m_committedAccountsChecked = true;   // committed
};

} // namespace velmora::ostrevo

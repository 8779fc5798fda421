// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveloader.h"

#include "copystatement.h"
#include "database.h"
#include "errors.h"
#include "loadlog.h"
#include "rowstatement.h"
#include "table.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <span>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Columns of a CAU line.
constexpr int markerColumn = 22;
constexpr int markerLength = 3;
constexpr QStringView headerMarker = u"000";

// Tells every path out of load() that the load is over.
class RunningFlag
{
public:
    explicit RunningFlag(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;

private:
    bool &m_flag;
};

// Runs writeRows inside one COPY stream. On a failure the stream is ended before the stage's
// transaction rolls back: during COPY the connection takes no other command.
void streamRows(CopyStatement &copy, const std::function<void()> &writeRows)
{
    copy.start();
    try {
        writeRows();
        copy.finish();
    } catch (...) {
        copy.abandon();
        throw;
    }
}

// Where a stage's rows go, inside the load's transaction: one COPY stream on PostgreSQL, a
// statement prepared once on SQLite. A refusal names the file's line that gave the row.
class StageWriter
{
public:
    StageWriter(const QString &table, const QStringList &fields, QString fileName)
        : m_fileName(std::move(fileName))
    {
        if (data::Database::kind() == data::DatabaseKind::PostgreSql)
            m_copy.emplace(table, fields, m_fileName);
        else
            m_insert.emplace(RowStatement::insertInto(table, fields));
    }

    // Error when value does not fit the field, before the row is written.
    void check(qsizetype field, QStringView value) const
    {
        if (m_copy)
            m_copy->check(field, value);
        else
            m_insert->check(field, value);
    }

    // The row as the stored rows judge it (StoredRows::Verdict): written, twice, or not at all.
    void write(std::span<const QStringView> row, int fileLine, StoredRows::Verdict verdict)
    {
        switch (verdict) {
        case StoredRows::Verdict::WriteTwice:
            writeOnce(row, fileLine);
            [[fallthrough]];
        case StoredRows::Verdict::Write:
            writeOnce(row, fileLine);
            break;
        case StoredRows::Verdict::Unchanged:
            break;
        }
    }

    // Runs writeRows, inside one COPY stream on PostgreSQL.
    void run(const std::function<void()> &writeRows)
    {
        if (m_copy)
            streamRows(*m_copy, writeRows);
        else
            writeRows();
    }

private:
    void writeOnce(std::span<const QStringView> row, int fileLine)
    {
        if (m_copy) {
            m_copy->append(row, fileLine);
            return;
        }
        try {
            m_insert->run(row);
        } catch (const Error &error) {
            throw Error(withFileLine(error.text(), fileLine, m_fileName));
        }
    }

    QString m_fileName;
    std::optional<CopyStatement> m_copy;
    std::optional<RowStatement> m_insert;
};

// A load asks before it removes more of a table than this, and more than half of it.
constexpr int fewRemovals = 10;

// "199 800": the count in groups of three figures.
QString groupedCount(int count)
{
    QString figures = QString::number(count);
    for (qsizetype at = figures.size() - 3; at > 0; at -= 3)
        figures.insert(at, u' ');
    return figures;
}

QString removalSentence(LoadTable which, const StoredRecordCount &count)
{
    if (which == LoadTable::Causali) {
        return u"Il file CAU toglie %1 delle %2 Causali Coge"_s.arg(groupedCount(count.outside),
                                                                    groupedCount(count.stored));
    }
    return u"Il file PCN toglie %1 dei %2 conti del Piano dei Conti"_s.arg(
        groupedCount(count.outside), groupedCount(count.stored));
}

// Each key of a record the file gives its table, as its key fields' texts.
void forEachFileKey(LoadTable which, const ImportLines &lines,
                    const std::function<void(std::span<const QStringView>)> &take)
{
    QString line;
    if (which == LoadTable::Causali) {
        bool headerSeen = false;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            lines.read(index, line);
            if (QStringView(line).mid(markerColumn - 1, markerLength) == headerMarker) {
                const QStringView key[] = {columnView(line, 17, 3)};
                take(key);
                headerSeen = true;
            } else if (!headerSeen) {
                const QStringView key[] = {QStringView()}; // an account line before any header
                take(key);
                headerSeen = true;
            }
        }
        return;
    }
    for (qsizetype index = 0; index < lines.size(); ++index) {
        lines.read(index, line);
        const QStringView key[] = {columnView(line, 43, 2), columnView(line, 45, 6)};
        if (!key[0].isEmpty())
            take(key);
    }
}

// What a load of `lines` would take away from the table.
StoredRecordCount recordsOutside(LoadTable which, const ImportLines &lines, int storedCount)
{
    if (std::optional<StoredRows> stored = storedKeys(which, storedCount)) {
        forEachFileKey(which, lines, [&](std::span<const QStringView> key) { stored->name(key); });
        return {int(stored->size()), int(stored->unnamedCount())};
    }
    QSet<QString> keys;
    forEachFileKey(which, lines, [&](std::span<const QStringView> key) {
        QString joined;
        for (const QStringView field : key) {
            if (!joined.isNull())
                joined += keySeparator;
            joined += field;
        }
        keys.insert(joined);
    });
    return storedRecordsOutside(which, keys);
}

// The failure of a stage as the user reads it: which file, and that nothing changed.
QString loadFailureText(LoadTable which, const QString &error)
{
    return u"Il caricamento del file %1 non è riuscito: nessun archivio è stato sostituito.\n"_s
               .arg(fileNameOf(which)) +
           error;
}

const QString declinedText = u"Caricamento annullato: nessun archivio è stato sostituito."_s;

} // namespace

void CallbackLoadObserver::lineStarted()
{
    if (onLineStarted)
        onLineStarted();
}

void CallbackLoadObserver::processPendingMessages()
{
    if (onProcessPendingMessages)
        onProcessPendingMessages();
}

WindowMessagePump::WindowMessagePump(std::chrono::milliseconds interval)
    : m_interval(interval)
{}

void WindowMessagePump::processIfDue()
{
    if (m_sinceLastPass.isValid() && m_sinceLastPass.elapsed() < m_interval.count())
        return;
    QCoreApplication::processEvents();
    m_sinceLastPass.start();
}

void CallbackLoadObserver::stageCompleted(const QString &resultLine)
{
    if (onStageCompleted)
        onStageCompleted(resultLine);
}

bool CallbackLoadObserver::confirmRemovals(const QString &question)
{
    return !onConfirmRemovals || onConfirmRemovals(question);
}

QString columnSlice(QStringView line, int position, int length)
{
    return columnView(line, position, length).toString();
}

QStringView columnView(QStringView line, int position, int length)
{
    if (position < 1 || length <= 0 || line.size() < position)
        return QStringView();
    return line.mid(position - 1, length);
}

QString causaliResultLine(int count)
{
    return u"CAUSALI: elaborati correttamente "_s + QString::number(count) + u" records\r"_s;
}

QString pianoContiResultLine(int count)
{
    return u"PIANO DEI CONTI: elaborati correttamente "_s + QString::number(count) +
           u" records\r"_s;
}

ArchiveLoader::ArchiveLoader(data::Table &tbCAU, data::Table &tbPCN, LoadObserver &observer)
    : m_tbCAU(tbCAU)
    , m_tbPCN(tbPCN)
    , m_observer(observer)
{}

void ArchiveLoader::load(std::optional<ImportLines> listaCAU, std::optional<ImportLines> listaPCN)
{
    if (m_running)
        throw Error(u"Un caricamento degli archivi è già in corso: attendere che finisca."_s);
    const RunningFlag running(m_running);
    m_contaCAU = 0;
    m_contaPCN = 0;
    m_pianoContiFollows = listaPCN.has_value();
    const bool causaliGiven = listaCAU.has_value();
    const bool pianoContiGiven = listaPCN.has_value();
    if (!causaliGiven && !pianoContiGiven)
        return;

    // Without a log the question comes before the load's transaction. With one, the rows the
    // tables hold are read once, inside it, for the question and for the stages: a question rolls
    // the transaction back before it is asked, and the load runs again once the user agrees.
    QString question;
    if (m_log) {
        question = runLoad(listaCAU, listaPCN, true);
    } else {
        question = removalQuestion(listaCAU, listaPCN);
        if (question.isEmpty())
            runLoad(listaCAU, listaPCN, false);
    }
    if (!question.isEmpty()) {
        if (!m_observer.confirmRemovals(question)) {
            if (m_log) {
                if (causaliGiven)
                    m_log->stageFailed(LoadTable::Causali, declinedText);
                if (pianoContiGiven)
                    m_log->stageFailed(LoadTable::PianoConti, declinedText);
            }
            throw LoadDeclined();
        }
        runLoad(listaCAU, listaPCN, false);
    }
    if (m_log)
        m_log->stageCommitted();
    if (causaliGiven)
        m_observer.stageCompleted(causaliResultLine(m_contaCAU));
    if (pianoContiGiven)
        m_observer.stageCompleted(pianoContiResultLine(m_contaPCN));
}

QString ArchiveLoader::runLoad(std::optional<ImportLines> &listaCAU,
                               std::optional<ImportLines> &listaPCN, bool askFirst)
{
    const bool causaliGiven = listaCAU.has_value();
    const bool pianoContiGiven = listaPCN.has_value();
    // The stages that ran, the last one the one that runs; the transaction may fail to begin.
    QList<LoadTable> stages;
    const auto failedStage = [&] {
        return stages.isEmpty() ? (causaliGiven ? LoadTable::Causali : LoadTable::PianoConti)
                                : stages.last();
    };
    // Every table given is logged as not replaced: the one that failed with its error, the other
    // (loaded before it, or never reached) with the file that made the pair fail; both with the
    // error when none had begun.
    const auto recordFailure = [&](LoadTable failing, const QString &error) {
        m_contaCAU = 0;
        m_contaPCN = 0;
        m_tbCAU.close();
        m_tbPCN.close();
        if (!m_log)
            return;
        QList<LoadTable> given;
        if (causaliGiven)
            given.append(LoadTable::Causali);
        if (pianoContiGiven)
            given.append(LoadTable::PianoConti);
        for (const LoadTable stage : std::as_const(given)) {
            m_log->stageFailed(stage, stage == failing || stages.isEmpty()
                                          ? error
                                          : u"Non sostituito: il caricamento del file %1 non è "
                                            u"riuscito."_s.arg(fileNameOf(failing)));
        }
    };
    try {
        data::Transaction transaction;
        if (askFirst) {
            const QString question = removalQuestion(listaCAU, listaPCN);
            if (!question.isEmpty()) {
                m_log->discardStoredRows();
                return question; // rolled back: nothing was written
            }
        }
        if (listaCAU) {
            stages.append(LoadTable::Causali);
            loadCausali(*listaCAU);
            listaCAU.reset();
        }
        if (listaPCN) {
            stages.append(LoadTable::PianoConti);
            loadPianoConti(*listaPCN);
            listaPCN.reset();
        }
        transaction.commit();
    } catch (const data::CommitOutcomeUnknown &) {
        // The load may have been saved with its log entry: a failure recorded beside it would
        // say otherwise. The message tells the user to look.
        m_tbCAU.close();
        m_tbPCN.close();
        throw;
    } catch (const data::ConnectionLostError &error) {
        recordFailure(failedStage(), error.text());
        throw data::ConnectionLostError(loadFailureText(failedStage(), error.text()));
    } catch (const Error &error) {
        recordFailure(failedStage(), error.text());
        throw Error(loadFailureText(failedStage(), error.text()));
    } catch (...) {
        recordFailure(failedStage(), u"Caricamento interrotto."_s);
        throw;
    }
    return QString();
}

QString ArchiveLoader::removalQuestion(const std::optional<ImportLines> &listaCAU,
                                       const std::optional<ImportLines> &listaPCN)
{
    QStringList sentences;
    const auto weigh = [&](LoadTable which, data::Table &handle, const ImportLines &lines) {
        StoredRecordCount count;
        StoredRows *stored = nullptr;
        if (m_log) {
            // The rows the stage compares the file with, read once for both.
            handle.close();
            handle.takeForReplacement();
            stored = m_log->readStoredRowsAhead(which, lines.size());
        }
        if (stored) {
            if (stored->size() <= fewRemovals)
                return;
            forEachFileKey(which, lines,
                           [&](std::span<const QStringView> key) { stored->name(key); });
            count = {int(stored->size()), int(stored->unnamedCount())};
            stored->forgetNames();
        } else {
            // A table of a few records cannot lose many: the file's keys are not gathered for it.
            const int storedCount = storedRecordCount(which);
            if (storedCount <= fewRemovals)
                return;
            count = recordsOutside(which, lines, storedCount);
        }
        if (count.outside > fewRemovals && 2 * qint64(count.outside) > count.stored)
            sentences.append(removalSentence(which, count));
    };
    if (listaCAU)
        weigh(LoadTable::Causali, m_tbCAU, *listaCAU);
    if (listaPCN)
        weigh(LoadTable::PianoConti, m_tbPCN, *listaPCN);
    if (sentences.isEmpty())
        return QString();
    return sentences.size() == 1 ? sentences.first() + u": continuare?"_s
                                 : sentences.join(u".\n"_s) + u".\nContinuare?"_s;
}

// Emptied and refilled inside the load's transaction. The handle is open during the stage, as the
// table is in use; the rows go through statements prepared for the stage (see RowStatement), so
// the handle's own rows stay those it read when opened, and it is closed again at the end.
//
// With a log the table is not emptied: the stage writes its rows to a table that stands in for it
// (LoadLog::beginStage), and recordStage applies to the table only what differs, keeping the
// previous rows of what it changes. A failed load is recorded after the rollback (load()).
void ArchiveLoader::runStage(data::Table &table, LoadTable which, const QStringList &comparedFields,
                             qsizetype expectedRows, const std::function<void()> &writeLines,
                             const int &records)
{
    m_warnings.clear();
    try {
        table.close();
        if (m_log) {
            table.takeForReplacement();
            m_log->beginStage(which, comparedFields, expectedRows);
        } else {
            table.emptyTable();
        }
        table.open();
        writeLines();
        table.close();
        if (m_log)
            m_log->recordStage(which, records, m_warnings,
                               which == LoadTable::Causali && m_pianoContiFollows);
    } catch (...) {
        // The rows the handle holds may no longer be in the table: drop them with the handle.
        table.close();
        throw;
    }
}

void ArchiveLoader::noteLine(const QString &file, int line, const QString &text)
{
    if (!m_log)
        return;
    if (const auto kind = doubtfulCharacters(text))
        noteWarning({*kind, file, line, {}, {}, text});
}

void ArchiveLoader::noteWarning(LoadWarning warning)
{
    if (m_log)
        m_warnings.append(std::move(warning));
}

// A header line appends a posting reason, which becomes the current record; an account line
// rewrites the six account fields of the current record. Before the first record of the stage the
// table is empty, and the account line starts a new record of its own instead (with the key '').
//
// A refusal names the line of the file that gave the refused record.
void ArchiveLoader::loadCausali(const ImportLines &lines)
{
    const QString table = m_tbCAU.tableName();
    const QStringList fields{u"Codice"_s, u"Classe"_s, u"Descrizione"_s, u"DaAv1"_s, u"Conto1"_s,
                             u"DaAv2"_s,  u"Conto2"_s, u"Conto3"_s,      u"DaAv3"_s};
    const auto accountsOf = [](QStringView line) {
        return std::array<QStringView, 6>{columnView(line, 25, 1), columnView(line, 26, 8),
                                          columnView(line, 34, 1), columnView(line, 35, 8),
                                          columnView(line, 44, 8), columnView(line, 43, 1)};
    };
    constexpr qsizetype firstAccountField = 3;
    const auto isHeader = [](const QString &line) {
        return QStringView(line).mid(markerColumn - 1, markerLength) == headerMarker;
    };

    try {
        // A record is written once the next header line (or the end of the file) shows that no
        // account line will rewrite it any more.
        StageWriter writer(table, fields, u"CAU"_s);
        const auto send = [&](std::span<const QStringView> record, int recordLine) {
            writer.write(record, recordLine, verdictOf(record));
        };
        const auto writeLines = [&] {
            // The current record, not written yet: slices of its header and account lines.
            std::array<QStringView, 9> record;
            QString recordHeader;
            QString recordAccounts;
            bool recordStarted = false;
            int recordLine = 0;
            for (qsizetype index = 0; index < lines.size(); ++index) {
                const QString line = lines.at(index);
                const int fileLine = int(index + 1);
                m_observer.lineStarted();
                noteLine(u"CAU"_s, fileLine, line);
                const bool header = isHeader(line);
                if (header && recordStarted)
                    send(record, recordLine);
                try {
                    if (header) {
                        recordHeader = line;
                        record = {columnView(recordHeader, 17, 3), columnView(recordHeader, 55, 2),
                                  columnView(recordHeader, 25, 30)};
                        for (qsizetype field = 0; field < firstAccountField; ++field)
                            writer.check(field, record[field]);
                        recordStarted = true;
                        recordLine = fileLine;
                        ++m_contaCAU;
                    } else {
                        recordAccounts = line;
                        const std::array<QStringView, 6> accounts = accountsOf(recordAccounts);
                        for (qsizetype field = 0; field < qsizetype(accounts.size()); ++field)
                            writer.check(firstAccountField + field, accounts[field]);
                        if (!recordStarted) {
                            noteWarning({LoadWarning::Kind::AccountLineBeforeHeader,
                                         u"CAU"_s,
                                         fileLine,
                                         {},
                                         {},
                                         line});
                            record = {};
                            recordStarted = true;
                            recordLine = fileLine;
                        }
                        std::copy(accounts.begin(), accounts.end(),
                                  record.begin() + firstAccountField);
                    }
                } catch (const Error &error) {
                    throw Error(withFileLine(error.text(), fileLine, u"CAU"_s));
                }
                m_observer.processPendingMessages();
            }
            if (recordStarted)
                send(record, recordLine);
        };
        runStage(
            m_tbCAU, LoadTable::Causali, fields, lines.size() / 2, [&] { writer.run(writeLines); },
            m_contaCAU);
    } catch (...) {
        m_contaCAU = 0;
        throw;
    }
}

// A line too short to reach the Mastro (columns 43-44) is skipped; every other is a chart row.
void ArchiveLoader::loadPianoConti(const ImportLines &lines)
{
    const QString table = m_tbPCN.tableName();
    const QStringList fields{u"mastro"_s, u"conto"_s, u"Tipo"_s, u"Descrizione"_s};
    try {
        StageWriter writer(table, fields, u"PCN"_s);
        const auto writeLines = [&] {
            QString line;
            for (qsizetype index = 0; index < lines.size(); ++index) {
                lines.read(index, line);
                const int fileLine = int(index + 1);
                m_observer.lineStarted();
                const QStringView mastro = columnView(line, 43, 2);
                if (mastro.isEmpty()) {
                    noteWarning(
                        {LoadWarning::Kind::LineTooShort, u"PCN"_s, fileLine, {}, {}, line});
                    continue;
                }
                noteLine(u"PCN"_s, fileLine, line);
                const std::array<QStringView, 4> row{mastro, columnView(line, 45, 6),
                                                     columnView(line, 51, 1),
                                                     columnView(line, 1, 40)};
                writer.write(row, fileLine, verdictOf(row));
                ++m_contaPCN;
                m_observer.processPendingMessages();
            }
        };
        runStage(
            m_tbPCN, LoadTable::PianoConti, fields, lines.size(), [&] { writer.run(writeLines); },
            m_contaPCN);
    } catch (...) {
        m_contaPCN = 0;
        throw;
    }
}

} // namespace velmora::ostrevo

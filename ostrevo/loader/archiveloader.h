// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The load of the import files into the suite tables: the Causali stage fills CausaliCoge.DB from
// the lines of CAU, the Piano dei Conti stage fills PianoConti.db from the lines of PCN.
//
// How the import window drives a load (its CaricaArchivi), the lists read by its start command
// handed over to the loader, which owns them from then on:
//
//   Timer2 on (the wait label blinks);
//   try {
//       loader.load(std::move(ListaCAU), std::move(ListaPCN));  // a list per file read, or nullopt
//   } catch (...) { Timer2 off, hide Label4; throw; }             // to the standard error box
//   Timer2 off, hide Label4, MsgSemplice("Caricamento terminato!"), show Label2;
//
// while the window's observer raises the progress bar, processes pending window messages and
// appends each stage's result line to Label2. The window sets the bar's maximum beforehand to the
// total number of lines of the lists; the loader raises it once per line of either list, before
// the line is looked at, so the bar is full when load() returns.
//
// A load is all or nothing: the two files are one pair (the posting reasons name the chart's
// accounts), so both tables are emptied and refilled inside one transaction (with a log, the rows
// go to a stand-in of each table, which then takes only what differs: loadlog.h). A stage that
// fails (a key already present, a value the table refuses, a table held elsewhere, an observer
// that throws) rolls back the whole load, so both tables hold exactly what they held before; the
// tables are closed, and load() throws at once with an Error that names the file whose stage
// failed and says that nothing was replaced: no result line, no following stage. The result lines
// come once the load has committed.
//
// Before it takes the tables, a load that would remove more than half of a table's stored records
// (and more than a few) asks the observer, naming the counts; a No changes nothing, is logged as a
// load that replaced nothing, and ends load() with LoadDeclined. Asked before the transaction, the
// question keeps no other desk waiting on the answer.
//
// Between loads both tables are closed; during its stage a
// table's handle is open, while the rows go to the database apart from it, fields named as the
// layouts name them: on SQLite through statements prepared once for the stage (RowStatement), on
// PostgreSQL by one COPY stream per stage (CopyStatement). A refusal of a row names the file and
// its line ("Riga 3 del file PCN."); on PostgreSQL the server's refusal comes once the stream
// ends, after the progress of the lines that follow.
//
// Messages are processed after every CAU line and after every written PCN line, as the window
// needs to stay alive. A second load() from a handler that runs then is refused with an Error;
// the lists of the running load are the loader's own and no one else reaches them.

#include "errors.h"
#include "importfile.h"
#include "loadlog.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <functional>
#include <optional>

namespace velmora::data {
class Table;
}

namespace velmora::ostrevo {

// What the import window does while a load runs. Handlers may throw (Error, Abort): the running
// stage is then rolled back as on any failure.
class LoadObserver
{
public:
    virtual ~LoadObserver() = default;
    // A line of either file is about to be looked at: raise the progress bar by one.
    virtual void lineStarted() = 0;
    // The loader is between two lines: process pending window messages.
    virtual void processPendingMessages() = 0;
    // A stage has been committed: append its result line (ending in a carriage return) to the
    // result panel.
    virtual void stageCompleted(const QString &resultLine) = 0;
    // The load would remove most of a table (see above): true to go on. Without an answer of its
    // own, an observer lets the load go on.
    virtual bool confirmRemovals(const QString &question)
    {
        Q_UNUSED(question)
        return true;
    }
};

// The user answered No to confirmRemovals(): nothing was replaced. An Abort, as the user has
// already been told.
class LoadDeclined : public Abort
{};

// An observer made of three functions; an empty one does nothing.
class CallbackLoadObserver : public LoadObserver
{
public:
    std::function<void()> onLineStarted;
    std::function<void()> onProcessPendingMessages;
    std::function<void(const QString &)> onStageCompleted;
    std::function<bool(const QString &)> onConfirmRemovals;

    void lineStarted() override;
    void processPendingMessages() override;
    void stageCompleted(const QString &resultLine) override;
    bool confirmRemovals(const QString &question) override;
};

// Processes pending window messages for a load, at most once per interval. The loader lets the
// window breathe after every line; one full pass of the event loop per line costs as much as
// writing the line, while a pass every few milliseconds keeps the bar, the blinking label and the
// clock just as alive. The first call always processes.
class WindowMessagePump
{
public:
    explicit WindowMessagePump(std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    void processIfDue();

private:
    std::chrono::milliseconds m_interval;
    QElapsedTimer m_sinceLastPass;
};

// Column slice (p, n) of a line: columns p to p+n-1 counted from 1, cut short at the end of the
// line, empty when the line has fewer than p characters.
QString columnSlice(QStringView line, int position, int length);
// The same slice, as a view into the line.
QStringView columnView(QStringView line, int position, int length);

// "CAUSALI: elaborati correttamente <count> records" and a carriage return.
QString causaliResultLine(int count);
// "PIANO DEI CONTI: elaborati correttamente <count> records" and a carriage return.
QString pianoContiResultLine(int count);

class ArchiveLoader
{
public:
    // tbCAU on "CausaliCoge.DB" and tbPCN on "PianoConti.db": the window's table handles,
    // which must outlive the loader. The loader opens each during its stage only.
    ArchiveLoader(data::Table &tbCAU, data::Table &tbPCN, LoadObserver &observer);
    ArchiveLoader(const ArchiveLoader &) = delete;
    ArchiveLoader &operator=(const ArchiveLoader &) = delete;

    // Runs the Causali stage when listaCAU is given (an empty list empties the table), then the
    // Piano dei Conti stage when listaPCN is given, in one transaction. Each list is released at
    // the end of its stage. Sets both counters to 0 first. Error: see the header comment; also
    // when a load is already running. LoadDeclined: the user kept the tables as they are.
    void load(std::optional<ImportLines> listaCAU, std::optional<ImportLines> listaPCN);

    bool isRunning() const { return m_running; }

    // Records every stage in `log` (not owned; nullptr: none), inside the stage's transaction: a
    // log that cannot be written fails the stage. See loadlog.h.
    void setLog(LoadLog *log) { m_log = log; }

    // Records written by the last load: header lines of CAU, written lines of PCN. A stage that
    // failed counts 0, as its table was rolled back.
    int ContaCAU() const { return m_contaCAU; }
    int ContaPCN() const { return m_contaPCN; }

private:
    void loadCausali(const ImportLines &lines);
    void loadPianoConti(const ImportLines &lines);
    // Inside the load's transaction: the table emptied (or taken for replacement) and refilled.
    // `comparedFields`: the fields of the rows writeLines sends, when it asks verdictOf() for each
    // (see LoadLog::beginStage); empty when it writes them all.
    // `expectedRows`: about how many records the file gives.
    void runStage(data::Table &table, LoadTable which, const QStringList &comparedFields,
                  qsizetype expectedRows, const std::function<void()> &writeLines,
                  const int &records);
    // Whether a row is written: always without a log.
    StoredRows::Verdict verdictOf(std::span<const QStringView> row)
    {
        return m_log ? m_log->rowVerdict(row) : StoredRows::Verdict::Write;
    }
    // The load's transaction: the stages of the files given, each file's lines freed after its
    // stage. `askFirst`: when a large removal needs the user's word, stops before any line and
    // returns the question (rolled back); otherwise returns nothing once committed.
    QString runLoad(std::optional<ImportLines> &listaCAU, std::optional<ImportLines> &listaPCN,
                    bool askFirst);
    // The question before a load that would take away most of a table; empty when there is none.
    // With a log, inside the load's transaction: the tables are taken and their rows read for
    // the stages (LoadLog::readStoredRowsAhead).
    QString removalQuestion(const std::optional<ImportLines> &listaCAU,
                            const std::optional<ImportLines> &listaPCN);
    // A line the log should mention: lines of doubtful characters, and what the stage says.
    void noteLine(const QString &file, int line, const QString &text);
    void noteWarning(LoadWarning warning);

    data::Table &m_tbCAU;
    data::Table &m_tbPCN;
    LoadObserver &m_observer;
    LoadLog *m_log = nullptr;
    bool m_pianoContiFollows = false; // in the running load, after the Causali stage
    QList<LoadWarning> m_warnings;    // of the running stage
    bool m_running = false;
    int m_contaCAU = 0;
    int m_contaPCN = 0;
};

} // namespace velmora::ostrevo

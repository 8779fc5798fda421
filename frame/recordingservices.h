// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stand-ins for the frame's services in tests: each records what the programs asked for and
// answers without showing, starting or ending anything. FrameServicesRecorder installs all of
// them for its lifetime:
//
//   velmora::FrameServicesRecorder recorder;
//   recorder.messages.answerNext(true);          // the next question is answered Sì
//   ... act ...
//   QCOMPARE(recorder.messages.requests().size(), 1);

#include "eventguard.h"
#include "messages.h"
#include "shell.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace velmora {

class RecordingMessageService : public QObject, public MessageService
{
    Q_OBJECT

public:
    // Every box shown, in order.
    const QList<MessageBoxRequest> &requests() const { return m_requests; }
    MessageBoxRequest last() const { return m_requests.value(m_requests.size() - 1); }
    void clear() { m_requests.clear(); }

    // Answers to the coming questions, in order: true for Sì. A question with no scripted
    // answer left is answered No and counted.
    void answerNext(bool yes) { m_answers.append(yes); }
    int unansweredQuestions() const { return m_unanswered; }

    // Runs while a box "is shown", before it returns (to act as the user would meanwhile).
    void setWhileShown(std::function<void(const MessageBoxRequest &)> action)
    {
        m_whileShown = std::move(action);
    }

    bool show(const MessageBoxRequest &request) override;

signals:
    void shown(const velmora::MessageBoxRequest &request);

private:
    QList<MessageBoxRequest> m_requests;
    QList<bool> m_answers;
    int m_unanswered = 0;
    std::function<void(const MessageBoxRequest &)> m_whileShown;
};

class RecordingLauncher : public ProgramLauncher
{
public:
    struct Call
    {
        QString file;
        QString parameters;
        QString folder;
        int showCommand = 0;
        friend bool operator==(const Call &, const Call &) = default;
    };

    const QList<Call> &calls() const { return m_calls; }
    // The result every start returns; StartResult::Started unless set.
    void setResult(int result) { m_result = result; }
    // The process id every start hands back; 0 (no process known) unless set.
    void setStartedProcessId(qint64 processId) { m_startedProcessId = processId; }

    int start(const QString &file, const QString &parameters, const QString &folder,
              int showCommand, qint64 *startedProcessId) override;

private:
    QList<Call> m_calls;
    int m_result = 42;
    qint64 m_startedProcessId = 0;
};

class RecordingHelpService : public QObject, public HelpService
{
    Q_OBJECT

public:
    struct Request
    {
        QString helpFile;
        int topic = 0;
        friend bool operator==(const Request &, const Request &) = default;
    };

    const QList<Request> &requests() const { return m_requests; }
    void showHelp(const QString &windowsHelpFile, int topic) override;

signals:
    void helpShown(const QString &helpFile, int topic);

private:
    QList<Request> m_requests;
};

// Records the exit code instead of ending the process; the caller goes on.
class RecordingTerminator : public ProcessTerminator
{
public:
    const QList<int> &exitCodes() const { return m_exitCodes; }
    void terminate(int exitCode) override { m_exitCodes.append(exitCode); }

private:
    QList<int> m_exitCodes;
};

// Installs the four recorders for its lifetime, with the event-handler guard reporting into the
// recorded error box, and puts back what was there before.
class FrameServicesRecorder
{
public:
    FrameServicesRecorder();
    ~FrameServicesRecorder();
    FrameServicesRecorder(const FrameServicesRecorder &) = delete;
    FrameServicesRecorder &operator=(const FrameServicesRecorder &) = delete;

    RecordingMessageService messages;
    RecordingLauncher launcher;
    RecordingHelpService help;
    RecordingTerminator terminator;

private:
    MessageService *m_previousMessages;
    ProgramLauncher *m_previousLauncher;
    HelpService *m_previousHelp;
    ProcessTerminator *m_previousTerminator;
    ErrorReporter m_previousReporter;
};

} // namespace velmora

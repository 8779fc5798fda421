// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingservices.h"

#include "handlerguard.h"

namespace velmora {

// Records each request in a list and answers from values the test set beforehand. In show() the
// signal and the callback run before an answer is taken, so either may still script the answer to
// that same question. FrameServicesRecorder swaps the recorders into the shared service slots and
// swaps the earlier services back.
bool RecordingMessageService::show(const MessageBoxRequest &request)
{
    m_requests.append(request);
    emit shown(request);
    if (m_whileShown)
        m_whileShown(request);
    // Boxes other than Yes/No use up no scripted answer.
    if (request.buttons != MessageButtons::YesNo)
        return true;
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        return false;
    }
    return m_answers.takeFirst();
}

int RecordingLauncher::start(const QString &file, const QString &parameters, const QString &folder,
                             int showCommand, qint64 *startedProcessId)
{
    m_calls.append({file, parameters, folder, showCommand});
    if (startedProcessId)
        *startedProcessId = m_startedProcessId;
    return m_result;
}

void RecordingHelpService::showHelp(const QString &windowsHelpFile, int topic)
{
    m_requests.append({windowsHelpFile, topic});
    emit helpShown(windowsHelpFile, topic);
}

FrameServicesRecorder::FrameServicesRecorder()
    : m_previousMessages(setMessageService(&messages))
    , m_previousLauncher(setProgramLauncher(&launcher))
    , m_previousHelp(setHelpService(&help))
    , m_previousTerminator(setProcessTerminator(&terminator))
    , m_previousReporter(setErrorReporter({}))
{
    reportErrorsInErrorBox();
}

FrameServicesRecorder::~FrameServicesRecorder()
{
    // This body runs before the recorder members are destroyed, so no slot is left pointing at
    // them. Nested instances must end in reverse order.
    setMessageService(m_previousMessages);
    setProgramLauncher(m_previousLauncher);
    setHelpService(m_previousHelp);
    setProcessTerminator(m_previousTerminator);
    setErrorReporter(m_previousReporter);
}

} // namespace velmora

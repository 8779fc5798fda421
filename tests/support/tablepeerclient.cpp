// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablepeer.h"

using namespace Qt::StringLiterals;

namespace velmora::test {

// Runs the peer program as a child process and exchanges single lines with it. start() must
// succeed before send(), which waits for the answer to each command; destruction asks the peer to
// quit and kills it after 10 s without an exit.
TablePeer::~TablePeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        kill();
}

QString TablePeer::builtProgram()
{
    return QString::fromUtf8(VELMORA_TABLE_PEER);
}

bool TablePeer::start(const QStringList &launcher, const QString &program)
{
    QStringList command = launcher;
    command.append(program.isEmpty() ? builtProgram() : program);
    // The first word is the program and the rest its arguments, so with a launcher the peer itself
    // becomes an argument.
    m_process.setProgram(command.takeFirst());
    m_process.setArguments(command);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_lastAnswer = m_process.errorString();
        return false;
    }
    return true;
}

QString TablePeer::send(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    m_lastAnswer.clear();
    // Data may arrive in pieces, so this waits for a whole line.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return m_lastAnswer;
    }
    m_lastAnswer = QString::fromUtf8(m_process.readLine()).trimmed();
    return m_lastAnswer;
}

void TablePeer::kill()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace velmora::test

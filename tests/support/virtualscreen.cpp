// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtualscreen.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace velmora::test {

namespace {

constexpr int processTimeout = 20000;
constexpr int startTimeout = 30000;

} // namespace

VirtualScreen::~VirtualScreen()
{
    m_server.kill();
    m_server.waitForFinished(processTimeout);
}

bool VirtualScreen::start()
{
    // Should the test die, the server goes with it, and so do the programs on its screen.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -displayfd: the server writes the number of the free display it took once it accepts
    // connections; -noreset: it stays as it is when the last program leaves.
    m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                               u"-nolisten"_s, u"tcp"_s, u"-noreset"_s});
    if (!m_server.waitForStarted(processTimeout)) {
        m_errorText = u"Xvfb: "_s + m_server.errorString();
        return false;
    }
    const QDeadlineTimer deadline(startTimeout);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running &&
           m_server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    bool isNumber = false;
    const int display = m_server.readLine().trimmed().toInt(&isNumber);
    if (!isNumber) {
        m_errorText =
            u"Xvfb named no display: "_s + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    m_display = u":%1"_s.arg(display);
    return true;
}

} // namespace velmora::test

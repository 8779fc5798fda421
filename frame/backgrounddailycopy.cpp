// SPDX-License-Identifier: GPL-3.0-or-later
#include "backgrounddailycopy.h"

#include "dailycopy.h"
#include "errors.h"
#include "messages.h"
#include "suiteconfig.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace velmora {

// Runs the daily database copy on a low-priority thread and reports its result on the thread that
// owns this object. The constructor starts the worker or, when no copy is wanted, leaves the
// thread pointer null. The worker stores a path or an error text, and the queued finished signal
// then brings showOutcome to read it.
BackgroundDailyCopy::BackgroundDailyCopy(const SuiteConfig &config, const QDate &day,
                                         const backup::CopyOrigin &origin, QObject *parent)
    : QObject(parent)
{
    if (!backup::makesDailyCopies(config))
        return;
    // The thread writes only these two, and only before it ends; showOutcome reads them after.
    m_thread.reset(QThread::create([this, config, day, origin] {
        // An exception leaving the thread's function would end the whole program, so both kinds
        // become text here.
        try {
            m_madePath = backup::makeDailyCopy(config, day, origin);
        } catch (const Error &error) {
            m_failure = error.text();
        } catch (const std::exception &error) {
            m_failure = QString::fromLocal8Bit(error.what());
        }
    }));
    connect(m_thread.get(), &QThread::finished, this, &BackgroundDailyCopy::showOutcome,
            Qt::QueuedConnection);
    m_thread->start(QThread::LowPriority);
}

BackgroundDailyCopy::~BackgroundDailyCopy()
{
    // The worker writes into members of this object, so they must outlive it.
    if (m_thread)
        m_thread->wait();
}

bool BackgroundDailyCopy::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}

void BackgroundDailyCopy::showOutcome()
{
    if (!m_failure.isEmpty())
        MsgAttenzione(dailyCopyFailureText(m_failure));
    emit finished();
}

QString dailyCopyFailureText(const QString &errorText)
{
    return u"La copia giornaliera del database non è stata fatta: %1 I programmi funzionano "
           u"ugualmente; la copia sarà tentata di nuovo al prossimo avvio."_s.arg(
               withFullStop(errorText));
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The day's copy of the database (dailycopy.h), made in a thread of its own while the window
// works, so that no window waits for it. A failure is shown once, in a warning box.

#include "databasecopy.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

class QThread;

namespace velmora {

class SuiteConfig;

class BackgroundDailyCopy : public QObject
{
    Q_OBJECT

public:
    // Starts the copy of `day` when the configuration wants one.
    BackgroundDailyCopy(const SuiteConfig &config, const QDate &day,
                        const backup::CopyOrigin &origin, QObject *parent = nullptr);
    // Waits for a copy still running: a copy the program leaves half-made is no copy.
    ~BackgroundDailyCopy() override;

    bool isRunning() const;
    // The copy made; empty while running, or when there was none to make.
    QString madePath() const { return m_madePath; }

signals:
    // The copy ended (and its failure, if any, was shown).
    void finished();

private:
    void showOutcome();

    std::unique_ptr<QThread> m_thread;
    QString m_madePath;
    QString m_failure;
};

// The text of the warning box: what failed, and that the program goes on.
QString dailyCopyFailureText(const QString &errorText);

} // namespace velmora

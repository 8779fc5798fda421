// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "environmentoverride.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace velmora::test {

// A suite of its own for one test: a temporary folder and a configuration file in it that
// VELMORA_CONFIG points at for the fixture's lifetime.
class TemporarySuite
{
public:
    TemporarySuite();
    ~TemporarySuite();
    TemporarySuite(const TemporarySuite &) = delete;
    TemporarySuite &operator=(const TemporarySuite &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString configPath() const { return m_dir.filePath(QStringLiteral("velmora.ini")); }

    // Replaces the configuration file with this INI text (UTF-8).
    void writeConfig(const QString &iniText) const;
    // Adds this INI text (whole sections) at the end of the configuration file.
    void appendConfig(const QString &iniText) const;

private:
    QTemporaryDir m_dir;
    EnvironmentOverride m_config;
};

} // namespace velmora::test

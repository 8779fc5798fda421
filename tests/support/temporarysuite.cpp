// SPDX-License-Identifier: GPL-3.0-or-later
#include "temporarysuite.h"

#include <QFile>

namespace velmora::test {

// Keeps a configuration file in a temporary folder and points VELMORA_CONFIG at it, starting with
// an empty file that tests then replace or extend.
TemporarySuite::TemporarySuite()
    : m_config("VELMORA_CONFIG", m_dir.filePath(QStringLiteral("velmora.ini")))
{
    writeConfig(QString());
}

TemporarySuite::~TemporarySuite() = default;

void TemporarySuite::writeConfig(const QString &iniText) const
{
    QFile file(configPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(iniText.toUtf8());
}

void TemporarySuite::appendConfig(const QString &iniText) const
{
    QFile file(configPath());
    // The newline written first keeps the added text off an unterminated last line.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write('\n' + iniText.toUtf8());
}

} // namespace velmora::test

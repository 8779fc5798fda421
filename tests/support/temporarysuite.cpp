#include "temporarysuite.h"

#include <QFile>

namespace velmora::test {

TemporarySuite::TemporarySuite()
    : m_previousConfig(qgetenv("VELMORA_CONFIG"))
    , m_hadPreviousConfig(qEnvironmentVariableIsSet("VELMORA_CONFIG"))
{
    writeConfig(QString());
    qputenv("VELMORA_CONFIG", QFile::encodeName(configPath()));
}

TemporarySuite::~TemporarySuite()
{
    if (m_hadPreviousConfig)
        qputenv("VELMORA_CONFIG", m_previousConfig);
    else
        qunsetenv("VELMORA_CONFIG");
}

void TemporarySuite::writeConfig(const QString &iniText) const
{
    QFile file(configPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(iniText.toUtf8());
}

} // namespace velmora::test

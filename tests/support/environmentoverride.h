// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace velmora::test {

// Sets (or, with nullopt, unsets) one environment variable for the object's lifetime and puts
// back what was there before.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // A path in the file system's encoding, or nullopt to unset.
    EnvironmentOverride(const char *name, const std::optional<QString> &path)
        : EnvironmentOverride(name, path ? std::optional<QByteArray>(QFile::encodeName(*path))
                                         : std::optional<QByteArray>())
    {}
    EnvironmentOverride(const char *name, const QString &path)
        : EnvironmentOverride(name, std::optional<QString>(path))
    {}
    ~EnvironmentOverride()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

} // namespace velmora::test

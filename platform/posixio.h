#pragma once

// Small helpers over POSIX descriptors, for the platform code that needs descriptor-level control
// (locks, no-follow creation) that QFile does not give.

#include <QByteArray>
#include <cerrno>
#include <unistd.h>

namespace velmora::posix {

// Writes all of `bytes`, resuming after interruptions; false on any failure.
inline bool writeWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t chunk = ::write(descriptor, bytes.constData() + written,
                                      static_cast<size_t>(bytes.size() - written));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk <= 0)
            return false;
        written += chunk;
    }
    return true;
}

} // namespace velmora::posix

// SPDX-License-Identifier: GPL-3.0-or-later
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

// Reads `descriptor` to its end into `bytes`, stopping as soon as more than `limit` bytes came
// (by less than a read's chunk): false on a failure of the system (errno tells), true otherwise,
// with bytes.size() > limit when there was more than `limit`.
inline bool readAtMost(int descriptor, qint64 limit, QByteArray &bytes)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk, got);
        if (bytes.size() > limit)
            return true;
    }
}

} // namespace velmora::posix

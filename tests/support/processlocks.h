// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The POSIX record locks a process holds on a file, as the kernel lists them for the process's
// descriptor of it (/proc/<pid>/fdinfo). SQLite's locks are such locks: a process that holds its
// connection holds at least one on the database file and one on its -shm file (WAL).

#include <QString>
#include <QtGlobal>

namespace velmora::test {

// How many locks `processId` holds on the file at `filePath` (0 when the file does not exist or
// the process has no descriptor of it); locks that the process only waits for are not counted.
int posixLocksHeld(qint64 processId, const QString &filePath);

} // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The day's copy of a desk's own SQLite database, made by the first program started that day
// (on PostgreSQL the server's own backups are the norm, and none is made). Daily copies have a
// name of their own, so that keeping only the newest never removes a copy someone made by hand.

#include "databasecopy.h"

#include <QDate>
#include <QString>

namespace velmora {
class SuiteConfig;
}

namespace velmora::backup {

// "giornaliera-2027-01-03.sqlite" in `folder`.
QString dailyCopyPath(const QString &folder, const QDate &day);

// The configuration wants daily copies: a SQLite database and [Copie] conservate above 0.
bool makesDailyCopies(const SuiteConfig &config);

// The copies folder of `config`, made when missing. Error naming it when it cannot be made.
QString madeCopiesFolder(const SuiteConfig &config);

// Makes the copy of `day` in the copies folder, unless it is there already or another program
// is making it, then keeps only the newest [Copie] conservate daily copies (and drops what a
// daily copy killed half-way left). Safe in any thread: it uses connections of its own. Returns
// the path of the copy made, empty when there was none to make. Error naming what failed.
QString makeDailyCopy(const SuiteConfig &config, const QDate &day, const CopyOrigin &origin);

} // namespace velmora::backup

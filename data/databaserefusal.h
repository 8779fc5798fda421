// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Why the database refused a statement, for the refusals a user can act on. Each kind gets an
// Italian sentence that goes before the database's own text (Database::errorFrom); any other
// failure shows the database's text alone.
//
// The kind comes from the native code: SQLite's result code (primary or extended: a number of at
// most four digits) or PostgreSQL's SQLSTATE (five characters). Where the code says nothing
// (SQLite's commit carries no code, a connection that the client found lost has no SQLSTATE) or
// names no kind of ours, the database's text decides.

#include <QString>

namespace velmora::data {

enum class DatabaseRefusal {
    Other,          // none of these: the database's text alone
    DuplicateKey,   // a row with the same key exists
    Busy,           // another connection holds a lock, or a lock wait ran out
    ReadOnly,       // the database takes no writes
    DiskFull,       // no room left for the write
    ConnectionLost, // the server went away under an open connection
};

DatabaseRefusal classifyDatabaseError(const QString &nativeCode, const QString &databaseText);

// The Italian sentence for a kind; empty for Other.
QString refusalSentence(DatabaseRefusal refusal);

// The kind of an error made by Database::errorFrom, from the sentence it begins with; Other when
// it begins with none.
DatabaseRefusal refusalOf(const QString &errorText);

// `text` with every password of connection details masked as "***": the one of a URI
// ("postgresql://user:secret@host") and every "password=..." (quoted or not, in a URI's query too).
QString withoutPasswords(const QString &text);

// The database's text without the "(SQLSTATE)" Qt's PostgreSQL driver ends it with, nor an empty
// "()"; trimmed.
QString withoutStateSuffix(const QString &text, const QString &nativeCode);

} // namespace velmora::data

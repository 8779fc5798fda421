// SPDX-License-Identifier: GPL-3.0-or-later
#include "databaserefusal.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

using namespace Qt::StringLiterals;

namespace velmora::data {

namespace {

// SQLite result codes; an extended code keeps its primary code in its low byte.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;
constexpr int sqliteFull = 13;
constexpr int sqliteConstraintPrimaryKey = 1555;
constexpr int sqliteConstraintUnique = 2067;

// The two key codes are compared whole, before the mask: 1555 and 2067 both have 19 as their low
// byte, like other constraint failures such as NOT NULL, which must not be reported as a duplicate
// key.
DatabaseRefusal fromSqliteCode(int code)
{
    if (code == sqliteConstraintPrimaryKey || code == sqliteConstraintUnique)
        return DatabaseRefusal::DuplicateKey;
    // The mask folds an extended code into its primary one: 517 is 2 * 256 + 5, so it counts as
    // sqliteBusy.
    switch (code & 0xFF) {
    case sqliteBusy:
    case sqliteLocked:
        return DatabaseRefusal::Busy;
    case sqliteReadOnly:
        return DatabaseRefusal::ReadOnly;
    case sqliteFull:
        return DatabaseRefusal::DiskFull;
    default:
        break;
    }
    // A plain constraint code (19) may still be a unique key: the text tells.
    return DatabaseRefusal::Other;
}

// Compares whole states in upper case, as fromCode() passes them; an unlisted state gives Other,
// which sends classifyDatabaseError() on to the text.
DatabaseRefusal fromSqlState(const QString &state)
{
    if (state == u"23505") // unique_violation
        return DatabaseRefusal::DuplicateKey;
    // lock_not_available (lock_timeout), deadlock_detected, serialization_failure,
    // query_canceled (statement_timeout)
    if (state == u"55P03" || state == u"40P01" || state == u"40001" || state == u"57014")
        return DatabaseRefusal::Busy;
    if (state == u"25006") // read_only_sql_transaction
        return DatabaseRefusal::ReadOnly;
    if (state == u"53100") // disk_full
        return DatabaseRefusal::DiskFull;
    // connection_exception, connection_does_not_exist, connection_failure, protocol_violation;
    // admin_shutdown (pg_terminate_backend), crash_shutdown. Not 08001/08004: those refuse a
    // connection that never was.
    if (state == u"08000" || state == u"08003" || state == u"08006" || state == u"08P01" ||
        state == u"57P01" || state == u"57P02")
        return DatabaseRefusal::ConnectionLost;
    return DatabaseRefusal::Other;
}

struct TextClue
{
    // Points at a string literal, which lives as long as the program, so the table copies no text.
    QLatin1StringView words;
    DatabaseRefusal refusal;
};

// What SQLite, PostgreSQL and libpq write when the code is missing (lower case).
constexpr std::array textClues{
    TextClue{"unique constraint failed"_L1, DatabaseRefusal::DuplicateKey},
    TextClue{"primary key must be unique"_L1, DatabaseRefusal::DuplicateKey},
    TextClue{"duplicate key value"_L1, DatabaseRefusal::DuplicateKey},
    TextClue{"database is locked"_L1, DatabaseRefusal::Busy},
    TextClue{"database table is locked"_L1, DatabaseRefusal::Busy},
    TextClue{"database schema is locked"_L1, DatabaseRefusal::Busy},
    TextClue{"lock timeout"_L1, DatabaseRefusal::Busy},
    TextClue{"statement timeout"_L1, DatabaseRefusal::Busy},
    TextClue{"deadlock detected"_L1, DatabaseRefusal::Busy},
    TextClue{"could not obtain lock"_L1, DatabaseRefusal::Busy},
    TextClue{"readonly database"_L1, DatabaseRefusal::ReadOnly},
    TextClue{"read-only transaction"_L1, DatabaseRefusal::ReadOnly},
    TextClue{"database or disk is full"_L1, DatabaseRefusal::DiskFull},
    TextClue{"no space left on device"_L1, DatabaseRefusal::DiskFull},
    TextClue{"no connection to the server"_L1, DatabaseRefusal::ConnectionLost},
    TextClue{"server closed the connection"_L1, DatabaseRefusal::ConnectionLost},
    TextClue{"terminating connection"_L1, DatabaseRefusal::ConnectionLost},
    TextClue{"could not send data to server"_L1, DatabaseRefusal::ConnectionLost},
    TextClue{"could not receive data from server"_L1, DatabaseRefusal::ConnectionLost},
    TextClue{"connection to server was lost"_L1, DatabaseRefusal::ConnectionLost},
};

// The first clue found anywhere in the text wins, so the order of textClues decides when a text
// holds clues of two kinds.
DatabaseRefusal fromText(const QString &text)
{
    for (const TextClue &clue : textClues) {
        if (text.contains(clue.words, Qt::CaseInsensitive))
            return clue.refusal;
    }
    return DatabaseRefusal::Other;
}

DatabaseRefusal fromCode(const QString &nativeCode)
{
    const QString code = nativeCode.trimmed();
    // The length is tested before the number because a SQLSTATE can be all digits: 23505 taken as
    // a SQLite code would mask to 209 and end as Other.
    if (code.size() == 5)
        return fromSqlState(code.toUpper());
    bool isNumber = false;
    const int number = code.toInt(&isNumber);
    // An empty code fails toInt() and so gives Other, leaving the decision to the text.
    return isNumber ? fromSqliteCode(number) : DatabaseRefusal::Other;
}

} // namespace

DatabaseRefusal classifyDatabaseError(const QString &nativeCode, const QString &databaseText)
{
    // A recognised code wins whatever the text says. Code 19 with "UNIQUE constraint failed" gives
    // Other here, then DuplicateKey from the text.
    const DatabaseRefusal byCode = fromCode(nativeCode);
    return byCode != DatabaseRefusal::Other ? byCode : fromText(databaseText);
}

QString refusalSentence(DatabaseRefusal refusal)
{
    switch (refusal) {
    case DatabaseRefusal::Other:
        break;
    case DatabaseRefusal::DuplicateKey:
        return u"Esiste già un record con la stessa chiave."_s;
    case DatabaseRefusal::Busy:
        return u"Il database è occupato o bloccato da un altro programma: riprovare tra poco."_s;
    case DatabaseRefusal::ReadOnly:
        return u"Il database è in sola lettura: le modifiche non possono essere salvate."_s;
    case DatabaseRefusal::DiskFull:
        return u"Il disco del database è pieno: le modifiche non possono essere salvate."_s;
    case DatabaseRefusal::ConnectionLost:
        return u"La connessione al database Quorvel si è interrotta: il comando non è stato "
               u"eseguito. Il programma si ricollega al prossimo comando."_s;
    }
    return QString();
}

DatabaseRefusal refusalOf(const QString &errorText)
{
    for (const DatabaseRefusal refusal :
         {DatabaseRefusal::DuplicateKey, DatabaseRefusal::Busy, DatabaseRefusal::ReadOnly,
          DatabaseRefusal::DiskFull, DatabaseRefusal::ConnectionLost}) {
        if (errorText.startsWith(refusalSentence(refusal)))
            return refusal;
    }
    return DatabaseRefusal::Other;
}

QString withoutPasswords(const QString &text)
{
    // user:secret@ after a URI's scheme; password=value in key=value lists and URI queries.
    static const QRegularExpression uriPassword(
        u"(\\b[A-Za-z][A-Za-z0-9+.-]*://[^\\s:/@]*:)[^\\s@]*@"_s);
    static const QRegularExpression keyPassword(
        u"(\\bpassword\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s&]*)"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(uriPassword, u"\\1***@"_s);
    masked.replace(keyPassword, u"\\1***"_s);
    return masked;
}

QString withoutStateSuffix(const QString &text, const QString &nativeCode)
{
    QString trimmed = text.trimmed();
    const QString code = nativeCode.trimmed();
    for (const QString &suffix : {u"()"_s, QString(u'(' + code + u')')}) {
        if (trimmed.endsWith(suffix))
            return trimmed.chopped(suffix.size()).trimmed();
    }
    return trimmed;
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Rows written to a suite table on PostgreSQL by COPY ... FROM STDIN, on the Quorvel connection
// and inside its running transaction. One INSERT per row costs a round trip to the server each;
// COPY streams the rows and the server answers once, at finish().
//
// Values are checked as RowStatement checks them (requireStorableText) when they are given, so a
// text that breaks a field is refused at its own line. The server's refusals (a duplicate key)
// come at finish(), or earlier when the stream breaks, with the line of the file that gave the
// refused row. Until finish() or abandon() the connection runs nothing else; a connection lost
// meanwhile ends the stream (its libpq connection is never used again).

#include "connectionbound.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>
#include <vector>

struct pg_conn;

namespace velmora::data {
struct FieldDefinition;
}

namespace velmora::ostrevo {

class CopyStatement : private data::ConnectionBound
{
public:
    // COPY table (fields) FROM STDIN; nothing is sent before start(). fileName names the file
    // in errors ("CAU", "PCN").
    CopyStatement(const QString &tableName, const QStringList &fieldNames, QString fileName);
    ~CopyStatement();
    CopyStatement(const CopyStatement &) = delete;
    CopyStatement &operator=(const CopyStatement &) = delete;

    void start();
    // Error when value does not fit the field at fieldIndex.
    void check(qsizetype fieldIndex, QStringView value) const;
    // One row, one value per field; fileLine (from 1) is named when a value does not fit or the
    // server refuses the row.
    void append(std::span<const QStringView> values, int fileLine);
    // Ends the stream and waits for the server's verdict: Error (with the file's line when the
    // server names the row) on a refusal.
    void finish();
    // Ends a started stream as failed, so the transaction can be rolled back. Never throws.
    void abandon() noexcept;

private:
    void sendBuffer();
    void readVerdict();
    void connectionClosing() noexcept override;
    pg_conn *requireStream() const;

    QString m_tableName;
    QString m_fileName;
    QByteArray m_sql;
    QList<const data::FieldDefinition *> m_fields;
    QByteArray m_buffer;
    std::vector<int> m_fileLines; // the file's line of each row sent, in order
    pg_conn *m_connection = nullptr;
    bool m_streaming = false;
};

// "<text>\nRiga <line> del file <fileName>."
QString withFileLine(const QString &text, int fileLine, const QString &fileName);

} // namespace velmora::ostrevo

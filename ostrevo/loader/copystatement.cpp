// SPDX-License-Identifier: GPL-3.0-or-later
#include "copystatement.h"

#include "copytext.h"
#include "database.h"
#include "errors.h"
#include "postgresqlconnection.h"
#include "schema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <libpq-fe.h>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

namespace {

// Rows go to the server in blocks of about this size: small, so that the server works on the
// blocks already sent while the next one is cut, instead of waiting for a large one.
constexpr qsizetype sendThreshold = 64 * 1024;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

PGconn *requireConnection()
{
    PGconn *connection = data::postgreSqlConnection();
    if (!connection)
        throw Error(u"La scrittura con COPY richiede un database PostgreSQL."_s);
    return connection;
}

QString connectionText(PGconn *connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

} // namespace

QString withFileLine(const QString &text, int fileLine, const QString &fileName)
{
    // The text is joined on after the placeholders are filled, so a percent sign in it is left
    // alone.
    return text + u"\nRiga %1 del file %2."_s.arg(fileLine).arg(fileName);
}

CopyStatement::CopyStatement(const QString &tableName, const QStringList &fieldNames,
                             QString fileName)
    : m_tableName(tableName)
    , m_fileName(std::move(fileName))
{
    const data::TableDefinition *table = data::findTableDefinition(tableName);
    if (!table)
        throw Error(u"La tabella %1 non fa parte dell'archivio Quorvel."_s.arg(tableName));
    QStringList columns;
    for (const QString &name : fieldNames) {
        const int index = table->fieldIndex(name);
        if (index < 0)
            throw Error(u"Il campo «%1» non esiste nella tabella %2."_s.arg(name, table->name));
        const data::FieldDefinition &field = table->fields.at(index);
        // append() writes each value as a string and has no form for NULL, so other field types
        // are refused here.
        if (field.type != data::FieldType::Text)
            throw Error(u"Il campo %1 della tabella %2 non è un campo di testo."_s.arg(
                field.name, table->name));
        // These pointers lead into the schema's definition, which must outlive this object.
        m_fields.append(&field);
        columns.append(data::quoteIdentifier(field.columnName()));
    }
    m_sql = (u"COPY "_s + data::quoteIdentifier(table->physicalName()) + u" ("_s +
             columns.join(u", "_s) + u") FROM STDIN"_s)
                .toUtf8();
}

CopyStatement::~CopyStatement()
{
    abandon();
}

void CopyStatement::start()
{
    m_connection = requireConnection();
    // For COPY FROM STDIN success is PGRES_COPY_IN, the server waiting for data, and not the usual
    // "command OK".
    const Result result(PQexec(m_connection, m_sql.constData()), &PQclear);
    if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
        throw Error(connectionText(m_connection));
    // Set only once the server has agreed, so a failed start leaves abandon() nothing to end.
    m_streaming = true;
    m_buffer.clear();
    m_fileLines.clear();
}

void CopyStatement::check(qsizetype fieldIndex, QStringView value) const
{
    data::requireStorableText(*m_fields.at(fieldIndex), value);
}

void CopyStatement::append(std::span<const QStringView> values, int fileLine)
{
    if (qsizetype(values.size()) != m_fields.size())
        throw Error(u"Scrittura nella tabella %1: attesi %2 valori, ricevuti %3."_s.arg(m_tableName)
                        .arg(m_fields.size())
                        .arg(values.size()));
    for (qsizetype index = 0; index < qsizetype(values.size()); ++index) {
        try {
            check(index, values[index]);
        } catch (const Error &error) {
            throw Error(withFileLine(error.text(), fileLine, m_fileName));
        }
        if (index > 0)
            m_buffer.append('\t');
        // An empty or null text is stored as '', as the tables keep it.
        data::appendCopyEscaped(m_buffer, values[index].toUtf8());
    }
    m_buffer.append('\n');
    m_fileLines.push_back(fileLine);
    if (m_buffer.size() >= sendThreshold)
        sendBuffer();
}

void CopyStatement::connectionClosing() noexcept
{
    m_connection = nullptr;
    m_streaming = false;
    m_buffer.clear();
}

pg_conn *CopyStatement::requireStream() const
{
    if (!m_connection)
        throw data::Database::connectionLostError();
    return m_connection;
}

void CopyStatement::sendBuffer()
{
    if (m_buffer.isEmpty())
        return;
    if (PQputCopyData(requireStream(), m_buffer.constData(), int(m_buffer.size())) != 1) {
        // The server has already refused the stream: its reason comes with the end of it.
        m_buffer.clear();
        const QString lost = connectionText(m_connection);
        readVerdict();
        throw Error(lost);
    }
    m_buffer.clear();
}

void CopyStatement::finish()
{
    sendBuffer();
    if (PQputCopyEnd(requireStream(), nullptr) != 1) {
        m_streaming = false;
        throw Error(connectionText(m_connection));
    }
    readVerdict();
}

// Reads the results of the ended stream, leaving the connection idle; throws the first refusal.
void CopyStatement::readVerdict()
{
    PGconn *connection = requireStream();
    m_streaming = false;
    std::optional<Error> refusal;
    while (PGresult *raw = PQgetResult(connection)) {
        const Result result(raw, &PQclear);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_COPY_IN) {
            // Still streaming as far as libpq knows: end it so the connection is idle again.
            PQputCopyEnd(connection, "abandoned");
            continue;
        }
        if (status == PGRES_COMMAND_OK || refusal)
            continue;
        // The text Qt's driver gives for the same refusal of an INSERT: libpq's message without
        // the COPY context, then the SQLSTATE.
        const QString sqlState = QString::fromLatin1(PQresultErrorField(raw, PG_DIAG_SQLSTATE));
        QStringList kept;
        const QStringList messageLines =
            QString::fromUtf8(PQresultErrorMessage(raw)).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : messageLines) {
            if (!line.startsWith(u"CONTEXT:"_s))
                kept.append(line);
        }
        const QSqlError error(u"QPSQL: Unable to copy"_s,
                              kept.join(u'\n') + u"\n("_s + sqlState + u')',
                              QSqlError::StatementError, sqlState);
        QString text = data::Database::errorFrom(error).text();
        static const QRegularExpression copyLine(u"COPY [^,]+, line (\\d+)"_s);
        const QRegularExpressionMatch match =
            copyLine.match(QString::fromUtf8(PQresultErrorField(raw, PG_DIAG_CONTEXT)));
        // A server that ends the session (class 57) or a connection lost (class 08) refuses no row:
        // the line the stream had reached is not the cause.
        const bool aboutTheRows = !sqlState.startsWith(u"57"_s) && !sqlState.startsWith(u"08"_s);
        if (aboutTheRows && match.hasMatch()) {
            const qsizetype row = match.captured(1).toLongLong();
            if (row >= 1 && row <= qsizetype(m_fileLines.size()))
                text = withFileLine(text, m_fileLines.at(row - 1), m_fileName);
        }
        refusal.emplace(text);
    }
    if (refusal)
        throw *refusal;
}

void CopyStatement::abandon() noexcept
{
    if (!m_streaming || !m_connection)
        return;
    m_streaming = false;
    m_buffer.clear();
    PQputCopyEnd(m_connection, "caricamento interrotto");
    while (PGresult *result = PQgetResult(m_connection))
        PQclear(result);
}

} // namespace velmora::ostrevo

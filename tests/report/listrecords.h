// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Records for a report from a list of rows, one text per field.

#include "report.h"

#include <QList>
#include <QStringList>

namespace velmora::test {

class ListRecords : public report::RecordSource
{
public:
    ListRecords(QStringList fieldNames, QList<QStringList> rows)
        : m_fieldNames(std::move(fieldNames))
        , m_rows(std::move(rows))
    {}

    void first() override { m_current = 0; }
    bool atEnd() const override { return m_current >= m_rows.size(); }
    void next() override { ++m_current; }
    QString fieldText(const QString &fieldName) const override
    {
        return m_rows.at(m_current).value(m_fieldNames.indexOf(fieldName));
    }

private:
    QStringList m_fieldNames;
    QList<QStringList> m_rows;
    qsizetype m_current = 0;
};

} // namespace velmora::test

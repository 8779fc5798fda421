// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixtures of the frame's tests: a private application registry, agency header rows.

#include "database.h"
#include "environmentoverride.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace velmora::test {

// A registry of running programs of its own, in a temporary folder that VELMORA_RUNTIME_DIR
// names for the fixture's lifetime (and for the programs the test starts), so that a menu
// running on the machine does not count.
class PrivateRegistry
{
public:
    PrivateRegistry() = default;
    PrivateRegistry(const PrivateRegistry &) = delete;
    PrivateRegistry &operator=(const PrivateRegistry &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    EnvironmentOverride m_runtime{"VELMORA_RUNTIME_DIR", m_folder.path()};
};

// One row of IntestazioneAgenzia.DB with what the status bar reads; null dates stay empty.
struct AgencyHeaderRow
{
    QString descrizioneAG;
    int cassaOperativa = 0;
    QDate dataDiLavoro;
    QDate dataCassa4;
    QDate dataCassa9;
};

inline void insertAgencyHeader(const AgencyHeaderRow &row)
{
    const auto date = [](const QDate &value) {
        return value.isValid() ? QVariant(value) : QVariant(QMetaType(QMetaType::QDate));
    };
    data::Database::execute(
        QStringLiteral("INSERT INTO intestazioneagenzia "
                       "(descrizioneag, cassaoperativa, datadilavoro, datacassa4, datacassa9) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {row.descrizioneAG, row.cassaOperativa, date(row.dataDiLavoro), date(row.dataCassa4),
         date(row.dataCassa9)});
}

} // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Another program on the test's database: table handles driven by commands on standard input,
// one per line, each answered by one line on standard output ("ok [value]" or "error <text>").
//
//   open T | close T | count T | value T FIELD | find T KEY... | set T FIELD [TEXT...]
//   post T | cancel T | delete T | insert T FIELD=TEXT... (opens T when closed) | empty T
//   begin | commit | rollback | init (creates the tables, as velmora-db init does)
//   sync (reads other programs' changes now) | lost (is the connection lost? "yes" or "no") | quit
//
// T is a table name as the programs write it ("CausaliCoge.DB"). It inherits the test's
// configuration (VELMORA_CONFIG, PGOPTIONS), so it opens the same database.
#include "changewatch.h"
#include "database.h"
#include "errors.h"
#include "table.h"

#include <QCoreApplication>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using velmora::data::Table;

namespace {

std::map<QString, std::unique_ptr<Table>> handles;
std::unique_ptr<velmora::data::Transaction> transaction;

Table &handle(const QString &name)
{
    auto &table = handles[name.toLower()];
    if (!table)
        table = std::make_unique<Table>(name);
    return *table;
}

QString run(const QStringList &words)
{
    const QString command = words.value(0);
    const QString name = words.value(1);
    if (command == u"open") {
        handle(name).open();
    } else if (command == u"close") {
        handle(name).close();
    } else if (command == u"count") {
        return QString::number(handle(name).recordCount());
    } else if (command == u"value") {
        return handle(name).fieldText(words.value(2));
    } else if (command == u"find") {
        QVariantList key;
        for (const QString &word : words.mid(2))
            key.append(word);
        return handle(name).findKey(key) ? u"found"_s : u"missing"_s;
    } else if (command == u"set") {
        Table &table = handle(name);
        if (table.state() == Table::State::Browse)
            table.edit();
        table.setFieldText(words.value(2), words.mid(3).join(u' '));
    } else if (command == u"post") {
        handle(name).post();
    } else if (command == u"cancel") {
        handle(name).cancel();
    } else if (command == u"delete") {
        handle(name).remove();
    } else if (command == u"insert") {
        Table &table = handle(name);
        if (!table.isOpen())
            table.open();
        table.append();
        for (const QString &assignment : words.mid(2))
            table.setFieldText(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        table.post();
    } else if (command == u"empty") {
        handle(name).emptyTable();
    } else if (command == u"begin") {
        transaction = std::make_unique<velmora::data::Transaction>();
    } else if (command == u"commit") {
        transaction->commit();
        transaction.reset();
    } else if (command == u"rollback") {
        transaction.reset();
    } else if (command == u"init") {
        velmora::data::Database::createSchema();
    } else if (command == u"lost") {
        return velmora::data::Database::isConnectionLost() ? u"yes"_s : u"no"_s;
    } else if (command == u"sync") {
        QCoreApplication::processEvents();
        velmora::data::ChangeWatch::instance().check();
    } else {
        throw velmora::Error(u"unknown command: "_s + command);
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
        if (words.value(0) == u"quit")
            break;
        QString answer;
        try {
            answer = u"ok "_s + run(words);
        } catch (const velmora::Error &error) {
            answer = u"error "_s + error.text();
        } catch (const velmora::Abort &) {
            answer = u"error abort"_s;
        }
        std::cout << answer.simplified().toStdString() << std::endl;
    }
    transaction.reset();
    handles.clear();
    velmora::data::Database::closeConnection();
    return 0;
}

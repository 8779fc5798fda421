// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Another program on the test's database (tablepeer.cpp), driven from a test:
//
//   TablePeer peer;
//   QVERIFY2(peer.start(), qPrintable(peer.lastAnswer()));
//   QCOMPARE(peer.send("open CausaliCoge.DB"), u"ok"_s);
//
// The peer inherits the test's environment, so it works on the database of the running
// TestDatabase (its configuration file and, on PostgreSQL, its schema).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test {

class TablePeer
{
public:
    TablePeer() = default;
    ~TablePeer();
    TablePeer(const TablePeer &) = delete;
    TablePeer &operator=(const TablePeer &) = delete;

    // `launcher`: a command the peer runs under, e.g. {"ip", "netns", "exec", "ns"}; `program`:
    // a copy of builtProgram() to run instead (where another user can reach it).
    bool start(const QStringList &launcher = {}, const QString &program = {});
    static QString builtProgram();
    // Sends one command and returns its answer line ("ok", "ok <value>", "error <text>"); an
    // empty string when the peer did not answer within 30 s.
    QString send(const QString &command);
    QString lastAnswer() const { return m_lastAnswer; }

    // Ends the peer as a crash would: SIGKILL, no cleanup of its own.
    void kill();
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_lastAnswer;
};

} // namespace velmora::test

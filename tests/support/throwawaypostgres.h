// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PostgreSQL server of the test's own, for what the shared test cluster must never suffer: a
// restart under open programs, a network cut. Made with Debian's initdb and pg_ctl in a
// temporary folder (as root the server runs as the user postgres: initdb refuses root), with a
// superuser role for the user running the test and an empty database "velmora". Reached over a
// socket in its own folder, or, in a network namespace of the test, over TCP on 127.0.0.1 there
// (so that the test can cut it with nftables). Stopped and removed when the object goes.
//
//   ThrowawayPostgres server;
//   if (!ThrowawayPostgres::missingReason().isEmpty()) QSKIP(...);
//   QVERIFY2(server.start(), qPrintable(server.errorText()));
//   suite.writeConfig(server.quorvelSection());

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::test {

class ThrowawayPostgres
{
public:
    // `networkNamespace`: empty, or a namespace (ip netns) the server runs in.
    explicit ThrowawayPostgres(const QString &networkNamespace = QString());
    ~ThrowawayPostgres();
    ThrowawayPostgres(const ThrowawayPostgres &) = delete;
    ThrowawayPostgres &operator=(const ThrowawayPostgres &) = delete;

    // Empty when this machine can run a server of its own; else why not.
    static QString missingReason();

    bool start();
    // A fast restart, as pg_ctlcluster restart does: every session is ended; back when it
    // accepts connections again.
    bool restart();
    bool stop();
    // After stop(), or after the server was stopped by other means.
    bool startAgain();
    // The command that stops the server at once, as a crash would, for a process of the test's.
    QStringList immediateStopCommand() const;
    QString errorText() const { return m_error; }

    // The [Quorvel] section of a configuration for this server.
    QString quorvelSection() const;
    QString host() const;
    int port() const { return m_port; }

    // Runs SQL as the server's superuser in the database "velmora"; the rows as "a|b" lines.
    bool psql(const QString &sql, QString *output = nullptr);
    // The database "velmora" dropped (whatever is connected) and made again, empty.
    bool recreateDatabase();

    // A command as the server's owner runs it (runuser as root), in the namespace when there
    // is one; false with errorText() on failure or after `timeoutMs`.
    bool run(const QStringList &command, bool asServerOwner, QString *output = nullptr,
             int timeoutMs = 60000);

private:
    QStringList serverCommand(const QString &program) const;
    bool psqlIn(const QString &database, const QString &sql, QString *output = nullptr);

    QString m_namespace;
    QTemporaryDir m_dir;
    QString m_binaries;
    int m_port = 0;
    bool m_started = false;
    QString m_error;
};

} // namespace velmora::test

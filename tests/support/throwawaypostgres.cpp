// SPDX-License-Identifier: GPL-3.0-or-later
#include "throwawaypostgres.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QVersionNumber>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velmora::test {

namespace {

// Runs a private PostgreSQL server by calling its command line tools as child processes. start()
// makes the folders, has initdb create the cluster, launches the server through startAgain() and
// then adds a role and the database with psql; later operations rely on that same folder and port.
// Commands executed here go through run(), which adds the namespace and user switch and leaves the
// reason for a failure in m_error. m_started tells the destructor whether there is still a server
// to stop.
const QString serverOwner = u"postgres"_s;

// The newest server of Debian's packages, "/usr/lib/postgresql/15/bin".
QString serverBinaries()
{
    const QDir root(u"/usr/lib/postgresql"_s);
    QVersionNumber newest;
    QString found;
    for (const QString &version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber number = QVersionNumber::fromString(version);
        const QString bin = root.filePath(version + u"/bin"_s);
        // Versions are compared as numbers, so 15 beats 9.6, which would sort last as text. A
        // folder name that is no version parses to a null number, which never exceeds the initial
        // null one.
        if (QFileInfo::exists(bin + u"/initdb"_s) && number > newest) {
            newest = number;
            found = bin;
        }
    }
    return found;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

QString currentUser()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString quotedIdentifier(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

} // namespace

ThrowawayPostgres::ThrowawayPostgres(const QString &networkNamespace)
    : m_namespace(networkNamespace)
    , m_dir(QDir::tempPath() + u"/velmora-pg-XXXXXX"_s)
    , m_binaries(serverBinaries())
    , m_port(20000 + int(QRandomGenerator::global()->bounded(20000)))
{}

ThrowawayPostgres::~ThrowawayPostgres()
{
    // This body runs before m_dir is destroyed, so the server is told to stop before its folder
    // goes. An immediate stop skips the final checkpoint, which data about to be deleted does not
    // need.
    if (m_started)
        run({m_binaries + u"/pg_ctl"_s, u"-D"_s, m_dir.filePath(u"data"_s), u"-m"_s, u"immediate"_s,
             u"-w"_s, u"stop"_s},
            true, nullptr, 30000);
}

QString ThrowawayPostgres::missingReason()
{
    if (serverBinaries().isEmpty())
        return u"PostgreSQL's server programs (package postgresql) are not installed"_s;
    if (runningAsRoot() && !::getpwnam("postgres"))
        return u"running as root, but there is no user postgres to run the server as"_s;
    if (runningAsRoot() && QStandardPaths::findExecutable(u"runuser"_s).isEmpty())
        return u"running as root without runuser"_s;
    return QString();
}

QStringList ThrowawayPostgres::serverCommand(const QString &program) const
{
    return {m_binaries + u'/' + program};
}

// Builds the command line from the outside in, entering the namespace before giving up root's
// rights: for root and a namespace t it is "ip netns exec t runuser -u postgres -- pg_ctl ...". A
// later success does not clear m_error.
bool ThrowawayPostgres::run(const QStringList &command, bool asServerOwner, QString *output,
                            int timeoutMs)
{
    QStringList full;
    if (!m_namespace.isEmpty())
        full << u"ip"_s << u"netns"_s << u"exec"_s << m_namespace;
    if (asServerOwner && runningAsRoot())
        full << u"runuser"_s << u"-u"_s << serverOwner << u"--"_s;
    full << command;
    QProcess process;
    process.setProgram(full.takeFirst());
    process.setArguments(full);
    // Neither the test's schema nor its configuration reaches the server's tools.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"PGOPTIONS"_s);
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        m_error = u"%1: no answer within %2 ms"_s.arg(command.join(u' ')).arg(timeoutMs);
        return false;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Handed over before the exit code is checked, so the caller also gets what a failing command
    // printed; after a timeout it is left untouched.
    if (output)
        *output = out.trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = u"%1: %2 %3"_s.arg(command.join(u' '), out,
                                     QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

QString ThrowawayPostgres::host() const
{
    return m_namespace.isEmpty() ? m_dir.filePath(u"socket"_s) : u"127.0.0.1"_s;
}

bool ThrowawayPostgres::start()
{
    const QString reason = missingReason();
    if (!reason.isEmpty()) {
        m_error = reason;
        return false;
    }
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(u"socket"_s)) {
        m_error = u"cannot make a temporary folder"_s;
        return false;
    }
    // As root the temporary folder belongs to root, so the server's user must own it before initdb
    // can create the data folder. The socket folder already exists here, so the recursive chown
    // covers it too.
    if (runningAsRoot() && !run({u"chown"_s, u"-R"_s, serverOwner, m_dir.path()}, false))
        return false;
    const QString data = m_dir.filePath(u"data"_s);
    if (!run(serverCommand(u"initdb"_s)
                 << u"-D"_s << data << u"-A"_s << u"trust"_s << u"-U"_s << serverOwner
                 << u"--no-sync"_s << u"-E"_s << u"UTF8"_s << u"--locale=C"_s,
             true))
        return false;
    if (!startAgain())
        return false;
    const QString me = currentUser();
    // initdb has already made the role postgres, so a test run by that user must not create it
    // again. Both statements go to the database postgres because velmora does not exist yet.
    if (me != serverOwner &&
        !psqlIn(u"postgres"_s, u"CREATE ROLE %1 LOGIN SUPERUSER"_s.arg(quotedIdentifier(me))))
        return false;
    return psqlIn(u"postgres"_s, u"CREATE DATABASE velmora OWNER %1"_s.arg(quotedIdentifier(me)));
}

bool ThrowawayPostgres::startAgain()
{
    const QString listen = m_namespace.isEmpty() ? u"''"_s : u"127.0.0.1"_s;
    // pg_ctl passes this string through a shell, so '' reaches the server as an empty address list
    // and TCP is off. The port still matters then, being part of the socket's file name. With
    // fsync off, data can be lost when the machine crashes, but not when only the server does.
    const QString options =
        u"-k %1 -p %2 -c listen_addresses=%3 -c fsync=off "
        u"-c shared_buffers=16MB -c max_connections=40"_s.arg(m_dir.filePath(u"socket"_s))
            .arg(m_port)
            .arg(listen);
    if (!run(serverCommand(u"pg_ctl"_s)
                 << u"-D"_s << m_dir.filePath(u"data"_s) << u"-l"_s
                 << m_dir.filePath(u"server.log"_s) << u"-o"_s << options << u"-w"_s << u"start"_s,
             true))
        return false;
    m_started = true;
    return true;
}

// Takes the same prefixes as run(), but only returns the command: m_started stays true when
// another process carries it out.
QStringList ThrowawayPostgres::immediateStopCommand() const
{
    QStringList command;
    if (!m_namespace.isEmpty())
        command << u"ip"_s << u"netns"_s << u"exec"_s << m_namespace;
    if (runningAsRoot())
        command << u"runuser"_s << u"-u"_s << serverOwner << u"--"_s;
    return command << m_binaries + u"/pg_ctl"_s << u"-D"_s << m_dir.filePath(u"data"_s) << u"-m"_s
                   << u"immediate"_s << u"-w"_s << u"stop"_s;
}

bool ThrowawayPostgres::restart()
{
    return run(serverCommand(u"pg_ctl"_s) << u"-D"_s << m_dir.filePath(u"data"_s) << u"-m"_s
                                          << u"fast"_s << u"-w"_s << u"restart"_s,
               true);
}

bool ThrowawayPostgres::stop()
{
    if (!m_started)
        return true;
    // A failed stop leaves m_started true, so the destructor tries once more, with an immediate
    // stop.
    m_started = !run(serverCommand(u"pg_ctl"_s) << u"-D"_s << m_dir.filePath(u"data"_s) << u"-m"_s
                                                << u"fast"_s << u"-w"_s << u"stop"_s,
                     true);
    return !m_started;
}

QString ThrowawayPostgres::quorvelSection() const
{
    return u"[Quorvel]\ndriver=postgresql\nhost=%1\nport=%2\ndbname=velmora\nuser=%3\n"_s
        .arg(host())
        .arg(m_port)
        .arg(currentUser());
}

bool ThrowawayPostgres::psqlIn(const QString &database, const QString &sql, QString *output)
{
    // -X skips the user's psqlrc, and -q, -A and -t leave bare rows. An SQL error gives a non-zero
    // exit code, which run() turns into false.
    return run({serverCommand(u"psql"_s).first(), u"-X"_s, u"-q"_s, u"-A"_s, u"-t"_s, u"-v"_s,
                u"ON_ERROR_STOP=1"_s, u"-h"_s, host(), u"-p"_s, QString::number(m_port), u"-U"_s,
                serverOwner, u"-d"_s, database, u"-c"_s, sql},
               true, output);
}

bool ThrowawayPostgres::psql(const QString &sql, QString *output)
{
    return psqlIn(u"velmora"_s, sql, output);
}

bool ThrowawayPostgres::recreateDatabase()
{
    // A database cannot be dropped from a session connected to it, nor can either statement run
    // inside a transaction block; hence two psql calls on the database postgres. FORCE ends
    // sessions that would otherwise block the drop.
    return psqlIn(u"postgres"_s, u"DROP DATABASE IF EXISTS velmora WITH (FORCE)"_s) &&
           psqlIn(u"postgres"_s,
                  u"CREATE DATABASE velmora OWNER %1"_s.arg(quotedIdentifier(currentUser())));
}

} // namespace velmora::test

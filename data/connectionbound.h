// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What lives on one connection to the database and must never outlive it: prepared statements,
// libpq's COPY stream. The connection can be lost (a server restart, a network cut) and is then
// opened again; as the old one goes, every ConnectionBound is told, and drops what it holds there
// (a lost connection is closed first, so that nothing waits on it). Whatever it needs again it
// prepares on the connection in use at its next command.
//
// Registered for its whole life, copies and moves included. Single-threaded, like the programs.

namespace velmora::data {

class ConnectionBound
{
public:
    // Drop everything prepared on the connection that is going. Must not throw, and must not run
    // anything of its own on the database.
    virtual void connectionClosing() noexcept = 0;

    // Tells every ConnectionBound; called by Database before it closes a connection.
    static void closingAll() noexcept;

protected:
    ConnectionBound();
    ConnectionBound(const ConnectionBound &);
    ConnectionBound &operator=(const ConnectionBound &) { return *this; }
    virtual ~ConnectionBound();
};

} // namespace velmora::data

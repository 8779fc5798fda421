// SPDX-License-Identifier: GPL-3.0-or-later
#include "connectionbound.h"

#include <QList>

namespace velmora::data {

namespace {

QList<ConnectionBound *> &registered()
{
    static QList<ConnectionBound *> all;
    return all;
}

} // namespace

ConnectionBound::ConnectionBound()
{
    registered().append(this);
}

ConnectionBound::ConnectionBound(const ConnectionBound &)
{
    registered().append(this);
}

ConnectionBound::~ConnectionBound()
{
    registered().removeOne(this);
}

void ConnectionBound::closingAll() noexcept
{
    // One told may destroy another (a statement owned by a handle).
    const QList<ConnectionBound *> all = registered();
    for (ConnectionBound *bound : all) {
        if (registered().contains(bound))
            bound->connectionClosing();
    }
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#include "useraccount.h"

#include <pwd.h>
#include <unistd.h>

namespace velmora {

QString operatingSystemUser()
{
    // The account, not a variable the environment may set to anything.
    if (const passwd *account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace velmora {

// The account this program runs as, by name (its number when it has none): what the load log
// and the copies record as who did it.
QString operatingSystemUser();

} // namespace velmora

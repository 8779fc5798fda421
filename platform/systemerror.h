// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A failure of the system (errno) as the user reads it: an Italian sentence for the usual causes
// (permission, missing, read-only disk, full disk), followed by the system's own text for
// whoever looks after the machine: "permesso negato (Permission denied)".

#include <QString>

namespace velmora {

QString systemErrorText(int error);

} // namespace velmora

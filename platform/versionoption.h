// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace velmora {

// "--version" in the usual form, from the version information embedded in the program's own file:
// "<InternalName> <FileVersion>", then the copyright line, on standard output.
// Call it first thing in main(), before any application object: a version request must open no
// window and touch no database, and must work without a display.

// The text printed for the program file; empty when the file carries no version information.
std::optional<QString> versionText(const QString &programFile);

// When one of the arguments is "--version": prints versionText() of the running program and
// returns the exit code (0, or 1 when the file has no version information). Otherwise empty.
std::optional<int> answerVersionRequest(int argc, char *argv[]);

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The guard around every event handler: a refusing rule throws Abort after showing its own box,
// so Abort ends the handler silently; any other error is shown in the standard error box.
// Qt's event loop must never see an exception, so the widgets run their own processing and the
// windows' handlers through guardEvent().

#include "errors.h"

#include <functional>

namespace velmora {

using ErrorReporter = std::function<void(const Error &error)>;

// Installs what shows an error that reached a guard, and returns the one it replaces. Without
// one, errors go to standardErrorBox(). Tests install their own, so that no box ever blocks.
ErrorReporter setErrorReporter(ErrorReporter reporter);

// Shows the error the way the installed reporter does.
void reportError(const Error &error);

// The standard error box: the error's text with a full stop added when it lacks one, the
// application's title as caption, the error icon and one OK button.
void standardErrorBox(const Error &error);

// Runs one event handler. Abort ends it silently; Error, and any other exception with its own
// text, go to reportError(). True when the handler ran to its end.
bool guardEvent(const std::function<void()> &handler);

} // namespace velmora

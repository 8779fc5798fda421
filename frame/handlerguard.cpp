// SPDX-License-Identifier: GPL-3.0-or-later
#include "handlerguard.h"

#include "messages.h"

namespace velmora {

// Sends the errors the event guard catches to the standard error box.
void reportErrorsInErrorBox()
{
    setErrorReporter([](const Error &error) { showErrorBox(error.text()); });
}

} // namespace velmora

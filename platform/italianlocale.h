// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The language of the suite: every program of it, the preview program too, speaks Italian.

namespace velmora {

// Makes Italian (Italy) the default QLocale: the system the programs were written for.
void installItalianLocale();
// Loads Qt's own Italian texts (qtbase_it), so that standard dialogs speak Italian. False when
// the translation is not installed; the dialogs then stay in English.
bool loadQtTranslations();

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks.h"

using namespace Qt::StringLiterals;

namespace velmora {

// Builds the frame's Arial font in pixels, falling back on a sans serif where Arial is missing.
QFont arialFont(int pixelSize, bool bold)
{
    QFont font(u"Arial"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace velmora

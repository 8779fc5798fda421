// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Colours and fonts of the common window frame, shared by the windows of all three programs.

#include <QColor>
#include <QFont>

namespace velmora {

namespace FrameColours {
inline constexpr QColor titleBand{0, 88, 176};
inline constexpr QColor workArea{46, 109, 156};
inline constexpr QColor commandBar{32, 142, 185};
inline constexpr QColor titleText{255, 255, 0};
} // namespace FrameColours

// Arial at a size in pixels (the designs give pixel heights); fontconfig maps it to its metric
// twin Liberation Sans where Arial is not installed.
QFont arialFont(int pixelSize, bool bold = false);

} // namespace velmora

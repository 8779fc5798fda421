// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The named colours the windows are designed with, as the desktop palette defines them.

#include <QColor>

namespace velmora::colors {

inline QColor black()
{
    return QColor(0, 0, 0);
}
inline QColor white()
{
    return QColor(255, 255, 255);
}
inline QColor silver()
{
    return QColor(192, 192, 192);
}
inline QColor gray()
{
    return QColor(128, 128, 128);
}
inline QColor red()
{
    return QColor(255, 0, 0);
}
inline QColor yellow()
{
    return QColor(255, 255, 0);
}
inline QColor aqua()
{
    return QColor(0, 255, 255);
}
inline QColor navy()
{
    return QColor(0, 0, 128);
}
inline QColor teal()
{
    return QColor(0, 128, 128);
}
inline QColor purple()
{
    return QColor(128, 0, 128);
}

} // namespace velmora::colors

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An Xvfb server on a display it picks itself, for what only a real X server shows; stopped, with
// every program on it, when it goes.

#include <QProcess>
#include <QString>

namespace velmora::test {

class VirtualScreen
{
public:
    VirtualScreen() = default;
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    // False, with errorText(), when the server does not start or names no display.
    bool start();
    // ":N", for DISPLAY.
    QString display() const { return m_display; }
    QString errorText() const { return m_errorText; }

private:
    QProcess m_server;
    QString m_display;
    QString m_errorText;
};

} // namespace velmora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>
#include <utility>

namespace velmora {

// An error the user should read: the event-handler guard shows text() in the standard error box.
class Error : public std::exception
{
public:
    explicit Error(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {}
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A value, a key or a path as a message shows it: at most 200 characters, cut with an ellipsis.
inline QString shownInMessage(const QString &text)
{
    constexpr qsizetype longest = 200;
    return text.size() <= longest ? text : text.first(longest) + QChar(0x2026);
}

// Thrown after a refusing rule has shown its own box: the operation ends without further message.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "operation abandoned"; }
};

} // namespace velmora

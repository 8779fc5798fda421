// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PostgreSQL's COPY text format, as bulk reads and writes meet it: backslash, tab, newline and
// carriage return escaped in a field's bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <cctype>
#include <cstring>

namespace velmora::data {

// Appends to `out` the bytes of the field from `at` to `end` (a NULL, \N, is the caller's).
inline void unescapeCopyText(const char *at, const char *end, QByteArray &out)
{
    while (at != end) {
        // The plain bytes up to the next backslash at once.
        const char *plainEnd = static_cast<const char *>(std::memchr(at, '\\', size_t(end - at)));
        if (!plainEnd)
            plainEnd = end;
        out.append(at, plainEnd - at);
        at = plainEnd;
        if (at == end)
            break;
        if (++at == end) {
            out.append('\\');
            break;
        }
        const char escaped = *at++;
        switch (escaped) {
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'v':
            out.append('\v');
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && at != end && std::isxdigit(uchar(*at))) {
                value = value * 16 + QByteArrayView(at, 1).toInt(nullptr, 16);
                ++at;
                ++digits;
            }
            if (digits == 0)
                out.append('x');
            else
                out.append(char(value));
            break;
        }
        default:
            if (escaped >= '0' && escaped <= '7') {
                int value = escaped - '0';
                for (int digits = 1; digits < 3 && at != end && *at >= '0' && *at <= '7'; ++digits)
                    value = value * 8 + (*at++ - '0');
                out.append(char(value));
            } else {
                out.append(escaped);
            }
        }
    }
}

// Appends the field's UTF-8 bytes to `out`, escaped (a NULL, \N, is the caller's).
inline void appendCopyEscaped(QByteArray &out, QByteArrayView utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        default:
            out.append(c);
        }
    }
}

} // namespace velmora::data

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A synthetic import for the benchmarks: 50 000 CAU lines (a header and an account line per
// posting reason, in code order) and 200 000 PCN lines (chart rows in key order), or as many as
// asked, PCN lines under mastri of 100 000 accounts. A `variant`
// other than 0 changes the description of every tenth record, as a month's new files would;
// with `newKeys`, one record in a hundred (others than those) also takes a key the files of
// variant 0 lack: one record gone, one new.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <stdexcept>

namespace velmora::bench {

inline constexpr int cauLineCount = 50'000;
inline constexpr int pcnLineCount = 200'000;

inline QByteArray padded(QByteArray text, int width)
{
    text.truncate(width);
    return text + QByteArray(width - text.size(), ' ');
}

// Codes in ascending byte order: "000", "001", ... "00Z", "010", ...; base 62 (lower-case
// letters after "Z") beyond the 46 656 codes of base 36.
inline QByteArray code3(int number, int records)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const int base = records > 36 * 36 * 36 ? 62 : 36;
    QByteArray code(3, '0');
    for (int i = 2; i >= 0; --i) {
        code[i] = digits[number % base];
        number /= base;
    }
    return code;
}

inline QByteArray account(int number)
{
    return QByteArray::number(10'000'000 + number % 89'999'999);
}

inline QByteArray variantMark(int record, int variant)
{
    return variant != 0 && record % 10 == 0 ? "v" + QByteArray::number(variant) + " "
                                            : QByteArray();
}

inline bool takesNewKey(int record, bool newKeys)
{
    return newKeys && record % 100 == 55;
}

inline QByteArray makeCau(int variant = 0, bool newKeys = false, int records = cauLineCount / 2)
{
    QByteArray bytes;
    for (int i = 0; i < records; ++i) {
        const int code = takesNewKey(i, newKeys) ? records + i / 100 : i;
        bytes += padded(QByteArray::number(i), 16) + code3(code, records) + "  000" +
                 padded(variantMark(i, variant) + "Causale di prova n\xb0 " +
                            QByteArray::number(i) + " \xe0\xe8\xec",
                        30) +
                 "0" + QByteArray::number(i % 10) + "\r\n";
        bytes += QByteArray(21, ' ') + "001" + "D" + account(i) + "A" + account(i + 1) + "D" +
                 account(i + 2) + "\r\n";
    }
    return bytes;
}

inline QByteArray makePcn(int variant = 0, bool newKeys = false, int lines = pcnLineCount)
{
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) {
        const QByteArray mastro = QByteArray::number(10 + i / 100'000);
        const int number = i % 100'000 + (takesNewKey(i, newKeys) ? 100'000 : 0);
        const QByteArray conto = QByteArray::number(number).rightJustified(6, '0');
        bytes += padded(variantMark(i, variant) + "Conto di prova \xab" + QByteArray::number(i) +
                            "\xbb citt\xe0",
                        40) +
                 "  " + mastro + conto + (i % 2 ? "P" : "E") + "\r\n";
    }
    return bytes;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace velmora::bench

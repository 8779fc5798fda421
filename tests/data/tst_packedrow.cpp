// SPDX-License-Identifier: GPL-3.0-or-later
// Rows packed in memory and read in place: a Latin-1 field's prefix test without regard to case,
// which every search of a table runs on every row, answers as Qt's own comparison does.

#include "packedrow.h"

#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using velmora::data::FieldType;
using velmora::data::FieldView;
using velmora::data::PackedRow;

namespace {

const QList<FieldType> oneText = {FieldType::Text};

} // namespace

class tst_PackedRow : public QObject
{
    Q_OBJECT

private slots:
    void latin1PrefixWithoutCase_data();
    void latin1PrefixWithoutCase();
    void latin1PrefixOfEveryCharacter();
};

void tst_PackedRow::latin1PrefixWithoutCase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("matches"); // without regard to case

    QTest::addRow("same case") << u"CONTO 099990 CASSA"_s << u"CONTO 09999"_s << true;
    QTest::addRow("other case") << u"CONTO 099990 CASSA"_s << u"conto 09999"_s << true;
    QTest::addRow("differs after a match") << u"CONTO 000000"_s << u"conto 09"_s << false;
    QTest::addRow("whole text") << u"Banca"_s << u"BANCA"_s << true;
    QTest::addRow("prefix longer than the text") << u"BAN"_s << u"banca"_s << false;
    QTest::addRow("empty prefix") << u"BANCA"_s << QString() << true;
    QTest::addRow("empty text, empty prefix") << QString() << QString() << true;
    QTest::addRow("empty text") << QString() << u"a"_s << false;
    QTest::addRow("à finds À") << u"ÀNCORA"_s << u"àn"_s << true;
    QTest::addRow("È finds è") << u"èra"_s << u"ÈRA"_s << true;
    QTest::addRow("Ÿ, outside Latin-1, finds ÿ") << u"ÿacht"_s << u"Ÿ"_s << true;
    QTest::addRow("Greek capital mu finds the micro sign") << u"µm"_s << u"Μ"_s << true;
    QTest::addRow("Kelvin sign finds k") << u"kg"_s << u"\u212A"_s << true;
    QTest::addRow("capital sharp s finds ß") << u"ßa"_s << u"\u1E9E"_s << true;
    QTest::addRow("ß is not ss") << u"ßa"_s << u"ss"_s << false;
    QTest::addRow("× is no letter") << u"×"_s << u"÷"_s << false;
    QTest::addRow("a surrogate pair") << u"a"_s << u"\U0001F600"_s << false;
    QTest::addRow("digits and punctuation") << u"50% SCONTO"_s << u"50% s"_s << true;
}

void tst_PackedRow::latin1PrefixWithoutCase()
{
    QFETCH(QString, stored);
    QFETCH(QString, prefix);
    QFETCH(bool, matches);
    const PackedRow row(oneText, {stored});
    const FieldView view = row.view(oneText, 0);
    QVERIFY(!view.null);
    QVERIFY(!view.wide);
    QCOMPARE(QString(view.narrowText), stored);
    QCOMPARE(view.narrowText.startsWith(prefix, Qt::CaseInsensitive), matches);
    const QByteArray bytes = stored.toLatin1();
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QCOMPARE(view.narrowText.startsWith(prefix, cs),
                 QLatin1StringView(bytes).startsWith(prefix, cs));
    }
}

// Every Latin-1 character a row can hold against every character typed up to U+02FF and those
// beyond that fold into Latin-1 or are Windows-1252 letters, alone and after a common letter.
void tst_PackedRow::latin1PrefixOfEveryCharacter()
{
    QList<char16_t> typed;
    for (char16_t c = 0; c < 0x300; ++c)
        typed.append(c);
    typed.append({u'\u039C', u'\u03BC', u'\u1E9E', u'\u2126', u'\u212A', u'\u212B', u'\u20AC',
                  u'\u2122', char16_t(0xD800), char16_t(0xDC00), u'\uFFFF'});
    int mismatches = 0;
    int matchesWithoutCase = 0;
    for (int code = 0; code < 0x100; ++code) {
        const QString stored = u"x"_s + QChar(char16_t(code));
        const PackedRow row(oneText, {stored});
        const FieldView view = row.view(oneText, 0);
        QVERIFY(!view.wide);
        const QByteArray bytes = stored.toLatin1();
        for (const char16_t c : typed) {
            const QString prefix = u"X"_s + QChar(c);
            for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
                const bool ours = view.narrowText.startsWith(prefix, cs);
                if (ours != QLatin1StringView(bytes).startsWith(prefix, cs)) {
                    ++mismatches;
                    qWarning("U+%04X typed against U+%04X stored differs", unsigned(c),
                             unsigned(code));
                }
                if (cs == Qt::CaseInsensitive && ours)
                    ++matchesWithoutCase;
            }
        }
    }
    QCOMPARE(mismatches, 0);
    // Each stored character matches itself at least, letters their other case too.
    QVERIFY(matchesWithoutCase > 0x100);
}

QTEST_GUILESS_MAIN(tst_PackedRow)
#include "tst_packedrow.moc"

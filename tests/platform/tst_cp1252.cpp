// SPDX-License-Identifier: GPL-3.0-or-later
#include "cp1252.h"
#include "errors.h"

#include <QTest>

using namespace Qt::StringLiterals;
using velmora::decodeCp1252;
using velmora::encodeCp1252;
using velmora::encodeCp1252OrThrow;
using velmora::firstNonCp1252Index;
using velmora::firstNonCp1252Shown;
using velmora::fitsCp1252;
using velmora::isCp1252;
using velmora::nonCp1252Message;

// Checks the conversion between text and Windows-1252 bytes in both directions, and the messages
// for text that does not fit. A slot ending in _data fills a table, and Qt Test runs the slot of
// the same name once for each of its rows. Several tests hold one function against another, such
// as the index search against the encoder, so that they cannot drift apart unnoticed. The class
// has no fields, so no test relies on what another left behind.
class TestCp1252 : public QObject
{
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void bytesDecodeAloneAsInAWhole();
    void specialByte_data();
    void specialByte();
    void unrepresentable_data();
    void unrepresentable();
    void throwingEncodeNamesTheCharacter_data();
    void throwingEncodeNamesTheCharacter();
    void everyCharacterTellsWhetherItFits();
    void refusalNamesTheCharacter_data();
    void refusalNamesTheCharacter();
};

void TestCp1252::everyByteRoundTrips()
{
    QByteArray allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes.append(static_cast<char>(byte));

    const QString text = decodeCp1252(allBytes);
    // One UTF-16 unit per byte: a decoder that dropped undefined bytes such as 0x81 would give
    // fewer than 256.
    QCOMPARE(text.size(), 256);
    const std::optional<QByteArray> encoded = encodeCp1252(text);
    QVERIFY(encoded.has_value());
    QCOMPARE(*encoded, allBytes);
}

// Decodes the same bytes once together and once singly, since the meaning of a byte must depend
// neither on its neighbours nor on the length of the input.
void TestCp1252::bytesDecodeAloneAsInAWhole()
{
    // ASCII, accented, punctuation and undefined bytes, 23 in all. No hex escape is followed by a
    // hex digit, which the compiler would read as part of the escape.
    const QByteArray bytes = "Caff\xE8 \x80 10 \x96 \x93prova\x94 \x81\x9F";
    const QString whole = decodeCp1252(bytes);
    QCOMPARE(whole.size(), bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        QCOMPARE(decodeCp1252(bytes.sliced(i, 1)), whole.sliced(i, 1));
    // The loop would also pass if both ways of decoding were wrong alike, so the expected text is
    // written out as well.
    QCOMPARE(whole, u"Caffè € 10 – “prova” \u0081Ÿ"_s);
}

void TestCp1252::specialByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("character");

    // The byte is part of the row name because "undefined" occurs several times: 0x81 becomes
    // "0x81 undefined".
    const auto row = [](const char *name, int byte, const QString &character) {
        QTest::addRow("0x%02X %s", byte, name) << byte << character;
    };
    row("NUL", 0x00, QString(QChar(0)));
    row("A", 0x41, u"A"_s);
    row("DEL", 0x7F, u"\u007F"_s);
    row("euro", 0x80, u"€"_s);
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page. They map to the control
    // character of the same number, so they survive the way back.
    row("undefined", 0x81, u"\u0081"_s);
    row("low single quote", 0x82, u"‚"_s);
    row("florin", 0x83, u"ƒ"_s);
    row("low double quote", 0x84, u"„"_s);
    row("ellipsis", 0x85, u"…"_s);
    row("dagger", 0x86, u"†"_s);
    row("double dagger", 0x87, u"‡"_s);
    row("circumflex", 0x88, u"ˆ"_s);
    row("per mille", 0x89, u"‰"_s);
    row("S caron", 0x8A, u"Š"_s);
    row("single left angle", 0x8B, u"‹"_s);
    row("OE", 0x8C, u"Œ"_s);
    row("undefined", 0x8D, u"\u008D"_s);
    row("Z caron", 0x8E, u"Ž"_s);
    row("undefined", 0x8F, u"\u008F"_s);
    row("undefined", 0x90, u"\u0090"_s);
    row("left single quote", 0x91, u"‘"_s);
    row("right single quote", 0x92, u"’"_s);
    row("left double quote", 0x93, u"“"_s);
    row("right double quote", 0x94, u"”"_s);
    row("bullet", 0x95, u"•"_s);
    row("en dash", 0x96, u"–"_s);
    row("em dash", 0x97, u"—"_s);
    row("small tilde", 0x98, u"˜"_s);
    row("trade mark", 0x99, u"™"_s);
    row("s caron", 0x9A, u"š"_s);
    row("single right angle", 0x9B, u"›"_s);
    row("oe", 0x9C, u"œ"_s);
    row("undefined", 0x9D, u"\u009D"_s);
    row("z caron", 0x9E, u"ž"_s);
    row("Y diaeresis", 0x9F, u"Ÿ"_s);
    row("no-break space", 0xA0, u"\u00A0"_s);
    row("e grave", 0xE8, u"è"_s);
    row("y diaeresis", 0xFF, u"ÿ"_s);
}

void TestCp1252::specialByte()
{
    QFETCH(int, byte);
    QFETCH(QString, character);

    const QByteArray bytes(1, static_cast<char>(byte));
    QCOMPARE(decodeCp1252(bytes), character);
    const std::optional<QByteArray> encoded = encodeCp1252(character);
    QVERIFY(encoded.has_value());
    QCOMPARE(*encoded, bytes);
}

void TestCp1252::unrepresentable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("firstUnrepresentable");

    // -1 means that the whole text fits. This includes the empty text, which must encode to an
    // empty array and not to a missing one. The casts are needed because Qt Test checks each value
    // against the type of its column at run time.
    QTest::addRow("empty") << QString() << qsizetype(-1);
    QTest::addRow("euro and quotes fit") << u"€ 10 “Perché” – ok"_s << qsizetype(-1);
    QTest::addRow("l with stroke") << u"ł"_s << qsizetype(0);
    // The index counts from zero: the five letters and the blank take 0 to 5, so the last
    // character is at 6.
    QTest::addRow("after plain text") << u"Caffè ł"_s << qsizetype(6);
    QTest::addRow("Chinese") << u"Zona 中"_s << qsizetype(5);
    QTest::addRow("surrogate pair") << u"ab😀c"_s << qsizetype(2);
    QTest::addRow("lone low surrogate") << (u"a"_s + QChar(0xDC00)) << qsizetype(1);
    // Byte 0x80 already means the euro sign, so U+0080 has no byte of its own, unlike U+0081 with
    // its unused byte 0x81.
    QTest::addRow("C1 control the code page uses") << u"x\u0080"_s << qsizetype(1);
    QTest::addRow("first of two") << u"中ł"_s << qsizetype(0);
}

// Holds three functions to one expected index: the search returns it, while the yes-or-no check
// and the encoder accept the text exactly when it is negative.
void TestCp1252::unrepresentable()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, firstUnrepresentable);

    QCOMPARE(firstNonCp1252Index(text), firstUnrepresentable);
    QCOMPARE(fitsCp1252(text), firstUnrepresentable < 0);
    const std::optional<QByteArray> encoded = encodeCp1252(text);
    QCOMPARE(encoded.has_value(), firstUnrepresentable < 0);
    if (encoded)
        QCOMPARE(decodeCp1252(*encoded), text);
}

void TestCp1252::throwingEncodeNamesTheCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messageParts");

    // The message counts from 1, so the character at index 5 is at position 6.
    QTest::addRow("Chinese") << u"Zona 中"_s
                             << QStringList{u"\"中\""_s, u"U+4E2D"_s, u"posizione 6"_s};
    // The code expected is that of the whole pair, U+1F600, and not that of its first half,
    // U+D83D.
    QTest::addRow("surrogate pair counts as one character")
        << u"😀a😃"_s << QStringList{u"\"😀\""_s, u"U+1F600"_s, u"posizione 1"_s};
    QTest::addRow("lone surrogate shown by its code")
        << (u"ab"_s + QChar(0xD800)) << QStringList{u"U+D800"_s, u"posizione 3"_s};
}

void TestCp1252::throwingEncodeNamesTheCharacter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, messageParts);

    try {
        encodeCp1252OrThrow(text);
        QFAIL("no error for a character outside Windows-1252");
    } catch (const velmora::Error &error) {
        for (const QString &part : std::as_const(messageParts))
            QVERIFY2(error.text().contains(part), qPrintable(error.text()));
    }
    QCOMPARE(encodeCp1252OrThrow(u"Perché €"_s), QByteArray("Perch\xE9 \x80"));
}

// The single-character check agrees with the encoder on every UTF-16 unit.
void TestCp1252::everyCharacterTellsWhetherItFits()
{
    int fitting = 0;
    // An int, because a char16_t would wrap from 0xFFFF to 0 and never leave the loop.
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar character{char16_t(unit)};
        const bool encodes = encodeCp1252(QStringView(&character, 1)).has_value();
        QVERIFY2(isCp1252(character) == encodes, qPrintable(QString::number(unit, 16)));
        fitting += encodes ? 1 : 0;
    }
    // One unit per byte value. Without this count the loop would also pass if both functions
    // refused everything.
    QCOMPARE(fitting, 256);
}

void TestCp1252::refusalNamesTheCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message");

    const QString snowman = u"Il carattere «☃» non è ammesso nel campo Descrizione: il testo deve "
                            u"stare nel set Windows-1252."_s;
    // Text that fits leaves nothing to show. The empty message makes the test skip the message
    // comparison.
    QTest::addRow("fits") << u"Città € “ok”"_s << u"Descrizione"_s << QString() << QString();
    // Cuts off the four letters and the blank, which leaves just the snowman.
    QTest::addRow("snowman in a field")
        << u"ŁÓDŹ ☃"_s.mid(5) << u"Descrizione"_s << u"☃"_s << snowman;
    QTest::addRow("first of several") << u"ŁÓDŹ ☃"_s << u"Causale"_s << u"Ł"_s
                                      << u"Il carattere «Ł» non è ammesso nel campo Causale: il "
                                         u"testo deve stare nel set Windows-1252."_s;
    QTest::addRow("no field") << u"ab中"_s << QString() << u"中"_s
                              << u"Il carattere «中» non è ammesso: il testo deve stare nel set "
                                 u"Windows-1252."_s;
    QTest::addRow("surrogate pair shown whole") << u"x😀"_s << u"Zona"_s << u"😀"_s
                                                << u"Il carattere «😀» non è ammesso nel campo "
                                                   u"Zona: il testo deve stare nel set "
                                                   u"Windows-1252."_s;
    // A combining mark would be drawn onto the quotation mark before it, so its code is expected
    // instead.
    QTest::addRow("combining mark by its code") << u"Z\u0301"_s << u"Zona"_s << u"U+0301"_s
                                                << u"Il carattere «U+0301» non è ammesso nel "
                                                   u"campo Zona: il testo deve stare nel set "
                                                   u"Windows-1252."_s;
    // The joiner is invisible on its own. The escape takes exactly four hex digits, so the b after
    // it is a separate letter.
    QTest::addRow("joiner by its code") << u"a\u200Db"_s << QString() << u"U+200D"_s
                                        << u"Il carattere «U+200D» non è ammesso: il testo deve "
                                           u"stare nel set Windows-1252."_s;
    QTest::addRow("lone surrogate by its code")
        << (u"a"_s + QChar(0xD83D)) << QString() << u"U+D83D"_s
        << u"Il carattere «U+D83D» non è ammesso: il testo deve stare nel set Windows-1252."_s;
}

void TestCp1252::refusalNamesTheCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, fieldName);
    QFETCH(QString, shown);
    QFETCH(QString, message);

    QCOMPARE(firstNonCp1252Shown(text), shown);
    if (!message.isEmpty())
        QCOMPARE(nonCp1252Message(text, fieldName), message);
}

QTEST_APPLESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"

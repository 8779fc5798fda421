// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar, the clock and the fitting of the panels.
#include "application.h"
#include "statusbar.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using velmora::StatusBar;

// Checks the status bar's panels, the text of the clock and the fitting of the panels to their
// texts. The tests create a bar, give it the frame's four panels, set texts or a width, call the
// function under test and read the panels back. The first two panels grow with their text, the
// third takes the width that is left and the fourth keeps its own. The Italian locale must be
// installed first, because the expected clock texts hold Italian day and month names.
class tst_FrameStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void framePanels();
    void capitalAfterSpaces_data();
    void capitalAfterSpaces();
    void clockText_data();
    void clockText();
    void aggiornaOrologio();
    void adattaBarraDiStato_data();
    void adattaBarraDiStato();
    void adattaBarraDiStatoNeverShrinks();
};

void tst_FrameStatusBar::initTestCase()
{
    velmora::installItalianLocale();
}

void tst_FrameStatusBar::framePanels()
{
    StatusBar bar;
    bar.setPanels(velmora::framePanels());
    QCOMPARE(bar.panelCount(), 4);
    const QList<int> widths{30, 30, 700, 50};
    for (int index = 0; index < 4; ++index)
        QCOMPARE(bar.panelWidth(index), widths.at(index));
    QCOMPARE(bar.panelText(3), u"Aiuto"_s);
    QCOMPARE(bar.panelAlignment(3), Qt::AlignHCenter);
    QCOMPARE(bar.panelBevel(3), StatusBar::Bevel::Raised);
    QCOMPARE(bar.panelBevel(2), StatusBar::Bevel::Lowered);
    QCOMPARE(bar.panelAlignment(2), Qt::AlignLeft);
    QCOMPARE(bar.font().pixelSize(), 12);
    QVERIFY(bar.font().bold());
    // The third panel starts where the first two end: 30 + 30 = 60, with no gap between them.
    QCOMPARE(bar.panelRect(2).left(), 60);
}

void tst_FrameStatusBar::capitalAfterSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first letter and after spaces")
        << u"lunedì 14 dicembre 2020 ... 09.18.03"_s << u"Lunedì 14 Dicembre 2020 ... 09.18.03"_s;
    // Just "x" is raised: the accented letters keep their case even after a space.
    QTest::newRow("accented letter after a space stays") << u"x è ò à"_s << u"X è ò à"_s;
    QTest::newRow("accented first letter stays") << u"èra nuova"_s << u"èra Nuova"_s;
    // The space is what counts, not the period: "b" follows a period and stays, "c" follows a
    // space and is raised.
    QTest::newRow("after a period nothing changes") << u"a.b c"_s << u"A.b C"_s;
    QTest::newRow("double space") << u"a  b"_s << u"A  B"_s;
    QTest::newRow("trailing space") << u"ab "_s << u"Ab "_s;
    QTest::newRow("upper case stays") << u"ABC def"_s << u"ABC Def"_s;
    QTest::newRow("empty") << QString() << QString();
}

void tst_FrameStatusBar::capitalAfterSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(velmora::capitalAfterSpaces(text), expected);
}

void tst_FrameStatusBar::clockText_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");

    // The day and month names are written in lower case in Italian, so the capitals in the
    // expected text come from the step that capitalAfterSpaces() tests.
    QTest::newRow("Monday morning") << QDateTime(QDate(2020, 12, 14), QTime(9, 18, 3))
                                    << u"Lunedì 14 Dicembre 2020 ... 09.18.03"_s;
    QTest::newRow("afternoon, 24 hours") << QDateTime(QDate(2021, 8, 1), QTime(23, 5, 59))
                                         << u"Domenica 1 Agosto 2021 ... 23.05.59"_s;
    QTest::newRow("midnight") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0))
                              << u"Giovedì 29 Febbraio 2024 ... 00.00.00"_s;
}

void tst_FrameStatusBar::clockText()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(velmora::clockText(moment), expected);
}

void tst_FrameStatusBar::aggiornaOrologio()
{
    StatusBar bar;
    bar.setPanels(velmora::framePanels());
    velmora::AggiornaOrologio(bar);
    // The time is the current one, so the shape is checked instead of a fixed text. The leading
    // space belongs to the panel text, and the day of the month may have one digit or two.
    static const QRegularExpression clock(
        u"^ [A-Z]\\S+ \\d{1,2} [A-Z]\\S+ \\d{4} \\.\\.\\. \\d{2}\\.\\d{2}\\.\\d{2}$"_s);
    QVERIFY2(clock.match(bar.panelText(2)).hasMatch(), qPrintable(bar.panelText(2)));
}

void tst_FrameStatusBar::adattaBarraDiStato_data()
{
    QTest::addColumn<QString>("agency");
    QTest::addColumn<QString>("cashDesk");

    QTest::newRow("both wide") << u"AGENZIA VIAGGI MARVESSA SRL"_s << u"Cassa 2 - 14/12/2020"_s;
    QTest::newRow("both empty") << QString() << QString();
    QTest::newRow("narrow agency") << u"AB"_s << u"Cassa 4 - 01/01/2021"_s;
}

void tst_FrameStatusBar::adattaBarraDiStato()
{
    QFETCH(QString, agency);
    QFETCH(QString, cashDesk);

    StatusBar bar;
    bar.setPanels(velmora::framePanels());
    // The width must be set before fitting, because the third panel is computed from it.
    bar.resize(800, 24);
    bar.setPanelText(0, agency);
    bar.setPanelText(1, cashDesk);
    velmora::AdattaBarraDiStato(bar);

    const QFontMetrics metrics(bar.font());
    for (int index : {0, 1}) {
        const int textWidth = metrics.horizontalAdvance(bar.panelText(index));
        // A text wider than 30 pixels gets 35 more, so 200 pixels give a panel of 235. A narrower
        // or empty text leaves the panel at its initial 30, but it is centred all the same.
        QCOMPARE(bar.panelWidth(index), textWidth > 30 ? textWidth + 35 : 30);
        QCOMPARE(bar.panelAlignment(index), Qt::AlignHCenter);
    }
    QCOMPARE(bar.panelWidth(3), 50);
    // The panels fill the bar exactly. With both texts empty the third panel gets 800 - 30 - 30 -
    // 50 = 690.
    QCOMPARE(bar.panelWidth(0) + bar.panelWidth(1) + bar.panelWidth(2) + bar.panelWidth(3), 800);
    // QRect::right() is left + width - 1, so the last pixel of a bar 800 wide is 799.
    QCOMPARE(bar.panelRect(3).right(), bar.width() - 1);
}

void tst_FrameStatusBar::adattaBarraDiStatoNeverShrinks()
{
    StatusBar bar;
    bar.setPanels(velmora::framePanels());
    bar.resize(800, 24);
    bar.setPanelText(0, u"AGENZIA VIAGGI MARVESSA SRL"_s);
    velmora::AdattaBarraDiStato(bar);
    const int wide = bar.panelWidth(0);
    QVERIFY(wide > 30);
    // "AB" would fit into the initial 30 pixels, so an unchanged width shows that a second fitting
    // does not take space back. A test of exact widths therefore needs a fresh bar.
    bar.setPanelText(0, u"AB"_s);
    velmora::AdattaBarraDiStato(bar);
    QCOMPARE(bar.panelWidth(0), wide);
}

QTEST_MAIN(tst_FrameStatusBar)
#include "tst_frame_statusbar.moc"

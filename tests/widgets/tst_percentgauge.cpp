// SPDX-License-Identifier: GPL-3.0-or-later
// The import window's gauge: the whole percentage done, rounded down, and its maximum rules.

#include "percentgauge.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using velmora::PercentGauge;

// Checks a gauge that holds a progress and a maximum and shows the two as a whole percentage. A
// data table pairs maxima and step counts with the percentage expected, and one test runs each row
// through the setters. The other three tests pin what keeps progress between 0 and the maximum:
// adding past it, lowering it, and setting it to 0. The maximum goes in first each time, because
// progress is cut to it.
class tst_PercentGauge : public QObject
{
    Q_OBJECT

private slots:
    void percentageIsRoundedDown_data();
    void percentageIsRoundedDown();
    void maximumZeroBringsProgressBack();
    void addProgressStopsAtMaximum();
    void lowerMaximumPullsProgressDown();
};

void tst_PercentGauge::percentageIsRoundedDown_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("lineByLine"); // addProgress(1) per step, as the loader does
    QTest::addColumn<int>("percent");

    // Five steps against a maximum of 0 must still read 0, with no division by zero.
    QTest::newRow("maximum 0") << 0 << 5 << true << 0;
    QTest::newRow("nothing done") << 10 << 0 << true << 0;
    QTest::newRow("one of three") << 3 << 1 << true << 33;
    QTest::newRow("two of three") << 3 << 2 << true << 66;
    QTest::newRow("one short of two hundred") << 200 << 199 << true << 99;
    QTest::newRow("one of two hundred") << 200 << 1 << true << 0;
    QTest::newRow("all done") << 7 << 7 << true << 100;
    // 29,999,999 times 100 is about 3 billion, beyond a 32-bit int, so multiplying first in plain
    // int would overflow. The progress is set in one call to spare some thirty million additions.
    QTest::newRow("large file, no overflow") << 30'000'000 << 29'999'999 << false << 99;
}

void tst_PercentGauge::percentageIsRoundedDown()
{
    QFETCH(int, maximum);
    QFETCH(int, steps);
    QFETCH(bool, lineByLine);
    QFETCH(int, percent);

    PercentGauge gauge;
    gauge.setMaximum(maximum);
    if (lineByLine) {
        for (int step = 0; step < steps; ++step)
            gauge.addProgress(1);
    } else {
        gauge.setProgress(steps);
    }

    QCOMPARE(gauge.percentDone(), percent);
    QCOMPARE(gauge.percentText(), QString::number(percent) + u'%');
}

void tst_PercentGauge::maximumZeroBringsProgressBack()
{
    PercentGauge gauge;
    gauge.setMaximum(4);
    gauge.addProgress(3);
    QSignalSpy changed(&gauge, &PercentGauge::progressChanged);

    gauge.setMaximum(0);

    QCOMPARE(gauge.progress(), 0);
    QCOMPARE(gauge.percentText(), u"0%"_s);
    QCOMPARE(changed.count(), 1);
    // Raising the maximum again must not bring the earlier 3 back.
    gauge.setMaximum(10);
    QCOMPARE(gauge.progress(), 0);
}

void tst_PercentGauge::addProgressStopsAtMaximum()
{
    PercentGauge gauge;
    gauge.setMaximum(2);
    for (int step = 0; step < 4; ++step)
        gauge.addProgress(1);
    QCOMPARE(gauge.progress(), 2);
    QCOMPARE(gauge.percentDone(), 100);
}

void tst_PercentGauge::lowerMaximumPullsProgressDown()
{
    PercentGauge gauge;
    gauge.setMaximum(10);
    gauge.setProgress(8);
    gauge.setMaximum(5);
    QCOMPARE(gauge.progress(), 5);
    QCOMPARE(gauge.percentDone(), 100);
}

QTEST_MAIN(tst_PercentGauge)
#include "tst_percentgauge.moc"

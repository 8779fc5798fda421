// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PercentGauge: the horizontal progress gauge of the import window.
//
// A bar filled from the left in the bar colour (navy) as far as progress() goes towards
// maximum(), with the whole percentage done written across it ("42%"): progress × 100 / maximum,
// rounded down, and 0 while the maximum is 0. Setting the maximum to 0 also brings the progress
// back to 0; the progress never goes below 0 or beyond the maximum.

#include "namedcolors.h"

#include <QWidget>

namespace velmora {

class PercentGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit PercentGauge(QWidget *parent = nullptr);

    int maximum() const { return m_maximum; }
    void setMaximum(int maximum);

    int progress() const { return m_progress; }
    void setProgress(int progress);
    void addProgress(int step);

    // Whole percentage done, rounded down; 0 while the maximum is 0.
    int percentDone() const;
    // What the gauge writes across the bar.
    QString percentText() const;

    QColor barColor() const { return m_barColor; }
    void setBarColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    QSize sizeHint() const override;

signals:
    void progressChanged(int progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maximum = 100;
    int m_progress = 0;
    QColor m_barColor = colors::navy();
    QColor m_backgroundColor = colors::white();
};

} // namespace velmora

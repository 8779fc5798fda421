// SPDX-License-Identifier: GPL-3.0-or-later
#include "percentgauge.h"

#include "accessiblefactory.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace velmora {

namespace {

// A progress bar to assistive technology: its percentage as the value text, its progress and
// maximum as the value.
class PercentGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit PercentGaugeAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is the second base and lies at another address
        // than this object, which a void pointer could not correct later.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return gauge()->percentText();
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return gauge()->progress(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return gauge()->maximum(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const PercentGauge *gauge() const { return static_cast<const PercentGauge *>(widget()); }
};

void installGaugeAccessible()
{
    QAccessible::installFactory(accessibleFor<PercentGauge, PercentGaugeAccessible>);
}
// Registers the factory during static initialization, so no other code has to call it.
Q_CONSTRUCTOR_FUNCTION(installGaugeAccessible)

} // namespace

PercentGauge::PercentGauge(QWidget *parent)
    : QWidget(parent)
{
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

void PercentGauge::setMaximum(int maximum)
{
    // Never negative, since std::clamp in setProgress() needs its upper bound to be at least 0.
    m_maximum = std::max(0, maximum);
    // Pulls the progress into the new range: at 80, a maximum lowered to 50 makes it 50 and emits
    // progressChanged(50).
    setProgress(m_progress);
    // Needed even when the progress stays the same, because the percentage changes: 50 of 100 is
    // 50%, 50 of 200 is 25%.
    update();
}

void PercentGauge::setProgress(int progress)
{
    const int clamped = std::clamp(progress, 0, m_maximum);
    if (clamped == m_progress)
        return;
    // Stored before anyone is told, so that listeners reading the gauge see the new value.
    m_progress = clamped;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, m_progress);
        QAccessible::updateAccessibility(&changed);
    }
    emit progressChanged(m_progress);
}

void PercentGauge::addProgress(int step)
{
    // Added in 64 bits, so a large step stops at the maximum instead of overflowing. A negative
    // step moves back, down to 0.
    setProgress(int(std::clamp<qint64>(qint64(m_progress) + step, 0, m_maximum)));
}

int PercentGauge::percentDone() const
{
    if (m_maximum == 0)
        return 0;
    // Rounds down: 2 of 3 gives 66, and 100 appears only when the progress has reached the
    // maximum.
    return int(qint64(m_progress) * 100 / m_maximum);
}

QString PercentGauge::percentText() const
{
    return QString::number(percentDone()) + u'%';
}

void PercentGauge::setBarColor(const QColor &color)
{
    m_barColor = color;
    update();
}

void PercentGauge::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

QSize PercentGauge::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

void PercentGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.setPen(colors::black());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.fillRect(inside, m_backgroundColor);

    // Rounds down as well: 1 of 3 over 200 pixels fills 66. A zero maximum leaves the bar empty
    // rather than dividing by it.
    const int filledWidth =
        m_maximum == 0 ? 0 : int(qint64(inside.width()) * m_progress / m_maximum);
    const QRect filled(inside.left(), inside.top(), filledWidth, inside.height());
    painter.fillRect(filled, m_barColor);

    // The text in the bar's colour over the empty part, in the background's over the filled one.
    const QString text = percentText();
    painter.setFont(font());
    painter.save();
    // Both passes draw the text at the same place, and their clips meet at the bar's edge, so a
    // digit lying across that edge changes colour partway.
    painter.setClipRect(inside.adjusted(filledWidth, 0, 0, 0));
    painter.setPen(m_barColor);
    painter.drawText(inside, Qt::AlignCenter, text);
    painter.restore();
    painter.setClipRect(filled);
    painter.setPen(m_backgroundColor);
    painter.drawText(inside, Qt::AlignCenter, text);
}

} // namespace velmora

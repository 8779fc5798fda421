// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A factory for QAccessible::installFactory: an `Interface` for every widget of class `Widget`
// (by its class name, as Qt asks), nothing for any other.
//
//   void installGaugeAccessible()
//   {
//       QAccessible::installFactory(accessibleFor<Gauge, GaugeAccessible>);
//   }
//   Q_CONSTRUCTOR_FUNCTION(installGaugeAccessible)

#include <QAccessible>
#include <QLatin1StringView>
#include <QString>
#include <QWidget>

namespace velmora {

template <typename Widget, typename Interface>
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(Widget::staticMetaObject.className()) || !object ||
        !object->isWidgetType())
        return nullptr;
    return new Interface(static_cast<QWidget *>(object));
}

} // namespace velmora

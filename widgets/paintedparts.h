// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What assistive technology reads of a widget that paints its parts itself (the panels of a
// status bar, the rows of a grid painted as pictures): each part is a child of the widget's
// accessible interface, after its child widgets, with the part's text as its name.

#include <QAccessibleWidget>
#include <QList>

namespace velmora {

class PaintedPartsAccessible : public QAccessibleWidget
{
public:
    PaintedPartsAccessible(QWidget *widget, QAccessible::Role role, QAccessible::Role partRole);
    ~PaintedPartsAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    // The parts as the widget paints them now.
    virtual int partCount() const = 0;
    virtual QString partText(int index) const = 0;
    // In the widget's coordinates.
    virtual QRect partRect(int index) const = 0;
    QAccessible::Role partRole() const { return m_partRole; }

private:
    QAccessible::Role m_partRole;
    mutable QList<QAccessible::Id> m_parts; // registered, deleted with this interface
};

} // namespace velmora

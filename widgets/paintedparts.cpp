// SPDX-License-Identifier: GPL-3.0-or-later
#include "paintedparts.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace velmora {

namespace {

// One painted part; it lives no longer than the interface that made it.
class PaintedPart : public QAccessibleInterface
{
public:
    // Keeps just the position. Text and rectangle are asked of the owner at each call, so a part
    // follows what the widget paints now.
    PaintedPart(const PaintedPartsAccessible *owner, QWidget *widget, int index)
        : m_owner(owner)
        , m_widget(widget)
        , m_index(index)
    {}

    // The widget pointer clears itself when the widget is destroyed, and is tested before the
    // owner is asked. A part outlives a shrinking count: with 3 parts left, index 3 is invalid
    // until a fourth appears again.
    bool isValid() const override { return m_widget && m_index < m_owner->partCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        // Null also while the top-level widget has no native window yet.
        return m_widget ? m_widget->window()->windowHandle() : nullptr;
    }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_widget.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || (kind != QAccessible::Name && kind != QAccessible::Value))
            return QString();
        return m_owner->partText(m_index);
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect part = m_owner->partRect(m_index);
        // Only the corner needs mapping, the size stays: a part at (10, 0) in a widget at (100,
        // 200) on the screen is at (110, 200).
        return QRect(m_widget->mapToGlobal(part.topLeft()), part.size());
    }
    QAccessible::Role role() const override { return m_owner->partRole(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !isValid();
        return state;
    }

private:
    const PaintedPartsAccessible *m_owner;
    QPointer<QWidget> m_widget;
    int m_index;
};

} // namespace

PaintedPartsAccessible::PaintedPartsAccessible(QWidget *widget, QAccessible::Role role,
                                               QAccessible::Role partRole)
    : QAccessibleWidget(widget, role)
    , m_partRole(partRole)
{}

PaintedPartsAccessible::~PaintedPartsAccessible()
{
    // Registration handed the parts to QAccessible, which deletes them here by id. They hold a
    // plain pointer to this object, so they must not outlive it.
    for (const QAccessible::Id part : std::as_const(m_parts))
        QAccessible::deleteAccessibleInterface(part);
}

int PaintedPartsAccessible::childCount() const
{
    return QAccessibleWidget::childCount() + partCount();
}

QAccessibleInterface *PaintedPartsAccessible::child(int index) const
{
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
        return QAccessibleWidget::child(index);
    // Child widgets come first: with 2 of them, child 4 is part 2.
    const int part = index - widgets;
    if (part < 0 || part >= partCount())
        return nullptr;
    // Parts are made on first request and kept, so a client gets the same interface each time. The
    // gaps are filled too, so that a part's place in the list equals its index: asking for part 2
    // first makes 0, 1 and 2. The list never shrinks.
    while (m_parts.size() <= part) {
        m_parts.append(QAccessible::registerAccessibleInterface(
            new PaintedPart(this, widget(), int(m_parts.size()))));
    }
    return QAccessible::accessibleInterface(m_parts.at(part));
}

int PaintedPartsAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Searching the parts made so far is enough, as a part not yet requested has no interface to
    // look for.
    for (qsizetype part = 0; part < m_parts.size(); ++part) {
        if (QAccessible::accessibleInterface(m_parts.at(part)) == child)
            return QAccessibleWidget::childCount() + int(part);
    }
    return QAccessibleWidget::indexOfChild(child);
}

} // namespace velmora

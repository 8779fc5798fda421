// SPDX-License-Identifier: GPL-3.0-or-later
#include "formkeypress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace velmora {

FormKeyPress::FormKeyPress(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("FormKeyPress"));
    window->installEventFilter(this);
}

void FormKeyPress::bind(const QList<QWidget *> &controls)
{
    for (QWidget *control : controls) {
        if (!control || m_controls.contains(control))
            continue;
        m_controls.append(control);
        control->installEventFilter(this);
        connect(control, &QObject::destroyed, this,
                [this, control] { m_controls.removeAll(control); });
    }
}

bool FormKeyPress::isBound(const QWidget *control) const
{
    return control == m_window || m_controls.contains(control);
}

bool FormKeyPress::isEnterKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool FormKeyPress::eventFilter(QObject *watched, QEvent *event)
{
    if (!isEnterKey(event))
        return false;
    if (watched == m_window) {
        // An Enter that a control of the window did not take travels up to the window: that one
        // belongs to the control, not to the window.
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus != m_window && m_window->isAncestorOf(focus))
            return false;
    } else if (!m_controls.contains(watched)) {
        return false;
    }
    moveFocusOn();
    return true;
}

void FormKeyPress::moveFocusOn()
{
    // The window moves the focus as for its own Tab key: the same order, the same wrap-around,
    // and no control's own use of Tab in between.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &tab);
}

} // namespace velmora

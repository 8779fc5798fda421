// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows' shared Enter key handler FormKeyPress: Enter (character 13) is swallowed and the
// focus moves on to the next control in tab order, exactly as Tab would move it. A window binds it
// to itself and to the controls its design names; Enter in any other control is left to that
// control. Windows do not preview their controls' keys: the window's own binding acts only on
// keys sent to the window itself, not on an Enter that a control let through to its parent.

#include <QList>
#include <QObject>

class QWidget;

namespace velmora {

class FormKeyPress : public QObject
{
    Q_OBJECT

public:
    // The handler of `window`, bound to the window itself (a child object of it).
    explicit FormKeyPress(QWidget *window);

    // Binds the handler to these controls of the window as well.
    void bind(const QList<QWidget *> &controls);
    void bind(QWidget *control) { bind(QList<QWidget *>{control}); }
    bool isBound(const QWidget *control) const;

    // Is this key press the Enter the handler swallows (Return or keypad Enter, without Ctrl,
    // Alt or Meta)?
    static bool isEnterKey(const QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveFocusOn();

    QWidget *m_window;
    QList<const QObject *> m_controls;
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The note of a window's first painted frame, for the benchmarks of a program's start: writes
// CLOCK_MONOTONIC nanoseconds to a file once. The window itself may paint nothing (its panels
// cover it): the first widget of it that paints tells, and the time is taken once the whole pass,
// and the frame's way to the screen, is done. Header only and Qt only, so that a bare Qt program
// takes the same note the suite's windows take.

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QWidget>
#include <time.h>

namespace velmora {

class FirstPaintNote : public QObject
{
public:
    // Owned by `window`.
    FirstPaintNote(QWidget *window, const QString &file)
        : QObject(window)
        , m_window(window)
        , m_file(file)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { write(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void write()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        QFile out(m_file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec) + '\n');
    }

    QWidget *m_window;
    QString m_file;
};

} // namespace velmora

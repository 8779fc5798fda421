// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventguard.h"

#include <QApplication>
#include <QMessageBox>

namespace velmora {

namespace {

ErrorReporter &installedReporter()
{
    // Built at the first call, so a reporter can be installed from any start-up code. It starts
    // empty, which is what sends errors to the standard box.
    static ErrorReporter reporter;
    return reporter;
}

} // namespace

ErrorReporter setErrorReporter(ErrorReporter reporter)
{
    ErrorReporter previous = std::move(installedReporter());
    installedReporter() = std::move(reporter);
    return previous;
}

void reportError(const Error &error)
{
    if (const ErrorReporter &reporter = installedReporter())
        reporter(error);
    else
        standardErrorBox(error);
}

void standardErrorBox(const Error &error)
{
    QString text = error.text();
    if (!text.endsWith(u'.'))
        text += u'.';
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // exec() runs a nested event loop and returns once the box is closed, so widgets can be
    // deleted before guardEvent() returns to its caller.
    box.exec();
}

bool guardEvent(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const Error &error) {
        reportError(error);
    } catch (const std::exception &other) {
        reportError(Error(QString::fromLocal8Bit(other.what())));
    }
    // Reached only after a caught exception, whether or not it was shown.
    return false;
}

} // namespace velmora

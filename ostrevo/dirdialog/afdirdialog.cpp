// SPDX-License-Identifier: GPL-3.0-or-later
#include "afdirdialog.h"

#include "errors.h"
#include "frmdirdialog.h"
#include "suiteconfig.h"

#include <QPointer>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace velmora::ostrevo {

TAFDirDialog::TAFDirDialog(QObject *owner)
    : QObject(owner)
{}

QString TAFDirDialog::Execute()
{
    if (TFrmDirDialog::current())
        throw Error(u"La finestra «Seleziona cartella» è già aperta."_s);

    // The owner may go while the window runs its loop (the program ends): it then takes the
    // window with it.
    QPointer<TFrmDirDialog> window = new TFrmDirDialog(qobject_cast<QWidget *>(parent()));
    const auto freeWindow = qScopeGuard([&] { delete window.data(); });
    if (!Initialdir.isEmpty())
        window->openNearestFolder(SuiteConfig::load().mapPath(Initialdir));
    const QString startFolder = window->directoryAsResult();

    window->exec();
    if (!window)
        return startFolder;

    m_lastShownFolder = window->directoryAsResult();
    return window->OkPressed() ? m_lastShownFolder : startFolder;
}

} // namespace velmora::ostrevo

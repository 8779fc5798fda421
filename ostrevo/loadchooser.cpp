// SPDX-License-Identifier: GPL-3.0-or-later
#include "loadchooser.h"

#include "loadreport.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmora {

// Builds a modal-style picker over the log entries and hands back the picked entry's number. Each
// row carries its number as item data, so the answer doesn't depend on row order or on the summary
// text.
LoadChooserDialog::LoadChooserDialog(const QList<ostrevo::LoadEntry> &entries, QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
{
    setObjectName(u"FrmSceltaCaricamento"_s);
    setWindowTitle(u"Rapporto di un caricamento"_s);
    setFixedSize(720, 320);

    m_list->setObjectName(u"lista"_s);
    // Walked backwards: entries numbered 1, 2, 3 are listed as 3, 2, 1.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        auto *item = new QListWidgetItem(ostrevo::entrySummary(*entry), m_list);
        item->setData(Qt::UserRole, entry->number);
    }
    // With no entries there is no current row, and chosenNumber() gives 0.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *preview = buttons->addButton(u"&Anteprima"_s, QDialogButtonBox::AcceptRole);
    preview->setObjectName(u"btAnteprima"_s);
    preview->setDefault(true);
    QPushButton *cancel = buttons->addButton(u"&Annulla"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"btAnnulla"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    m_list->setFocus();
}

// Reads the current row whether the dialog was accepted or cancelled, so the caller must check the
// dialog's result first.
int LoadChooserDialog::chosenNumber() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

} // namespace velmora

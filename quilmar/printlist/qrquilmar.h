// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The printed list of the Causali Mastrino (Quilmar.DB): one ruled row per stored record with its
// code, description and zone, under a title naming the agency, on A3 portrait.
//
// TQRQuilmar is the report form: never shown itself, it holds the report QuickRep1 and the table
// handle TbCau that feeds it. The window creates one for a Stampa command, calls StampaElenco and
// destroys it: creation opens TbCau, destruction closes it.

#include "document.h"
#include "report.h"
#include "table.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace velmora::quilmar {

class TQRQuilmar : public QObject
{
    Q_OBJECT

public:
    // FormCreate: opens TbCau. Error when the table cannot be opened.
    explicit TQRQuilmar(QObject *parent = nullptr);
    // Closes TbCau, as FormClose would.
    ~TQRQuilmar() override;

    // Titles the list "<agency>: Elenco Causali del Mastrino", runs it over every record stored
    // in Quilmar.DB now, in key order, and shows it in the print preview; returns when the
    // preview has been closed. An empty table prints nothing: the preview has no page. The list
    // is laid out page by page while the preview shows it.
    void StampaElenco(const QString &agencyDescription);

    // The list as StampaElenco runs it, laid out but not shown.
    report::Document prepareElenco(const QString &agencyDescription,
                                   const QDateTime &printedAt = QDateTime::currentDateTime());

    // FormClose: closes TbCau.
    void FormClose();

    // The title of the last run; every printing of QRLabel1 shows it.
    QString ReportTitle() const { return m_reportTitle; }

    data::Table &TbCau() { return m_tbCau; }
    const report::Report &QuickRep1() const { return m_quickRep1; }

private:
    void FormCreate();
    // Titles the list and reads TbCau again.
    void startElenco(const QString &agencyDescription);
    void QRLabel1Print(QString &text) const;
    void designReport();

    data::Table m_tbCau;
    report::Report m_quickRep1;
    QString m_reportTitle;
};

// "<agency>: Elenco Causali del Mastrino"; ": Elenco Causali del Mastrino" without an agency.
QString elencoTitle(const QString &agencyDescription);

// Writes the list of Quilmar.DB, as StampaElenco shows it, to a PDF file and returns its number
// of pages; an empty table writes no file and returns 0. Error when the table cannot be read or
// the file cannot be written.
int writeElencoPdf(const QString &agencyDescription, const QString &pdfPath);

} // namespace velmora::quilmar

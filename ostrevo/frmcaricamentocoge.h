// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window of Ostrevo: import of CausaliCoge.DB and PianoConti.db from the CAU and PCN files.
//
// The user chooses the source (the floppy "a:" or a folder from the folder dialog ladir), ticks
// the files to load and starts. The start reads the ticked files that exist into ListaCAU and
// ListaPCN and hands them to the loader (CaricaArchivi); with no file read it shows one message.
// While a load runs the commands, the source, the boxes and the close box are refused, so that
// nothing reaches the running load; the wait label Label4 blinks and Barra advances per line.
// When the load ends, Label2 shows one count line per stage that ran, and lbAvvisi below it one
// more line when the load's report has warnings.
//
// Every load is logged with the tables' previous contents (loadlog.h). "&Ripristina" undoes the
// last load not yet undone, after a question naming it; "Ra&pporto" previews the report of a
// logged load, chosen from the log (the newest first).

#include "importfile.h"
#include "loadlog.h"
#include "modulewindow.h"

#include <QString>
#include <QStringList>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QTimer;

namespace velmora::ostrevo {
class TAFDirDialog;
}

namespace velmora {

class ColorButton;
class PercentGauge;
class TAFVersionCaptionForm;

class TFrmCaricamentoCoge : public ModuleWindow
{
    Q_OBJECT

public:
    explicit TFrmCaricamentoCoge(QWidget *parent = nullptr);
    ~TFrmCaricamentoCoge() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return Fv; }

    // The source folder, without a trailing backslash.
    const QString &percorso() const { return Percorso; }
    bool selCAU() const { return SelCAU; }
    bool selPCN() const { return SelPCN; }
    // Records written by the last load.
    int contaCAU() const { return ContaCAU; }
    int contaPCN() const { return ContaPCN; }
    // A load is running.
    bool isLoading() const { return m_loading; }
    // Label2's text as the window keeps it, lines ended by carriage returns.
    const QString &resultText() const { return m_resultText; }
    // The log's number of the last load of this window, 0 before one.
    int lastLoadNumber() const { return m_lastLoadNumber; }

protected:
    void finishCreation() override;
    void FormActivate() override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWorkArea();
    void buildCommandBar();

    void rgdoveClick();
    void Color95Button1Click();
    void Timer2Timer();
    void Color95Button2Click();
    void btRipristinaClick();
    void btRapportoClick();
    void CaricaArchivi();

    void showFloppySource();
    void showFolderSource();
    // Reads the file fileName of Percorso into lines when it is there; nullopt when it is not.
    std::optional<ostrevo::ImportLines> readWhenPresent(QStringView fileName);
    void showMissingFilesMessage() const;
    void setResultText(const QString &text);
    void setLoading(bool loading);

    TAFVersionCaptionForm *Fv;
    data::Table *TbCAU;
    data::Table *TbPCN;
    ostrevo::TAFDirDialog *ladir;
    QTimer *Timer2;

    QLabel *Label1 = nullptr;
    QGroupBox *rgdove = nullptr;
    QButtonGroup *rgdoveItems = nullptr;
    QLabel *st = nullptr;
    QLabel *Label5 = nullptr;
    QCheckBox *cbCAU = nullptr;
    QCheckBox *cbPCN = nullptr;
    ColorButton *Color95Button1 = nullptr;
    QLabel *Label3 = nullptr;
    PercentGauge *Barra = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lbAvvisi = nullptr; // below Label2: the report's warnings, when it has some
    ColorButton *Color95Button2 = nullptr;
    ColorButton *btRipristina = nullptr;
    ColorButton *btRapporto = nullptr;

    std::optional<ostrevo::ImportLines> ListaCAU;
    std::optional<ostrevo::ImportLines> ListaPCN;
    bool SelCAU = false;
    bool SelPCN = false;
    int ContaCAU = 0;
    int ContaPCN = 0;
    QString Percorso;

    QString m_resultText;
    bool m_loading = false;
    QList<ostrevo::ImportFileRecord> m_filesRead; // of the load being started
    int m_lastLoadNumber = 0;
};

} // namespace velmora

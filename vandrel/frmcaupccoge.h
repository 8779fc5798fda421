// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window of Vandrel: Causali Coge (CausaliCoge.DB) on the page "Causali" and the Piano dei
// Conti (PianoConti.db) on the page "Piano dei Conti", each with its edits above a read-only grid;
// the command bar acts on the table of the page showing. On the page "Causali" every account
// reference shows the description of its account and is checked against the chart when its field
// is left. Ricerca opens a small search panel; Acquisizione Archivi hands both tables to Ostrevo
// and takes them back once it has gone.
//
// Its clock timer ends the process within a second when no main menu runs: tests of the window
// install a FrameServicesRecorder (recordingservices.h), whose terminator only records the end.

#include "modulewindow.h"
#include "table.h"

#include <QList>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace velmora::data {
class DataSource;
class KeyLookup;
} // namespace velmora::data

namespace velmora {

class ColorButton;
class LineEdit;
class TAFDBEdit;
class TAFEdit;
class TAFVersionCaptionForm;
class TitledGrid;
class TypedEdit;

class TFrmCAUPCCoge : public ModuleWindow
{
    Q_OBJECT

public:
    // The application title of the import program, which the hand-off waits on.
    static const QString importProgramTitle;
    // The import program's file, in this program's folder.
    static const QString importProgramFile;
    // What an account missing from the chart shows.
    static const QString missingAccountText;

    explicit TFrmCAUPCCoge(QWidget *parent = nullptr);
    ~TFrmCAUPCCoge() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return fv; }
    data::Table *tbCau() const { return TbCau; }
    data::Table *tbPCN() const { return TbPCN; }
    data::KeyLookup *tbDescrizioni() const { return descrizioni; }
    QTimer *timer2() const { return Timer2; }
    // The hand-off waits for the import program (Timer2 runs).
    bool isAwaitingImport() const;

    // The description of the chart row (mastro, conto), or "Libero .." when there is none.
    QString DescrizioneConto(const QString &mastro, const QString &conto);

protected:
    void openTables() override;
    void FormActivate() override;
    // The clock, then the suite guard: without the main menu the program ends at once with 0.
    void Timer1Timer() override;
    void closeEvent(QCloseEvent *event) override;
    // The grids reach down to the bottom of their pages; how a search field was left.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Command bar.
    void Color95Button5Click(); // Acquisizione Archivi
    void Color95Button3Click(); // Ricerca
    void Color95Button2Click(); // Elimina
    void Color95Button6Click(); // Annulla
    void Color95Button4Click(); // Modifica
    void btInserisciClick();
    void Color95Button1Click(); // Uscita
    void FormClose();

    // Completing a row when its last field is left.
    void dbTipoExit();
    void DaAvContropartitaExit();
    data::Table::PostErrorAction TbCauPostError(data::Table &table, const Error &error);
    data::Table::PostErrorAction TbPCNPostError(data::Table &table, const Error &error);

    // Account references.
    void TbCauAfterScroll();
    // The chart changed, here or in another program: the descriptions shown are looked up again.
    void descriptionsChanged();
    void dbPartitaKeyUp();
    void dbControPartitaKeyUp();
    void dbPartitaExit();
    void dbControPartitaExit();

    // Search panel.
    void ed1KeyUp();
    void ed2KeyUp();
    void ed1Exit();
    void ed2Exit();
    void SpeedButton1Click();

    // Import hand-off.
    void Timer2Timer();

    TAFVersionCaptionForm *fv;
    data::Table *TbCau;
    data::Table *TbPCN;
    data::KeyLookup *descrizioni;
    data::DataSource *DsCau;
    data::DataSource *dsPCN;
    QTimer *Timer2;

    QTabWidget *Pagina = nullptr;
    QWidget *Causali = nullptr;
    QWidget *PianoConti = nullptr;

    TAFDBEdit *dbCau = nullptr;
    TAFDBEdit *dbClasse = nullptr;
    TAFDBEdit *dbDescrizione = nullptr;
    QGroupBox *GbPartita = nullptr;
    TAFDBEdit *dbPartita = nullptr;
    TAFEdit *departita = nullptr;
    TAFDBEdit *DaAvPartita = nullptr;
    QGroupBox *GbContropartita = nullptr;
    TAFDBEdit *dbControPartita = nullptr;
    TAFEdit *deContropartita = nullptr;
    TAFDBEdit *DaAvContropartita = nullptr;
    TitledGrid *RxDBGrid1 = nullptr;

    TitledGrid *RxDBGrid2 = nullptr;
    TAFDBEdit *dbMastro = nullptr;
    TAFDBEdit *dbConto = nullptr;
    TAFDBEdit *dbDePCN = nullptr;
    TAFDBEdit *dbTipo = nullptr;

    QFrame *PRicerca = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *Label16 = nullptr;
    TypedEdit *ed1 = nullptr;
    TypedEdit *ed2 = nullptr;
    QPushButton *SpeedButton1 = nullptr;

    ColorButton *Color95Button5 = nullptr;
    ColorButton *Color95Button3 = nullptr;
    ColorButton *Color95Button2 = nullptr;
    ColorButton *Color95Button6 = nullptr;
    ColorButton *Color95Button4 = nullptr;
    ColorButton *btInserisci = nullptr;
    ColorButton *Color95Button1 = nullptr;

private:
    void buildPages();
    void buildCausaliPage();
    void buildPianoContiPage();
    void buildSearchPanel();
    void buildCommandBar();
    TAFDBEdit *boundEdit(const QString &name, const QString &fieldName, data::DataSource *source,
                         const QRect &place, QWidget *parent);
    TAFEdit *descriptionBox(const QString &name, const QRect &place, QWidget *parent);
    ColorButton *commandButton(const QString &name, const QString &caption, int left, int width);

    bool showsCausali() const;
    // The table of the page showing, and the first field of that page.
    data::Table *targetTable() const;
    QWidget *firstFieldOfPage() const;
    TitledGrid *gridOfPage() const;
    void refreshDescription(TAFEdit *box, const QString &reference);
    // The check of a reference field that was left: a code the chart does not hold is refused.
    void checkAccountReference(TAFDBEdit *field);
    // After a change of page: a field on the page left that still holds the focus takes its
    // page back.
    void keepPageOfRefusedField();

    // Closing the search panel: the page's grid takes the focus when the panel held it or the
    // user moved on by keys, which would otherwise land in whatever field follows.
    void closeSearchPanel(bool leftByKey);

    // The last search field left was left by Tab or Shift+Tab (Enter acts as Tab).
    bool m_searchLeftByKey = false;
    // The field last left refused its text or its account reference (and kept the focus).
    bool m_fieldRefused = false;
    // Processes started by the hand-off that have neither published their title nor ended.
    QList<qint64> m_startingImports;
};

} // namespace velmora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window of Quilmar: the Causali Mastrino (Quilmar.DB), typed directly in a control grid of
// fifteen rows. A record with Modificabile = 1 can be neither changed nor deleted here; every
// posted new record is followed by a new blank one.

#include "modulewindow.h"

class QLabel;

namespace velmora::data {
class DataSource;
class Table;
} // namespace velmora::data

namespace velmora {

class ColorButton;
class DbTypedEdit;
class TAFVersionCaptionForm;
class TSWDBCtrlGrid;

class TFrmQuilmar : public ModuleWindow
{
    Q_OBJECT

public:
    explicit TFrmQuilmar(QWidget *parent = nullptr);
    ~TFrmQuilmar() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return fv; }
    data::Table *tbCausali() const { return TbCausali; }
    data::DataSource *dsCausali() const { return DsCausali; }
    TSWDBCtrlGrid *grid() const { return SWDBCtrlGrid1; }
    DbTypedEdit *causaleEdit() const { return DBEditN1; }
    DbTypedEdit *descrizioneEdit() const { return DBEditN2; }
    DbTypedEdit *zonaEdit() const { return DBEditN3; }
    ColorButton *stampaButton() const { return Color95Button3; }
    ColorButton *eliminaButton() const { return Color95Button2; }
    ColorButton *inserisciButton() const { return btInserisci; }
    ColorButton *uscitaButton() const { return Color95Button1; }

protected:
    void openTables() override;
    // The header is read once: it stays closed from here on.
    void finishCreation() override;
    void FormActivate() override;

    // Commands of the four buttons.
    void Color95Button3Click(); // Stampa
    void Color95Button2Click(); // Elimina
    void btInserisciClick();
    void Color95Button1Click(); // Uscita

    // Record rules of TbCausali.
    void TbCausaliBeforePost();
    void TbCausaliAfterPost();
    void TbCausaliBeforeDelete();
    void TbCausaliNewRecord();

    TAFVersionCaptionForm *fv;
    data::Table *TbCausali;
    data::DataSource *DsCausali;
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    TSWDBCtrlGrid *SWDBCtrlGrid1 = nullptr;
    DbTypedEdit *DBEditN1 = nullptr;
    DbTypedEdit *DBEditN2 = nullptr;
    DbTypedEdit *DBEditN3 = nullptr;
    ColorButton *Color95Button3 = nullptr;
    ColorButton *Color95Button2 = nullptr;
    ColorButton *btInserisci = nullptr;
    ColorButton *Color95Button1 = nullptr;

private:
    void buildWorkArea();
    void buildCommandBar();
    DbTypedEdit *rowEdit(const QString &name, const QString &fieldName, const QRect &place);
    ColorButton *commandButton(const QString &name, const QString &caption, int left);
    bool isProtected() const;

    // The record being posted was a new one (set before each post).
    bool m_postingNewRecord = false;
};

} // namespace velmora

#include "frmcaupccoge.h"

#include "afversioncaptionform.h"
#include "shell.h"
#include "table.h"

using namespace Qt::StringLiterals;

namespace velmora {

TFrmCAUPCCoge::TFrmCAUPCCoge(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , fv(new TAFVersionCaptionForm(this))
    , TbCau(new data::Table(u"CausaliCoge.DB"_s, this))
    , TbPCN(new data::Table(u"PianoConti.db"_s, this))
    , descrizioni(new data::Table(u"PianoConti.db"_s, this))
{
    setObjectName(u"FrmCAUPCCoge"_s);

    fv->setObjectName(u"fv"_s);
    fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    fv->setVersionResourceKey(u"FileVersion"_s);
    fv->setInfoPrefix(u"Vers."_s);
    fv->setShowInfoPrefix(true);
    fv->setLangCharset(u"-1"_s);
    fv->setShowParentheses(true);

    TbCau->setObjectName(u"TbCau"_s);
    TbPCN->setObjectName(u"TbPCN"_s);
    descrizioni->setObjectName(u"descrizioni"_s);
    descrizioni->setIndexFieldNames(u"Mastro;Conto"_s);
    descrizioni->setReadOnly(true);

    FormCreate();
}

TFrmCAUPCCoge::~TFrmCAUPCCoge() = default;

FrameDesign TFrmCAUPCCoge::frameDesign()
{
    FrameDesign design;
    design.caption = u"Archivio Causali/Piano Conti Coge"_s;
    design.titleBandText = u"ARCHIVIO CAUSALI/PIANO CONTI COGE"_s;
    design.clientHeight = 544;
    design.shownOuterSize = QSize(800, 580);
    design.helpTopic = 1;
    return design;
}

void TFrmCAUPCCoge::openTables()
{
    TbCau->open();
    TbPCN->open();
    descrizioni->open();
}

void TFrmCAUPCCoge::FormActivate()
{
    fv->UpdateCaption();
}

void TFrmCAUPCCoge::Timer1Timer()
{
    ModuleWindow::Timer1Timer();
    if (MenuGeneraleAssente())
        processTerminator().terminate(0);
}

} // namespace velmora

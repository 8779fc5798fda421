#include "frmquilmar.h"

#include "afversioncaptionform.h"
#include "table.h"

using namespace Qt::StringLiterals;

namespace velmora {

TFrmQuilmar::TFrmQuilmar(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , fv(new TAFVersionCaptionForm(this))
    , TbCausali(new data::Table(u"Quilmar.DB"_s, this))
{
    setObjectName(u"FrmQuilmar"_s);

    fv->setObjectName(u"fv"_s);
    fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    fv->setVersionResourceKey(u"FileVersion"_s);
    fv->setInfoPrefix(u"Vers."_s);
    fv->setShowInfoPrefix(true);
    fv->setLangCharset(u"-1"_s);
    fv->setShowParentheses(true);

    TbCausali->setObjectName(u"TbCausali"_s);
    FormCreate();
}

TFrmQuilmar::~TFrmQuilmar() = default;

FrameDesign TFrmQuilmar::frameDesign()
{
    FrameDesign design;
    design.caption = u"Causali Mastrino"_s;
    design.titleBandText = u"CAUSALI MASTRINO"_s;
    design.helpTopic = 18;
    return design;
}

void TFrmQuilmar::openTables()
{
    TbCausali->open();
}

void TFrmQuilmar::finishCreation()
{
    TbAgenzia->close();
}

void TFrmQuilmar::FormActivate()
{
    fv->UpdateCaption();
}

} // namespace velmora

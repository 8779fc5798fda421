#include "frmcaricamentocoge.h"

#include "afversioncaptionform.h"

using namespace Qt::StringLiterals;

namespace velmora {

TFrmCaricamentoCoge::TFrmCaricamentoCoge(QWidget *parent)
    : ModuleWindow(frameDesign(), parent)
    , Fv(new TAFVersionCaptionForm(this))
{
    setObjectName(u"FrmCaricamentoCoge"_s);

    Fv->setObjectName(u"Fv"_s);
    Fv->setVersionResource(TAFVersionCaptionForm::vrFileVersion);
    Fv->setVersionResourceKey(u"FileVersion"_s);
    Fv->setInfoPrefix(u"Vers."_s);
    Fv->setShowInfoPrefix(true);
    Fv->setLangCharset(u"-1"_s);
    Fv->setShowParentheses(true);

    // Only the agency header is opened at creation; a load opens the two tables it fills.
    FormCreate();
}

TFrmCaricamentoCoge::~TFrmCaricamentoCoge() = default;

FrameDesign TFrmCaricamentoCoge::frameDesign()
{
    FrameDesign design;
    design.caption = u"Acquisizione Causali/Piano Conti Coge"_s;
    design.titleBandText = u"ACQUISIZIONE CAUSALI / PIANO CONTI COGE"_s;
    design.helpTopic = 1;
    design.titleBandName = u"Panel3"_s;
    design.workAreaName = u"Panel2"_s;
    design.commandBarName = u"Panel1"_s;
    return design;
}

void TFrmCaricamentoCoge::FormActivate()
{
    Fv->UpdateCaption();
}

} // namespace velmora

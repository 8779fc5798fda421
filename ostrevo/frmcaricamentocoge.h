#pragma once

// The window of Ostrevo: import of CausaliCoge.DB and PianoConti.db from the CAU and PCN files.

#include "modulewindow.h"

namespace velmora {

class TAFVersionCaptionForm;

class TFrmCaricamentoCoge : public ModuleWindow
{
    Q_OBJECT

public:
    explicit TFrmCaricamentoCoge(QWidget *parent = nullptr);
    ~TFrmCaricamentoCoge() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return Fv; }

protected:
    void FormActivate() override;

    TAFVersionCaptionForm *Fv;
};

} // namespace velmora

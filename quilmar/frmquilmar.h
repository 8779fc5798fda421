#pragma once

// The window of Quilmar: the Causali Mastrino (Quilmar.DB).

#include "modulewindow.h"

namespace velmora::data {
class Table;
}

namespace velmora {

class TAFVersionCaptionForm;

class TFrmQuilmar : public ModuleWindow
{
    Q_OBJECT

public:
    explicit TFrmQuilmar(QWidget *parent = nullptr);
    ~TFrmQuilmar() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return fv; }
    data::Table *tbCausali() const { return TbCausali; }

protected:
    void openTables() override;
    // The header is read once: it stays closed from here on.
    void finishCreation() override;
    void FormActivate() override;

    TAFVersionCaptionForm *fv;
    data::Table *TbCausali;
};

} // namespace velmora

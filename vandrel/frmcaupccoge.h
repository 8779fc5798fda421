#pragma once

// The window of Vandrel: Causali Coge (CausaliCoge.DB) and Piano dei Conti (PianoConti.db).
// Its clock timer ends the process within a second when no main menu runs: tests of the window
// install a FrameServicesRecorder (recordingservices.h), whose terminator only records the end.

#include "modulewindow.h"

namespace velmora::data {
class Table;
}

namespace velmora {

class TAFVersionCaptionForm;

class TFrmCAUPCCoge : public ModuleWindow
{
    Q_OBJECT

public:
    explicit TFrmCAUPCCoge(QWidget *parent = nullptr);
    ~TFrmCAUPCCoge() override;

    static FrameDesign frameDesign();

    TAFVersionCaptionForm *versionCaption() const { return fv; }
    data::Table *tbCau() const { return TbCau; }
    data::Table *tbPCN() const { return TbPCN; }
    data::Table *tbDescrizioni() const { return descrizioni; }

protected:
    void openTables() override;
    void FormActivate() override;
    // The clock, then the suite guard: without the main menu the program ends at once with 0.
    void Timer1Timer() override;

    TAFVersionCaptionForm *fv;
    data::Table *TbCau;
    data::Table *TbPCN;
    data::Table *descrizioni;
};

} // namespace velmora

#pragma once
// The "Diags" page: live readings written by TDiags. The "Identification" group at
// 680,16 (289x194) belongs to the main window and stays above this page.
#include <QWidget>
#include <array>
#include <functional>

#include "diag/Diags.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace swc {

class DiagsPage : public QWidget, public DiagsView {
public:
    // Fills sheet; becomes the view of diags until destroyed.
    DiagsPage(QWidget* sheet, TDiags& diags);
    ~DiagsPage() override;

    void ShowReadings(const DiagReadings& readings) override;
    // Each reading once shown, for what records or plots them.
    std::function<void(const DiagReadings&)> OnReadings;

    QGroupBox* GroupBox4 = nullptr;          // "Requested"
    QGroupBox* GroupBox3 = nullptr;          // "Actual"
    QGroupBox* GroupBox2 = nullptr;          // "Misc"
    QGroupBox* GroupBox1 = nullptr;          // "Analogs"
    std::array<QCheckBox*, 19> Requested{};  // CheckBox1..CheckBox19

    QCheckBox *cbAccessory = nullptr, *cbIllumination = nullptr, *cbParkbrake = nullptr,
              *cbReversegear = nullptr;
    std::array<QCheckBox*, kPullUpBoxes> cbPullUps{};  // cbAN1PU1..cbAN4PU3
    QCheckBox *cbJ1 = nullptr, *cbJ2 = nullptr, *cbJ3 = nullptr;

    QLineEdit *VehicleEdit = nullptr, *RadioTypeEdit = nullptr, *TempEdit = nullptr,
              *CANMsgsSecEdit = nullptr, *StalkBtnEdit = nullptr, *StalkReleaseDelayEdit = nullptr,
              *SpeedEdit = nullptr;
    QLineEdit *VRefEdit = nullptr, *an_pv_lbl = nullptr, *IgnSenseEdit = nullptr;
    std::array<QLineEdit*, 4> ANEdits{};  // AN1Edit..AN4Edit
    QLineEdit *AN5Edit = nullptr, *S14Edit = nullptr, *S48Edit = nullptr;
    std::array<QLabel*, 4> PULabels{};  // AN1PULbl..AN4PULbl

private:
    TDiags& diags_;
};

}  // namespace swc

#pragma once
// The "SWC" page: vehicle and head unit, the DIP switch picture and the button rows that
// TSwc fills. Create it on the "SWC" sheet before TSwc, and give TSwc the page as its view.
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>

#include "swc/Swc.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace swc {

class CenteredComboBox;

class SwcPage : public QWidget, public SwcView {
public:
    explicit SwcPage(QWidget* sheet);
    ~SwcPage() override;

    // "Save to file..." and "Load from file...", and what runs before "Save to interface"
    // (false: the save does not go on).
    std::function<void()> onSaveToFile;
    std::function<void()> onLoadFromFile;
    std::function<bool()> beforeSave;
    // "Save to interface" as a whole, when set: the shared save, backup included.
    std::function<void()> onSave;
    // Before "Reload from interface" and a head unit the user picks (false: nothing
    // happens, and the head unit shown goes back to the one the rows are laid out for).
    std::function<bool()> beforeReload;
    std::function<bool()> beforeHeadunit;

    // SwcView
    void SetHandlers(SwcHandlers handlers) override;
    void SetRowItems(int row, const std::vector<std::string>& items) override;
    void SetRowSelection(int row, int index) override;
    int RowSelection(int row) const override;
    void SetRowVisible(int row, bool visible) override;
    void SetRowEnabled(int row, bool enabled, const std::string& tooltip) override;
    void SetSaveEnabled(bool enabled) override;
    void SetLabelCaption(int label, const std::string& caption) override;
    void SetLabelVisible(int label, bool visible) override;
    void SetColumnHeadingsVisible(bool visible) override;
    void SetVehicleText(const std::string& text) override;
    void SetVehicleWarningVisible(bool visible) override;
    void SetHeadunitItems(const std::vector<std::string>& names) override;
    void SetHeadunitSelection(int index) override;
    int HeadunitSelection() const override;
    void SetHeadunitWarningVisible(bool visible) override;
    int DipWidth() const override;
    int DipHeight() const override;
    void PaintDip(const std::vector<DipPrimitive>& steps) override;

    QLabel* Image3 = nullptr;  // background
    QLabel* Image2 = nullptr;  // DIP switch picture
    QLineEdit* vehicleTypeEdit = nullptr;
    QLabel* VehicleSelectionWarningLbl = nullptr;
    CenteredComboBox* headunitCombo = nullptr;
    QLabel* HeadunitWarningLbl = nullptr;
    QLabel* ShortPressLbl = nullptr;
    QLabel* LongPressLbl = nullptr;
    std::array<CenteredComboBox*, kSwcRowCount> Rows{};  // LabeledEdit1..LabeledEdit32
    std::array<QLabel*, kSwcLabelCount> Labels{};        // Label3..Label18
    QPushButton* SaveToFileBtn = nullptr;
    QPushButton* LoadFromFileBtn = nullptr;
    QPushButton* ReloadConfigBtn = nullptr;
    QPushButton* UpdateConfigurationBtn = nullptr;
    QPushButton* ResetToDefaultsBtn = nullptr;

private:
    SwcHandlers handlers_;
    int headunitShown_ = -1;  // the head unit the rows are laid out for
    QPixmap dip_;
};

}  // namespace swc

#pragma once
// The "Misc Diags" page: one button per bootloader or test command.
#include <QWidget>
#include <array>

#include "flash/ServiceCommands.h"

class QPushButton;

namespace swc {

class MiscDiagsPage : public QWidget, public ServiceCommandsView {
public:
    // Fills sheet; becomes the view of service until destroyed.
    MiscDiagsPage(QWidget* sheet, TServiceCommands& service);
    ~MiscDiagsPage() override;

    void SetButtonCaption(int tag, const std::string& caption) override;
    // Click handler of the twelve buttons; sender is the clicked one.
    void miscDiagsBtns(QObject* sender);

    // In the order of kServiceButtons; each carries its number in the "tag" property.
    std::array<QPushButton*, kServiceButtons.size()> Buttons{};

private:
    TServiceCommands& service_;
};

}  // namespace swc

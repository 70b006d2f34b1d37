#pragma once
// The "Misc Diags" page: one button per bootloader or test command, each asked of the
// shared operations and shown as their outcome says.
#include <QWidget>
#include <array>
#include <optional>

#include "flash/ServiceCommands.h"
#include "session/BoxOps.h"

class QPushButton;

namespace swc {

class MiscDiagsPage : public QWidget {
public:
    // Fills sheet; its buttons ask ops, which must outlive the page's commands.
    MiscDiagsPage(QWidget* sheet, BoxOps& ops);

    // Click handler of the twelve buttons; sender is the clicked one.
    void miscDiagsBtns(QObject* sender);
    // What the last command came to; none while it is under way or before the first.
    const std::optional<ServiceOutcome>& LastOutcome() const { return outcome_; }

    // In the order of kServiceButtons; each carries its number in the "tag" property.
    std::array<QPushButton*, kServiceButtons.size()> Buttons{};

private:
    // The captions the core holds; one command at a time, so none is offered while one is under way.
    void ShowButtons();

    BoxOps& ops_;
    bool pending_ = false;
    std::optional<ServiceOutcome> outcome_;
};

}  // namespace swc

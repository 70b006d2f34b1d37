#include "flash/UpdateCommand.h"

namespace swc {

UpdateCommand::UpdateCommand(TFlash& flash, THID& link, Dialogs& dialogs, UpdateView& view)
    : flash_(flash), link_(link), dialogs_(dialogs), view_(view) {}

UpdateCommand::FileCheck UpdateCommand::Check(const std::string& path) {
    FileProblem problem = FileProblem::None;
    if (!flash_.LoadFlashFile(path, dialogs_, &problem))
        return {false, WithFileProblem(kUnableToLoadMessage, problem, false), problem};
    return {true, RefusalText()};
}

void UpdateCommand::Run(const std::string& chosen) {
    const auto path = chosen.empty() ? dialogs_.OpenFile(kChooserTitle, kChooserFilter) : chosen;
    if (!path) return;
    if (const FileCheck check = Check(*path); !check.loaded) {
        dialogs_.ShowMessage(check.refusal, MsgKind::Error);
        return;
    }
    flash_.ReportHandler = [this](std::uint32_t total, std::uint32_t position, std::int32_t status) {
        FlashProgress(total, position, status);
    };
    // Refused before anything is sent: the box keeps its firmware.
    if (const std::string refusal = RefusalText(); !refusal.empty()) {
        dialogs_.ShowMessage(refusal, MsgKind::Error);
        return;
    }
    if (OnCodeSequenceStart && !OnCodeSequenceStart()) return;
    running_ = true;
    linkLost_ = false;
    if (!flash_.FlashBegin()) running_ = false;
}

std::string UpdateCommand::RefusalText() const {
    switch (flash_.CheckCodeSequence()) {
        case TFlash::CodeRefusal::None:
            return {};
        case TFlash::CodeRefusal::NoImage:
        case TFlash::CodeRefusal::NoCode:
            return kNoCodeMessage;
        case TFlash::CodeRefusal::EmptyCode:
            return kEmptyCodeMessage;
        case TFlash::CodeRefusal::ShortProgramLength:
            return Format(kShortProgramLengthMessage, static_cast<unsigned>(link_.MaxProgramLength()));
    }
    return {};
}

void UpdateCommand::FlashProgress(std::uint32_t total, std::uint32_t position, std::int32_t status) {
    if (status == FlashStatusProgress) {
        view_.ShowFlashProgress(total, position);
        return;
    }
    if (status != FlashStatusFailed && status != FlashStatusDone) return;
    running_ = false;
    if (OnCodeSequenceEnd) OnCodeSequenceEnd(status == FlashStatusDone);
    view_.HideFlashProgress();
    if (!linkLost_) link_.CloseDevice();
    if (status == FlashStatusDone)
        dialogs_.ShowMessage("Updated successfully", MsgKind::Information);
    else
        dialogs_.ShowMessage("The update failed !", MsgKind::Error);
    if (!linkLost_) view_.StartSearching();
}

void UpdateCommand::LinkLost() {
    linkLost_ = true;
    flash_.Abort();
    linkLost_ = false;
}

}  // namespace swc

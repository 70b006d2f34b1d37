#include "flash/UpdateCommand.h"

#include <algorithm>
#include <optional>

namespace swc {

UpdateCommand::UpdateCommand(TFlash& flash, THID& link, Dialogs& dialogs, UpdateView& view)
    : flash_(flash), link_(link), dialogs_(dialogs), view_(view) {}

const char* UpdateConsentName(UpdateConsent consent) {
    return consent == UpdateConsent::OtherProductBox ? "otherproductbox" : "otherproductfile";
}

UpdateCommand::FileCheck UpdateCommand::Check(const std::string& path) {
    FileProblem problem = FileProblem::None;
    if (!flash_.LoadFlashFile(path, dialogs_, &problem))
        return {false, WithFileProblem(kUnableToLoadMessage, problem, false), problem, {}};
    std::string refusal = RefusalText();
    return {true, refusal, FileProblem::None, refusal.empty() ? NeededConsents() : std::vector<UpdateConsent>{}};
}

std::vector<UpdateConsent> UpdateCommand::NeededConsents() const {
    std::vector<UpdateConsent> needed;
    if (!flash_.CodeHolds(kProductCode)) needed.push_back(UpdateConsent::OtherProductFile);
    const std::optional<std::string> info = link_.GetApplicationInfoString();
    if (info && !info->starts_with(kProductCode)) needed.push_back(UpdateConsent::OtherProductBox);
    return needed;
}

std::string UpdateCommand::Question(UpdateConsent consent) const {
    if (consent == UpdateConsent::OtherProductFile) return kOtherProductFileQuestion;
    return Format(kOtherProductBoxQuestion, link_.GetApplicationInfoString().value_or("").c_str());
}

void UpdateCommand::Run(const std::string& chosen) {
    consentRefused_ = false;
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
    // Before anything is erased: software that may not be this product's goes only on a Yes.
    for (const UpdateConsent consent : NeededConsents()) {
        if (std::find(given.begin(), given.end(), consent) != given.end()) continue;
        if (dialogs_.ShowMessage(Question(consent), MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) {
            consentRefused_ = true;
            return;
        }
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
    // With linkLost_ set, closing the device and searching again are left to whoever reported the
    // loss.
    if (!linkLost_) link_.CloseDevice();
    if (status == FlashStatusDone)
        dialogs_.ShowMessage("Updated successfully", MsgKind::Information);
    else
        dialogs_.ShowMessage("The update failed !", MsgKind::Error);
    if (!linkLost_) view_.StartSearching();
}

void UpdateCommand::LinkLost() {
    // The flag is up just for the length of Abort, so that a failure reported from within it still
    // tells the user but skips CloseDevice and StartSearching in FlashProgress.
    linkLost_ = true;
    flash_.Abort();
    linkLost_ = false;
}

}  // namespace swc

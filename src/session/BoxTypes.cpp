// The names of the box operations' values, as the front ends show and report them.
#include "session/BoxTypes.h"

namespace swc {

const char* BoxModeName(BoxMode mode) {
    switch (mode) {
        case BoxMode::Bootloader:
            return "configurable";
        case BoxMode::Application:
            return "diagnostics";
        case BoxMode::Recovery:
            return "recovery";
        case BoxMode::OtherProduct:
            return "otherproduct";
        case BoxMode::None:
            break;
    }
    return "none";
}

const char* BoxModeText(BoxMode mode) {
    switch (mode) {
        case BoxMode::Bootloader:
            return "configurable";
        case BoxMode::Application:
            return "diagnostics only";
        case BoxMode::Recovery:
            return "recovery (update only)";
        case BoxMode::OtherProduct:
            return "another product's software (update only)";
        case BoxMode::None:
            break;
    }
    return "none";
}

bool NothingSent(BoxSaveResult result) {
    switch (result) {
        case BoxSaveResult::Verified:
        case BoxSaveResult::Failed:
        case BoxSaveResult::NotVerified:
            return false;
        case BoxSaveResult::Lost:
        case BoxSaveResult::TimedOut:
        case BoxSaveResult::Unchanged:
        case BoxSaveResult::NoBackup:
        case BoxSaveResult::NeedsConsent:
        case BoxSaveResult::NoHeadunit:
        case BoxSaveResult::Refused:
            break;
    }
    return true;
}

const char* SaveBlockName(SaveBlock b) {
    switch (b) {
        case SaveBlock::NotUsable:
            return "notusable";
        case SaveBlock::NotConfigurable:
            return "notconfigurable";
        case SaveBlock::Busy:
            return "busy";
        case SaveBlock::NoHeadunit:
            return "noheadunit";
        case SaveBlock::None:
            break;
    }
    return "none";
}

const char* ResultName(BoxSaveResult r) {
    switch (r) {
        case BoxSaveResult::Unchanged:
            return "unchanged";
        case BoxSaveResult::Verified:
            return "verified";
        case BoxSaveResult::NoBackup:
            return "nobackup";
        case BoxSaveResult::NeedsConsent:
            return "needsconsent";
        case BoxSaveResult::NoHeadunit:
            return "noheadunit";
        case BoxSaveResult::Refused:
            return "refused";
        case BoxSaveResult::Lost:
            return "lost";
        case BoxSaveResult::TimedOut:
            return "timedout";
        case BoxSaveResult::NotVerified:
            return "notverified";
        case BoxSaveResult::Failed:
            break;
    }
    return "failed";
}

const char* ResultName(BoxUpdateResult r) {
    switch (r) {
        case BoxUpdateResult::Done:
            return "done";
        case BoxUpdateResult::Refused:
            return "refused";
        case BoxUpdateResult::NotKept:
            return "notkept";
        case BoxUpdateResult::NeedsConsent:
            return "needsconsent";
        case BoxUpdateResult::Failed:
            break;
    }
    return "failed";
}

const char* ResultName(ServiceResult r) {
    switch (r) {
        case ServiceResult::Answered:
            return "answered";
        case ServiceResult::Failed:
            return "failed";
        case ServiceResult::Gone:
            return "gone";
        case ServiceResult::NotSent:
            break;
    }
    return "notsent";
}

}  // namespace swc

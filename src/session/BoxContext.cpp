// What stops a save, as the box is known and the operations stand; the bound of each operation.
#include "session/BoxContext.h"

#include "swc/Swc.h"

namespace swc {

SaveBlock BoxContext::SaveBlocked() const {
    if (!info.notUsable.empty()) return SaveBlock::NotUsable;
    if (!CanConfigure() || !Connected()) return SaveBlock::NotConfigurable;
    if (Busy()) return SaveBlock::Busy;
    if (swc().SelectedHeadunit() == nullptr) return SaveBlock::NoHeadunit;
    return SaveBlock::None;
}

std::string BoxContext::WhyNotConfigurable() const {
    switch (SaveBlocked()) {
        case SaveBlock::NotUsable:
            return info.notUsable;
        case SaveBlock::NotConfigurable:
            return kNotConfigurableMessage;
        case SaveBlock::Busy:
            return "another operation is still running";
        case SaveBlock::NoHeadunit:  // the rows can be set; a save then says which is missing
        case SaveBlock::None:
            break;
    }
    return {};
}

void BoxContext::Guard(int limitMs, std::function<void()> onExpired) {
    underway.timedOut = false;
    if (!guard) guard = runtime.CreateTimer(limitMs, {});
    guard->SetEnabled(false);
    guard->SetInterval(limitMs);
    guard->SetOnTick([this, onExpired = std::move(onExpired)] {
        guard->SetEnabled(false);
        underway.timedOut = true;
        // The handler may guard the next step, replacing this one.
        const auto expired = onExpired;
        expired();
    });
    guard->SetEnabled(true);
}

void BoxContext::StopGuard() {
    if (guard) guard->SetEnabled(false);
}

}  // namespace swc

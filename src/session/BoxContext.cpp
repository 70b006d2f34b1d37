// What stops a save, as the box is known and the operations stand.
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

}  // namespace swc

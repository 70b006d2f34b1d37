#include "flash/ServiceCommands.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/AppLog.h"

namespace swc {

namespace {

constexpr std::string_view kAssert = "Assert";
constexpr std::string_view kRelease = "Release";
constexpr std::size_t kMaxCaption = 99;
constexpr std::uint8_t kReleaseBit = 0x10;
constexpr std::uint8_t kDataFlashErase = 0x50;
constexpr std::size_t kAppInfoLength = 58;
constexpr int kTagAppInfo = 3;
constexpr int kTagCrc = 4;
constexpr int kTagVersion = 13;

// Position in kServiceButtons, which is also the index into captions_; the array size means "not
// found". The table is in page order, so a tag is no index: tag 13 sits at 3.
std::size_t IndexOf(int tag) {
    for (std::size_t i = 0; i < kServiceButtons.size(); ++i)
        if (kServiceButtons[i].tag == tag) return i;
    return kServiceButtons.size();
}

}  // namespace

TServiceCommands::TServiceCommands(THID& link, Dialogs& dialogs) : link_(link), dialogs_(dialogs) {
    for (std::size_t i = 0; i < kServiceButtons.size(); ++i) captions_[i] = kServiceButtons[i].caption;
}

TServiceCommands::~TServiceCommands() = default;

std::string TServiceCommands::Caption(int tag) const {
    const std::size_t i = IndexOf(tag);
    return i < captions_.size() ? captions_[i] : std::string();
}

void TServiceCommands::Show(const std::string& text, MsgKind kind) {
    answer_.text += answer_.text.empty() ? text : "\n" + text;
    dialogs_.ShowMessage(text, kind, MsgButtons::Ok);
}

void TServiceCommands::Refused() {
    answer_.sent = false;
    Show(kServiceRefusedText, MsgKind::Warning);
}

void TServiceCommands::miscDiagsBtns(int tag) {
    serviceTag_ = tag;
    answer_ = ServiceAnswer{};
    const std::size_t button = IndexOf(tag);
    if (button == kServiceButtons.size()) return;
    answer_.sent = true;
    bool sent = true;
    switch (tag) {
        case 1:
            sent = link_.EnableFlash();
            break;
        case 2:
            sent = link_.EraseFlash(0, -1);
            break;
        case kTagAppInfo:
            sent = link_.ReadApplicationId(0);
            break;
        case kTagVersion:
            sent = link_.ReadApplicationId(1);
            break;
        case kTagCrc:
            sent = link_.CrcCheck();
            break;
        case 5:
            sent = link_.StartApp();
            break;
        case 7:
            Toggle(button, kDataFlashErase);
            return;
        default:  // 8..12: ACC, ILL, PBrake, Speed, Reverse
            Toggle(button, static_cast<std::uint8_t>(tag - 7));
            return;
    }
    if (!sent) Refused();
}

void TServiceCommands::Toggle(std::size_t button, std::uint8_t signal) {
    const std::string& caption = captions_[button];
    std::string next = caption;
    if (caption.starts_with(kAssert)) {
        next = std::string(kRelease) + caption.substr(kAssert.size());
    } else if (caption.starts_with(kRelease)) {
        signal |= kReleaseBit;
        next = std::string(kAssert) + caption.substr(kRelease.size());
    }
    if (!link_.AssertSignal(&signal, 1)) {
        Refused();
        return;
    }
    if (next.size() > kMaxCaption) next.resize(kMaxCaption);
    captions_[button] = next;
}

void TServiceCommands::ServiceReply(const ReceivedData& reply) {
    const std::int32_t tag = serviceTag_;
    serviceTag_ = 0;
    if (reply.data == nullptr) return;
    const auto length = static_cast<std::size_t>(std::max(reply.length, 0));
    // A reply shorter than what it must carry is not shown rather than read past its end.
    if (reply.command == ReadApplicationIdCmd && tag == kTagVersion && length >= kAppInfoLength + 2) {
        Show(Format("%d.%d", reply.data[kAppInfoLength], reply.data[kAppInfoLength + 1]),
             MsgKind::Information);
    } else if (reply.command == ReadApplicationIdCmd && tag == kTagAppInfo) {
        const auto* text = reinterpret_cast<const char*>(reply.data);
        Show(std::string(text, strnlen(text, std::min(length, kAppInfoLength))), MsgKind::Information);
    } else if (reply.command == CrcCheckCmd && tag == kTagCrc && length >= 1) {
        answer_.failed = reply.data[0] == 0;
        Show(Format("%s", reply.data[0] != 0 ? "OK!" : "FAIL"), MsgKind::Information);
    }
}

}  // namespace swc

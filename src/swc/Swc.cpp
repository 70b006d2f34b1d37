#include "swc/Swc.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/ByteOrder.h"
#include "core/Count.h"
#include "flash/Flashnvm.h"
#include "flash/UpdateCommand.h"

namespace swc {

namespace {

constexpr std::uint16_t kVehHeaderArgument = 0xFFFF;
constexpr int kVehHeaderLength = 8;
constexpr int kVehEntrySize = 8;
constexpr int kAdcReadingLength = 6;
constexpr int kAdcNotRead = 9999;
constexpr int kAdcMax = 4095;
constexpr int kNvmHexBytesPerLine = 32;
constexpr int kRecordHeaderSize = record_header::kPayload;

constexpr std::array<int, 15> kAdcThresholds = {3963, 3706, 3479, 3288, 3117, 2956, 2810, 2684,
                                                2569, 2458, 2356, 2267, 2185, 2104, 2029};
// Entry i is i with its four bits reversed.
constexpr std::array<int, 16> kAdcNibbles = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

namespace layout = config_record;

// A feature's name from any head unit that offers it (an id means one function on all).
std::string NotOfferedName(const TConfig& config, int id) {
    for (const THeadunit& h : config.Headunits) {
        if (const int k = FeaturePosition(h, id); k >= 0) return h.Features[static_cast<std::size_t>(k)].Text;
    }
    return Format("Feature %d", id);
}

std::int32_t ReadLe32Signed(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadLe32(p)); }

int ThresholdPosition(int value) {
    for (int i = 0; i < static_cast<int>(kAdcThresholds.size()); ++i) {
        if (kAdcThresholds[i] <= value) return i;
    }
    return 15;
}

}  // namespace

TSwc::TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view,
           SwcHost& host)
    : TSwc(link, nvm, runtime, log, dialogs, view, host, GetConfig()) {}

TSwc::TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view,
           SwcHost& host, const TConfig& config)
    : link_(link),
      nvm_(nvm),
      runtime_(runtime),
      log_(log),
      dialogs_(dialogs),
      view_(view),
      host_(host),
      config_(config) {
    rowButton_.fill(-1);
    readTimer_ = runtime_.CreateTimer(100, [this] { ReadTick(); });
    view_.SetHandlers({
        .headunitSelect = [this] { HeadunitSelect(); },
        .reloadConfig = [this] { ReloadConfig(); },
        .updateConfiguration = [this] { UpdateConfiguration(); },
        .resetToDefaults = [this] { ResetToDefaults(); },
    });
    HideRows();
    SetSaveEnabled(false);
}

TSwc::~TSwc() { nvm_.WriteHandler = nullptr; }

void TSwc::Detach() {
    readTimer_.reset();
    writeTimer_.reset();
    view_.SetHandlers({});
    // A write still running must not report to an object that is going.
    nvm_.WriteHandler = nullptr;
}

// ---- Page ----

void TSwc::HideRows() {
    rowButton_.fill(-1);  // a hidden row shows no button, and a save must not read it
    for (int r = 0; r < kSwcRowCount; ++r) view_.SetRowVisible(r, false);
    for (int l = 0; l < kSwcLabelCount; ++l) view_.SetLabelVisible(l, false);
    view_.SetColumnHeadingsVisible(false);
}

void TSwc::ClearPage() {
    savedKnown_ = false;
    HideRows();
    view_.SetHeadunitSelection(-1);
    view_.SetVehicleText("");
}

void TSwc::StopRead() {
    if (readTimer_) readTimer_->SetEnabled(false);
}

void TSwc::ReloadConfig() { StartRead(); }

void TSwc::SetSaveEnabled(bool enabled) {
    saveEnabled_ = enabled;
    view_.SetSaveEnabled(enabled);
}

void TSwc::LinkLost() {
    // What the box holds is unknown until it has been read again.
    SetSaveEnabled(false);
    if (!Verifying()) return;
    LogDebug(log_, kDebugNvm, "Read back interrupted: the save is not confirmed");
    readState_ = Done;
    nvmValid_ = false;
    dumpUsable_ = false;
    ReportSave(false);
}

void TSwc::ResultIn(const std::uint8_t* data, std::int32_t length) {
    if (data != nullptr && length >= 1 && data[0] == 1) {
        dialogs_.ShowMessage("OK!", MsgKind::Information);
    } else {
        dialogs_.ShowMessage("FAIL!", MsgKind::Error);
    }
}

// ---- Read sequence ----

void TSwc::StartRead() {
    if (config_.Buttons.size() > static_cast<std::size_t>(kSwcRowCount)) {
        dialogs_.ShowMessage("Configuration file appears to be corrupt (Error code: buffalo)",
                             MsgKind::Error);
        host_.TerminateApplication();
        return;
    }
    readState_ = Start;
    savedKnown_ = false;
    notUsable_ = "";
    // The transfer overwrites the image; no save may place a record until it is judged.
    dumpUsable_ = false;
    SetSaveEnabled(false);
    if (readTimer_) readTimer_->SetEnabled(true);
}

void TSwc::RequestPart(std::uint8_t sub, std::int32_t argument, int waitState) {
    if (link_.ReadConfigBlock(sub, argument)) readState_ = waitState;
}

void TSwc::ReadTick() {
    switch (readState_) {
        case Start:
            nvmCount_ = 0;
            vehCount_ = 0;
            adcSets_ = 0;
            adcSum_.fill(0);
            adcLatest_.fill(kAdcNotRead);
            vehHeader_.clear();
            adcReplies_.clear();
            // Bytes a short transfer does not reach must not pass for an earlier image.
            nvmImage_.fill(0);
            RequestPart(SubNvm, 0, WaitNvm);
            break;
        case RequestNvm:
            RequestPart(SubNvm, nvmCount_, WaitNvm);
            break;
        case RequestVehHeader:
            RequestPart(SubVeh, kVehHeaderArgument, WaitVehHeader);
            break;
        case RequestVeh:
            RequestPart(SubVeh, vehCount_, WaitVeh);
            break;
        case RequestAdc:
            RequestPart(SubAdc, 0, WaitAdc);
            break;
        case Finish:
            DoFinish();
            break;
        case VerifyNvm:
            RequestPart(SubNvm, nvmCount_, WaitVerifyNvm);
            break;
        case VerifyFinish:
            FinishVerify();
            break;
        case Done:
            // Its ticks would do nothing until the next read: a read that is done wakes nobody.
            StopRead();
            break;
        default:
            break;
    }
}

void TSwc::PartIn(std::array<std::uint8_t, kBufferSize>& buffer, int& count, const std::uint8_t* data,
                  std::int32_t length, int nextPart, int afterLast) {
    if (length == 0) {
        readState_ = afterLast;
    } else if (count + length <= kBufferSize) {
        std::memcpy(buffer.data() + count, data, static_cast<std::size_t>(length));
        count += length;
        readState_ = nextPart;
    } else if (Verifying()) {
        // More than a data flash holds: this is not the dump the write went into.
        verifyOverrun_ = true;
        readState_ = VerifyFinish;
    } else {
        return;  // dropped: nothing more is asked until the next read
    }
    ReadTick();
}

void TSwc::DataIn(DataType type, const std::uint8_t* data, std::uint8_t /*command*/, std::int32_t length) {
    if (type == DataType::ResultFlag) {
        ResultIn(data, length);
        return;
    }
    if (type != DataType::ConfigBlock) return;
    if (data == nullptr || length < 0) length = 0;

    switch (readState_) {
        case WaitNvm:
            LogDebug(log_, kDebugNvm, "DataIn: NVM: %d / %d bytes", length, nvmCount_);
            PartIn(nvmImage_, nvmCount_, data, length, RequestNvm, RequestVehHeader);
            break;
        case WaitVerifyNvm:
            LogDebug(log_, kDebugNvm, "DataIn: NVM read back: %d / %d bytes", length, nvmCount_);
            PartIn(nvmImage_, nvmCount_, data, length, VerifyNvm, VerifyFinish);
            break;
        case WaitVehHeader:
            vehHeader_.assign(data, data + length);
            VehicleHeaderIn(data, length);
            break;
        case WaitVeh:
            LogDebug(log_, kDebugVehicle, "DataIn: VEH: %d / %d bytes", length, vehCount_);
            PartIn(vehTable_, vehCount_, data, length, RequestVeh, RequestAdc);
            break;
        case WaitAdc:
            if (adcReplies_.size() < kAdcRepliesKept) adcReplies_.emplace_back(data, data + length);
            if (length >= kAdcReadingLength) {
                LogDebug(log_, kDebugAdc, "DataIn: ADC: %02X %02X %02X %02X %02X %02X", data[0], data[1],
                         data[2], data[3], data[4], data[5]);
            }
            AdcIn(data, length);
            break;
        default:
            break;
    }
}

void TSwc::VehicleHeaderIn(const std::uint8_t* data, std::int32_t length) {
    if (length != kVehHeaderLength) {
        notUsable_ = kHeaderTooOldMessage;
        dialogs_.ShowMessage(kHeaderTooOldMessage, MsgKind::Warning);
        host_.ShowSwcPage(false);
        readState_ = Done;
        return;
    }
    vehVersion_ = ReadLe32Signed(data);
    vehSize_ = ReadLe32Signed(data + 4);
    if (vehSize_ <= kBufferSize && vehVersion_ < 2) {
        // The first table request goes out on the next timer tick.
        readState_ = RequestVeh;
        return;
    }
    readState_ = Done;
    dialogs_.ShowMessage(GetLangText(config_.Language, TextId::NotSupported), MsgKind::Error);
    host_.TerminateApplication();
}

void TSwc::DoFinish() {
    readState_ = Done;
    LogDebug(log_, kDebugIdentity, "PatchId %03x", patchId_);
    const bool usable = DecideNvm();
    if (usable) host_.ShowSwcPage(true);
    ShowVehicle();
    SetSaveEnabled(usable);
    TakeSaved();
    if (OnReadDone) OnReadDone();
    host_.SwcReadDone();
}

void TSwc::LogNvmHex() {
    if (!log_.DebugEnabled(kDebugNvm)) return;
    log_.AppendLog("NVM data:");
    for (int offset = 0; offset < nvmCount_; offset += kNvmHexBytesPerLine) {
        std::string line = Format("%03X: ", offset);
        const int end = std::min(offset + kNvmHexBytesPerLine, nvmCount_);
        for (int i = offset; i < end; ++i) line += Format("%02X.", nvmImage_[i]);
        log_.AppendLog(line);
    }
}

bool TSwc::DecideNvm(bool quiet) {
    nvmValid_ = false;
    recordFound_ = false;
    dumpUsable_ = nvmCount_ == kBufferSize;
    bool result = true;
    // What the stored-data page may be offered: only bytes this transfer wrote.
    std::memcpy(rawDump_.data(), nvmImage_.data(), static_cast<std::size_t>(nvmCount_));
    rawCount_ = nvmCount_;

    if (nvmCount_ == 0) {
        LogDebug(log_, kDebugNvm, "Failed to read NVM, going for defaults");
    } else {
        LogNvmHex();
        if (nvmCount_ == kBufferSize) {
            LogDebug(log_, kDebugNvm, "Smells like a data dump to me");
            if (nvm_.ReadRecord(rawDump_.data(), nvmImage_.data(), kBufferSize, kBufferSize)) {
                recordLength_ = nvm_.PayloadLength();
                recordFound_ = true;
            }
        }
        if (ReadLe32(nvmImage_.data() + layout::kSignatureOffset) == NvmSignature) {
            const int version = nvmImage_[layout::kVersionOffset];
            LogDebug(log_, kDebugNvm, "NVM has valid signature");
            LogDebug(log_, kDebugNvm, "NVM data version: %d", version);
            if (version == NvmDataVersion) {
                nvmValid_ = true;
            } else if (quiet) {
                result = false;
            } else {
                notUsable_ = version < NvmDataVersion ? kTooOldMessage : kTooNewMessage;
                dialogs_.ShowMessage(notUsable_, MsgKind::Warning);
                result = false;
            }
        } else {
            LogDebug(log_, kDebugNvm, "No valid signature on NVM");
        }
    }
    LogDebug(log_, kDebugNvm, "Final decision: NVM %s", nvmValid_ ? "valid" : "invalid");
    return result;
}

std::span<const std::uint8_t> TSwc::GetRawDump() const {
    return std::span<const std::uint8_t>(rawDump_.data(), static_cast<std::size_t>(rawCount_));
}

// ---- Identification ----

void TSwc::AdcIn(const std::uint8_t* p, std::int32_t length) {
    readState_ = RequestAdc;
    // A reading too short to hold its six fields is skipped like an unknown channel.
    if (p != nullptr && length >= kAdcReadingLength) {
        patchId_ = p[2] * 256 + p[1] * 16 + p[0];
        const int c = p[3];
        if (c >= 3) {
            LogDebug(log_, kDebugAdc, "Got channel %d", c);
        } else {
            adcLatest_[c] = p[4] * 256 + p[5];
            const bool complete =
                std::all_of(adcLatest_.begin(), adcLatest_.end(), [](int v) { return v <= kAdcMax; });
            if (complete) {
                LogDebug(log_, kDebugAdc, "ADC%d: %d / %d / %d", adcSets_, adcLatest_[0], adcLatest_[1],
                         adcLatest_[2]);
                if (adcSets_ == 0) {
                    // The first complete set may hold readings from before the lines settled.
                    adcSum_.fill(0);
                    adcSets_ = 1;
                } else {
                    for (int i = 0; i < 3; ++i) adcSum_[i] += adcLatest_[i];
                    const int before = adcSets_++;
                    if (before >= kAdcSetsAveraged) {
                        for (int& s : adcSum_) s /= kAdcSetsAveraged;
                        VehicleFromAdc();
                        readState_ = Finish;
                    }
                }
                adcLatest_.fill(kAdcNotRead);
            }
        }
    }
    ReadTick();
}

void TSwc::VehicleFromAdc() {
    const int high = kAdcNibbles[ThresholdPosition(adcSum_[1])];
    const int low = kAdcNibbles[ThresholdPosition(adcSum_[0])];
    vehicleId_ = (high * 16 + low) ^ 0xFF;
    LogDebug(log_, kDebugAdc, "%d + %d = vehicle %d", adcSum_[1], adcSum_[0], vehicleId_);
}

void TSwc::DrawDip() { view_.PaintDip(DipPicture(vehicleId_, view_.DipWidth(), view_.DipHeight())); }

void TSwc::ShowVehicle() {
    DrawDip();
    const std::string name = GetVehicleName(config_, vehicleId_);
    view_.SetVehicleText(name + Format(" (%d)", vehicleId_));
    if (name.empty()) {
        view_.SetVehicleWarningVisible(true);
        dialogs_.ShowMessage(GetLangText(config_.Language, TextId::VehicleUnknown), MsgKind::Information);
    } else {
        view_.SetVehicleWarningVisible(false);
    }
    SelectHeadunit();
}

void TSwc::SelectHeadunit() {
    const int remembered = view_.HeadunitSelection();
    std::vector<std::string> names;
    int match = -1;
    for (std::size_t i = 0; i < config_.Headunits.size(); ++i) {
        names.push_back(config_.Headunits[i].Name);
        if (config_.Headunits[i].Id == patchId_) match = static_cast<int>(i);  // a later duplicate wins
    }
    view_.SetHeadunitItems(names);
    view_.SetHeadunitSelection(match);
    if (match < 0) {
        LogDebug(log_, kDebugIdentity, "patchid doesn't match any recognised hu's");
        // Rows, choices and head unit of an earlier read (maybe of another box) must not
        // be saved over this one: the user picks the head unit again.
        if (remembered != -1) LogDebug(log_, kDebugIdentity, "earlier head unit choice dropped");
        selectedHeadunit_ = nullptr;
        HideRows();
        dialogs_.ShowMessage(GetLangText(config_.Language, TextId::HeadunitUnknown), MsgKind::Information);
        view_.SetHeadunitWarningVisible(true);
        return;
    }
    HeadunitSelect();
    view_.SetHeadunitWarningVisible(false);
}

void TSwc::HeadunitSelect() {
    const int index = view_.HeadunitSelection();
    if (index < 0 || static_cast<std::size_t>(index) >= config_.Headunits.size()) return;
    selectedHeadunit_ = &config_.Headunits[static_cast<std::size_t>(index)];
    LogDebug(log_, kDebugIdentity, "current head unit %s", selectedHeadunit_->Name.c_str());
    view_.SetHeadunitWarningVisible(false);
    PopulateRows();
}

// ---- Rows ----

std::pair<std::string, std::int32_t> TSwc::GetFeature(const THeadunit& headunit, std::int32_t position) {
    if (static_cast<std::uint32_t>(position) < headunit.Features.size()) {
        const TFeature& f = headunit.Features[static_cast<std::size_t>(position)];
        return {f.Text, f.Id};
    }
    return {"Invalid", 0};
}

std::uint32_t TSwc::AvailableButtons(int vehicleId) const {
    const int entry = vehicleId * kVehEntrySize;
    if (vehicleId < 0 || entry + kVehEntrySize > vehCount_) return 0;
    return ReadLe32(vehTable_.data() + entry + 4);
}

void TSwc::HideRowsFrom(int row) {
    for (int r = row; r < kSwcRowCount; ++r) {
        view_.SetRowVisible(r, false);
        if (r < kSwcLabelCount) view_.SetLabelVisible(r, false);
    }
}

void TSwc::PopulateRows() {
    if (selectedHeadunit_ == nullptr) return;
    const THeadunit& hu = *selectedHeadunit_;
    const std::uint32_t available = AvailableButtons(vehicleId_);
    LogDebug(log_, kDebugRows, "Available Buttons for vehicle: %08X", available);

    std::vector<std::string> items;
    for (std::size_t k = 0; k < hu.Features.size(); ++k) items.push_back(hu.Features[k].Text);
    for (int r = 0; r < kSwcRowCount; ++r) view_.SetRowItems(r, items);

    rowButton_.fill(-1);
    rowNotOffered_.fill(0);
    int r = 0;
    // Moves to the right column: the left rows still free stay hidden.
    auto startRightColumn = [&] {
        for (int row = r; row < kSwcColumnRows; ++row) {
            view_.SetRowVisible(row, false);
            view_.SetLabelVisible(row, false);
        }
        r = kSwcColumnRows;
    };
    const int storedCount = StorableButtons();
    const std::string notStoredTip =
        Format(kRowNotStoredTip, CountText(storedCount, "button", "buttons").c_str());

    for (std::size_t bi = 0; bi < config_.Buttons.size(); ++bi) {
        const int i = static_cast<int>(bi);
        const TVehicleButton& button = config_.Buttons[bi];
        const std::uint32_t m = static_cast<std::uint32_t>(button.Mask);
        LogDebug(log_, kDebugRows, "But %d", i);
        if ((available & m) == 0) {
            if (m >= kHoldMaskStart && (available & (m >> 16)) != 0) {
                // Keep the long-press row beside its short press even though it is empty.
                LogDebug(log_, kDebugRows, "Is not available, but is available as non-hold");
                if (r < kSwcColumnRows) startRightColumn();
                if (r < kSwcRowCount) view_.SetRowVisible(r, false);
                ++r;
            } else {
                LogDebug(log_, kDebugRows, "Is not available");
            }
            continue;
        }
        LogDebug(log_, kDebugRows, "Is available");
        if (m >= kHoldMaskStart && r < kSwcColumnRows) startRightColumn();
        // A database with more buttons of one kind than the page has rows gets no more rows.
        if (r >= kSwcRowCount) continue;
        if (m < kHoldMaskStart && r < kSwcLabelCount) {
            view_.SetLabelCaption(r, button.Text);
            view_.SetLabelVisible(r, true);
        }
        rowButton_[r] = i;
        view_.SetRowVisible(r, true);
        // The stored image has no pair for this button and the box's record keeps its
        // count: a choice here could never be stored, so the row does not take one.
        const bool storable = i < storedCount;
        view_.SetRowEnabled(r, storable, storable ? std::string() : notStoredTip);

        int wanted;
        if (nvmValid_ && i < storedCount && nvmImage_[layout::AssignedOffset(i)] != 0) {
            wanted = nvmImage_[layout::AssignedOffset(i)];
            LogDebug(log_, kDebugRows, "Name '%s'. Remapped to: %d", button.Text.c_str(), wanted);
        } else {
            wanted = button.DefaultFeature;
            LogDebug(log_, kDebugRows, "Name '%s'. Requires default feature: %d", button.Text.c_str(),
                     wanted);
        }
        int k = FeaturePosition(hu, wanted);
        if (k < 0) {
            k = FeaturePosition(hu, button.DefaultFeature);
            LogDebug(log_, kDebugRows, "Returned id %d is invalid! Defaulting to id %d", wanted,
                     button.DefaultFeature);
        }
        if (k < 0 && wanted != 0) {
            // Neither is offered: the row shows what the box holds, marked, instead of nothing.
            std::vector<std::string> extended = items;
            extended.push_back(NotOfferedName(config_, wanted) + kNotOfferedSuffix);
            view_.SetRowItems(r, extended);
            k = static_cast<int>(items.size());
            rowNotOffered_[static_cast<std::size_t>(r)] = wanted;
        }
        view_.SetRowSelection(r, k);
        ++r;
    }
    HideRowsFrom(r);
    view_.SetColumnHeadingsVisible(true);
}

// ---- Save and reset ----

int TSwc::RowOfButton(int button) const {
    const auto it = std::find(rowButton_.begin(), rowButton_.end(), button);
    return it == rowButton_.end() ? -1 : static_cast<int>(it - rowButton_.begin());
}

int TSwc::RowFeatureNotOffered(int row) const {
    return row >= 0 && row < kSwcRowCount ? rowNotOffered_[static_cast<std::size_t>(row)] : 0;
}

int TSwc::StorableButtons() const {
    return nvmValid_ ? nvmImage_[layout::kCountOffset] : static_cast<int>(config_.Buttons.size());
}

int TSwc::SavePayloadLength(int buttons) const {
    // A record shorter than its pairs would drop the user's later choices while the
    // write reports success, and every later save would find them changed again.
    const int composed = layout::ImageLength(buttons);
    const int recorded = recordFound_ ? recordLength_ : 0;
    // The box places each block of the data sequence by its number, so a record must
    // start on a block boundary; a footprint of whole blocks keeps the next one there.
    const int blocks = static_cast<int>(TFlash::kDataBlockSize);
    const int length =
        (std::max(recorded, composed) + kRecordHeaderSize + blocks - 1) / blocks * blocks - kRecordHeaderSize;
    // Pairs past the longest record are those of buttons without rows: all zero.
    return std::min(length, kMaxRecordPayload);
}

TSwc::SaveStart TSwc::CanActOnRows(bool tell) {
    if (!saveEnabled_) {
        if (tell) dialogs_.ShowMessage(kSaveNeedsDumpMessage, MsgKind::Warning);
        return SaveStart::NotReady;
    }
    // Without a head unit every pair would be 0: the box would ignore every button.
    if (selectedHeadunit_ == nullptr || view_.HeadunitSelection() < 0) {
        if (tell) dialogs_.ShowMessage(kSelectHeadunitMessage, MsgKind::Information);
        return SaveStart::NoHeadunit;
    }
    if (std::all_of(rowButton_.begin(), rowButton_.end(), [](int b) { return b < 0; })) {
        if (tell) dialogs_.ShowMessage(kNoRowsMessage, MsgKind::Information);
        return SaveStart::NoRows;
    }
    return SaveStart::Started;
}

TSwc::SaveStart TSwc::UpdateConfiguration() {
    LogDebug(log_, kDebugNvm, "UpdateConfiguration");
    if (const SaveStart refused = CanActOnRows(true); refused != SaveStart::Started) return refused;
    int n = StorableButtons();
    int copied = 0;
    if (!nvmValid_) {
        workImage_.fill(0);
        WriteLe16(workImage_.data() + layout::kSettingOffset, layout::kDefaultSetting);
    } else {
        LogDebug(log_, kDebugNvm, "NVM valid, using as base, num buttons = %d", n);
        // A plain image (no dump) is its own base: all of it was received.
        copied = std::clamp(recordFound_ ? recordLength_ : nvmCount_, 0, kBufferSize);
        std::copy_n(nvmImage_.begin(), copied, workImage_.begin());
    }
    n &= 0xFF;

    for (int i = 0; i < n; ++i) {
        std::uint8_t defaultFeature = 0;
        std::uint8_t assigned = 0;
        // Only buttons of the database have rows, so Buttons[i] exists here.
        if (const int r = RowOfButton(i); r >= 0) {
            defaultFeature =
                static_cast<std::uint8_t>(config_.Buttons[static_cast<std::size_t>(i)].DefaultFeature);
            if (selectedHeadunit_ != nullptr) {
                const int selected = view_.RowSelection(r);
                // The extra entry of a feature the head unit lacks keeps the pair as stored.
                if (RowFeatureNotOffered(r) != 0 &&
                    selected == static_cast<int>(selectedHeadunit_->Features.size()))
                    assigned = nvmValid_ && i < StorableButtons() ? nvmImage_[layout::AssignedOffset(i)] : 0;
                else
                    assigned = static_cast<std::uint8_t>(GetFeature(*selectedHeadunit_, selected).second);
            }
        }
        workImage_[static_cast<std::size_t>(layout::DefaultOffset(i))] = defaultFeature;
        workImage_[static_cast<std::size_t>(layout::AssignedOffset(i))] = assigned;
    }
    WriteLe32(workImage_.data() + layout::kSignatureOffset, NvmSignature);
    workImage_[layout::kVersionOffset] = NvmDataVersion;
    workImage_[layout::kCountOffset] = static_cast<std::uint8_t>(n);
    workImage_[layout::kPadOffset] = 0xFF;
    workImage_[layout::kPadOffset + 1] = 0xFF;

    const int compared = layout::ImageLength(n);
    if (std::equal(workImage_.begin(), workImage_.begin() + compared, nvmImage_.begin())) {
        LogDebug(log_, kDebugNvm, "Worked out same as before - no need for update");
        dialogs_.ShowMessage(kNoChangesMessage, MsgKind::Information);
        return SaveStart::Unchanged;
    }
    LogDebug(log_, kDebugNvm, "Worked out different");
    // Without a whole dump that matches the box, the free slot and the erase would be
    // guesses, and a guess can write over a record the box still holds.
    if (!dumpUsable_) {
        dialogs_.ShowMessage(kSaveNeedsDumpMessage, MsgKind::Warning);
        return SaveStart::NotReady;
    }
    const int length = SavePayloadLength(n);
    // Padding goes to the box: never bytes an earlier save left here.
    const int composedEnd = std::max(copied, compared);
    if (length > composedEnd) std::fill(workImage_.begin() + composedEnd, workImage_.begin() + length, 0);
    payloadWrite_ = false;
    return StartRecordWrite(length) ? SaveStart::Started : SaveStart::NotReady;
}

bool TSwc::StartRecordWrite(int length) {
    nvm_.WriteHandler = [this](std::int32_t status) { WriteDone(status); };
    // The dump is a whole one and the length within a record's bounds, so the writer
    // starts; it places the record in RawDump too, so a second save goes after it.
    if (nvm_.WriteRecord(rawDump_.data(), workImage_.data(), nvmCount_, length) != RecordWrite::Started) {
        nvm_.WriteHandler = nullptr;
        dialogs_.ShowMessage(kSaveNeedsDumpMessage, MsgKind::Warning);
        return false;
    }
    // The read-back must find exactly this record current.
    const std::uint8_t* record = rawDump_.data() + nvm_.WrittenOffset();
    writtenCounter_ = ReadLe16(record + record_header::kCounter);
    writtenPayload_.assign(workImage_.begin(), workImage_.begin() + length);
    writing_ = true;
    writeTimedOut_ = false;
    writeReadBack_ = false;
    if (!writeTimer_) writeTimer_ = runtime_.CreateTimer(writeLimitMs_, [this] { WriteExpired(); });
    writeTimer_->SetEnabled(false);
    writeTimer_->SetInterval(writeLimitMs_);
    writeTimer_->SetEnabled(true);
    if (updateDialog_ != nullptr) updateDialog_->ShowModal();
    return true;
}

void TSwc::WriteExpired() {
    writeTimer_->SetEnabled(false);
    if (!writing_) return;
    LogDebug(log_, kDebugNvm, "The write did not finish in time");
    // A late reply must not complete it; what the box holds is unknown until read again.
    nvm_.WriteHandler = nullptr;
    if (Verifying()) readState_ = Done;
    dumpUsable_ = false;
    SetSaveEnabled(false);
    writeTimedOut_ = true;
    ReportSave(false);
    dialogs_.ShowMessage(kWriteTimedOutMessage, MsgKind::Warning);
}

std::span<const std::uint8_t> TSwc::RecordPayload() const {
    if (!recordFound_) return {};
    return std::span<const std::uint8_t>(nvmImage_.data(),
                                         static_cast<std::size_t>(std::clamp(recordLength_, 0, kBufferSize)));
}

TSwc::SaveStart TSwc::WritePayload(std::span<const std::uint8_t> payload) {
    LogDebug(log_, kDebugNvm, "WritePayload");
    // A restore needs no head unit or rows, but it does need the whole dump as read.
    if (!saveEnabled_ || !dumpUsable_ || readState_ != Done || payload.empty() ||
        payload.size() > static_cast<std::size_t>(kMaxRecordPayload)) {
        dialogs_.ShowMessage(kSaveNeedsDumpMessage, MsgKind::Warning);
        return SaveStart::NotReady;
    }
    if (config_record::SamePayload(RecordPayload(), payload)) {
        LogDebug(log_, kDebugNvm, "Worked out same as before - no need for update");
        return SaveStart::Unchanged;
    }
    const int size = static_cast<int>(payload.size());
    const int blocks = static_cast<int>(TFlash::kDataBlockSize);
    // Whole blocks, as every save writes, so the next record starts on a block boundary.
    const int length = std::min((size + kRecordHeaderSize + blocks - 1) / blocks * blocks - kRecordHeaderSize,
                                kMaxRecordPayload);
    std::copy(payload.begin(), payload.end(), workImage_.begin());
    std::fill(workImage_.begin() + size, workImage_.begin() + length, 0);
    payloadWrite_ = true;
    return StartRecordWrite(length) ? SaveStart::Started : SaveStart::NotReady;
}

void TSwc::ResetToDefaults() {
    if (CanActOnRows(false) != SaveStart::Started) return;
    const int n = StorableButtons();
    for (int i = 0; i < n; ++i) {
        const int r = RowOfButton(i);
        if (r < 0) continue;
        view_.SetRowSelection(
            r,
            FeaturePosition(*selectedHeadunit_, config_.Buttons[static_cast<std::size_t>(i)].DefaultFeature));
    }
}

void TSwc::TakeSaved() {
    for (int r = 0; r < kSwcRowCount; ++r) savedRows_[static_cast<std::size_t>(r)] = view_.RowSelection(r);
    savedHeadunit_ = selectedHeadunit_;
    savedKnown_ = true;
}

bool TSwc::Unsaved() const {
    if (!savedKnown_ || readState_ != Done) return false;
    // Another head unit lays every row out again.
    if (selectedHeadunit_ != savedHeadunit_) return true;
    for (int r = 0; r < kSwcRowCount; ++r)
        if (rowButton_[static_cast<std::size_t>(r)] >= 0 &&
            view_.RowSelection(r) != savedRows_[static_cast<std::size_t>(r)])
            return true;
    return false;
}

void TSwc::WriteDone(int status) {
    if (status == FlashStatusDone) {
        // An acknowledged write is not yet a stored one.
        StartVerify();
        return;
    }
    // The dump already holds the new record (and maybe an erased sector); after a
    // failure the box may hold neither, so the next save needs a fresh read.
    dumpUsable_ = false;
    ReportSave(false);
}

void TSwc::ReportSave(bool succeeded) {
    // Once per write: a result after the write ran out of time is nobody's.
    if (!writing_) return;
    writing_ = false;
    if (writeTimer_) writeTimer_->SetEnabled(false);
    if (updateDialog_ != nullptr) updateDialog_->ShowResult(succeeded);
    host_.SwcWriteEnded(succeeded);
}

void TSwc::StartVerify() {
    LogDebug(log_, kDebugNvm, "Reading the data flash back");
    nvmCount_ = 0;
    nvmImage_.fill(0);
    verifyOverrun_ = false;
    readState_ = VerifyNvm;
    // Retries a request the busy link refused on the read timer's ticks.
    if (readTimer_) readTimer_->SetEnabled(true);
    ReadTick();
}

void TSwc::FinishVerify() {
    readState_ = Done;
    // From here RawDump, NvmImage, NvmValid and RecordLength describe the box as it is,
    // so the next save compares with what is stored.
    DecideNvm(true);
    if (verifyOverrun_) dumpUsable_ = false;
    // Without the whole dump nothing is known about the log: only a new read helps.
    if (!dumpUsable_) SetSaveEnabled(false);
    bool verified = false;
    const std::optional<std::int32_t> at = nvm_.CurrentOffset();
    if (dumpUsable_ && recordFound_ && at) {
        using namespace record_header;
        const std::uint8_t* record = rawDump_.data() + *at;
        verified = ReadLe16(record + kToken) == kRecordTokenValid &&
                   ReadLe16(record + kCounter) == writtenCounter_ &&
                   std::size_t{ReadLe16(record + kLength)} == writtenPayload_.size() + 2 &&
                   std::equal(writtenPayload_.begin(), writtenPayload_.end(), record + kPayload);
    }
    writeReadBack_ = writing_ && dumpUsable_;
    if (verified && payloadWrite_ && selectedHeadunit_ != nullptr) PopulateRows();
    if (verified) TakeSaved();
    payloadWrite_ = false;
    if (verified)
        LogDebug(log_, kDebugNvm, "Read back: record %d is current", writtenCounter_);
    else
        LogDebug(log_, kDebugNvm, "Read back: the interface does not hold the record just written");
    ReportSave(verified);
}

}  // namespace swc

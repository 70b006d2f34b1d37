#pragma once
// TSwc: reads the box's configuration, identifies vehicle and head unit, lays out
// the button rows of the "SWC" page, saves and resets.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "flash/ConfigRecord.h"
#include "link/Hid.h"
#include "swc/DipPicture.h"

namespace swc {

class TFlashNvm;
class UpdateDialogPort;

inline constexpr int kSwcRowCount = 32;    // 16 short-press lists left, 16 long-press lists right
inline constexpr int kSwcLabelCount = 16;  // button names beside the left lists
inline constexpr int kSwcColumnRows = 16;

// The page's events, wired by TSwc when it is created and cleared by Detach.
struct SwcHandlers {
    std::function<void()> headunitSelect;  // the user picked a head unit
    std::function<void()> reloadConfig;
    std::function<void()> updateConfiguration;
    std::function<void()> resetToDefaults;
};

// What TSwc asks of the window around its page (the session passes it on).
class SwcHost {
public:
    virtual ~SwcHost() = default;
    // The main window's ShowSwcPage.
    virtual void ShowSwcPage(bool show) = 0;
    // Ends the program (after a box that says why).
    virtual void TerminateApplication() = 0;
    // A read sequence has finished and the page has been laid out.
    virtual void SwcReadDone() {}
    // A configuration write has ended, once per write: verified (read back as sent) or not;
    // WriteTimedOut() tells a write that ran out of time.
    virtual void SwcWriteEnded(bool /*verified*/) {}
};

// What TSwc needs from its page (implemented by the Qt page, faked in tests); set once,
// at construction. Setting a selection from here never raises the page's selection event.
class SwcView {
public:
    virtual ~SwcView() = default;
    virtual void SetHandlers(SwcHandlers /*handlers*/) {}

    // Row lists 0 to 31; index -1 selects nothing.
    virtual void SetRowItems(int /*row*/, const std::vector<std::string>& /*items*/) {}
    virtual void SetRowSelection(int /*row*/, int /*index*/) {}
    virtual int RowSelection(int /*row*/) const { return -1; }
    virtual void SetRowVisible(int /*row*/, bool /*visible*/) {}
    // A disabled row keeps its selection; the tooltip says why it cannot be changed.
    virtual void SetRowEnabled(int /*row*/, bool /*enabled*/, const std::string& /*tooltip*/) {}
    // Name labels of rows 0 to 15; a caption is shown centred in the list's width.
    virtual void SetLabelCaption(int /*label*/, const std::string& /*caption*/) {}
    virtual void SetLabelVisible(int /*label*/, bool /*visible*/) {}
    // "Short press" and "Long press".
    virtual void SetColumnHeadingsVisible(bool /*visible*/) {}
    // "Save to interface" and "Reset to defaults".
    virtual void SetSaveEnabled(bool /*enabled*/) {}

    virtual void SetVehicleText(const std::string& /*text*/) {}
    virtual void SetVehicleWarningVisible(bool /*visible*/) {}
    virtual void SetHeadunitItems(const std::vector<std::string>& /*names*/) {}
    virtual void SetHeadunitSelection(int /*index*/) {}
    virtual int HeadunitSelection() const { return -1; }
    virtual void SetHeadunitWarningVisible(bool /*visible*/) {}

    // The DIP switch picture: its bitmap's size, and the steps that repaint it whole.
    virtual int DipWidth() const { return kDipWidth; }
    virtual int DipHeight() const { return kDipHeight; }
    virtual void PaintDip(const std::vector<DipPrimitive>& /*steps*/) {}
};

class TSwc {
public:
    enum ReadStates : int {
        Start = 0,
        RequestNvm = 1,
        WaitNvm = 2,
        RequestVehHeader = 3,
        WaitVehHeader = 4,
        RequestVeh = 5,
        WaitVeh = 6,
        RequestAdc = 7,
        WaitAdc = 8,
        Finish = 9,
        Done = 10,
        // Reading the data flash back after a write.
        VerifyNvm = 11,
        WaitVerifyNvm = 12,
        VerifyFinish = 13,
    };
    enum SubCommands : std::uint8_t { SubNvm = 1, SubVeh = 2, SubAdc = 3 };

    static constexpr std::uint32_t NvmSignature = config_record::kSignature;
    static constexpr int NvmDataVersion = config_record::kVersion;
    static constexpr int kBufferSize = 4096;
    static constexpr int kAdcSetsAveraged = 24;

    // Uses GetConfig() as its database.
    TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view,
         SwcHost& host);
    // With a database of the caller's (tests, tools).
    TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view,
         SwcHost& host, const TConfig& config);
    ~TSwc();
    TSwc(const TSwc&) = delete;
    TSwc& operator=(const TSwc&) = delete;

    // Replies routed by the main window: ConfigBlock and ResultFlag.
    void DataIn(DataType type, const std::uint8_t* data, std::uint8_t command, std::int32_t length);
    void StartRead();
    void ReadTick();
    void Detach();
    void HideRows();
    void ClearPage();
    // The box has gone: nothing more of a read is asked (its timer rests until the next read).
    void StopRead();
    void ReloadConfig();
    // The link timed out or the box went: no save or reset until the next complete read,
    // and a read-back in progress ends as a failed save.
    void LinkLost();

    // Judges the image just transferred; quiet: no boxes about its version (the read-back).
    bool DecideNvm(bool quiet = false);
    // The bytes of the last completed image transfer: the whole data-flash dump when one
    // was received, otherwise the plain image as received (empty before any transfer).
    std::span<const std::uint8_t> GetRawDump() const;

    void AdcIn(const std::uint8_t* payload, std::int32_t length);
    void VehicleFromAdc();
    void ShowVehicle();
    void SelectHeadunit();
    void HeadunitSelect();
    void DrawDip();
    void PopulateRows();
    static std::pair<std::string, std::int32_t> GetFeature(const THeadunit& headunit, std::int32_t position);
    // The vehicle's available-buttons mask; 0 when its entry was not received.
    std::uint32_t AvailableButtons(int vehicleId) const;

    // Save and reset, wired to the page's buttons. A save that is not started says why in
    // its own box; the result says what happened without it.
    enum class SaveStart { Started, Unchanged, NotReady, NoHeadunit, NoRows };
    SaveStart UpdateConfiguration();
    // A restore: writes payload as the new record exactly as it stands, whatever the rows
    // show (zeros added only to fill the record's last block), and reads it back like a
    // save. The rows are laid out from it once it is verified. Answers Started, Unchanged
    // or NotReady: the rows play no part in it.
    SaveStart WritePayload(std::span<const std::uint8_t> payload);
    // The payload of the current record as read (empty when the box holds none).
    std::span<const std::uint8_t> RecordPayload() const;
    void ResetToDefaults();
    // The rows or the head unit shown are not what the box held when it was last read or
    // a write to it was verified: a read, a file, an update or closing would lose them.
    bool Unsaved() const;
    // The outcome of a configuration write (2 = success), passed on to the update dialog.
    void WriteDone(int status);
    // The modal dialog shown while a save is written; without one a save still writes.
    void SetUpdateDialog(UpdateDialogPort* dialog) { updateDialog_ = dialog; }
    // How long a write and its read-back may take before it ends as failed: the link's own
    // timeout ends a silent box, this one a box that answers but never finishes.
    static constexpr int kWriteLimitMs = 120000;
    void SetWriteLimit(int ms) { writeLimitMs_ = ms; }
    // The last write ran out of time.
    bool WriteTimedOut() const { return writeTimedOut_; }
    // The last write was read back whole (as written or not); without that, what the box
    // holds after a write that went out is unknown.
    bool WriteReadBack() const { return writeReadBack_; }
    static constexpr const char* kWriteTimedOutMessage =
        "The interface did not finish the write in time. Reload from the interface before saving again.";
    // Called when a read sequence has finished and the page has been laid out.
    std::function<void()> OnReadDone;
    static constexpr const char* kNoChangesMessage = "No update is required as no changes have been made";
    static constexpr const char* kTooOldMessage =
        "The interface software is too old. Please update the interface software. ";
    static constexpr const char* kTooNewMessage =
        "The interface software is newer than this software. Please update this software. ";
    static constexpr const char* kHeaderTooOldMessage =
        "Interface is too hold for this version of the software, please try to update the interface. ";
    // Why the last read left the page hidden (an image of another data version, a box too
    // old for its vehicle table); empty when the page can be used.
    const char* NotUsable() const { return notUsable_; }
    static constexpr const char* kSelectHeadunitMessage = "Select the head unit before saving.";
    static constexpr const char* kNoRowsMessage =
        "This vehicle shows no steering-wheel buttons, so there is nothing to save.";
    // Tooltip of a row whose button the stored image has no room for (%s: its count of buttons).
    static constexpr const char* kRowNotStoredTip =
        "The interface stores settings for its first %s only; this one keeps its default.";
    bool SaveEnabled() const { return saveEnabled_; }
    // Buttons 0 to this - 1 can take a choice: the stored image's count, or every button
    // when the box holds no valid image.
    int StorableButtons() const;
    bool Verifying() const { return readState_ >= VerifyNvm && readState_ <= VerifyFinish; }
    // State, for the save path, the stored-data page and tests.
    int ReadState() const { return readState_; }
    std::span<const std::uint8_t> NvmImage() const { return nvmImage_; }
    int NvmCount() const { return nvmCount_; }
    bool NvmValid() const { return nvmValid_; }
    int RecordLength() const { return recordLength_; }
    int VehCount() const { return vehCount_; }
    std::int32_t VehVersion() const { return vehVersion_; }
    std::int32_t VehSize() const { return vehSize_; }
    int PatchId() const { return patchId_; }
    int VehicleId() const { return vehicleId_; }
    int AdcSets() const { return adcSets_; }
    const std::array<int, 3>& AdcSum() const { return adcSum_; }
    const std::array<int, 3>& AdcLatest() const { return adcLatest_; }
    const THeadunit* SelectedHeadunit() const { return selectedHeadunit_; }
    const std::array<int, kSwcRowCount>& RowButton() const { return rowButton_; }
    // The feature a row holds that the head unit does not offer (shown as an extra entry
    // after the head unit's own, and kept by a save while selected), or 0.
    int RowFeatureNotOffered(int row) const;
    static constexpr const char* kNotOfferedSuffix = " (not on this head unit)";
    std::span<const std::uint8_t> WorkImage() const { return workImage_; }
    // The read's replies as they came, for a report that answers as this box did.
    std::span<const std::uint8_t> VehTable() const {
        return {vehTable_.data(), static_cast<std::size_t>(vehCount_)};
    }
    std::span<const std::uint8_t> VehHeader() const { return vehHeader_; }
    const std::vector<std::vector<std::uint8_t>>& AdcReplies() const { return adcReplies_; }
    // A read asks for about 75 readings; a box that never gives a full set is cut off here.
    static constexpr std::size_t kAdcRepliesKept = 256;
    // For VehicleFromAdc on averages set by hand (tests).
    void SetAdcAverages(int channel0, int channel1) {
        adcSum_[0] = channel0;
        adcSum_[1] = channel1;
    }
    void SetVehicleId(int id) { vehicleId_ = id; }
    void SetPatchId(int id) { patchId_ = id; }

private:
    void RequestPart(std::uint8_t sub, std::int32_t argument, int waitState);
    // One image or table part: stored and the next one asked for, the end of the
    // transfer, or a part that would overrun the buffer and is dropped.
    void PartIn(std::array<std::uint8_t, kBufferSize>& buffer, int& count, const std::uint8_t* data,
                std::int32_t length, int nextPart, int afterLast);
    void VehicleHeaderIn(const std::uint8_t* data, std::int32_t length);
    void DoFinish();
    void LogNvmHex();
    void ResultIn(const std::uint8_t* data, std::int32_t length);
    void HideRowsFrom(int row);
    void SetSaveEnabled(bool enabled);
    // Save and reset act only on a complete read with a head unit and shown rows.
    // Started: the rows may be saved or reset.
    SaveStart CanActOnRows(bool tell);
    // The write under way ran out of time.
    void WriteExpired();
    void StartVerify();
    void FinishVerify();
    // The save's outcome to the update dialog.
    void ReportSave(bool succeeded);
    // The shown row of button i, or -1.
    int RowOfButton(int button) const;
    // Payload bytes of the save: the record read, lengthened to hold every pair composed
    // and to a footprint of whole data-sequence blocks.
    int SavePayloadLength(int buttons) const;
    // Places WorkImage's first length bytes as a new record; false (with the message
    // shown) when the writer cannot start.
    bool StartRecordWrite(int length);
    // The rows and head unit shown are what the box holds.
    void TakeSaved();

    THID& link_;
    TFlashNvm& nvm_;
    Runtime& runtime_;
    AppLog& log_;
    Dialogs& dialogs_;
    SwcView& view_;
    SwcHost& host_;
    const TConfig& config_;
    std::unique_ptr<Timer> readTimer_;
    std::unique_ptr<Timer> writeTimer_;
    // What the rows showed when they were last what the box holds (savedKnown_).
    std::array<int, kSwcRowCount> savedRows_{};
    const THeadunit* savedHeadunit_ = nullptr;
    bool savedKnown_ = false;
    int writeLimitMs_ = kWriteLimitMs;
    bool writing_ = false;  // from the write's start until its result is reported
    bool writeTimedOut_ = false;

    int readState_ = Done;
    std::array<std::uint8_t, kBufferSize> nvmImage_{};
    int nvmCount_ = 0;
    std::array<std::uint8_t, kBufferSize> rawDump_{};
    int rawCount_ = 0;
    int recordLength_ = 0;
    bool nvmValid_ = false;
    std::array<std::uint8_t, kBufferSize> vehTable_{};
    int vehCount_ = 0;
    std::int32_t vehVersion_ = 0;
    std::int32_t vehSize_ = 0;

    int patchId_ = 0;
    std::array<int, 3> adcLatest_{9999, 9999, 9999};
    std::array<int, 3> adcSum_{};
    int adcSets_ = 0;
    int vehicleId_ = 0;
    const THeadunit* selectedHeadunit_ = nullptr;

    std::array<int, kSwcRowCount> rowButton_{};
    std::array<int, kSwcRowCount> rowNotOffered_{};

    std::array<std::uint8_t, kBufferSize> workImage_{};
    // The last dump read held a configuration record (RecordLength describes it).
    bool recordFound_ = false;
    // RawDump is a whole dump that matches the box: a new record can be placed in it.
    bool dumpUsable_ = false;
    UpdateDialogPort* updateDialog_ = nullptr;
    const char* notUsable_ = "";
    bool saveEnabled_ = false;
    // What the write in progress put on the box, checked by the read-back.
    std::uint16_t writtenCounter_ = 0;
    std::vector<std::uint8_t> writtenPayload_;
    std::vector<std::uint8_t> vehHeader_;
    std::vector<std::vector<std::uint8_t>> adcReplies_;
    bool verifyOverrun_ = false;
    // The write in progress came from WritePayload: the rows follow the box once it holds.
    bool payloadWrite_ = false;
    bool writeReadBack_ = false;
};

}  // namespace swc

#pragma once
// The "Update" command of the "About" page without the widgets: choose an update file,
// load it, program it with progress, tell the outcome and search for the box again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Dialogs.h"
#include "core/FileBytes.h"
#include "flash/Flash.h"
#include "link/Hid.h"

namespace swc {

// What an update needs the user's explicit Yes for, asked before anything is erased.
enum class UpdateConsent {
    OtherProductFile,  // the file's software does not name this product
    OtherProductBox,   // the box runs another product's application
};
const char* UpdateConsentName(UpdateConsent consent);  // "otherproductfile", "otherproductbox"
// The questions as the window asks them (%s: the box's application information).
inline constexpr const char* kOtherProductFileQuestion =
    "The software in this update file does not look like software for this interface (it does "
    "not name \"RVT339\"). Installing it can leave an interface this tool no longer serves. "
    "Install it anyway?";
inline constexpr const char* kOtherProductBoxQuestion =
    "This interface runs software for another product (\"%s\"). Updating it erases that "
    "software and installs the software of this file. Update it?";
// Told when the box's bootloader reports another product's application (%s: its text).
inline constexpr const char* kOtherProductBoxMessage =
    "This interface runs software for another product (\"%s\"), so its buttons cannot be set "
    "here. Its bootloader is this interface's: to bring it back, update it with the software "
    "for this interface (\"Update\" asks before anything is erased).";

// What the command needs from the main window.
class UpdateView {
public:
    virtual ~UpdateView() = default;
    // Start and progress: the animated picture shown, the progress bar shown at position
    // within 0..total, the tabs of "SWC", "Diags", "J1850", "Misc Diags" and
    // "Int. Stored Data" hidden, "Update" disabled.
    virtual void ShowFlashProgress(std::uint32_t total, std::uint32_t position) = 0;
    // The end: the picture and the progress bar hidden.
    virtual void HideFlashProgress() = 0;
    // After the outcome box: the picture shown and a new search started (a fresh connect
    // timer of 1000 ms, connectAttempts 0).
    virtual void StartSearching() = 0;
};

// The update dialog as the configuration writer sees it (TUpdateDlg implements it).
class UpdateDialogPort {
public:
    virtual ~UpdateDialogPort() = default;
    // Shows the dialog modally; returns once it has closed.
    virtual void ShowModal() = 0;
    virtual void ShowResult(bool succeeded) = 0;
    // The write that ended without success went out but was never read back: the box may
    // hold either configuration, so it is not shown as failed. A dialog that shows no
    // outcome of its own has nothing to change.
    virtual void ShowNotVerified() {}
};

class UpdateCommand {
public:
    static constexpr const char* kChooserTitle = "Choose update file";
    static constexpr const char* kChooserFilter = "Update Files (*.flsh)";
    static constexpr const char* kUnableToLoadMessage = "Unable to load file";
    static constexpr const char* kNoCodeMessage =
        "The update file holds no software for the interface. Nothing was changed.";
    static constexpr const char* kEmptyCodeMessage =
        "The software in the update file is empty. Nothing was changed.";
    // %u: the length the box announced.
    static constexpr const char* kShortProgramLengthMessage =
        "The interface takes at most %u bytes per programming step; the update needs 1024. "
        "Nothing was changed.";

    UpdateCommand(TFlash& flash, THID& link, Dialogs& dialogs, UpdateView& view);

    // The click of "Update" (UpdateInterfaceSoftwareBtnClick): the chooser asks for the
    // file, unless path names one already chosen.
    void Run(const std::string& path = {});
    // The consents already given (the front end asked them): Run asks only the others.
    std::vector<UpdateConsent> given;
    // The last Run ended with nothing sent because a consent was not given.
    bool ConsentRefused() const { return consentRefused_; }
    // What an update with the loaded file needs the user's Yes for.
    std::vector<UpdateConsent> NeededConsents() const;
    // The question for a consent, as asked.
    std::string Question(UpdateConsent consent) const;
    // Run's checks of a file without sending anything (the file stays loaded).
    struct FileCheck {
        bool loaded = false;  // false: a CRC failure has been told in the loader's own box
        std::string refusal;  // why the update would be refused, empty when it would start
        FileProblem problem = FileProblem::None;  // why it was not loaded
        // What it needs the user's Yes for, in the order asked.
        std::vector<UpdateConsent> consents;
    };
    FileCheck Check(const std::string& path);
    // The report handler given to TFlash (the main window's FlashProgress).
    void FlashProgress(std::uint32_t total, std::uint32_t position, std::int32_t status);
    // The link timed out or the box went. Ends a running programming sequence as failed:
    // an update tells the user and leaves the reconnection to the connection supervisor;
    // a configuration write reports the failure to its writer, which closes the dialog.
    void LinkLost();
    bool Running() const { return running_; }

    // Right before the code sequence starts (false: nothing is sent), and when it has
    // ended (true: programmed).
    std::function<bool()> OnCodeSequenceStart;
    std::function<void(bool)> OnCodeSequenceEnd;

private:
    // Why TFlash would refuse the update, for the user; empty when it would start.
    std::string RefusalText() const;

    TFlash& flash_;
    THID& link_;
    Dialogs& dialogs_;
    UpdateView& view_;
    bool running_ = false;
    bool consentRefused_ = false;
    bool linkLost_ = false;
};

}  // namespace swc

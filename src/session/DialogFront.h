#pragma once
// The window's rendering of the shared operations: a plan asked as its message boxes, in
// the order the window has always asked them, and an outcome told as the window tells it.
// It decides nothing: the operations decide, and it passes the answers back. It asks only
// through the Dialogs port, so a rig without widgets drives it the same way.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/Dialogs.h"
#include "session/BoxOps.h"
#include "session/UnsavedQuestions.h"

namespace swc {

class DialogFront {
public:
    // The questions before the changes not saved are dropped.
    static constexpr const char* kReloadQuestion = unsaved::kReload;
    static constexpr const char* kHeadunitQuestion = unsaved::kHeadunit;
    static constexpr const char* kLoadQuestion = unsaved::kLoad;
    static constexpr const char* kUpdateLosesQuestion = unsaved::kUpdate;
    static constexpr const char* kCloseQuestion = "Close the window and lose the changes that are not saved?";
    static constexpr const char* kCloseUpdatingQuestion =
        "The interface's software is being updated. Closing the window now can leave the interface in "
        "recovery mode. Close anyway?";
    // The file choosers of "Save to file..." and "Load from file...".
    static constexpr const char* kFileFilter = "Configuration files (*.swc.json)";
    static constexpr const char* kSaveTitle = "Save configuration to file";
    static constexpr const char* kLoadTitle = "Load configuration from file";

    // Offers the kept buttons back whenever the operations say so; both outlive this object.
    DialogFront(BoxOps& ops, Dialogs& dialogs);
    ~DialogFront();
    DialogFront(const DialogFront&) = delete;
    DialogFront& operator=(const DialogFront&) = delete;

    // "Save to interface", "Save to file...", "Load from file..." and "Update".
    void Save();
    void SaveToFile();
    void LoadFromFile();
    // How the load ended before the box was asked for anything: Refused (not a file of
    // ours, or the box cannot take files now), Unchanged (the box holds it already),
    // NeedsConsent (a question answered No). None when the write was asked for: its end
    // comes through OnWritten.
    std::optional<BoxSaveResult> LoadFile(const std::filesystem::path& path);
    void Update();
    // The question before an update starts, naming the file chosen.
    static std::string UpdateQuestion(const std::filesystem::path& file);
    // Closing the window: true when neither an update under way nor changes not saved
    // would be lost, or the user said Yes to what would be.
    bool MayClose();
    // True to go on with what drops the changes not saved: there are none, or the user
    // said Yes to question.
    bool MayDropChanges(const char* question);

    // How each write ended, once it has (the boxes have told the user already).
    std::function<void(BoxSaveResult)> OnWritten;
    std::function<void(BoxUpdateResult)> OnUpdated;

private:
    void OfferRestore();
    void Written(BoxSaveResult result);

    BoxOps& ops_;
    Dialogs& dialogs_;
};

}  // namespace swc

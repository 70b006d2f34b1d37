#pragma once
// The window's box operations: the "SWC" page's save and file buttons, the "Update"
// button, and the buttons offered back after an update, all on the operations every
// front end shares, over the window's own session. The window creates it once its pages
// exist.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/BoxOps.h"
#include "session/DialogFront.h"

namespace swc {

class Session;
class SwcPage;

class ConfigFiles {
public:
    ConfigFiles(SwcPage& page, Session& session, std::filesystem::path backupFolder);
    ~ConfigFiles();
    ConfigFiles(const ConfigFiles&) = delete;
    ConfigFiles& operator=(const ConfigFiles&) = delete;

    // The "Update" button.
    void Update() { front_.Update(); }
    // "Save service report...", with the lines the window has shown.
    void SaveReport(std::vector<std::string> log);
    // Closing the window: true when nothing is lost by it, or the user said so.
    bool MayClose() { return front_.MayClose(); }
    // The operations themselves, for the window's other pages that ask the core.
    BoxOps& Ops() { return ops_; }

private:
    SwcPage& page_;
    Dialogs& dialogs_;
    BoxOps ops_;
    DialogFront front_;
};

}  // namespace swc

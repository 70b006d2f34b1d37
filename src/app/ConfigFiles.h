#pragma once
// Configuration files in the window: the "SWC" page's file buttons, the backup before
// every save, and the configuration kept across a firmware update. The window creates
// it once its pages and the update command exist, and attaches every TSwc it creates.
#include <filesystem>
#include <functional>
#include <memory>

#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/UpdateCommand.h"

namespace swc {

class SwcPage;

class ConfigFiles {
public:
    ConfigFiles(SwcPage& page, std::function<TSwc*()> swc, THID& link, Dialogs& dialogs, Runtime& runtime,
                UpdateCommand& update, std::filesystem::path backupFolder);
    ~ConfigFiles();
    ConfigFiles(const ConfigFiles&) = delete;
    ConfigFiles& operator=(const ConfigFiles&) = delete;

    void Attach(TSwc& swc);

    cfgfile::ConfigTransfer& Transfer() { return transfer_; }
    cfgfile::UpdateConfigKeeper& Keeper() { return keeper_; }

private:
    SwcPage& page_;
    UpdateCommand& update_;
    cfgfile::ConfigTransfer transfer_;
    cfgfile::UpdateConfigKeeper keeper_;
};

}  // namespace swc

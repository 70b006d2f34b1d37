#include "app/ConfigFiles.h"

#include "app/SwcPage.h"

namespace swc {

ConfigFiles::ConfigFiles(SwcPage& page, std::function<TSwc*()> swc, THID& link, Dialogs& dialogs,
                         Runtime& runtime, UpdateCommand& update, std::filesystem::path backupFolder)
    : page_(page),
      update_(update),
      transfer_(std::move(swc), link, dialogs, runtime, GetConfig(), std::move(backupFolder)),
      keeper_(transfer_, runtime) {
    page_.onSaveToFile = [this] { transfer_.SaveToFile(); };
    page_.onLoadFromFile = [this] { transfer_.LoadFromFile(); };
    page_.beforeSave = [this] { return transfer_.BackupBeforeSave(); };
    update_.OnCodeSequenceStart = [this] { return keeper_.BeforeUpdate(); };
}

ConfigFiles::~ConfigFiles() {
    page_.onSaveToFile = nullptr;
    page_.onLoadFromFile = nullptr;
    page_.beforeSave = nullptr;
    update_.OnCodeSequenceStart = nullptr;
}

void ConfigFiles::Attach(TSwc& swc) {
    swc.OnReadDone = [this] { keeper_.ReadDone(); };
}

}  // namespace swc

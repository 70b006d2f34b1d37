#include "app/ConfigFiles.h"

#include "app/SwcPage.h"
#include "report/ReportCollect.h"
#include "session/Session.h"

namespace swc {

ConfigFiles::ConfigFiles(SwcPage& page, Session& session, std::filesystem::path backupFolder)
    : page_(page),
      dialogs_(session.dialogs()),
      ops_(session, std::move(backupFolder),
           [&dialogs = session.dialogs()](const std::string& text, MsgKind kind) {
               dialogs.ShowMessage(text, kind);
           }),
      front_(ops_, session.dialogs()) {
    page_.onSaveToFile = [this] { front_.SaveToFile(); };
    page_.onLoadFromFile = [this] { front_.LoadFromFile(); };
    page_.onSave = [this] { front_.Save(); };
    page_.beforeReload = [this] { return front_.MayDropChanges(DialogFront::kReloadQuestion); };
    page_.beforeHeadunit = [this] { return front_.MayDropChanges(DialogFront::kHeadunitQuestion); };
}

void ConfigFiles::SaveReport(std::vector<std::string> log) {
    report::SaveReportAsked(ops_, dialogs_, report::NativeContext(ops_.Link(), std::move(log)));
}

ConfigFiles::~ConfigFiles() {
    page_.onSaveToFile = nullptr;
    page_.onLoadFromFile = nullptr;
    page_.onSave = nullptr;
    page_.beforeReload = nullptr;
    page_.beforeHeadunit = nullptr;
}

}  // namespace swc

/*
 * Builds the box object a command works on and brings it to the state the command needs, turning
 * each obstacle into a message and an exit code. MakeBox wires the callbacks, then Open connects
 * and applies its checks from the weakest need to the strongest, stopping at the first that fails.
 * A command goes on only when Open returns kExitDone.
 */
#include "CommandParts.h"

#include "cfgfile/UpdateConfigKeeper.h"
#include "link/HidTransport.h"

namespace swc::ctl {

// The callbacks hold their own copy of io, so they do not depend on the caller's reference.
// Without --verbose, log stays an empty function.
std::unique_ptr<CtlBox> MakeBox(const Options& o, LoopRuntime& loop, const Io& io) {
    LineSink log;
    if (o.verbose) log = [io](const std::string& text) { Note(io, text); };
    auto box = std::make_unique<CtlBox>(
        o.backend(), loop, [io](const std::string& text) { Error(io, text); }, log);
    // Someone at a terminal sees why nothing happens yet; a script's log needs no such line.
    if (io.errIsTerminal) box->onWaiting = [io] { Note(io, kWaitingMessage); };
    return box;
}

// Only an interruption is reported here; it then shares the failure code with Failed.
int ConnectCode(ConnectResult result, const Io& io) {
    switch (result) {
        case ConnectResult::Ready:
            return kExitDone;
        case ConnectResult::NoInterface:
            return kExitNoInterface;
        case ConnectResult::Interrupted:
            Error(io, kInterruptedMessage);
            break;
        case ConnectResult::Failed:
            break;
    }
    return kExitFailed;
}

namespace {

// A box on its defaults for which an update kept a configuration: said on every command.
void TellKept(CtlBox& box, const Io& io) {
    // Only these two verdicts lead to the note; any other stays silent.
    const cfgfile::KeptVerdict kept = box.Ops().KeptAfterRead();
    if (kept != cfgfile::KeptVerdict::Restore && kept != cfgfile::KeptVerdict::OtherVersion) return;
    const std::filesystem::path& file = box.Ops().OfferedFile();
    Note(io, "the interface holds no button configuration. " + cfgfile::KeptFileText(file) +
                 " 'swcctl restore " + file.string() + "' puts it back.");
}

}  // namespace

// Tests whether a choice was made, not its value, so position 0 counts as a choice.
std::string ChooseHeadunit(CtlBox& box, const Options& o) {
    return o.headunit ? box.Ops().SelectHeadunit(*o.headunit) : std::string();
}

std::string NotConfigurableText(const swc::BoxInfo& info) {
    return std::string("the interface is in ") + BoxModeText(info.mode) +
           " mode: its buttons cannot be configured";
}

// The order matters: the note on a kept configuration comes before the early return, so commands
// needing only Need::Box show it too. The head unit is chosen before the Rows check, so --headunit
// can supply one where the patch lead matched none.
int Open(CtlBox& box, const Options& o, const Io& io, Need need) {
    if (const int code = ConnectCode(box.Connect(o.wait), io); code != kExitDone) return code;
    if (box.CanConfigure()) TellKept(box, io);
    if (need == Need::Box) return kExitDone;
    // Another data version: the read has said so in the window's words; nothing may change.
    if (!box.Info().notUsable.empty()) return kExitRefused;
    if (!box.CanConfigure()) {
        Error(io, NotConfigurableText(box.Info()));
        return kExitFailed;
    }
    if (const std::string why = ChooseHeadunit(box, o); !why.empty()) {
        Error(io, why);
        return kExitFailed;
    }
    if (need == Need::Rows && box.Headunit() == nullptr) {
        Error(io, kNoHeadunitMessage);
        return kExitRefused;
    }
    return kExitDone;
}

void TellNoBackup(CtlBox& box, const Io& io) {
    Error(io, "the configuration on the interface could not be backed up (" + box.Ops().BackupError() +
                  "); nothing was written");
}

}  // namespace swc::ctl

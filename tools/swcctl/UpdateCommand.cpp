#include <algorithm>

#include "Args.h"
#include "CommandParts.h"
#include "Commands.h"
#include "CtlBox.h"
#include "Output.h"
#include "cfgfile/UpdateConfigKeeper.h"

namespace swc::ctl {

namespace {

constexpr const char* kUpdateGoesOnMessage =
    "Ctrl-C: the update goes on to its end, since an interface stopped halfway has no software to "
    "run; swcctl stops after it";

// Software that does not look like this product's goes only with --force: without it,
// the questions are said and nothing is sent.
bool RefusedWithoutForce(const BoxOps::UpdateCheck& check, const Options& o, const Io& io) {
    if (check.consents.empty() || o.force) return false;
    for (const std::string& question : check.questions) Error(io, question);
    Error(io, "nothing was sent (use --force to update anyway)");
    return true;
}

// The update itself, its progress on err. The buttons as they are now go to a file first:
// what is put back comes from there, also in a later run should this one end before.
UpdateResult Send(CtlBox& box, const BoxOps::UpdateCheck& check, const Options& o, const Io& io) {
    box.onHeldInterrupt = [io] { Note(io, kUpdateGoesOnMessage); };
    const BoxOps& ops = box.Ops();
    bool keptTold = false;
    const auto tellKept = [&] {
        if (!keptTold && !ops.KeptForUpdate().empty()) Note(io, cfgfile::KeptFileText(ops.KeptForUpdate()));
        keptTold = true;
    };
    Progress progress(io);
    const UpdateResult result = box.Update(
        o.file, !o.noKeepConfig,
        [&](std::uint32_t total, std::uint32_t position) {
            tellKept();
            progress.Show(total, position);
        },
        check.consents);
    progress.End();
    if (result != UpdateResult::NotKept && result != UpdateResult::Refused) tellKept();
    return result;
}

// The kept configuration written back onto the box that stored it: every pair exactly.
int RestoreKept(CtlBox& box, const Options& o, const Io& io, const std::string& keptHint) {
    const std::filesystem::path restored = box.Ops().OfferedFile();
    const SaveResult written = box.RestoreKept();
    if (written != SaveResult::Verified && written != SaveResult::Unchanged) {
        if (written == SaveResult::NoBackup) TellNoBackup(box, io);
        if (written == SaveResult::NotVerified) {
            Error(io, std::string(kNotVerifiedText) + "." + keptHint);
            return kExitNotVerified;
        }
        const std::string why = written == SaveResult::NoBackup ? "no backup, nothing written"
                                                                : "the configuration was not saved";
        Error(io, "the button configuration could not be restored: " + why + "." + keptHint);
        return kExitFailed;
    }
    if (o.json)
        PrintResult(o, io, "updated",
                    {{"configuration", "restored and verified"}, {"file", restored.string()}});
    else
        Line(io.out, "configuration restored and verified");
    return kExitDone;
}

// After a done update with a kept configuration: the box read again, and what its read
// says became of the kept file.
int PutKeptBack(CtlBox& box, const Options& o, const Io& io, const std::string& keptHint) {
    // The box starts afresh after an update; give it a moment to come back. Its read
    // says what became of the kept file (and tells the other data version itself).
    if (box.Connect(10) != ConnectResult::Ready || !box.CanConfigure()) {
        Error(io, "the interface was not read again after the update." + keptHint);
        return kExitFailed;
    }
    switch (box.Ops().KeptAfterRead()) {
        case cfgfile::KeptVerdict::Holds:
            if (o.json)
                PrintResult(o, io, "updated", {{"configuration", "kept"}});
            else
                Line(io.out, "configuration kept");
            return kExitDone;
        case cfgfile::KeptVerdict::OwnConfig:
            Note(io, "the interface holds another configuration now; nothing was written." + keptHint);
            if (o.json) PrintResult(o, io, "updated", {{"configuration", "not written"}});
            return kExitDone;
        case cfgfile::KeptVerdict::OtherVersion:
            return kExitFailed;
        case cfgfile::KeptVerdict::Nothing:
            Error(io, "the kept configuration can no longer be read." + keptHint);
            return kExitFailed;
        case cfgfile::KeptVerdict::Restore:
            break;
    }
    return RestoreKept(box, o, io, keptHint);
}

}  // namespace

int RunUpdate(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const BoxOps::UpdateCheck check = box->Ops().CheckUpdate(o.file);
    if (RefusedWithoutForce(check, o, io)) return kExitRefused;
    // An interrupt takes effect once the update and the restore after it are over.
    LoopRuntime::Shield shield(loop);
    const UpdateResult result = Send(*box, check, o, io);
    if (result == UpdateResult::NotKept) {
        Error(io, "the button configuration cannot be kept: " + box->Ops().BackupError() +
                      " (use --no-keep-config)");
        return kExitRefused;
    }
    if (result == UpdateResult::Refused) return kExitRefused;
    const std::filesystem::path kept = box->Ops().KeptForUpdate();
    std::string keptHint;
    if (!kept.empty())
        keptHint.append(" ")
            .append(cfgfile::KeptFileText(kept))
            .append(" 'swcctl restore ")
            .append(kept.string())
            .append("' or the next 'swcctl update' puts it back.");
    if (result != UpdateResult::Done) {
        if (!kept.empty()) Error(io, "the update failed." + keptHint);
        return kExitFailed;
    }
    // With --json one object says it all at the end.
    if (!o.json) Line(io.out, "updated");
    if (kept.empty()) {
        if (o.json) PrintResult(o, io, "updated", {{"configuration", "not kept"}});
        return kExitDone;
    }
    return PutKeptBack(*box, o, io, keptHint);
}

}  // namespace swc::ctl

#include <algorithm>

#include "Args.h"
#include "CommandParts.h"
#include "Commands.h"
#include "CtlBox.h"
#include "Output.h"
#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "cfgfile/ConfigTransfer.h"
#include "core/Count.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::ctl {

namespace {

int SaveCode(SaveResult result, CtlBox& box, const Options& o, const Io& io) {
    switch (result) {
        case SaveResult::NoBackup:
            TellNoBackup(box, io);
            return kExitRefused;
        case SaveResult::Unchanged:
            PrintResult(o, io, "unchanged");
            return kExitDone;
        case SaveResult::Verified:
            PrintResult(o, io, "written and verified");
            return kExitDone;
        case SaveResult::NoHeadunit:
            Error(io, kNoHeadunitMessage);
            return kExitRefused;
        case SaveResult::NotVerified:
            Error(io, kNotVerifiedText);
            return kExitNotVerified;
        case SaveResult::Failed:
        case SaveResult::NeedsConsent:
        case SaveResult::Refused:
        case SaveResult::Lost:
        case SaveResult::TimedOut:
            break;
    }
    Error(io, "the configuration was not saved");
    return kExitFailed;
}

}  // namespace

int RunSet(const Options& o, LoopRuntime& loop, const Io& io) {
    const auto press = ParsePress(o.press);
    if (!press) {
        Error(io, "the press is 'short' or 'long', not '" + o.press + "'");
        return kExitUsage;
    }
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    const auto rows = box->Ops().Rows();
    std::vector<ShownRow> shown;
    for (const BoxRow& r : rows) shown.push_back({r.button, r.label, r.shortRow, r.longRow, r.longButton});
    const auto row = FindRow(shown, o.row);
    if (!row) {
        Error(io, "no row '" + o.row + "' on this interface (see swcctl show)");
        return kExitRefused;
    }
    const auto feature = FindFeature(*box->Headunit(), o.feature);
    if (!feature) {
        Error(io,
              "the head unit " + ShownName(box->Headunit()->Name) + " has no feature '" + o.feature + "'");
        return kExitRefused;
    }
    if (const std::string refusal =
            box->Ops().SetRow(static_cast<int>(*row), *press == Press::Long, *feature);
        !refusal.empty()) {
        Error(io, refusal);
        return kExitRefused;
    }
    return SaveCode(box->Save(), *box, o, io);
}

int RunReset(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    box->Ops().ResetRows();
    return SaveCode(box->Save(), *box, o, io);
}

namespace {

std::optional<cfgfile::ConfigFileData> Snapshot(CtlBox& box, std::string& error) {
    const cfgfile::BoxState state = cfgfile::BoxStateOf(box.Swc(), cfgfile::IdentifyBox(box.Link()));
    cfgfile::BuildResult built = cfgfile::BuildConfigFile(state, GetConfig(), box.Loop().WallClockSeconds());
    if (!built.data) error = built.error;
    return built.data;
}

std::string PressName(bool longPress) { return longPress ? "long" : "short"; }

struct Applied {
    int code = kExitDone;
    std::size_t changes = 0;
    bool unchanged = false;    // the box held the file already: nothing written
    std::string why;           // for a refusal or a failure
    std::vector<Json> listed;  // the changes, for --json
};

// One pair a file changes: a line, or with --json an entry of the result's list.
void ListChange(const Options& o, const Io& io, const cfgfile::PairChange& c, std::vector<Json>& listed) {
    const std::string button = ShownName(c.buttonName), from = ShownName(c.from), to = ShownName(c.to);
    if (o.json) {
        JsonMembers entry{{"button", button},
                          {"press", PressName(c.longPress)},
                          {"from", OrNull(from)},
                          {"to", OrNull(to)}};
        if (!c.cannotTake.empty()) entry.push_back({"cannotTake", c.cannotTake});
        listed.push_back(Json::Object(std::move(entry)));
        return;
    }
    Line(io.out, button + " (" + PressName(c.longPress) + "): " + (from.empty() ? "-" : from) + " -> " +
                     (to.empty() ? "-" : to) + (c.cannotTake.empty() ? "" : " (" + c.cannotTake + ")"));
}

// Every pair the plan changes, and what else it does, as lines or --json entries.
void ListPlan(const Options& o, const Io& io, const FileCheck& check, std::vector<Json>& listed) {
    for (const cfgfile::PairChange& c : check.changes) ListChange(o, io, c, listed);
    for (const std::string& other : check.also) {
        if (o.json)
            listed.push_back(Json::Object({{"other", other}}));
        else
            Line(io.out, other);
    }
}

// What the write of a file came to, as the command's exit and the reason it gives.
void TakeSave(SaveResult saved, CtlBox& box, const Io& io, Applied& result) {
    switch (saved) {
        case SaveResult::NoBackup:
            TellNoBackup(box, io);
            result.code = kExitRefused;
            result.why = "no backup, nothing written";
            break;
        case SaveResult::Verified:
            break;
        case SaveResult::Unchanged:
            result.unchanged = true;
            break;
        case SaveResult::NeedsConsent:
        case SaveResult::NoHeadunit:
            result.code = kExitRefused;
            result.why = "nothing written";
            break;
        case SaveResult::NotVerified:
            result.code = kExitNotVerified;
            result.why = kNotVerifiedText;
            break;
        case SaveResult::Refused:
        case SaveResult::Failed:
        case SaveResult::Lost:
        case SaveResult::TimedOut:
            result.code = kExitFailed;
            result.why = "the configuration was not saved";
            break;
    }
}

// Restores a file onto the box: its payload exactly, through the plan every front end
// shares. Refused (nothing sent) when the plan needs a consent, unless forced; the kept
// file of an update (named by path) needs none.
Applied ApplyFile(CtlBox& box, const cfgfile::ConfigFileData& file, const std::filesystem::path& path,
                  const Options& o, const Io& io, bool listChanges) {
    BoxOps& ops = box.Ops();
    const FileCheck check = ops.CheckFile(file, path);
    Applied result;
    if (!check.ok) {
        result.code = kExitRefused;
        result.why = check.error;
        return result;
    }
    result.changes = check.changes.size();
    result.unchanged = check.unchanged;
    std::vector<cfgfile::ConsentKind> given;
    if (o.force)
        for (const cfgfile::Consent& c : check.consents) given.push_back(c.kind);
    const auto refuse = [&] {
        result.why = check.reason + " (use --force)";
        result.code = kExitRefused;
        return result;
    };
    // A plan that needs consent is refused unless forced; a dry run prints it first.
    const bool needsConsent = !check.consents.empty() && !o.force;
    if (needsConsent && !o.dryRun) return refuse();
    if (listChanges) ListPlan(o, io, check, result.listed);
    if (needsConsent) return refuse();
    if (o.dryRun || check.unchanged) return result;
    TakeSave(box.ApplyFile(file, given, path), box, io, result);
    return result;
}

std::optional<cfgfile::ConfigFileData> ReadFile(const std::string& path, std::string& error) {
    cfgfile::ConfigFileParse parsed = cfgfile::LoadConfigFile(path);
    // A file that could not be read is named by the message itself.
    if (!parsed.data) error = parsed.problem == FileProblem::None ? path + ": " + parsed.error : parsed.error;
    return parsed.data;
}

// One box's outcome in a production run: its word, and why or how many rows changed.
struct BoxOutcome {
    std::string word, why;
    std::optional<std::size_t> changed;
};

// The counts of a production run.
struct Tally {
    int boxes = 0, verified = 0, failed = 0, refused = 0, interrupted = 0;
};

// The file onto one box that connected (or was cut short), counted in tally.
BoxOutcome RestoreOne(CtlBox& box, ConnectResult connected, const cfgfile::ConfigFileData& file,
                      const Options& o, const Io& io, Tally& tally) {
    if (connected == ConnectResult::Interrupted) {
        ++tally.interrupted;
        return {kInterruptedMessage, {}, {}};
    }
    std::string why;
    if (connected == ConnectResult::Failed) {
        why = "the interface could not be read";
    } else if (!box.CanConfigure()) {
        why = box.Info().notUsable.empty() ? NotConfigurableText(box.Info()) : box.Info().notUsable;
    } else if (const std::string notChosen = ChooseHeadunit(box, o); !notChosen.empty()) {
        why = notChosen;
    } else {
        const Applied a = ApplyFile(box, file, o.file, o, io, false);
        if (a.code == kExitDone) {
            ++tally.verified;
            return {"verified", {}, a.changes};
        }
        if (a.code == kExitRefused) {
            ++tally.refused;
            return {"refused", a.why, {}};
        }
        why = a.why;
    }
    ++tally.failed;
    return {"failed", why, {}};
}

void TellOutcome(const BoxOutcome& b, int number, const Options& o, const Io& io) {
    if (o.json) {
        JsonMembers entry{{"box", number}, {"result", b.word}};
        if (!b.why.empty()) entry.push_back({"why", b.why});
        if (b.changed) entry.push_back({"changes", *b.changed});
        PrintJson(io, Json::Object(std::move(entry)));
        return;
    }
    std::string line = b.word;
    if (!b.why.empty()) line += ": " + b.why;
    if (b.changed) line += " (" + CountText(static_cast<long long>(*b.changed), "row", "rows") + " changed)";
    Line(io.out, Format("box %d: ", number) + line);
}

void TellSummary(const Tally& t, const Options& o, const Io& io) {
    if (o.json)
        PrintJson(io, Json::Object({{"boxes", t.boxes},
                                    {"verified", t.verified},
                                    {"failed", t.failed},
                                    {"refused", t.refused},
                                    {"interrupted", t.interrupted}}));
    else
        Line(io.out, CountText(t.boxes, "box", "boxes") +
                         Format(": %d verified, %d failed, %d refused", t.verified, t.failed, t.refused) +
                         (t.interrupted > 0 ? Format(", %d interrupted", t.interrupted) : ""));
}

// Production: one box after another until interrupted, a line each and a summary.
int RestoreRepeatedly(const cfgfile::ConfigFileData& file, const Options& o, LoopRuntime& loop,
                      const Io& io) {
    Tally tally;
    while (!loop.Interrupted()) {
        auto box = MakeBox(o, loop, io);
        const ConnectResult connected = box->Connect(o.wait);
        if (connected == ConnectResult::NoInterface) break;  // waited long enough
        // Ctrl-C before a box is plugged in ends the run; one that cuts a read short stops
        // that box, which is then neither verified nor failed.
        if (connected == ConnectResult::Interrupted && !box->Found()) break;
        ++tally.boxes;
        TellOutcome(RestoreOne(*box, connected, file, o, io, tally), tally.boxes, o, io);
        // The next box is the one plugged in after this one goes.
        if (!box->Lost() && !loop.Interrupted()) box->WaitUntilGone();
    }
    io.told->summarized = true;
    TellSummary(tally, o, io);
    // Done only when every box counted was verified.
    return tally.verified == tally.boxes ? kExitDone : kExitFailed;
}

}  // namespace

int RunBackup(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    // A box whose head unit is not recognised is backed up too: the file names none.
    if (const int code = Open(*box, o, io, Need::Config); code != kExitDone) return code;
    std::string error;
    const auto data = Snapshot(*box, error);
    if (!data) {
        Error(io, error);
        return kExitFailed;
    }
    if (error = cfgfile::SaveConfigFile(o.file, *data); !error.empty()) {
        Error(io, error);
        return kExitFailed;
    }
    PrintWritten(o, io, o.file);
    return kExitDone;
}

int RunRestore(const Options& o, LoopRuntime& loop, const Io& io) {
    std::string error;
    const auto file = ReadFile(o.file, error);
    if (!file) {
        Error(io, error);
        return kExitRefused;
    }
    if (o.repeat) return RestoreRepeatedly(*file, o, loop, io);
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Config); code != kExitDone) return code;
    const Applied a = ApplyFile(*box, *file, o.file, o, io, true);
    if (a.code != kExitDone) {
        Error(io, a.why);
        return a.code;
    }
    const JsonMembers changes{{"changes", Json::Array(a.listed)}};
    if (a.unchanged)
        PrintResult(o, io, "unchanged", changes);
    else if (o.dryRun)
        PrintResult(
            o, io,
            o.json ? "dry run"
                   : CountText(static_cast<long long>(a.changes), "row would change", "rows would change"),
            changes);
    else
        PrintResult(o, io, "written and verified", changes);
    return kExitDone;
}

}  // namespace swc::ctl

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
    if (const std::string refusal = box->Ops().SetRow(rows[*row], *press == Press::Long, *feature);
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
    bool unchanged = false;       // the box held the file already: nothing written
    std::string why;              // for a refusal or a failure
    json listed = json::array();  // the changes, for --json
};

// One pair a file changes: a line, or with --json an entry of the result's list.
void ListChange(const Options& o, const Io& io, const cfgfile::PairChange& c, json& listed) {
    const std::string button = ShownName(c.buttonName), from = ShownName(c.from), to = ShownName(c.to);
    if (o.json) {
        json entry{{"button", button},
                   {"press", PressName(c.longPress)},
                   {"from", OrNull(from)},
                   {"to", OrNull(to)}};
        if (!c.cannotTake.empty()) entry["cannotTake"] = c.cannotTake;
        listed.push_back(std::move(entry));
        return;
    }
    Line(io.out, button + " (" + PressName(c.longPress) + "): " + (from.empty() ? "-" : from) + " -> " +
                     (to.empty() ? "-" : to) + (c.cannotTake.empty() ? "" : " (" + c.cannotTake + ")"));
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
    if (listChanges) {
        for (const cfgfile::PairChange& c : check.changes) ListChange(o, io, c, result.listed);
        for (const std::string& other : check.also) {
            if (o.json)
                result.listed.push_back({{"other", other}});
            else
                Line(io.out, other);
        }
    }
    if (needsConsent) return refuse();
    if (o.dryRun || check.unchanged) return result;
    switch (box.ApplyFile(file, given, path)) {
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
    return result;
}

std::optional<cfgfile::ConfigFileData> ReadFile(const std::string& path, std::string& error) {
    cfgfile::ConfigFileParse parsed = cfgfile::LoadConfigFile(path);
    // A file that could not be read is named by the message itself.
    if (!parsed.data) error = parsed.problem == FileProblem::None ? path + ": " + parsed.error : parsed.error;
    return parsed.data;
}

// Production: one box after another until interrupted, a line each and a summary.
int RestoreRepeatedly(const cfgfile::ConfigFileData& file, const Options& o, LoopRuntime& loop,
                      const Io& io) {
    int boxes = 0, verified = 0, failed = 0, refused = 0, interrupted = 0;
    while (!loop.Interrupted()) {
        auto box = MakeBox(o, loop, io);
        const ConnectResult connected = box->Connect(o.wait);
        if (connected == ConnectResult::NoInterface) break;  // waited long enough
        // Ctrl-C before a box is plugged in ends the run; one that cuts a read short stops
        // that box, which is then neither verified nor failed.
        if (connected == ConnectResult::Interrupted && !box->Found()) break;
        ++boxes;
        // One box's outcome: its word, and why or how many rows changed.
        std::string word, why;
        std::optional<std::size_t> changed;
        if (connected == ConnectResult::Interrupted) {
            ++interrupted;
            word = kInterruptedMessage;
        } else if (connected == ConnectResult::Failed) {
            ++failed;
            word = "failed";
            why = "the interface could not be read";
        } else if (!box->CanConfigure()) {
            ++failed;
            word = "failed";
            why = box->Info().notUsable.empty() ? NotConfigurableText(box->Info()) : box->Info().notUsable;
        } else if (const std::string notChosen = ChooseHeadunit(*box, o); !notChosen.empty()) {
            ++failed;
            word = "failed";
            why = notChosen;
        } else {
            const Applied a = ApplyFile(*box, file, o.file, o, io, false);
            if (a.code == kExitDone) {
                ++verified;
                word = "verified";
                changed = a.changes;
            } else if (a.code == kExitRefused) {
                ++refused;
                word = "refused";
                why = a.why;
            } else {
                ++failed;
                word = "failed";
                why = a.why;
            }
        }
        if (o.json) {
            json entry{{"box", boxes}, {"result", word}};
            if (!why.empty()) entry["why"] = why;
            if (changed) entry["changes"] = *changed;
            PrintJson(io, entry);
        } else {
            std::string line = word;
            if (!why.empty()) line += ": " + why;
            if (changed)
                line += " (" + CountText(static_cast<long long>(*changed), "row", "rows") + " changed)";
            Line(io.out, Format("box %d: ", boxes) + line);
        }
        // The next box is the one plugged in after this one goes.
        if (!box->Lost() && !loop.Interrupted()) box->WaitUntilGone();
    }
    io.told->summarized = true;
    if (o.json)
        PrintJson(io, {{"boxes", boxes},
                       {"verified", verified},
                       {"failed", failed},
                       {"refused", refused},
                       {"interrupted", interrupted}});
    else
        Line(io.out, CountText(boxes, "box", "boxes") +
                         Format(": %d verified, %d failed, %d refused", verified, failed, refused) +
                         (interrupted > 0 ? Format(", %d interrupted", interrupted) : ""));
    // Done only when every box counted was verified.
    return verified == boxes ? kExitDone : kExitFailed;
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
    if (o.json)
        PrintJson(io, {{"result", "written"}, {"file", o.file}});
    else
        Line(io.out, "written " + o.file);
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
    const json changes{{"changes", a.listed}};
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

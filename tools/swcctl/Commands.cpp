#include "Commands.h"

#include <algorithm>

#include "Args.h"
#include "CtlBox.h"
#include "Output.h"
#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "core/AppLog.h"
#include "core/Count.h"
#include "diag/DiagRecording.h"
#include "link/Hid.h"
#include "link/HidTransport.h"
#include "swc/Swc.h"

namespace swc::ctl {

namespace {

using Clock = LoopRuntime::Clock;

constexpr const char* kNoHeadunitMessage =
    "No head unit is selected: the patch lead matches none, so no row can be changed. Choose one "
    "with --headunit NAME|ID ('swcctl headunits' lists them).";

constexpr const char* kWaitingMessage = "waiting for an interface to be plugged in (Ctrl-C stops)";

std::unique_ptr<CtlBox> MakeBox(const Options& o, LoopRuntime& loop, const Io& io) {
    LineSink log;
    if (o.verbose) log = [io](const std::string& text) { Note(io, text); };
    auto box = std::make_unique<CtlBox>(
        o.backend(), loop, [io](const std::string& text) { Error(io, text); }, log);
    // Someone at a terminal sees why nothing happens yet; a script's log needs no such line.
    if (io.errIsTerminal) box->onWaiting = [io] { Note(io, kWaitingMessage); };
    return box;
}

constexpr const char* kInterruptedMessage = "interrupted";
constexpr const char* kUpdateGoesOnMessage =
    "Ctrl-C: the update goes on to its end, since an interface stopped halfway has no software to "
    "run; swcctl stops after it";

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

// What a command needs of the box beyond a connection.
enum class Need { Box, Config, Rows };

// A box on its defaults for which an update kept a configuration: said on every command.
void TellKept(CtlBox& box, const Io& io) {
    const cfgfile::KeptVerdict kept = box.Ops().KeptAfterRead();
    if (kept != cfgfile::KeptVerdict::Restore && kept != cfgfile::KeptVerdict::OtherVersion) return;
    const std::filesystem::path& file = box.Ops().OfferedFile();
    Note(io, "the interface holds no button configuration. " + cfgfile::KeptFileText(file) +
                 " 'swcctl restore " + file.string() + "' puts it back.");
}

// The head unit --headunit names, chosen as the window's list does (over the patch lead's);
// why it cannot be, empty when done or not asked for.
std::string ChooseHeadunit(CtlBox& box, const Options& o) {
    return o.headunit ? box.Ops().SelectHeadunit(*o.headunit) : std::string();
}

std::string NotConfigurableText(const swc::BoxInfo& info) {
    return std::string("the interface is in ") + BoxModeText(info.mode) +
           " mode: its buttons cannot be configured";
}

// Connects; for commands on the configuration, also insists on a configurable box (with
// the head unit chosen), and for commands on the rows on a head unit too.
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

// A write whose backup could not be written: nothing was sent.
void TellNoBackup(CtlBox& box, const Io& io) {
    Error(io, "the configuration on the interface could not be backed up (" + box.Ops().BackupError() +
                  "); nothing was written");
}

// The box may hold the old or the new record: only reading it again tells.
constexpr const char* kNotVerifiedText =
    "the configuration was sent but not verified: the interface stopped answering before it was "
    "read back, so it may hold the old or the new configuration; run 'swcctl show' to read it again";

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

int RunInfo(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const BoxInfo& i = box->Info();
    if (o.json) {
        json j{{"mode", BoxModeName(i.mode)}, {"product", i.product ? json(*i.product) : json(nullptr)},
               {"communication", i.commName}, {"productId", i.productId},
               {"version", i.version},        {"date", OrNull(i.date)}};
        if (i.configRead) {
            j["vehicle"] = {{"id", i.vehicleId}, {"name", OrNull(i.vehicleName)}};
            j["headunit"] = HeadunitJson(i.headunit);
            j["storedData"] = {{"line", i.storedData},
                               {"valid", i.valid},
                               {"deleted", i.deleted},
                               {"empty", i.empty},
                               {"invalid", i.invalid}};
        }
        PrintJson(io, j);
        return kExitDone;
    }
    Line(io.out, std::string("mode: ") + BoxModeText(i.mode));
    Line(io.out, "product: " + i.product.value_or("none"));
    Line(io.out, "interface software: " + i.version + (i.date.empty() ? "" : " - " + i.date));
    if (i.configRead) {
        Line(io.out, Format("vehicle: %d %s", i.vehicleId,
                            i.vehicleName.empty() ? "unknown" : i.vehicleName.c_str()));
        Line(io.out, "head unit: " + HeadunitText(i.headunit));
        Line(io.out, "stored data: " + i.storedData);
    }
    return kExitDone;
}

namespace {

// How --device names the box at this path of the back end the device choice selects.
std::string DeviceName(const std::string& choice, const std::string& path) {
    if (choice.empty() || choice == "hid" || choice.starts_with("hid:")) return "hid:" + path;
    return choice;
}

}  // namespace

int RunList(const Options& o, LoopRuntime& loop, const Io& io) {
    std::vector<HidDeviceInfo> devices = o.backend()->List(kVendorId, kProductId);
    const auto start = Clock::now();
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.wait.value_or(0)));
    for (bool waiting = false;
         devices.empty() && o.wait && !loop.Interrupted() && (*o.wait == 0 || Clock::now() - start < limit);
         waiting = true) {
        if (!waiting && io.errIsTerminal) Note(io, kWaitingMessage);
        loop.RunFor(std::chrono::milliseconds(250));
        devices = o.backend()->List(kVendorId, kProductId);
    }
    json list = json::array();
    int found = 0, unreadable = 0;
    for (const HidDeviceInfo& d : devices) {
        Options one = o;
        one.backend = [&o, path = d.path] {
            auto backend = o.backend();
            backend->OnlyPath(path);
            return backend;
        };
        auto box = MakeBox(one, loop, io);
        const ConnectResult connected = box->Connect(std::nullopt, false);
        if (connected == ConnectResult::NoInterface) continue;  // gone since it was listed
        if (connected == ConnectResult::Interrupted) return ConnectCode(connected, io);
        const std::string device = DeviceName(o.deviceChoice, d.path);
        if (found++ == 0 && !o.json)
            Line(io.out, Format("%-24s %-12s %-28s %s", "DEVICE", "MODE", "PRODUCT", "SOFTWARE"));
        const BoxInfo& i = box->Info();
        if (connected == ConnectResult::Failed) {
            ++unreadable;
            if (o.json)
                list.push_back(
                    {{"device", device}, {"mode", nullptr}, {"product", nullptr}, {"version", nullptr}});
            else
                Line(io.out, Format("%-24s %s", device.c_str(), "(could not be identified)"));
            continue;
        }
        const std::string software = i.version + (i.date.empty() ? "" : " - " + i.date);
        if (o.json)
            list.push_back({{"device", device},
                            {"mode", BoxModeName(i.mode)},
                            {"product", i.product ? json(*i.product) : json(nullptr)},
                            {"version", i.version},
                            {"date", OrNull(i.date)}});
        else
            Line(io.out, Format("%-24s %-13s %-28s %s", device.c_str(), BoxModeName(i.mode),
                                i.product.value_or("-").c_str(), software.c_str()));
    }
    if (found == 0) {
        if (devices.empty()) Error(io, GetLangText(GetConfig().Language, 1));
        return kExitNoInterface;
    }
    if (o.json) PrintJson(io, {{"boxes", list}});
    // A box that is there but could not be identified (busy, or not answering) is no success.
    return unreadable == 0 ? kExitDone : kExitFailed;
}

int RunShow(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    const BoxInfo& i = box->Info();
    const auto rows = box->Ops().Rows();
    // A feature the head unit lacks: its name from the database, and that it is not on this head unit.
    auto featureText = [](bool shown, const std::string& text, const NotOffered& n) -> std::string {
        if (!shown) return "-";
        if (n.selected) return Format("%s (id %d, not on this head unit)", n.name.c_str(), n.id);
        return text;
    };
    if (o.json) {
        json list = json::array();
        for (const BoxRow& r : rows) {
            json row{{"index", r.button},
                     {"label", r.label},
                     {"short", r.shortRow >= 0 ? json(r.shortNotOffered.selected ? r.shortNotOffered.name
                                                                                 : r.shortFeature)
                                               : json(nullptr)},
                     {"long", r.longRow >= 0
                                  ? json(r.longNotOffered.selected ? r.longNotOffered.name : r.longFeature)
                                  : json(nullptr)}};
            for (const auto& [key, n] :
                 {std::pair<const char*, const NotOffered&>{"shortNotOnHeadUnit", r.shortNotOffered},
                  std::pair<const char*, const NotOffered&>{"longNotOnHeadUnit", r.longNotOffered}})
                if (n.selected) row[key] = {{"id", n.id}, {"name", n.name}};
            list.push_back(std::move(row));
        }
        PrintJson(io, {{"vehicle", {{"id", i.vehicleId}, {"name", OrNull(i.vehicleName)}}},
                       {"headunit", HeadunitJson(i.headunit)},
                       {"rows", list}});
        return kExitDone;
    }
    Line(io.out, Format("vehicle: %d %s", i.vehicleId, i.vehicleName.c_str()));
    Line(io.out, "head unit: " + HeadunitText(i.headunit));
    Line(io.out, Format("%-5s %-22s %-24s %s", "ROW", "BUTTON", "SHORT PRESS", "LONG PRESS"));
    for (const BoxRow& r : rows) {
        Line(io.out, Format("%-5d %-22s %-24s %s", r.button, r.label.c_str(),
                            featureText(r.shortRow >= 0, r.shortFeature, r.shortNotOffered).c_str(),
                            featureText(r.longRow >= 0, r.longFeature, r.longNotOffered).c_str()));
    }
    return kExitDone;
}

int RunHeadunits(const Options& o, LoopRuntime&, const Io& io) {
    // The database's list as it stands, ids repeated: what --headunit chooses from.
    const auto& all = GetConfig().Headunits;
    json list = json::array();
    if (!o.json) Line(io.out, Format("%-5s %-3s %s", "INDEX", "ID", "NAME"));
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (o.json) {
            json entry{{"index", k}};
            entry.update(HeadunitJson(&all[k]));
            list.push_back(std::move(entry));
        } else {
            Line(io.out, Format("%-5zu %03X %s", k, static_cast<unsigned>(all[k].Id),
                                ShownName(all[k].Name).c_str()));
        }
    }
    if (o.json) PrintJson(io, {{"headunits", list}});
    return kExitDone;
}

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

int RunUpdate(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    // The buttons as they are now go to a file first: what is put back comes from there,
    // also in a later run should this one end before.
    const BoxOps& ops = box->Ops();
    bool keptTold = false;
    const auto tellKept = [&] {
        if (!keptTold && !ops.KeptForUpdate().empty()) Note(io, cfgfile::KeptFileText(ops.KeptForUpdate()));
        keptTold = true;
    };
    // Software that does not look like this product's goes only with --force.
    const BoxOps::UpdateCheck check = box->Ops().CheckUpdate(o.file);
    if (!check.consents.empty() && !o.force) {
        for (const std::string& question : check.questions) Error(io, question);
        Error(io, "nothing was sent (use --force to update anyway)");
        return kExitRefused;
    }
    // An interrupt takes effect once the update and the restore after it are over.
    LoopRuntime::Shield shield(loop);
    box->onHeldInterrupt = [io] { Note(io, kUpdateGoesOnMessage); };
    Progress progress(io);
    const UpdateResult result = box->Update(
        o.file, !o.noKeepConfig,
        [&](std::uint32_t total, std::uint32_t position) {
            tellKept();
            progress.Show(total, position);
        },
        check.consents);
    progress.End();
    if (result == UpdateResult::NotKept) {
        Error(io,
              "the button configuration cannot be kept: " + ops.BackupError() + " (use --no-keep-config)");
        return kExitRefused;
    }
    if (result == UpdateResult::Refused) return kExitRefused;
    tellKept();
    const std::filesystem::path kept = ops.KeptForUpdate();
    const std::string keptHint = kept.empty()
                                     ? std::string()
                                     : " " + cfgfile::KeptFileText(kept) + " 'swcctl restore " +
                                           kept.string() + "' or the next 'swcctl update' puts it back.";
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
    // The box starts afresh after an update; give it a moment to come back. Its read
    // says what became of the kept file (and tells the other data version itself).
    if (box->Connect(10) != ConnectResult::Ready || !box->CanConfigure()) {
        Error(io, "the interface was not read again after the update." + keptHint);
        return kExitFailed;
    }
    switch (ops.KeptAfterRead()) {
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
    // This box stored it, so it can store it again: every pair exactly.
    const std::filesystem::path restored = ops.OfferedFile();
    const SaveResult written = box->RestoreKept();
    if (written != SaveResult::Verified && written != SaveResult::Unchanged) {
        if (written == SaveResult::NoBackup) TellNoBackup(*box, io);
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

namespace {

// --seconds from now, or no end.
Clock::time_point Deadline(const Options& o) {
    return o.seconds
               ? Clock::now() +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.seconds))
               : Clock::time_point::max();
}

// The recording's CSV: the header and a line per reading, as the other front ends save it.
int RunDiagCsv(const Options& o, LoopRuntime& loop, const Io& io) {
    Capture capture(o, io);
    if (!capture.CanStart()) return kExitRefused;
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const DiagRecording& recording = box->Ops().Recording();
    const bool ok = box->PollDiag(
        [&](const DiagReadings&) {
            std::string text = capture.Started() ? std::string() : DiagCsvHeader();
            text += DiagCsvLine(recording, recording.Size() - 1);
            capture.Write(text);
        },
        [&] { return !o.watch || capture.Failed(); },
        o.watch ? Deadline(o) : Clock::now() + std::chrono::seconds(10));
    if (const int code = capture.End("the readings could not be written"); code != kExitDone) return code;
    if (!ok) {
        Error(io, "no diagnostic readings from the interface");
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace

int RunDiag(const Options& o, LoopRuntime& loop, const Io& io) {
    if (o.csv) return RunDiagCsv(o, loop, io);
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const bool ok = box->PollDiag(
        [&](const DiagReadings& r) {
            if (o.json)
                PrintJson(io, DiagJson(r));
            else
                PrintDiag(r, io);
            if (o.watch && !o.json) Line(io.out, "");
        },
        // A reader that went away ends the watch.
        [&] { return !o.watch || !OutputIntact(io); },
        o.watch ? Deadline(o) : Clock::now() + std::chrono::seconds(10));
    if (!ok) {
        Error(io, "no diagnostic readings from the interface");
        return kExitFailed;
    }
    // A watch whose reader went away did not run its course; that needs no message.
    if (o.watch && ReaderGone(io.out)) return kExitFailed;
    return kExitDone;
}

int RunJ1850(const Options& o, LoopRuntime& loop, const Io& io) {
    Capture capture(o, io);
    if (!capture.CanStart()) return kExitRefused;
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    const bool ok = box->PollJ1850(
        [&](const TJ1850Frame& f) {
            std::string text;
            if (o.json && o.out.empty()) {
                json bytes = json::array();
                for (int i = 0; i < f.Length; ++i) bytes.push_back(f.Bytes[static_cast<std::size_t>(i)]);
                text = json{{"bytes", bytes},
                            {"crc", f.CrcFlag != 0},
                            {"ifr", f.IfrFlag != 0},
                            {"time", f.Time},
                            {"line", J1850SaveLine(f)}}
                           .dump(-1, ' ', false, json::error_handler_t::replace);
            } else {
                text = J1850SaveLine(f);
            }
            capture.Write(text + '\n');
        },
        [&] { return capture.Failed(); }, Deadline(o));
    if (const int code = capture.End("the frames could not be written"); code != kExitDone) return code;
    return ok ? kExitDone : kExitFailed;
}

Command FindCommand(std::string_view name) {
    static constexpr std::pair<std::string_view, Command> kCommands[] = {
        {"info", RunInfo},     {"list", RunList},       {"show", RunShow},   {"headunits", RunHeadunits},
        {"backup", RunBackup}, {"restore", RunRestore}, {"set", RunSet},     {"reset", RunReset},
        {"update", RunUpdate}, {"diag", RunDiag},       {"j1850", RunJ1850}, {"report", RunReport},
    };
    for (const auto& [known, run] : kCommands)
        if (known == name) return run;
    return nullptr;
}

}  // namespace swc::ctl

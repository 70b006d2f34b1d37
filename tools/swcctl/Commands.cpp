#include "Commands.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "CtlBox.h"
#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "core/AppLog.h"
#include "link/HidTransport.h"
#include "swc/Swc.h"

namespace swc::ctl {

namespace {

using json = nlohmann::ordered_json;
using Clock = LoopRuntime::Clock;

constexpr const char* kNoHeadunitMessage =
    "No head unit is selected: the patch lead matches none, so no row can be changed.";

void Line(std::FILE* f, const std::string& text) {
    std::fputs(text.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void PrintJson(const Io& io, const json& value) { Line(io.out, value.dump()); }

std::unique_ptr<CtlBox> MakeBox(const Options& o, LoopRuntime& loop, const Io& io) {
    auto toErr = [err = io.err](const std::string& text) { Line(err, "swcctl: " + text); };
    LineSink log;
    if (o.verbose) log = toErr;
    return std::make_unique<CtlBox>(o.backend(), loop, toErr, log);
}

int ConnectCode(ConnectResult result) {
    switch (result) {
        case ConnectResult::Ready:
            return kExitDone;
        case ConnectResult::NoInterface:
            return kExitNoInterface;
        case ConnectResult::Failed:
            break;
    }
    return kExitFailed;
}

// What a command needs of the box beyond a connection.
enum class Need { Box, Config, Rows };

// A box on its defaults for which an update kept a configuration: said on every command.
void TellKept(CtlBox& box, const Io& io) {
    if (!box.Swc().NvmValid())
        if (const auto kept = cfgfile::FindKept(cfgfile::DefaultBackupFolder(), box.Info().vehicleId))
            Line(io.err, "swcctl: the interface holds no button configuration. " +
                             cfgfile::KeptFileText(kept->path) + " 'swcctl restore " + kept->path.string() +
                             "' puts it back.");
}

// Connects; for commands on the configuration, also insists on a configurable box, and
// for commands on the rows on a head unit too.
int Open(CtlBox& box, const Options& o, const Io& io, Need need) {
    if (const int code = ConnectCode(box.Connect(o.wait)); code != kExitDone) return code;
    if (box.CanConfigure()) TellKept(box, io);
    if (need == Need::Box) return kExitDone;
    if (!box.CanConfigure()) {
        Line(io.err, std::string("swcctl: the interface runs in ") + BoxModeName(box.Info().mode) +
                         " mode: its buttons cannot be configured");
        return kExitFailed;
    }
    if (need == Need::Rows && box.Headunit() == nullptr) {
        Line(io.err, std::string("swcctl: ") + kNoHeadunitMessage);
        return kExitRefused;
    }
    return kExitDone;
}

// The backup before every write to the box; false (with the message) when it could not be written.
bool BackupBeforeWrite(CtlBox& box, const Io& io) {
    const std::string error = cfgfile::BackupBeforeWrite(
        cfgfile::DefaultBackupFolder(), cfgfile::BoxStateOf(box.Swc(), cfgfile::IdentifyBox(box.Link())),
        GetConfig(), box.Loop().WallClockSeconds());
    if (error.empty()) return true;
    Line(io.err, "swcctl: the configuration on the interface could not be backed up (" + error +
                     "); nothing was written");
    return false;
}

int SaveCode(SaveResult result, const Io& io) {
    switch (result) {
        case SaveResult::Unchanged:
            Line(io.out, "unchanged");
            return kExitDone;
        case SaveResult::Verified:
            Line(io.out, "written and verified");
            return kExitDone;
        case SaveResult::Failed:
            break;
    }
    Line(io.err, "swcctl: the configuration was not saved");
    return kExitFailed;
}

json HeadunitJson(const THeadunit* hu) {
    if (hu == nullptr) return nullptr;
    return json{
        {"id", hu->Id}, {"patchLead", Format("%03X", static_cast<unsigned>(hu->Id))}, {"name", hu->Name}};
}

std::string HeadunitText(const THeadunit* hu) {
    return hu == nullptr ? "none" : Format("%s (%03X)", hu->Name.c_str(), static_cast<unsigned>(hu->Id));
}

json OrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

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
    Line(io.out, std::string("mode: ") + BoxModeName(i.mode));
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

int RunShow(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    const BoxInfo& i = box->Info();
    const auto rows = box->Rows();
    // A feature the head unit lacks: its name from the database, and that it is not on this head unit.
    auto featureText = [](bool shown, const std::string& text, const NotOffered& n) -> std::string {
        if (!shown) return "-";
        if (n.id != 0) return Format("%s (id %d, not on this head unit)", n.name.c_str(), n.id);
        return text;
    };
    if (o.json) {
        json list = json::array();
        for (const RowView& r : rows) {
            json row{{"index", r.row.button},
                     {"label", r.row.label},
                     {"short", r.row.shortRow >= 0
                                   ? json(r.shortNotOffered.id != 0 ? r.shortNotOffered.name : r.shortFeature)
                                   : json(nullptr)},
                     {"long", r.row.longRow >= 0
                                  ? json(r.longNotOffered.id != 0 ? r.longNotOffered.name : r.longFeature)
                                  : json(nullptr)}};
            for (const auto& [key, n] :
                 {std::pair<const char*, const NotOffered&>{"shortNotOnHeadUnit", r.shortNotOffered},
                  std::pair<const char*, const NotOffered&>{"longNotOnHeadUnit", r.longNotOffered}})
                if (n.id != 0) row[key] = {{"id", n.id}, {"name", n.name}};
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
    for (const RowView& r : rows) {
        Line(io.out, Format("%-5d %-22s %-24s %s", r.row.button, r.row.label.c_str(),
                            featureText(r.row.shortRow >= 0, r.shortFeature, r.shortNotOffered).c_str(),
                            featureText(r.row.longRow >= 0, r.longFeature, r.longNotOffered).c_str()));
    }
    return kExitDone;
}

int RunSet(const Options& o, LoopRuntime& loop, const Io& io) {
    const auto press = ParsePress(o.press);
    if (!press) {
        Line(io.err, "swcctl: the press is 'short' or 'long', not '" + o.press + "'");
        return kExitUsage;
    }
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    const auto rows = box->Rows();
    std::vector<ShownRow> shown;
    for (const RowView& r : rows) shown.push_back(r.row);
    const auto row = FindRow(shown, o.row);
    if (!row) {
        Line(io.err, "swcctl: no row '" + o.row + "' on this interface (see swcctl show)");
        return kExitRefused;
    }
    const auto feature = FindFeature(*box->Headunit(), o.feature);
    if (!feature) {
        Line(io.err,
             "swcctl: the head unit " + box->Headunit()->Name + " has no feature '" + o.feature + "'");
        return kExitRefused;
    }
    if (const std::string refusal = box->SetRow(shown[*row], *press, *feature); !refusal.empty()) {
        Line(io.err, "swcctl: " + refusal);
        return kExitRefused;
    }
    if (!BackupBeforeWrite(*box, io)) return kExitRefused;
    return SaveCode(box->Save(), io);
}

int RunReset(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Rows); code != kExitDone) return code;
    box->ResetRows();
    if (!BackupBeforeWrite(*box, io)) return kExitRefused;
    return SaveCode(box->Save(), io);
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
    bool unchanged = false;  // the box held the file already: nothing written
    std::string why;         // for a refusal or a failure
};

// Restores a file onto the box: its payload exactly, decided by the rule every front end
// shares. Refused (nothing sent) when the file is for another vehicle or head unit, or
// changes a button to what the page cannot show for this head unit, unless forced or the
// file is one this box stored itself (sameBox).
Applied ApplyFile(CtlBox& box, const cfgfile::ConfigFileData& file, const Options& o, const Io& io,
                  bool listChanges, bool sameBox = false) {
    const cfgfile::BoxNow now = cfgfile::BoxNowOf(box.Swc());
    const cfgfile::RestorePlan plan = cfgfile::PlanRestore(file, now, GetConfig());
    Applied result;
    result.changes = plan.changes.size();
    result.unchanged = plan.unchanged;
    if (!o.force && !sameBox && plan.NeedsConsent()) {
        result.why = cfgfile::ConsentReason(plan, file, now) + " (use --force)";
        result.code = kExitRefused;
        return result;
    }
    if (listChanges) {
        for (const cfgfile::PairChange& c : plan.changes)
            Line(io.out, c.buttonName + " (" + PressName(c.longPress) +
                             "): " + (c.from.empty() ? "-" : c.from) + " -> " + (c.to.empty() ? "-" : c.to) +
                             (c.cannotTake.empty() ? "" : " (" + c.cannotTake + ")"));
        for (const std::string& other : plan.otherChanges) Line(io.out, other);
    }
    if (o.dryRun || plan.unchanged) return result;
    if (!BackupBeforeWrite(box, io)) {
        result.code = kExitRefused;
        result.why = "no backup, nothing written";
        return result;
    }
    switch (box.WritePayload(file.payload)) {
        case SaveResult::Verified:
            break;
        case SaveResult::Unchanged:
            result.unchanged = true;
            break;
        case SaveResult::Failed:
            result.code = kExitFailed;
            result.why = "the configuration was not saved";
            break;
    }
    return result;
}

std::optional<cfgfile::ConfigFileData> ReadFile(const std::string& path, std::string& error) {
    cfgfile::ConfigFileParse parsed = cfgfile::LoadConfigFile(path);
    if (!parsed.data) error = path + ": " + parsed.error;
    return parsed.data;
}

// Production: one box after another until interrupted, a line each and a summary.
int RestoreRepeatedly(const cfgfile::ConfigFileData& file, const Options& o, LoopRuntime& loop,
                      const Io& io) {
    int boxes = 0, verified = 0, failed = 0, refused = 0;
    while (!loop.Interrupted()) {
        auto box = MakeBox(o, loop, io);
        const ConnectResult connected = box->Connect(o.wait);
        if (connected == ConnectResult::NoInterface) break;  // interrupted, or waited long enough
        ++boxes;
        std::string line;
        if (connected == ConnectResult::Failed || !box->CanConfigure()) {
            ++failed;
            line = "failed: the interface could not be read";
        } else {
            const Applied a = ApplyFile(*box, file, o, io, false);
            if (a.code == kExitDone) {
                ++verified;
                line = Format("verified (%zu rows changed)", a.changes);
            } else if (a.code == kExitRefused) {
                ++refused;
                line = "refused: " + a.why;
            } else {
                ++failed;
                line = "failed: " + a.why;
            }
        }
        Line(io.out, Format("box %d: ", boxes) + line);
        // The next box is the one plugged in after this one goes.
        if (!box->Lost()) box->WaitUntilGone();
    }
    Line(io.out, Format("%d boxes: %d verified, %d failed, %d refused", boxes, verified, failed, refused));
    return failed == 0 && refused == 0 ? kExitDone : kExitFailed;
}

}  // namespace

int RunBackup(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    // A box whose head unit is not recognised is backed up too: the file names none.
    if (const int code = Open(*box, o, io, Need::Config); code != kExitDone) return code;
    std::string error;
    const auto data = Snapshot(*box, error);
    if (!data) {
        Line(io.err, "swcctl: " + error);
        return kExitFailed;
    }
    if (error = cfgfile::SaveConfigFile(o.file, *data); !error.empty()) {
        Line(io.err, "swcctl: " + error);
        return kExitFailed;
    }
    Line(io.out, "written " + o.file);
    return kExitDone;
}

int RunRestore(const Options& o, LoopRuntime& loop, const Io& io) {
    std::string error;
    const auto file = ReadFile(o.file, error);
    if (!file) {
        Line(io.err, "swcctl: " + error);
        return kExitRefused;
    }
    if (o.repeat) return RestoreRepeatedly(*file, o, loop, io);
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Config); code != kExitDone) return code;
    const Applied a = ApplyFile(*box, *file, o, io, true);
    if (a.code != kExitDone) {
        Line(io.err, "swcctl: " + a.why);
        return a.code;
    }
    if (a.unchanged)
        Line(io.out, "unchanged");
    else if (o.dryRun)
        Line(io.out, Format("%zu rows would change", a.changes));
    else
        Line(io.out, "written and verified");
    return kExitDone;
}

int RunUpdate(const Options& o, LoopRuntime& loop, const Io& io) {
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    // The buttons as they are now go to a file first: what is put back comes from there,
    // also in a later run should this one end before.
    const std::filesystem::path folder = cfgfile::DefaultBackupFolder();
    std::optional<cfgfile::KeptConfig> kept;
    if (!o.noKeepConfig && box->CanConfigure()) {
        cfgfile::KeepResult keep =
            cfgfile::KeepForUpdate(folder, cfgfile::BoxStateOf(box->Swc(), cfgfile::IdentifyBox(box->Link())),
                                   GetConfig(), loop.WallClockSeconds());
        if (!keep.error.empty()) {
            Line(io.err, "swcctl: the button configuration cannot be kept: " + keep.error +
                             " (use --no-keep-config)");
            return kExitRefused;
        }
        kept = std::move(keep.kept);
        if (kept) Line(io.err, "swcctl: " + cfgfile::KeptFileText(kept->path));
    }
    const std::string keptHint = kept
                                     ? " " + cfgfile::KeptFileText(kept->path) + " 'swcctl restore " +
                                           kept->path.string() + "' or the next 'swcctl update' puts it back."
                                     : std::string();
    // An interrupt takes effect once the update and the restore after it are over.
    LoopRuntime::Shield shield(loop);
    int lastPercent = -1;
    const bool bar = io.errIsTerminal;
    const UpdateResult result = box->Update(o.file, [&](std::uint32_t total, std::uint32_t position) {
        // The sequence ends with a block past the image's end, so position can pass total.
        const int percent =
            total == 0
                ? 100
                : static_cast<int>(std::min<std::uint64_t>(std::uint64_t{position} * 100 / total, 100));
        if (percent == lastPercent) return;
        lastPercent = percent;
        if (bar) {
            const int filled = percent * 40 / 100;
            std::fprintf(io.err, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(40 - filled), ' ').c_str(), percent);
        } else {
            std::fprintf(io.err, "%d%%\n", percent);
        }
        std::fflush(io.err);
    });
    if (bar && lastPercent >= 0) std::fputc('\n', io.err);
    if (result == UpdateResult::Refused) return kExitRefused;
    if (result == UpdateResult::Failed) {
        if (kept) Line(io.err, "swcctl:" + keptHint);
        return kExitFailed;
    }
    Line(io.out, "updated");
    if (!kept) return kExitDone;
    // The box starts afresh after an update; give it a moment to come back.
    if (box->Connect(10) != ConnectResult::Ready || !box->CanConfigure()) {
        Line(io.err, "swcctl: the interface was not read again after the update." + keptHint);
        return kExitFailed;
    }
    const cfgfile::KeptCheck check = cfgfile::CheckKept(folder, box->Swc());
    switch (check.verdict) {
        case cfgfile::KeptVerdict::Holds:
            Line(io.out, "configuration kept");
            return kExitDone;
        case cfgfile::KeptVerdict::OwnConfig:
            Line(io.err,
                 "swcctl: the interface holds another configuration now; nothing was written." + keptHint);
            return kExitDone;
        case cfgfile::KeptVerdict::OtherVersion:
            Line(io.err, "swcctl: " + check.message);
            return kExitFailed;
        case cfgfile::KeptVerdict::Nothing:
            Line(io.err, "swcctl: the kept configuration can no longer be read." + keptHint);
            return kExitFailed;
        case cfgfile::KeptVerdict::Restore:
            break;
    }
    // This box stored it, so it can store it again: every pair exactly.
    const Applied a = ApplyFile(*box, check.kept->data, o, io, false, true);
    if (a.code != kExitDone) {
        Line(io.err, "swcctl: the button configuration could not be restored: " + a.why + "." + keptHint);
        return kExitFailed;
    }
    cfgfile::RetireKept(check.kept->path);
    Line(io.out, "configuration restored and verified");
    return kExitDone;
}

namespace {

json DiagJson(const DiagReadings& r) {
    json pullUps = json::array();
    for (bool b : r.pullUps) pullUps.push_back(b);
    return {{"vehicle", r.vehicle},
            {"radioType", r.radioType},
            {"temp", r.temp},
            {"canMsgsSec", r.canMsgsSec},
            {"stalkBtn", r.stalkBtn},
            {"stalkReleaseDelay", r.stalkReleaseDelay},
            {"speed", r.speed},
            {"vref", r.vref},
            {"pullupVoltage", r.pullupVoltage},
            {"ignSense", r.ignSense},
            {"an", r.an},
            {"an5", r.an5},
            {"s14", r.s14},
            {"s48", r.s48},
            {"anPullUp", r.anPullUp},
            {"accessory", r.accessory},
            {"illumination", r.illumination},
            {"parkbrake", r.parkbrake},
            {"reverseGear", r.reverseGear},
            {"pullUps", pullUps},
            {"j", r.j}};
}

void PrintDiag(const DiagReadings& r, const Io& io) {
    auto yes = [](bool b) { return b ? "on" : "off"; };
    Line(io.out, "vehicle: " + r.vehicle);
    Line(io.out, "radio type: " + r.radioType);
    Line(io.out, "temperature: " + r.temp);
    Line(io.out, "CAN messages/s: " + r.canMsgsSec);
    Line(io.out, "stalk button: " + r.stalkBtn + ", release delay " + r.stalkReleaseDelay);
    Line(io.out, "speed: " + r.speed);
    Line(io.out, "Vref: " + r.vref + ", pull-up voltage: " + r.pullupVoltage + ", ignition: " + r.ignSense);
    for (std::size_t k = 0; k < r.an.size(); ++k)
        Line(io.out, Format("AN%zu: %s, %s", k + 1, r.an[k].c_str(), r.anPuLabel[k].c_str()));
    Line(io.out, "AN5: " + r.an5 + ", S14: " + r.s14 + ", S48: " + r.s48);
    Line(io.out, Format("accessory %s, illumination %s, park brake %s, reverse %s", yes(r.accessory),
                        yes(r.illumination), yes(r.parkbrake), yes(r.reverseGear)));
    Line(io.out, Format("J1 %s, J2 %s, J3 %s", yes(r.j[0]), yes(r.j[1]), yes(r.j[2])));
}

}  // namespace

int RunDiag(const Options& o, LoopRuntime& loop, const Io& io) {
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
        [&] { return !o.watch; },
        o.watch ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(10));
    if (!ok) {
        Line(io.err, "swcctl: no diagnostic readings from the interface");
        return kExitFailed;
    }
    return kExitDone;
}

int RunJ1850(const Options& o, LoopRuntime& loop, const Io& io) {
    std::FILE* out = io.out;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (!o.out.empty()) {
        file.reset(std::fopen(o.out.c_str(), "w"));
        if (!file) {
            Line(io.err, "swcctl: cannot write " + o.out);
            return kExitRefused;
        }
        out = file.get();
    }
    auto box = MakeBox(o, loop, io);
    if (const int code = Open(*box, o, io, Need::Box); code != kExitDone) return code;
    bool writeFailed = false;
    const auto deadline = o.seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(*o.seconds))
                                    : Clock::time_point::max();
    const bool ok = box->PollJ1850(
        [&](const TJ1850Frame& f) {
            std::string text;
            if (o.json && file == nullptr) {
                json bytes = json::array();
                for (int i = 0; i < f.Length; ++i) bytes.push_back(f.Bytes[static_cast<std::size_t>(i)]);
                text = json{{"bytes", bytes},
                            {"crc", f.CrcFlag != 0},
                            {"ifr", f.IfrFlag != 0},
                            {"time", f.Time},
                            {"line", J1850SaveLine(f)}}
                           .dump();
            } else {
                text = J1850SaveLine(f);
            }
            text += '\n';
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) writeFailed = true;
        },
        [&] { return writeFailed; }, deadline);
    std::fflush(out);
    if (file && std::fclose(file.release()) != 0) writeFailed = true;
    if (writeFailed) {
        Line(io.err, "swcctl: writing the frames failed");
        return kExitFailed;
    }
    return ok ? kExitDone : kExitFailed;
}

}  // namespace swc::ctl

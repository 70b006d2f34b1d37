/*
 * Carries a configuration from a file to the box in stages. Plan compares the file with what TSwc
 * has read and lists the consents, Write repeats that plan and stops unless they are given, and
 * WritePayload hands the bytes to TSwc. WritePayload and Save both go through BackupBeforeSave
 * first, which stores the box as last read. The TSwc is fetched through swc_ at each stage, and
 * backupError_ is the one member these methods change.
 */
#include "cfgfile/ConfigTransfer.h"

#include <algorithm>
#include <utility>

namespace swc::cfgfile {

namespace {

std::string Press(bool longPress) { return longPress ? "Long" : "Short"; }

// Adds no quotation marks; it only keeps an empty name from leaving a blank in a row or a
// question.
std::string Quoted(const std::string& name) { return name.empty() ? std::string("(none)") : name; }

std::string VehicleText(int id, const std::string& name) { return std::to_string(id) + " (" + name + ")"; }

std::string HeadunitText(const std::optional<HeadunitRef>& headunit) {
    return headunit ? headunit->name : std::string("no head unit");
}

// TSwc's answer to a save or a restore, as the write's outcome.
WriteStart Started(TSwc::SaveStart start) {
    // With no default, a compiler that checks enum switches can point out a value added to
    // SaveStart. NotReady and any value without a case end at the return below.
    switch (start) {
        case TSwc::SaveStart::Started:
            return WriteStart::Started;
        case TSwc::SaveStart::Unchanged:
            return WriteStart::Unchanged;
        case TSwc::SaveStart::NoHeadunit:
            return WriteStart::NoHeadunit;
        case TSwc::SaveStart::NoRows:
            return WriteStart::NoRows;
        case TSwc::SaveStart::NotReady:
            break;
    }
    return WriteStart::NotReady;
}

}  // namespace

std::string CannotLoadText(const std::string& error) {
    return "The file cannot be loaded: " + error + ". Nothing was changed.";
}

std::string SuggestedFileName(int vehicleId) {
    return "vehicle-" + std::to_string(vehicleId) + kFileExtension;
}

ConfigTransfer::ConfigTransfer(std::function<TSwc*()> swc, THID& link, Runtime& runtime,
                               const TConfig& config, std::filesystem::path backupFolder)
    : swc_(std::move(swc)),
      link_(link),
      runtime_(runtime),
      config_(config),
      backupFolder_(std::move(backupFolder)) {}

// Null stands both for no TSwc and for a read that is not done, so callers need one test and
// answer NotRead for either.
TSwc* ConfigTransfer::ReadySwc() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done) return nullptr;
    return swc;
}

// Stricter than ReadySwc: the link must give its application info too, so this can be empty while
// ReadySwc returns a TSwc.
std::optional<BoxState> ConfigTransfer::State() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done) return std::nullopt;
    // A box in recovery mode is never read: what TSwc holds is from an earlier box.
    if (!link_.GetApplicationInfoString()) return std::nullopt;
    return BoxStateOf(*swc, IdentifyBox(link_));
}

BuildResult ConfigTransfer::Current() const {
    const std::optional<BoxState> state = State();
    if (!state) return {std::nullopt, kNotReadMessage};
    return BuildConfigFile(*state, config_, runtime_.WallClockSeconds());
}

BackupResult ConfigTransfer::Backup(const ConfigFileData& data) const {
    return BackupUnlessSame(backupFolder_, data);
}

std::string BackupBeforeWrite(const std::filesystem::path& folder, const BoxState& state,
                              const TConfig& config, std::int64_t savedAt) {
    // An empty result means success, so a box with no payload passes here without a file being
    // written.
    if (state.payload.empty()) return {};
    const BuildResult built = BuildConfigFile(state, config, savedAt);
    // The caller takes an empty string for success, so this relies on BuildConfigFile giving a
    // text whenever it gives no data.
    if (!built.data) return built.error;
    return BackupUnlessSame(folder, *built.data).error;
}

bool ConfigTransfer::BackupBeforeSave() {
    // Cleared first, so that a failure from an earlier write is not reported for this one.
    backupError_.clear();
    const std::optional<BoxState> state = State();
    if (!state) return true;
    const std::string error = BackupBeforeWrite(backupFolder_, *state, config_, runtime_.WallClockSeconds());
    if (error.empty()) return true;
    // Kept even when GoWithout lets the write go on, so BackupError() can hold a text after a
    // write that started.
    backupError_ = error;
    return GoWithout(BackupFailure::Before::Write, error);
}

WriteStart ConfigTransfer::Save() {
    // Only a missing TSwc ends the save here; unlike WritePayload, ReadState is not tested.
    TSwc* swc = swc_();
    if (swc == nullptr) return WriteStart::NotRead;
    if (!BackupBeforeSave()) return WriteStart::NoBackup;
    return Started(swc->UpdateConfiguration());
}

bool FilePlan::Needs(ConsentKind kind) const {
    return std::any_of(consents.begin(), consents.end(), [kind](const Consent& c) { return c.kind == kind; });
}

bool FilePlan::GivenAll(const std::vector<ConsentKind>& given) const {
    // True for an empty list, so a plan without consents passes with nothing given. Extra entries
    // in given do no harm: with OtherBox needed, {OtherBox, CannotShow} passes, while {CannotShow}
    // alone does not.
    return std::all_of(consents.begin(), consents.end(), [&given](const Consent& c) {
        return std::find(given.begin(), given.end(), c.kind) != given.end();
    });
}

std::string ChangesQuestion(const RestorePlan& plan) {
    std::string question = kChangesQuestion;
    for (const std::string& other : plan.otherChanges) question += "\nAlso: " + other + ".";
    return question;
}

std::vector<std::string> ChangeRow(const PairChange& c) {
    return {c.buttonName, Press(c.longPress), Quoted(c.from), Quoted(c.to)};
}

std::vector<std::vector<std::string>> ChangeRows(const RestorePlan& plan) {
    std::vector<std::vector<std::string>> rows;
    for (const PairChange& c : plan.changes) rows.push_back(ChangeRow(c));
    return rows;
}

FilePlan ConfigTransfer::Plan(const ConfigFileData& file, bool sameBox) const {
    FilePlan plan;
    plan.sameBox = sameBox;
    TSwc* swc = ReadySwc();
    // The plan still has its default status NotRead, which is what the caller sees.
    if (swc == nullptr) return plan;
    const BoxNow box = BoxNowOf(*swc);
    plan.restore = PlanRestore(file, box, config_);
    // Ready says only that the payload would change the box; consents may still be outstanding, so
    // callers check both.
    plan.status = plan.restore.unchanged ? FilePlan::Status::Unchanged : FilePlan::Status::Ready;
    // A configuration this box stored itself needs no consent: it can store it again.
    if (sameBox || plan.restore.unchanged) return plan;
    const RestorePlan& restore = plan.restore;
    // One OtherBox consent covers a different vehicle, a different head unit or both, since its
    // question names the two together.
    if (restore.vehicleDiffers || restore.headunitDiffers) {
        // The box may have no head unit selected; an empty optional lets HeadunitText word both
        // sides alike.
        const std::optional<HeadunitRef> boxHeadunit =
            box.headunit != nullptr
                ? std::optional<HeadunitRef>(HeadunitRef{box.headunit->Id, box.headunit->Name})
                : std::nullopt;
        plan.consents.push_back({ConsentKind::OtherBox,
                                 "The file is for vehicle " + VehicleText(file.vehicleId, file.vehicleName) +
                                     " with " + HeadunitText(file.headunit) +
                                     ", the interface is set up for vehicle " +
                                     VehicleText(box.vehicleId, GetVehicleName(config_, box.vehicleId)) +
                                     " with " + HeadunitText(boxHeadunit) + ".\nLoad it anyway?"});
    }
    if (restore.CannotTakeAny()) {
        std::string text = kCannotTakeHeading;
        for (const PairChange& c : restore.changes) {
            // Only changes that carry a reason are listed, each as a line such as "Name (Long):
            // Feature - reason".
            if (c.cannotTake.empty()) continue;
            // Appended piece by piece: g++ 12 at -O3 warns of an overlap in "\n" + std::string.
            text.append("\n").append(Quoted(c.buttonName)).append(" (").append(Press(c.longPress));
            text.append("): ").append(Quoted(c.to)).append(" - ").append(c.cannotTake);
        }
        text += "\nWrite the file's configuration to the interface anyway?";
        plan.consents.push_back({ConsentKind::CannotShow, text});
    }
    // Stays empty when no consent is needed.
    if (!plan.consents.empty()) plan.reason = ConsentReason(restore, file, box);
    return plan;
}

WriteStart ConfigTransfer::Write(const ConfigFileData& file, bool sameBox,
                                 const std::vector<ConsentKind>& given) {
    // Worked out afresh, so consents given for an earlier plan count only if they cover what the
    // box needs now.
    const FilePlan plan = Plan(file, sameBox);
    // Status comes before consents: a NotRead or Unchanged plan has none, so GivenAll would let it
    // through.
    if (plan.status == FilePlan::Status::NotRead) return WriteStart::NotRead;
    if (plan.status == FilePlan::Status::Unchanged) return WriteStart::Unchanged;
    if (!plan.GivenAll(given)) return WriteStart::NeedsConsent;
    // The file's payload exactly; the rows follow once the box holds it.
    return WritePayload(file.payload);
}

WriteStart ConfigTransfer::WritePayload(std::span<const std::uint8_t> payload) {
    // Tested again because this can be called directly, without Write and its plan.
    TSwc* swc = ReadySwc();
    if (swc == nullptr) return WriteStart::NotRead;
    // Has to precede the write, since the backup is made from the configuration about to be
    // replaced.
    if (!BackupBeforeSave()) return WriteStart::NoBackup;
    return Started(swc->WritePayload(payload));
}

}  // namespace swc::cfgfile

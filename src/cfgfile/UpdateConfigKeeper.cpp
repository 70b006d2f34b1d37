#include "cfgfile/UpdateConfigKeeper.h"

#include <algorithm>

#include "core/ByteOrder.h"
#include "flash/ConfigRecord.h"

namespace swc::cfgfile {

namespace fs = std::filesystem;

namespace {

constexpr int kMostKeptInOneSecond = 99;

// The kept files in folder for vehicleId, newest first (by name: they carry the time).
std::vector<fs::path> KeptFiles(const fs::path& folder, int vehicleId) {
    std::vector<fs::path> out;
    const std::string prefix = kKeptPrefix;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        std::error_code typeError;
        if (!IsBackupFileName(rest) || !it->is_regular_file(typeError)) continue;
        const auto veh = rest.find("-veh");
        const std::string id = rest.substr(veh + 4, rest.find_first_of("-.", veh + 4) - veh - 4);
        if (id == std::to_string(vehicleId)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return out;
}

}  // namespace

std::string KeptFileText(const fs::path& path) {
    return "The button configuration from before the update is kept in the file " + path.string() + ".";
}

std::optional<KeptConfig> FindKept(const fs::path& folder, int vehicleId) {
    for (const fs::path& path : KeptFiles(folder, vehicleId)) {
        ConfigFileParse parsed = LoadConfigFile(path);
        if (parsed.data) return KeptConfig{path, std::move(*parsed.data)};
    }
    return std::nullopt;
}

void RetireKept(const fs::path& kept) {
    const std::string name = kept.filename().string();
    const std::string prefix = kKeptPrefix;
    const std::string suffix = kFileExtension;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return;
    // "<stamp>-veh<id>[-N]": the backups of one second are numbered as the backup writer does.
    std::string stem = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (const auto veh = stem.rfind("-veh"); veh != std::string::npos)
        if (const auto dash = stem.find('-', veh + 1); dash != std::string::npos) stem.resize(dash);
    for (int n = 1; n <= kMostKeptInOneSecond; ++n) {
        const fs::path backup = kept.parent_path() / NumberedName(stem, n, suffix);
        std::error_code ec;
        // A link never replaces a backup that holds the name already.
        fs::create_hard_link(kept, backup, ec);
        if (!ec) {
            fs::remove(kept, ec);
            return;
        }
        std::error_code taken;
        if (fs::exists(backup, taken) || taken) continue;
        // A file system without hard links (the page's, in memory) has one program on it: a
        // rename onto a free name is as safe there.
        fs::rename(kept, backup, ec);
        return;
    }
}

KeepResult KeepForUpdate(const fs::path& folder, const BoxState& state, const TConfig& config,
                         std::int64_t savedAt) {
    KeepResult out;
    if (state.payload.empty()) {
        // On its defaults: maybe because an earlier update of this box failed half way.
        out.kept = FindKept(folder, state.vehicleId);
        return out;
    }
    BuildResult built = BuildConfigFile(state, config, savedAt);
    if (!built.data) {
        out.error = built.error;
        return out;
    }
    const std::string base = BackupFileName(built.data->savedAt, built.data->vehicleId);
    const std::string suffix = kFileExtension;
    const UniqueFile written =
        WriteUniqueFile(folder, kKeptPrefix + base.substr(0, base.size() - suffix.size()), suffix,
                        WriteConfigFile(*built.data), kMostKeptInOneSecond);
    if (!written.error.empty()) {
        out.error = written.error;
        return out;
    }
    // An earlier kept copy of the same configuration (an update that failed before it
    // erased anything) is done with: only the newest stays to be offered.
    for (const fs::path& older : KeptFiles(folder, state.vehicleId)) {
        if (older == written.path) continue;
        const ConfigFileParse parsed = LoadConfigFile(older);
        if (parsed.data && parsed.data->payload == built.data->payload) RetireKept(older);
    }
    out.kept = KeptConfig{written.path, std::move(*built.data)};
    return out;
}

KeptCheck CheckKept(const fs::path& folder, const TSwc& swc) {
    KeptCheck out;
    out.kept = FindKept(folder, swc.VehicleId());
    if (!out.kept) return out;
    const auto image = swc.NvmImage();
    if (swc.NvmValid()) {
        if (config_record::SamePayload(BoxStateOf(swc, {}).payload, out.kept->data.payload)) {
            RetireKept(out.kept->path);
            out.verdict = KeptVerdict::Holds;
        } else {
            out.verdict = KeptVerdict::OwnConfig;
        }
        return out;
    }
    const bool hasSignature =
        swc.NvmCount() >= config_record::kPairsOffset && ReadLe32(image.data()) == config_record::kSignature;
    // A record of another data version: the new software stores its configuration differently.
    if (hasSignature && image[config_record::kVersionOffset] != config_record::kVersion) {
        out.verdict = KeptVerdict::OtherVersion;
        out.message =
            "The interface's software now stores its configuration in another version, so the button "
            "configuration from before the update was not written back. " +
            KeptFileText(out.kept->path);
        return out;
    }
    out.verdict = KeptVerdict::Restore;
    return out;
}

UpdateConfigKeeper::UpdateConfigKeeper(ConfigTransfer& transfer, Runtime& runtime)
    : transfer_(transfer), runtime_(runtime) {}

bool UpdateConfigKeeper::BeforeUpdate() {
    keptPath_.clear();
    keepError_.clear();
    const std::optional<BoxState> state = transfer_.State();
    // Not read (a box in recovery mode): there is nothing of its own to keep.
    if (!state) return true;
    const KeepResult keep =
        KeepForUpdate(transfer_.BackupFolder(), *state, transfer_.Config(), runtime_.WallClockSeconds());
    if (keep.kept) {
        keptPath_ = keep.kept->path;
        return true;
    }
    if (keep.error.empty()) return true;
    keepError_ = keep.error;
    // The same rule as the backup before a write: the front end's.
    return transfer_.GoWithout(BackupFailure::Before::Update, keep.error);
}

}  // namespace swc::cfgfile

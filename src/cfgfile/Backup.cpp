#include "cfgfile/Backup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <tuple>
#include <utility>

#if __has_include(<unistd.h>)
#include <fcntl.h>
#include <unistd.h>
#define SWC_HAVE_FSYNC 1
#endif

namespace swc::cfgfile {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupSuffix = ".swc.json";
constexpr std::string_view kVehiclePart = "-veh";
constexpr int kTempNameAttempts = 5;
// Backups taken within one second get "-2" up to this.
constexpr int kMaxSameSecond = 99;

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a backup's age is read from: its time stamp, then its number within that second.
struct BackupKey {
    std::string stamp;
    int sequence = 1;
    // Spelled out: the browser build's standard library has no <=> on std::string.
    bool operator==(const BackupKey&) const = default;
    bool operator>(const BackupKey& o) const {
        return std::tie(stamp, sequence) > std::tie(o.stamp, o.sequence);
    }
};

std::optional<BackupKey> ParseBackupName(std::string_view name) {
    // 20261215T142233Z-veh246[-N].swc.json
    if (name.size() <= 16 + kVehiclePart.size() + kBackupSuffix.size()) return std::nullopt;
    if (!name.ends_with(kBackupSuffix)) return std::nullopt;
    const std::string_view stamp = name.substr(0, 16);
    if (!AllDigits(stamp.substr(0, 8)) || stamp[8] != 'T' || !AllDigits(stamp.substr(9, 6)) ||
        stamp[15] != 'Z')
        return std::nullopt;
    std::string_view rest = name.substr(16, name.size() - 16 - kBackupSuffix.size());
    if (!rest.starts_with(kVehiclePart)) return std::nullopt;
    rest.remove_prefix(kVehiclePart.size());
    BackupKey key{std::string(stamp), 1};
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const std::string_view sequence = rest.substr(dash + 1);
        if (!AllDigits(sequence) || sequence.size() > 2 || sequence[0] == '0') return std::nullopt;
        key.sequence = std::stoi(std::string(sequence));
        if (key.sequence < 2) return std::nullopt;
        rest = rest.substr(0, dash);
    }
    if (!AllDigits(rest) || rest.size() > 3) return std::nullopt;
    return key;
}

#ifdef SWC_HAVE_FSYNC
// Asks the system to put a file or folder on the disk; best effort where that is refused.
bool SyncPath(const fs::path& path, bool directory) {
    const int fd = ::open(path.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) return directory;
    const bool ok = ::fsync(fd) == 0 || directory;
    ::close(fd);
    return ok;
}
#else
bool SyncPath(const fs::path&, bool) { return true; }
#endif

std::string TempNameFor(const fs::path& path, int attempt) {
    static std::atomic<unsigned> counter{0};
    const auto ticks =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%llx-%x-%d", ticks, counter++, attempt);
    return "." + path.filename().string() + suffix;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (in) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > maxBytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return text;
}

std::string WriteFileAtomically(const fs::path& path, std::string_view text) {
    if (path.filename().empty()) return "No file name given";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < kTempNameAttempts && file == nullptr; ++attempt) {
        temp = folder / TempNameFor(path, attempt);
        // "x": never write into a file that someone else created under that name.
        file = std::fopen(temp.string().c_str(), "wbx");
    }
    if (file == nullptr) return "Cannot create a file in " + folder.string();

    auto fail = [&](const std::string& what) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return what + " " + path.string();
    };
    const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
#ifdef SWC_HAVE_FSYNC
    const bool synced = ::fsync(::fileno(file)) == 0;
#else
    const bool synced = true;
#endif
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !synced || !closed) return fail("Error writing");
    // The bytes on disk, not the ones we meant to write, are what a restore would read.
    const auto back = ReadSmallFile(temp, text.size());
    if (!back || *back != text) return fail("The written file did not read back the same:");

    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) return fail("Cannot rename the written file to");
    SyncPath(folder, true);
    return {};
}

std::string SaveConfigFile(const fs::path& path, const ConfigFileData& data) {
    return WriteFileAtomically(path, WriteConfigFile(data));
}

ConfigFileParse LoadConfigFile(const fs::path& path) {
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); !ec && size > kMaxFileSize)
        return {std::nullopt, FileTooLargeMessage()};
    const auto text = ReadSmallFile(path);
    if (!text) return {std::nullopt, "Cannot read the file " + path.string()};
    return ParseConfigFile(*text);
}

std::string BackupFileName(std::int64_t savedAt, int vehicleId) {
    // FormatUtc gives 2026-12-15T14:22:33Z; the name keeps its digits.
    std::string stamp;
    for (const char c : FormatUtc(savedAt)) {
        if (c != '-' && c != ':') stamp += c;
    }
    return stamp + std::string(kVehiclePart) + std::to_string(std::clamp(vehicleId, 0, 255)) +
           std::string(kBackupSuffix);
}

bool IsBackupFileName(std::string_view name) { return ParseBackupName(name).has_value(); }

std::vector<fs::path> ListBackups(const fs::path& folder) {
    std::vector<std::pair<BackupKey, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto key = ParseBackupName(name);
        std::error_code typeError;
        if (key && it->is_regular_file(typeError)) found.emplace_back(*key, it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.filename() > b.second.filename();
    });
    std::vector<fs::path> out;
    for (auto& [key, path] : found) out.push_back(std::move(path));
    return out;
}

BackupResult WriteBackup(const fs::path& folder, const ConfigFileData& data, std::size_t keep) {
    BackupResult out;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        out.error = "Cannot create the backup folder " + folder.string() + ": " + ec.message();
        return out;
    }
    const std::string base = BackupFileName(data.savedAt, data.vehicleId);
    const std::string stem = base.substr(0, base.size() - kBackupSuffix.size());
    fs::path path = folder / base;
    // A second backup within the same second must not replace the first.
    for (int n = 1; fs::exists(path, ec);) {
        if (++n > kMaxSameSecond) {
            out.error = "Too many backups within one second in " + folder.string();
            return out;
        }
        path = folder / (stem + "-" + std::to_string(n) + std::string(kBackupSuffix));
    }
    if (std::string error = SaveConfigFile(path, data); !error.empty()) {
        out.error = std::move(error);
        return out;
    }
    out.path = path;

    // The new file always stays, even when a clock set back makes it look the oldest.
    std::vector<fs::path> others = ListBackups(folder);
    std::erase(others, path);
    for (std::size_t k = std::max<std::size_t>(keep, 1) - 1; k < others.size(); ++k) {
        if (fs::remove(others[k], ec)) ++out.pruned;
    }
    return out;
}

}  // namespace swc::cfgfile

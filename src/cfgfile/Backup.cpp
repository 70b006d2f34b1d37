#include "cfgfile/Backup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/FileBytes.h"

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
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    return name.append(suffix);
}

}  // namespace

std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t maxBytes) {
    return ReadFileBytes(path.string(), maxBytes);
}

namespace {

// Writes text to a new temporary file beside path, flushed to the disk and read back;
// empty on success, else what went wrong (and no temporary file is left).
std::string WriteTemp(const fs::path& path, std::string_view text, fs::path& temp) {
    if (path.filename().empty()) return "No file name given";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < kTempNameAttempts && file == nullptr; ++attempt) {
        temp = folder / TempNameFor(path, attempt);
        // "x": never write into a file that someone else created under that name.
        file = std::fopen(temp.string().c_str(), "wbx");
    }
    if (file == nullptr)
        return WithFileProblem("Cannot create a file in " + folder.string(), WriteProblem(path.string()),
                               true);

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
    return {};
}

fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

std::string WriteFileAtomically(const fs::path& path, std::string_view text) {
    fs::path temp;
    if (std::string error = WriteTemp(path, text, temp); !error.empty()) return error;
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return WithFileProblem("Cannot rename the written file to " + path.string(),
                               WriteProblem(path.string()), true);
    }
    SyncPath(FolderOf(path), true);
    return {};
}

std::string NumberedName(const std::string& stem, int n, std::string_view suffix) {
    // Appended piece by piece: g++ 12 at -O3 warns of an overlap inside "-" + std::string (a
    // false -Wrestrict), and this reads as plainly.
    std::string name = stem;
    if (n != 1) name.append("-").append(std::to_string(n));
    return name.append(suffix);
}

UniqueFile WriteUniqueFile(const fs::path& folder, const std::string& stem, const std::string& suffix,
                           std::string_view text, int most) {
    UniqueFile out;
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        out.error = "Cannot create the folder " + folder.string() + ": " + made.message();
        return out;
    }
    auto nameOf = [&](int n) { return folder / NumberedName(stem, n, suffix); };
    fs::path temp;
    if (std::string error = WriteTemp(nameOf(1), text, temp); !error.empty()) {
        out.error = std::move(error);
        return out;
    }
    for (int n = 1; n <= most && out.path.empty(); ++n) {
        const fs::path path = nameOf(n);
        // A link is made only where no file is: a second program that wrote in the same
        // moment gets the next name instead of replacing this one.
        std::error_code ec;
        fs::create_hard_link(temp, path, ec);
        if (!ec) {
            out.path = path;
        } else if (ec != std::errc::file_exists && !fs::exists(path, ec)) {
            // A file system without links: a rename, checked just before.
            fs::rename(temp, path, ec);
            if (!ec) out.path = path;
        }
    }
    std::error_code ignored;
    fs::remove(temp, ignored);
    if (out.path.empty())
        out.error = "Too many files named " + stem + "..." + suffix + " in " + folder.string();
    else
        SyncPath(folder, true);
    return out;
}

std::string SaveConfigFile(const fs::path& path, const ConfigFileData& data) {
    return WriteFileAtomically(path, WriteConfigFile(data));
}

ConfigFileParse LoadConfigFile(const fs::path& path) {
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); !ec && size > kMaxFileSize)
        return {std::nullopt, FileTooLargeMessage()};
    const auto text = ReadSmallFile(path);
    if (!text) {
        const FileProblem problem = ReadProblem(path.string());
        return {std::nullopt, WithFileProblem("Cannot read the file " + path.string(), problem, false),
                problem};
    }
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
    struct Found {
        fs::file_time_type written;
        BackupKey key;
        fs::path path;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto key = ParseBackupName(name);
        std::error_code typeError;
        if (!key || !it->is_regular_file(typeError)) continue;
        // When it was written, not the time in its name: the clocks of the programs that
        // wrote the backups may disagree.
        const fs::file_time_type written = it->last_write_time(typeError);
        found.push_back({typeError ? fs::file_time_type::min() : written, *key, it->path()});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written != b.written) return a.written > b.written;
        if (a.key != b.key) return a.key > b.key;
        return a.path.filename() > b.path.filename();
    });
    std::vector<fs::path> out;
    for (Found& f : found) out.push_back(std::move(f.path));
    return out;
}

BackupResult BackupUnlessSame(const fs::path& folder, const ConfigFileData& data) {
    // The same configuration saved again needs no second copy; it would only push out older ones.
    // The same is all the file records but its time: the payload under another head unit or
    // software is another configuration to go back to. Compared as written, so that names the
    // writer has to replace compare as they read back.
    if (const auto newest = ListBackups(folder); !newest.empty()) {
        if (ConfigFileParse last = LoadConfigFile(newest.front()); last.data) {
            last.data->savedAt = data.savedAt;
            if (WriteConfigFile(*last.data) == WriteConfigFile(data)) return {newest.front(), {}, 0};
        }
    }
    return WriteBackup(folder, data);
}

fs::path DefaultBackupFolder() {
    fs::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        data = fs::path(home) / ".local" / "share";
    else {
        std::error_code ec;
        data = fs::temp_directory_path(ec);
    }
    return data / "swc-config" / "backups";
}

BackupResult WriteBackup(const fs::path& folder, const ConfigFileData& data, std::size_t keep) {
    BackupResult out;
    const std::string base = BackupFileName(data.savedAt, data.vehicleId);
    const std::string stem = base.substr(0, base.size() - kBackupSuffix.size());
    UniqueFile written =
        WriteUniqueFile(folder, stem, std::string(kBackupSuffix), WriteConfigFile(data), kMaxSameSecond);
    if (!written.error.empty()) {
        out.error = std::move(written.error);
        return out;
    }
    out.path = written.path;

    // The new file always stays, even when a clock set back makes it look the oldest.
    std::vector<fs::path> others = ListBackups(folder);
    std::erase(others, out.path);
    std::error_code ec;
    for (std::size_t k = std::max<std::size_t>(keep, 1) - 1; k < others.size(); ++k) {
        if (fs::remove(others[k], ec)) ++out.pruned;
    }
    return out;
}

}  // namespace swc::cfgfile

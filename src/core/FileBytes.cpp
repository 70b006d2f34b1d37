/*
 * Moves whole files between disk and memory through C stdio and, separately, finds words for a
 * failure. Reading and writing report only success or failure; ReadProblem and WriteProblem ask
 * the file system anew, and WithFileProblem turns their answer into advice. Nothing is remembered
 * between the two, so a reason describes the path at the time of asking, not the failed call.
 */
#include "core/FileBytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace swc {

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t maxBytes) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string text;
    // Read straight into the text, grown once for a file whose size is known (a report runs
    // to MiBs); the bound still holds for a file that grows while it is read.
    struct stat st {};
    // Capping at maxBytes keeps an oversized file from reserving its full size before it is
    // refused.
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes) + 1);
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
        const std::size_t at = text.size();
        text.resize(at + kChunk);
        const std::size_t n = std::fread(text.data() + at, 1, kChunk, file.get());
        text.resize(at + n);
        // Exactly maxBytes still passes; a larger file is given up at most one chunk past the
        // limit.
        if (text.size() > maxBytes) return std::nullopt;
        // A short count means end of file or an error, which ferror tells apart below.
        if (n < kChunk) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // fclose flushes the buffer, so a full disk may show only here. It stands before written so
    // that the file is closed after a failed write too; release() keeps the deleter from closing
    // it twice.
    return std::fclose(file.release()) == 0 && written;
}

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "dir/a.txt" gives "dir".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileProblem ReadProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == EACCES ? FileProblem::NoPermission : FileProblem::Missing;
    if (S_ISDIR(st.st_mode)) return FileProblem::Folder;
    if (::access(path.c_str(), R_OK) != 0) return FileProblem::NoPermission;
    return FileProblem::None;
}

FileProblem WriteProblem(const std::string& path) {
    struct stat st {};
    // A path that does not exist yet is no problem in itself: the folder decides.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FileProblem::Folder;
        if (::access(path.c_str(), W_OK) != 0) return FileProblem::NoPermission;
    }
    const std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return errno == EACCES ? FileProblem::NoPermission : FileProblem::Missing;
    // Creating an entry in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return FileProblem::NoPermission;
    return FileProblem::None;
}

std::string WithFileProblem(const std::string& text, FileProblem problem, bool writing) {
    const char* reason = nullptr;
    switch (problem) {
        case FileProblem::None:
            return text;
        case FileProblem::Missing:
            reason = writing ? "Its folder does not exist: create it or choose another folder."
                             : "The file does not exist: check its name and folder.";
            break;
        case FileProblem::Folder:
            reason = writing ? "That is a folder: give the name of a file in it."
                             : "That is a folder: choose a file in it.";
            break;
        case FileProblem::NoPermission:
            reason = writing ? "You may not write there: choose another folder, or ask for access."
                             : "You may not read the file: ask for access, or copy it where you can.";
            break;
        case FileProblem::NotUpdateFile:
            reason = "It is not an update file for this interface: choose a .flsh file made for it.";
            break;
        case FileProblem::Damaged:
            reason = "The file is damaged: copy it again from where it came from.";
            break;
    }
    // text comes without its full stop, which is added here.
    return text + ". " + reason;
}

}  // namespace swc

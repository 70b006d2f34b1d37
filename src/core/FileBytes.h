#pragma once
// Whole files in and out through C stdio. No file streams here: in the browser build an
// fstream links the whole C++ locale machinery, which is most of the core's weight.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace swc {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The whole file; none when it cannot be opened or read, or holds more than maxBytes.
std::optional<std::string> ReadFileBytes(const std::string& path,
                                         std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces the file with bytes; false when any of it could not be written.
bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// Why a file could not be read or written, as far as the user can do something about it.
enum class FileProblem {
    None,           // nothing known against it
    Missing,        // it (reading) or its folder (writing) does not exist
    Folder,         // a folder where a file is wanted
    NoPermission,   // the user may not read it, or not write there
    NotUpdateFile,  // readable, but not an update file for this interface
    Damaged,        // an update file whose check sum is wrong
};

// What the file system says against reading path.
FileProblem ReadProblem(const std::string& path);
// What the file system says against writing a file at path.
FileProblem WriteProblem(const std::string& path);
// text (one of the system's own messages) followed by the reason and what to do; text
// alone for None.
std::string WithFileProblem(const std::string& text, FileProblem problem, bool writing);

}  // namespace swc

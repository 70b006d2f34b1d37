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

}  // namespace swc

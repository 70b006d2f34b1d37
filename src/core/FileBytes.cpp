/*
 * Reads and writes whole files through C stdio, reporting a failure at any step as no value or
 * false.
 */
#include "core/FileBytes.h"

namespace swc {

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t maxBytes) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (text.size() > maxBytes) return std::nullopt;
        if (n < sizeof buffer) break;
    }
    // A short read means either end of file or an error; only this check tells them apart.
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Closing flushes buffered bytes and can fail itself, so it comes first and runs even after a
    // short write.
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace swc

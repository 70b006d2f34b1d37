// The update-file loader on arbitrary files. Most inputs get their CRC put right first,
// or the fuzzer would hardly ever get past the check to the sections.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Scripts.h"
#include "flash/FlashFile.h"

namespace swc::fuzz {
namespace {

// One file per process, rewritten for every input.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/swc-fuzz-flash-XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) Fail("no scratch file");
        close(fd);
        std::atexit([] { unlink(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("scratch file");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        Fail("scratch write");
    std::fclose(f);
}

// Reads every frame the load left present, at its start, its end and past it.
void ReadFrames(const FlashImage& store) {
    std::array<std::uint8_t, 64> block{};
    unsigned sum = 0;
    for (const auto& mcu : store.Frames) {
        for (const FlashFrame& frame : mcu) {
            if (!frame.Present) continue;
            // A failed load may leave an oversized frame marked present, but never loaded.
            if (frame.Size > kMaxFrameSize && store.ImageLoaded) Fail("frame size above 16 MiB loaded");
            if (frame.Data.Allocated() > kMaxFrameSize) Fail("frame buffer above 16 MiB");
            for (const std::uint32_t at :
                 {0u, frame.Size, frame.Size - std::min(frame.Size, 32u), kMaxFrameSize - 8}) {
                frame.Data.Read(at, block);
                for (std::uint8_t b : block) sum += b;
            }
        }
    }
    Keep(sum);
}

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    swc::fuzz::ScratchPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    fuzz::Script script(data, size);
    const std::uint8_t flags = script.Byte();
    std::vector<std::uint8_t> file = script.Rest();
    if ((flags & fuzz::flash_file::kFixCrc) && file.size() >= 14)
        WriteBe32(file.data() + 10, FlashCrc32({file.data() + 14, file.size() - 14}));
    fuzz::WriteFile(fuzz::ScratchPath(), file);

    // Twice into one store: a later load meets what the earlier one left behind.
    FlashImage store;
    fuzz::QuietDialogs dialogs;
    fuzz::QuietLog log;
    log.on = flags & fuzz::flash_file::kDebugLines;
    for (int pass = 0; pass < 2; ++pass) {
        const bool loaded = LoadFlashFile(store, fuzz::ScratchPath(), dialogs, &log);
        if (loaded != store.ImageLoaded) fuzz::Fail("result and ImageLoaded disagree");
        fuzz::ReadFrames(store);
    }
    return 0;
}

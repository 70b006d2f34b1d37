// The update-file loader on arbitrary files. Most inputs get their CRC put right first,
// or the fuzzer would hardly ever get past the check to the sections.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Sections larger than this in total are not rebuilt: the check is about the fields, and
// a 16 MiB frame written and read again per input would slow the fuzzer to a crawl.
constexpr std::size_t kRebuildCap = 1u << 20;

// A loaded file, written again from what the store holds and loaded again, gives the same
// frames: start address, size, trailer and every byte.
void CheckRebuild(const FlashImage& loaded, const std::string& path) {
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<FlashFileFrame> frames;
    std::size_t total = 0;
    for (int mcu = 0; mcu < kFlashMcuCount; ++mcu) {
        for (int type = 0; type < kFrameSlots; ++type) {
            const FlashFrame& f = loaded.Frames[mcu][type];
            if (!f.Present) continue;
            total += f.Size;
            if (total > kRebuildCap) return;
            bytes.emplace_back(f.Size);
            f.Data.Read(0, bytes.back());
            frames.push_back({mcu, type, f.StartAddress, {}, f.Trailer});
        }
    }
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i].bytes = bytes[i];
    WriteFile(path, BuildFlashFile("rebuilt", frames));

    FlashImage again;
    QuietDialogs dialogs;
    if (!LoadFlashFile(again, path, dialogs)) Fail("a rebuilt file does not load");
    std::vector<std::uint8_t> back;
    std::size_t i = 0;
    for (int mcu = 0; mcu < kFlashMcuCount; ++mcu) {
        for (int type = 0; type < kFrameSlots; ++type) {
            const FlashFrame& a = loaded.Frames[mcu][type];
            const FlashFrame& b = again.Frames[mcu][type];
            if (a.Present != b.Present) Fail("rebuilt file: another set of frames");
            if (!a.Present) continue;
            if (a.StartAddress != b.StartAddress || a.Size != b.Size || a.Trailer != b.Trailer)
                Fail("rebuilt file: a frame's fields differ");
            back.assign(b.Size, 0);
            b.Data.Read(0, back);
            if (back != bytes[i++]) Fail("rebuilt file: a frame's bytes differ");
        }
    }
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
    bool loadedOnce = false;
    for (int pass = 0; pass < 2; ++pass) {
        const bool loaded = LoadFlashFile(store, fuzz::ScratchPath(), dialogs, &log);
        if (loaded != store.ImageLoaded) fuzz::Fail("result and ImageLoaded disagree");
        if (pass == 0) loadedOnce = loaded;
        fuzz::ReadFrames(store);
    }
    // A fresh store holds this file's frames only, which is what a rebuild must give back.
    if (loadedOnce) {
        FlashImage fresh;
        if (!LoadFlashFile(fresh, fuzz::ScratchPath(), dialogs)) fuzz::Fail("the same file loads only once");
        fuzz::CheckRebuild(fresh, fuzz::ScratchPath());
    }
    return 0;
}

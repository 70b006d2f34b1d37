// Firmware update throughput on the virtual interface with USB timing modelled (one
// 65-byte report per millisecond each way), as a share of the floor that the protocol
// allows: a 1024-byte block is a 1033-byte frame, 17 reports out, and 1 report back.
//
// Both transport models run: the wakeable one and one with hidapi's semantics (a read
// that cannot be woken, 1 ms per written report).
//
// usage: bench_flash_update [CODE_BYTES] (default 262144, a 256 KiB update)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/FlashFile.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "sim/SimFlash.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"

namespace {

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One update of `size` code bytes over the transport model, printed; the exit code.
int UpdateOnce(std::size_t size, swc::SimTransportModel model) {
    using namespace swc;
    auto device = std::make_shared<SimDevice>();
    device->core.timing = SimTiming::FullSpeedUsb;
    device->SetRecordTraffic(false);
    ManualRuntime runtime;
    test::ScriptedDialogs dialogs;
    test::FakeMainView window;
    test::FakeSwcView swcView;
    // The session's subsystems and routing; the link is opened here, without the
    // identification, so no configuration read shares the link with the update.
    Session session(runtime, dialogs, std::make_unique<SimBackend>(device, model));
    session.Attach(window, swcView, nullptr);
    session.Start({}, "");
    THID& link = session.Link();
    TFlash& flash = session.Flash();

    bool ready = false;
    std::int32_t outcome = -1;
    link.OnLinkReady = [&] { ready = true; };
    flash.ReportHandler = [&](std::uint32_t, std::uint32_t, std::int32_t status) {
        if (status != FlashStatusProgress) outcome = status;
    };
    if (!link.OpenDevice(kVendorId, kProductId) ||
        (link.StartLink(), !runtime.AdvanceUntil([&] { return ready; }))) {
        std::fprintf(stderr, "the virtual interface did not connect\n");
        return 1;
    }

    std::vector<std::uint8_t> code(size - kSimAppHeaderSize - 4);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    const auto image = SimBuildApplication({1, 9, SimAppInfoBlock("RVT339 bench", "")}, code);
    const FlashFileFrame frame{.bytes = image};
    const auto file = BuildFlashFile("bench", {&frame, 1});
    const std::string path = "/tmp/bench_flash_update_" + std::to_string(::getpid()) + ".flsh";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const bool loaded = flash.LoadFlashFile(path, dialogs);
    std::remove(path.c_str());
    if (!loaded) {
        std::fprintf(stderr, "the update file did not load%s\n", dialogs.shown.empty() ? "" : " (CRC)");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    flash.FlashBegin();
    const bool finished = runtime.RunUntil([&] { return outcome >= 0; }, std::chrono::minutes(10));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!finished || outcome != FlashStatusDone) {
        std::fprintf(stderr, "the update did not succeed (status %d)\n", outcome);
        return 1;
    }

    // Floor: each 1024-byte block 17 reports out + 1 in; the five one-report commands
    // (enable, block size, erase, CRC check, data-flash erase) 1 out + 1 in each.
    const std::size_t blocks = (size + 1023) / 1024 + 1;
    const double floorMs = static_cast<double>(blocks) * 18.0 + 5 * 2.0;
    const char* name = SimTransportModelName(model).data();
    std::printf("%s transport model: %zu code bytes, %zu blocks\n", name, size, blocks);
    std::printf("  elapsed          %9.1f ms (%.1f KiB/s)\n", elapsedMs,
                size / 1024.0 / (elapsedMs / 1000.0));
    std::printf("  floor            %9.1f ms (1 ms per report)\n", floorMs);
    std::printf("  store allocated  %9.1f KiB\n", flash.AllocatedBytes() / 1024.0);
    std::printf("  share of floor on the %s model in %% (target >= 97): %.1f\n", name,
                100.0 * floorMs / elapsedMs);
    session.Detach();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 256 * 1024;
    if (size < swc::kSimAppHeaderSize + 4 || size > swc::kMaxFrameSize) {
        std::fprintf(stderr, "CODE_BYTES must be from %zu to %u\n", swc::kSimAppHeaderSize + 4,
                     swc::kMaxFrameSize);
        return 2;
    }
    std::printf("flash_update: %zu code bytes\n", size);
    for (const auto model : {swc::SimTransportModel::Wakeable, swc::SimTransportModel::Hidapi})
        if (const int failed = UpdateOnce(size, model)) return failed;
    std::printf("  peak RSS         %9ld KiB\n", PeakRssKiB());
    return 0;
}

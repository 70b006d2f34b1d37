// Several boxes on one bench: list names each, and a path picks one of them.
#include <gtest/gtest.h>

#include <map>

#include "link/Hid.h"
#include "sim/SimOption.h"
#include "sim/SimTransportModel.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

// Virtual boxes at device paths, as the system's HID devices list them.
class BenchBackend : public HidBackend {
public:
    explicit BenchBackend(std::map<std::string, std::shared_ptr<SimDevice>> boxes)
        : boxes_(std::move(boxes)) {}

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override {
        std::vector<HidDeviceInfo> devices{{"/dev/hidraw0", kVendorId, 0x1234}};  // another product
        for (const auto& [path, box] : boxes_)
            if (box->Plugged()) devices.push_back({path, kVendorId, kProductId});
        return devices;
    }
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override {
        const auto box = boxes_.find(device.path);
        if (box == boxes_.end() || !box->second->HostOpen()) {
            error = 0;
            return nullptr;
        }
        return MakeHidapiModelTransport(box->second);
    }

private:
    std::map<std::string, std::shared_ptr<SimDevice>> boxes_;
};

TEST(ListTest, EveryBoxOnTheBenchAndOnePickedByItsPath) {
    auto first = std::make_shared<SimDevice>();
    auto second = std::make_shared<SimDevice>();
    for (const SimOption& o : AllSimOptions()) {
        if (o.name == "--application") {
            ASSERT_EQ(o.apply(*second, ""), "");
        }
        if (o.name == "--app-info") {
            ASSERT_EQ(o.apply(*second, "RVT339 second box"), "");
        }
    }
    const std::map<std::string, std::shared_ptr<SimDevice>> boxes{{"/dev/hidraw3", first},
                                                                  {"/dev/hidraw5", second}};
    Options o;
    o.backend = [&] { return std::make_unique<BenchBackend>(boxes); };
    std::string said;
    // Scripts read the paths from this list and pass them on as hid:PATH.
    LoopRuntime loop(10);
    Capture out, err;
    Io io;
    io.out = out.File();
    io.err = err.File();
    ASSERT_EQ(Finish(o, io, RunList(o, loop, io)), kExitDone) << err.Text();
    ASSERT_EQ(out.Lines().size(), 3u) << out.Text();
    EXPECT_EQ(out.Lines()[1],
              "hid:/dev/hidraw3         configurable  RVT339 SWC interface         V1.2 - 21 Sep 2018");
    EXPECT_TRUE(out.Lines()[2].starts_with("hid:/dev/hidraw5         diagnostics   RVT339 second box  "))
        << out.Lines()[2];

    // The path of the second box picks it, though the first is found first.
    o.backend = [&] {
        auto backend = std::make_unique<BenchBackend>(boxes);
        backend->OnlyPath("/dev/hidraw5");
        return backend;
    };
    o.json = true;
    ASSERT_EQ(RunOn(nullptr, o, RunInfo, &said), kExitDone) << said;
    EXPECT_NE(said.find("\"mode\":\"diagnostics\""), std::string::npos) << said;

    // No box: exit 3, and with --json the error as an object too.
    first->Unplug();
    second->Unplug();
    o.backend = [&] { return std::make_unique<BenchBackend>(boxes); };
    EXPECT_EQ(RunOn(nullptr, o, RunList, &said), kExitNoInterface);
    EXPECT_NE(said.find(R"("error":"No interface detected")"), std::string::npos) << said;
}

}  // namespace
}  // namespace swc::ctl::test

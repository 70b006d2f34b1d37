#pragma once
// CtlBox: the shared box operations, blocking. Each method starts an operation and runs
// the loop until its callback comes. Only command-line work lives here: waiting for a box
// to be plugged in or taken away, Ctrl-C, and polling until a condition holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/LoopRuntime.h"
#include "session/BoxOps.h"

namespace swc::ctl {

using swc::BoxInfo;
using swc::BoxMode;
using swc::BoxModeName;
using swc::BoxModeText;
using swc::BoxRow;
using swc::NotOffered;
using SaveResult = swc::BoxSaveResult;
using UpdateResult = swc::BoxUpdateResult;

enum class ConnectResult {
    Ready,        // identified (and, for a configurable box, its configuration read)
    NoInterface,  // nothing to open in the time allowed
    Failed,       // opened but the connect sequence, the identification or the read failed
    Interrupted,  // Ctrl-C before the box was ready: not a fault of the box
};

// Where message boxes and status lines go: one line each.
using LineSink = std::function<void(const std::string&)>;

class CtlBox {
public:
    // errors gets the message boxes; log (optional) the window's status lines.
    CtlBox(std::unique_ptr<HidBackend> backend, LoopRuntime& loop, LineSink errors, LineSink log = {});

    // Waiting: none = the box must be there at once; 0 = for ever; else seconds. Without
    // readConfig the box is only identified (its rows are not read).
    ConnectResult Connect(std::optional<double> waitSeconds, bool readConfig = true);
    // Runs the loop until the box goes away or the loop is interrupted.
    bool WaitUntilGone();

    // Writes; Ctrl-C waits until each has ended.
    SaveResult Save();
    SaveResult WritePayload(std::span<const std::uint8_t> payload);
    SaveResult RestoreKept();
    // A file onto the box through its plan: the consents given, the kept file of an update by path.
    SaveResult ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                         const std::filesystem::path& path);
    UpdateResult Update(const std::string& path, bool keepConfig,
                        std::function<void(std::uint32_t, std::uint32_t)> progress,
                        const std::vector<swc::UpdateConsent>& given);

    // Polls the readings every 333 ms; each goes to onReadings until until() holds (checked
    // after every reply) or the deadline passes. False when the box went or never answered.
    bool PollDiag(const std::function<void(const DiagReadings&)>& onReadings,
                  const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline);
    // Polls the bus until until() holds (checked after every reply), the deadline passes or
    // the box goes; every frame goes to onFrame, oldest first. False when the box went.
    bool PollJ1850(const std::function<void(const TJ1850Frame&)>& onFrame, const std::function<bool()>& until,
                   LoopRuntime::Clock::time_point deadline);

    BoxOps& Ops() { return ops_; }
    const BoxInfo& Info() const { return ops_.Info(); }
    bool CanConfigure() const { return ops_.CanConfigure(); }
    const THeadunit* Headunit() const { return ops_.Headunit(); }
    bool Found() const { return ops_.Found(); }
    bool Lost() const { return ops_.Lost(); }
    const TSwc& Swc() const { return ops_.Swc(); }
    THID& Link() { return ops_.Link(); }
    LoopRuntime& Loop() { return loop_; }

    // Called once per Connect that finds no box and goes on waiting for one.
    std::function<void()> onWaiting;
    // Called once when Ctrl-C comes while an operation it cannot stop runs on.
    std::function<void()> onHeldInterrupt;

private:
    // Starts an operation (given its callback) and runs the loop until the callback comes;
    // none when Ctrl-C came first: the operation is dropped then.
    template <typename Result, typename Start>
    std::optional<Result> Await(Start start);

    LoopRuntime& loop_;
    LineSink errors_;
    BoxOps ops_;
    bool heldTold_ = false;
};

}  // namespace swc::ctl

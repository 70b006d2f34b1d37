#pragma once
// CtlBox: the box for the command line. It builds the window's session (link, subsystems,
// routing, identification) with plain stand-ins for the window, connects without the
// session's search, and offers the few operations the commands need.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Args.h"
#include "config/Config.h"
#include "core/LoopRuntime.h"
#include "diag/DiagsDecode.h"
#include "diag/J1850.h"
#include "session/BoxOps.h"

namespace swc {
class HidBackend;
class THID;
class TSwc;
class SwcView;
}  // namespace swc

namespace swc::ctl {

// The box's mode and what it told about itself: the same as the other front ends see.
using swc::BoxInfo;
using swc::BoxMode;
using swc::BoxModeName;

enum class ConnectResult {
    Ready,        // identified (and, for a configurable box, its configuration read)
    NoInterface,  // nothing to open in the time allowed
    Failed,       // opened but the connect sequence, the identification or the read failed
    Interrupted,  // Ctrl-C before the box was ready: not a fault of the box
};

// A feature a row holds that the head unit does not offer (0: none).
struct NotOffered {
    int id = 0;
    std::string name;
};

struct RowView {
    ShownRow row;
    std::string shortFeature, longFeature;  // empty where the page shows no list
    NotOffered shortNotOffered, longNotOffered;
};

enum class SaveResult { Unchanged, Verified, Failed };
enum class UpdateResult { Done, Refused, Failed };

// Where message boxes and status lines go: one line each.
using LineSink = std::function<void(const std::string&)>;

class CtlBox {
public:
    // errors gets the message boxes; log (optional) the window's status lines.
    CtlBox(std::unique_ptr<HidBackend> backend, LoopRuntime& loop, LineSink errors, LineSink log = {});
    ~CtlBox();
    CtlBox(const CtlBox&) = delete;
    CtlBox& operator=(const CtlBox&) = delete;

    // Waiting: none = the box must be there at once; 0 = for ever; else seconds. Without
    // readConfig the box is only identified (its rows are not read).
    ConnectResult Connect(std::optional<double> waitSeconds, bool readConfig = true);
    bool Connected() const;
    // The last Connect found a box (opened it), whatever came after.
    bool Found() const { return found_; }
    // The box went (unplugged, or a request without a reply) since the last Connect.
    bool Lost() const { return lost_; }
    // Runs the loop until the box goes away or the loop is interrupted.
    bool WaitUntilGone();
    void Close();

    const BoxInfo& Info() const { return info_; }
    bool CanConfigure() const { return info_.mode == BoxMode::Bootloader && info_.configRead; }

    // Reads the box's configuration again (the rows are laid out anew).
    bool ReadSwc();
    std::vector<RowView> Rows() const;
    const THeadunit* Headunit() const;
    // Selects the feature at position in the head unit's list for one press of a row;
    // why it cannot be done, empty when done.
    std::string SetRow(const ShownRow& row, Press press, int position);
    void ResetRows();
    // Writes the rows shown; Verified only after reading them back from the box.
    SaveResult Save();
    // Writes payload as the box's record exactly (a restore); verified as Save is.
    SaveResult WritePayload(std::span<const std::uint8_t> payload);

    // Loads an update file and programs it; progress gets (total, position).
    UpdateResult Update(const std::string& path,
                        const std::function<void(std::uint32_t, std::uint32_t)>& progress);

    // Polls the readings every 333 ms; each goes to onReadings until until() holds (checked
    // after every reply) or the deadline passes. False when the box went or never answered.
    bool PollDiag(const std::function<void(const DiagReadings&)>& onReadings,
                  const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline);
    // Polls the bus until until() holds (checked after every reply) or the box goes;
    // every frame goes to onFrame, oldest first. False when the box went.
    bool PollJ1850(const std::function<void(const TJ1850Frame&)>& onFrame, const std::function<bool()>& until,
                   LoopRuntime::Clock::time_point deadline);

    // For the configuration file and the rows it changes.
    const TSwc& Swc() const;
    const SwcView& View() const;
    SwcView& View();
    THID& Link();
    LoopRuntime& Loop() { return loop_; }

private:
    class Parts;
    void Routing();
    void Identified();
    bool AwaitRead();
    // Starts a write with start (a result when it did not start) and waits for its read-back.
    SaveResult Write(const std::function<std::optional<SaveResult>(Parts&)>& start);
    void LinkLost(bool timeout);
    void Message(const std::string& text);

    LoopRuntime& loop_;
    LineSink errors_;
    LineSink log_;
    std::unique_ptr<Parts> parts_;
    BoxInfo info_;
    bool identified_ = false;
    bool found_ = false;
    bool connectFailed_ = false;
    bool lost_ = false;
    bool awaitingUnplug_ = false;
};

}  // namespace swc::ctl

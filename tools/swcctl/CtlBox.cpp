/*
 * Turns the callback-driven operations of BoxOps into blocking calls by running one loop until a
 * callback has stored its result. Connect repeats such calls until a box opens or the wait is
 * over, and the writes make one each under a Shield that puts off Ctrl-C. The two polls work
 * otherwise: they start a stream of replies, run the loop until a condition, a deadline or the
 * loss of the box, and stop the stream before returning.
 */
#include "CtlBox.h"

#include "cfgfile/Backup.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::ctl {

namespace {

// The pause between two attempts to open a box. With a wait of 1 s and attempts that take no time,
// Connect tries at 0, 250, 500, 750 and 1000 ms and then gives up.
constexpr auto kSearchStep = std::chrono::milliseconds(250);

const std::string& Text(TextId id) { return GetLangText(GetConfig().Language, id); }

}  // namespace

CtlBox::CtlBox(std::unique_ptr<HidBackend> backend, LoopRuntime& loop, LineSink errors, LineSink log)
    : loop_(loop),
      errors_(std::move(errors)),
      ops_(
          loop, std::move(backend), cfgfile::DefaultBackupFolder(),
          [this](const std::string& text, MsgKind) {
              // The lambda holds this, so the CtlBox must stay at one address. errors_ is declared
              // before ops_ and so is ready before an operation can report through it.
              if (errors_) errors_(text);
          },
          std::move(log)) {}

template <typename Result, typename Start>
std::optional<Result> CtlBox::Await(Start start) {
    // Shared with the callback, because a callback kept beyond an interrupted wait must not write
    // into a stack frame that has ended.
    auto result = std::make_shared<std::optional<Result>>();
    start([result](Result r) { *result = r; });
    const bool done = loop_.RunUntil([&] {
        // heldTold_ is set before the call and not reset, so the user is told once per CtlBox, not
        // once per operation.
        if (loop_.Interrupted() && !heldTold_ && onHeldInterrupt) {
            heldTold_ = true;
            onHeldInterrupt();
        }
        return result->has_value();
    });
    // The caller gives the empty result its meaning: Connect turns it into Interrupted, the writes
    // into Failed.
    if (!done) ops_.Abandon();
    return *result;
}

ConnectResult CtlBox::Connect(std::optional<double> waitSeconds, bool readConfig) {
    const auto start = LoopRuntime::Clock::now();
    // Fractions count: 1.5 gives 1500 ms. No wait and a wait of 0 both give a zero limit, so the
    // test below must settle those two cases before it looks at the clock.
    const auto limit = std::chrono::duration_cast<LoopRuntime::Clock::duration>(
        std::chrono::duration<double>(waitSeconds.value_or(0)));
    // Nothing to open is told once, when the waiting is over.
    const ConnectOptions options{.readConfig = readConfig, .tellAbsent = false};
    for (bool waiting = false;; waiting = true) {
        const auto result =
            Await<swc::ConnectResult>([&](auto done) { ops_.Connect(std::move(done), options); });
        if (!result) return ConnectResult::Interrupted;
        if (*result == swc::ConnectResult::Ready) return ConnectResult::Ready;
        if (*result == swc::ConnectResult::Failed) return ConnectResult::Failed;
        const bool forever = waitSeconds && *waitSeconds == 0;
        // Asked before the deadline, so that Ctrl-C during the search is reported as Interrupted
        // and not as a missing box.
        if (loop_.Stopping()) return ConnectResult::Interrupted;
        if (!waitSeconds || (!forever && LoopRuntime::Clock::now() - start >= limit)) {
            if (errors_) errors_(Text(TextId::NoInterface));
            return ConnectResult::NoInterface;
        }
        if (!waiting && onWaiting) onWaiting();
        loop_.RunFor(kSearchStep);
    }
}

// True once the box has gone, false when the loop was stopped first.
bool CtlBox::WaitUntilGone() {
    THID& link = ops_.Link();
    // Taking the box away is what is asked for here, not a fault to report.
    ops_.ExpectUnplug();
    if (link.IsOpen()) return loop_.RunUntil([&] { return ops_.Lost() || !link.IsOpen(); });
    // A box that failed its connection is still plugged in: it is gone once it cannot
    // be opened any more.
    while (!loop_.Stopping() && link.OpenDevice(kVendorId, kProductId)) {
        // The open was only a probe: the link is closed again before the pause, so that each
        // attempt starts from a closed link.
        link.CloseDevice();
        loop_.RunFor(kSearchStep);
    }
    return !loop_.Stopping();
}

// Once the first block is out, a write and its read-back run to the end: the operations'
// own time limits end them, never Ctrl-C.
SaveResult CtlBox::Save() {
    LoopRuntime::Shield shield(loop_);
    // A loop that ends without a result counts as Failed, so a write never passes for done unless
    // its callback said so.
    return Await<SaveResult>([&](auto done) { ops_.Save(std::move(done)); }).value_or(SaveResult::Failed);
}

SaveResult CtlBox::WritePayload(std::span<const std::uint8_t> payload) {
    LoopRuntime::Shield shield(loop_);
    return Await<SaveResult>([&](auto done) { ops_.WritePayload(payload, std::move(done)); })
        .value_or(SaveResult::Failed);
}

SaveResult CtlBox::RestoreKept() {
    LoopRuntime::Shield shield(loop_);
    return Await<SaveResult>([&](auto done) { ops_.RestoreKept(std::move(done)); })
        .value_or(SaveResult::Failed);
}

SaveResult CtlBox::ApplyFile(const cfgfile::ConfigFileData& data,
                             const std::vector<cfgfile::ConsentKind>& given,
                             const std::filesystem::path& path) {
    LoopRuntime::Shield shield(loop_);
    return Await<SaveResult>([&](auto done) { ops_.ApplyFile(data, given, std::move(done), path); })
        .value_or(SaveResult::Failed);
}

UpdateResult CtlBox::Update(const std::string& path, bool keepConfig,
                            std::function<void(std::uint32_t, std::uint32_t)> progress,
                            const std::vector<swc::UpdateConsent>& given) {
    LoopRuntime::Shield shield(loop_);
    // progress is moved out when the operation starts, which is sound only because Await calls its
    // start function once.
    return Await<UpdateResult>(
               [&](auto done) { ops_.Update(path, keepConfig, std::move(progress), std::move(done), given); })
        .value_or(UpdateResult::Failed);
}

bool CtlBox::PollDiag(const std::function<void(const DiagReadings&)>& onReadings,
                      const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline) {
    int count = 0;
    const bool started = ops_.StartDiag([&](const DiagReadings& r) {
        ++count;
        onReadings(r);
    });
    if (!started) return false;
    // until() is not asked before the first reading, so a condition that already holds still lets
    // one reading through.
    loop_.RunUntil([&] { return ops_.Lost() || (count > 0 && until()); }, deadline);
    // The callback refers to count and onReadings, so polling has to stop before this call
    // returns.
    ops_.StopDiag();
    return !ops_.Lost() && count > 0;
}

bool CtlBox::PollJ1850(const std::function<void(const TJ1850Frame&)>& onFrame,
                       const std::function<bool()>& until, LoopRuntime::Clock::time_point deadline) {
    if (!ops_.StartJ1850(onFrame)) return false;
    // Unlike PollDiag, no reply is needed first: a bus that stays silent up to the deadline still
    // gives true.
    loop_.RunUntil([&] { return ops_.Lost() || until(); }, deadline);
    ops_.StopJ1850();
    return !ops_.Lost();
}

}  // namespace swc::ctl

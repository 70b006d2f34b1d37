// The service buttons (debug mode): a command sent, and its outcome once the box answered.
#include "session/BoxService.h"

#include "config/IntConv.h"
#include "flash/ServiceCommands.h"
#include "link/Hid.h"
#include "session/BoxContext.h"
#include "session/DebugOptions.h"

namespace swc {

namespace {

// Sends one service command at a time and polls the link until the answer is in. Send stores the
// callback and starts the timer, Tick watches for an idle or closed link, and the outcome is then
// delivered through Finish. A stored callback marks a command as under way, so it is cleared
// before a result is handed over and when the operation is abandoned.
constexpr int kServicePollMs = 10;

}  // namespace

void BoxService::Send(int tag, std::function<void(const ServiceOutcome&)> done) {
    Session& s = ctx_.session;
    if (done_) {
        ctx_.Finish([done = std::move(done)] { done({ServiceResult::NotSent, kServiceRefusedText}); });
        return;
    }
    if (!ctx_.Connected() || !s.debugMode()) {
        ctx_.Finish([done = std::move(done)] { done({ServiceResult::NotSent, {}}); });
        return;
    }
    ctx_.dialogs.Begin(false);
    TServiceCommands& commands = s.ServiceCommands();
    commands.miscDiagsBtns(tag);
    // Whether anything went out is known as soon as the call returns; if nothing did, no reply
    // will come, so the callback gets the text without polling.
    if (!commands.LastAnswer().sent) {
        ctx_.Finish([done = std::move(done), text = commands.LastAnswer().text] {
            done({ServiceResult::NotSent, text});
        });
        return;
    }
    done_ = std::move(done);
    if (!timer_) timer_ = ctx_.runtime.CreateTimer(kServicePollMs, [this] { Tick(); });
    timer_->SetEnabled(true);
}

// The command is answered once the link is idle again (or closed); the reply's message
// was posted before that, so one more turn of the loop lets it arrive.
void BoxService::Tick() {
    THID& link = ctx_.session.Link();
    // A closed link ends the wait too, whatever its state says.
    if (link.IsOpen() && link.GetHIDState() != Idle) return;
    timer_->SetEnabled(false);
    ctx_.Finish([this] {
        // The callback is moved out and the member cleared before it runs, so it can send the next
        // command itself.
        auto done = std::move(done_);
        done_ = nullptr;
        if (!done) return;
        const ServiceAnswer& answer = ctx_.session.ServiceCommands().LastAnswer();
        ServiceOutcome outcome{ServiceResult::Answered, answer.text};
        // A lost box outranks a failed answer, so the caller hears Gone when both apply.
        if (ctx_.lost || !ctx_.session.Link().IsOpen())
            outcome.result = ServiceResult::Gone;
        else if (answer.failed)
            outcome.result = ServiceResult::Failed;
        done(outcome);
    });
}

std::string BoxService::Caption(int tag) const { return ctx_.session.ServiceCommands().Caption(tag); }

void BoxService::Abandon() {
    // A completion already queued by Tick then finds no callback and ends quietly.
    done_ = nullptr;
    if (timer_) timer_->SetEnabled(false);
}

bool BoxService::DebugMode() const { return ctx_.session.debugMode(); }

bool BoxService::Unlock(std::vector<std::string> args, const std::string& unlockCode) {
    // The third argument holds the option bits; it is reduced in this copy of the list before the
    // session reads it, and left as given when it is not a number.
    if (args.size() > 2) {
        if (const auto options = StrToInt(args[2]))
            args[2] = std::to_string(debug_option::ForOwnSession(*options));
    }
    ctx_.session.Start(args, unlockCode);
    return DebugMode();
}

void BoxService::ApplyDebugOptions(std::int32_t options) {
    ctx_.session.ApplyDebugOptions(debug_option::ForOwnSession(options));
}

}  // namespace swc

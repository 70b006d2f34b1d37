// The service buttons (debug mode): a command sent, and its outcome once the box answered.
#include "flash/ServiceCommands.h"
#include "link/Hid.h"
#include "session/BoxContext.h"
#include "session/BoxOps.h"

namespace swc {

namespace {

constexpr int kServicePollMs = 10;

}  // namespace

void BoxOps::Service(int tag, std::function<void(const ServiceOutcome&)> done) {
    Session& s = ctx_->session;
    if (serviceDone_) {
        Finish([done = std::move(done)] { done({ServiceResult::NotSent, kServiceRefusedText}); });
        return;
    }
    if (!Connected() || !s.debugMode()) {
        Finish([done = std::move(done)] { done({ServiceResult::NotSent, {}}); });
        return;
    }
    ctx_->dialogs.Begin(false);
    TServiceCommands& commands = s.ServiceCommands();
    commands.miscDiagsBtns(tag);
    if (!commands.LastAnswer().sent) {
        Finish([done = std::move(done), text = commands.LastAnswer().text] {
            done({ServiceResult::NotSent, text});
        });
        return;
    }
    serviceDone_ = std::move(done);
    if (!serviceTimer_) serviceTimer_ = ctx_->runtime.CreateTimer(kServicePollMs, [this] { ServiceTick(); });
    serviceTimer_->SetEnabled(true);
}

// The command is answered once the link is idle again (or closed); the reply's message
// was posted before that, so one more turn of the loop lets it arrive.
void BoxOps::ServiceTick() {
    THID& link = ctx_->session.Link();
    if (link.IsOpen() && link.GetHIDState() != Idle) return;
    serviceTimer_->SetEnabled(false);
    Finish([this] {
        auto done = std::move(serviceDone_);
        serviceDone_ = nullptr;
        if (!done) return;
        const ServiceAnswer& answer = ctx_->session.ServiceCommands().LastAnswer();
        ServiceOutcome outcome{ServiceResult::Answered, answer.text};
        if (ctx_->lost || !ctx_->session.Link().IsOpen())
            outcome.result = ServiceResult::Gone;
        else if (answer.failed)
            outcome.result = ServiceResult::Failed;
        done(outcome);
    });
}

std::string BoxOps::ServiceCaption(int tag) const { return ctx_->session.ServiceCommands().Caption(tag); }

}  // namespace swc

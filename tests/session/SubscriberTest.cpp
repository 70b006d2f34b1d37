// The session's events as a subscriber hears them: a lost box told before the supervisor
// forgets it, and nothing told once unsubscribed.
#include <functional>
#include <string>
#include <vector>

#include "session/SessionFixture.h"

namespace swc::test {
namespace {

const std::string kBootloader = "ZQ USB Bootloader";

class SubscriberTest : public SessionFixture {
protected:
    void ConnectAndRead() {
        Make();
        Connect();
        ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done; }));
    }
};

// What the window showed when the subscriber heard of the loss.
struct AtLoss {
    bool timeout = false;
    std::string shownBox;
    bool searching = false;
};

TEST_F(SubscriberTest, ALostBoxIsToldBeforeTheSupervisorForgetsIt) {
    struct Case {
        const char* name;
        std::function<void()> lose;
        bool timeout;
    };
    const Case cases[] = {
        {"unplugged", [this] { sim->Unplug(); }, false},
        {"a reply that never comes", [this] { LoseAReply(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimDevice>();
        ConnectAndRead();
        ASSERT_EQ(window.identity.ucs, kBootloader);
        std::vector<AtLoss> told;
        Session::LinkEvents events;
        events.lost = [&](bool timeout) {
            told.push_back({timeout, window.identity.ucs, session->Searching()});
        };
        session->Subscribe(std::move(events), Session::Hearing::Beside);
        dialogs.answers = {MsgResult::Retry};
        c.lose();
        ASSERT_TRUE(runtime.RunUntil([&] { return !session->Link().IsOpen() && session->Searching(); }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].timeout, c.timeout);
        EXPECT_EQ(told[0].shownBox, kBootloader);
        EXPECT_FALSE(told[0].searching);
        // The supervisor went on: forgotten and searching.
        EXPECT_EQ(window.identity.ucs, "");
    }
}

TEST_F(SubscriberTest, UnsubscribedHearsNothingAndTheSupervisorActsAgain) {
    Make();
    int heard = 0;
    Session::LinkEvents events;
    events.ready = [&] { ++heard; };
    events.data = [&] { ++heard; };
    events.lost = [&](bool) { ++heard; };
    events.readDone = [&] { ++heard; };
    events.writeEnded = [&](bool) { ++heard; };
    session->Subscribe(std::move(events));
    session->Unsubscribe();
    // The supervisor identifies and reads the box itself, then sees it go.
    Connect();
    ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done; }));
    EXPECT_EQ(window.identity.ucs, kBootloader);
    dialogs.answers = {MsgResult::Retry};
    sim->Unplug();
    ASSERT_TRUE(runtime.RunUntil([&] { return !session->Link().IsOpen() && session->Searching(); }));
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace swc::test

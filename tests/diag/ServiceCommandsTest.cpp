#include <gtest/gtest.h>

#include "SimLinkFixture.h"

namespace swc::test {
namespace {

class ServiceCommands : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        Connect();
    }
    // Clicks a button and waits for the box's reply to be handled.
    void Click(int tag) {
        const int before = delivered;
        service.miscDiagsBtns(tag);
        ASSERT_TRUE(Until([&] { return delivered == before + 1; })) << "tag " << tag;
    }
    std::vector<std::uint8_t> LastPayload() const { return dev.Requests().back().payload; }
    // Keeps the link waiting for a reply that never comes.
    void HoldLink() {
        dev.FaultNextReply(SimFault::Drop);
        ASSERT_TRUE(link.ReadDiagnostics(nullptr, 0));
    }
};

TEST_F(ServiceCommands, EachButtonSendsItsCommand) {
    using B = std::vector<std::uint8_t>;
    struct Case {
        int tag;
        std::uint8_t command;
        B payload;
    };
    // Each assert button is clicked just once here, so it sends its assert code and not the
    // release code of a second click. Tags 3 and 13 send the same command and differ only in the
    // payload byte, 0x00 against 0x01.
    const Case cases[] = {
        {1, EnableFlashCmd, B(kEnableFlashGuard.begin(), kEnableFlashGuard.end())},
        {2, EraseFlashCmd, B{0x00}},
        {3, ReadApplicationIdCmd, B{0x00}},
        {13, ReadApplicationIdCmd, B{0x01}},
        {4, CrcCheckCmd, B(13, 0)},
        {8, AssertSignalCmd, B{0x01}},
        {9, AssertSignalCmd, B{0x02}},
        {10, AssertSignalCmd, B{0x03}},
        {11, AssertSignalCmd, B{0x04}},
        {12, AssertSignalCmd, B{0x05}},
        {7, AssertSignalCmd, B{0x50}},
    };
    for (const auto& c : cases) {
        // Drops the previous case's traffic, so that exactly one request is expected and index 0
        // is this click's.
        dev.ClearTraffic();
        Click(c.tag);
        ASSERT_EQ(dev.Requests().size(), 1u) << c.tag;
        EXPECT_EQ(dev.Requests()[0].command, c.command) << c.tag;
        EXPECT_EQ(LastPayload(), c.payload) << c.tag;
        EXPECT_EQ(service.ServiceTag(), 0);
    }
}

TEST_F(ServiceCommands, AssertButtonsToggleWhenAccepted) {
    struct Case {
        int tag;
        const char* assert;
        const char* release;
        std::uint8_t on, off;
    };
    const Case cases[] = {{8, "Assert ACC", "Release ACC", 0x01, 0x11},
                          {12, "Assert Reverse", "Release Reverse", 0x05, 0x15}};
    for (const auto& c : cases) {
        EXPECT_EQ(service.Caption(c.tag), c.assert);
        Click(c.tag);
        EXPECT_EQ(LastPayload(), std::vector<std::uint8_t>{c.on});
        EXPECT_EQ(service.Caption(c.tag), c.release);
        Click(c.tag);
        EXPECT_EQ(LastPayload(), std::vector<std::uint8_t>{c.off});
        EXPECT_EQ(service.Caption(c.tag), c.assert);
    }
    Click(7);
    EXPECT_EQ(service.Caption(7), "Data Flash Erase");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ServiceCommands, BusyLinkFailsAndKeepsTheCaption) {
    HoldLink();
    for (int tag : {11, 4, 5}) {
        dev.ClearTraffic();
        service.miscDiagsBtns(tag);
        EXPECT_EQ(service.ServiceTag(), tag);
        EXPECT_EQ(dialogs.shown.back().text, "FAIL! Try again!");
        EXPECT_EQ(dialogs.shown.back().kind, MsgKind::Warning);
    }
    EXPECT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(service.Caption(11), "Assert Speed");
    ASSERT_TRUE(AllWritten());
    EXPECT_TRUE(Sent(AssertSignalCmd).empty());
}

TEST_F(ServiceCommands, RepliesShownForTheirButtonOnly) {
    // Tags 13 and 3 read the same kind of reply but show different parts of it: the version as
    // "1.2", or the identification text.
    Click(13);
    Click(3);
    Click(4);
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"1.2", "RVT339 SWC interface", "OK!"}));
    for (const auto& m : dialogs.shown) EXPECT_EQ(m.kind, MsgKind::Information);

    // Changes the box's state under its lock; the same button then reports "FAIL" instead of
    // "OK!".
    dev.Locked([](SimDevice& d) { d.core.appCrcValid = false; });
    Click(4);
    EXPECT_EQ(dialogs.Texts().back(), "FAIL");
}

TEST_F(ServiceCommands, ReplyToAnotherCommandClearsTheTagSilently) {
    HoldLink();  // clicks are refused from here on, but each one sets the tag
    service.miscDiagsBtns(4);
    ASSERT_EQ(service.ServiceTag(), 4);
    const std::uint8_t ack[1] = {0};
    service.ServiceReply({DataType::Reply, ack, AssertSignalCmd, 1});
    EXPECT_EQ(service.ServiceTag(), 0);

    // The first foreign reply cleared the tag, so it has to be set again before the second one.
    service.miscDiagsBtns(4);
    // A complete 60-byte reply with version 1.2 at its end, which tag 13 would display. Silence
    // here therefore comes from the mismatch with tag 4, not from a malformed reply.
    std::uint8_t info[60] = {'R', 'V', 'T', '3', '3', '9'};
    info[58] = 1;
    info[59] = 2;
    service.ServiceReply({DataType::Reply, info, ReadApplicationIdCmd, 60});
    EXPECT_EQ(service.ServiceTag(), 0);
    // Both texts come from the two refused clicks; neither reply added one.
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>(2, "FAIL! Try again!"));
}

TEST_F(ServiceCommands, ShortRepliesAreNotReadPastTheirEnd) {
    const std::uint8_t bytes[2] = {'A', 'B'};
    struct Case {
        int tag;
        std::uint8_t command;
        std::int32_t length;
        const char* shown;  // nullptr: nothing
    };
    // The length passed with the reply limits what may be read: a field beyond it shows nothing,
    // while text is cut at the length.
    const Case cases[] = {
        {13, ReadApplicationIdCmd, 2, nullptr},  // the version sits at 58 and 59
        {3, ReadApplicationIdCmd, 2, "AB"},      // text without its zero byte
        {4, CrcCheckCmd, 0, nullptr},
    };
    HoldLink();
    for (const auto& c : cases) {
        service.miscDiagsBtns(c.tag);  // refused, but the tag is set
        // Removes the warning from the refused click, so that only what the reply shows is
        // compared.
        dialogs.shown.clear();
        service.ServiceReply({DataType::Reply, bytes, c.command, c.length});
        if (c.shown)
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.shown}) << c.tag;
        else
            EXPECT_TRUE(dialogs.shown.empty()) << c.tag;
    }
}

}  // namespace
}  // namespace swc::test

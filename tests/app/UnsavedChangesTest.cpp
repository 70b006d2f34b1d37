// The window asks before it drops rows changed and not saved, whichever way they would go.
#include <QComboBox>
#include <functional>

#include "MainFixture.h"
#include "app/SwcComboDelegate.h"
#include "app/SwcPage.h"
#include "session/DialogFront.h"
#include "swc/Swc.h"

namespace swc::test {
namespace {

class UnsavedChangesTest : public MainFrmFixture {
public:
    void SetUp() override {
        Connect();
        ASSERT_TRUE(DriveUntil([&] {
            return session->Swc()->ReadState() == TSwc::Done && TabVisible(frm->SheetSWC) && LinkQuiet();
        }));
        page = frm->SheetSWC->findChild<SwcPage*>();
        ASSERT_NE(page, nullptr);
        asRead = page->Rows[0]->currentIndex();
    }
    bool LinkQuiet() { return session->Link().GetHIDState() == Idle && runtime.PendingPosts() == 0; }
    // The user picks another entry in the first row.
    void ChangeRow() { page->Rows[0]->setCurrentIndex(asRead == 0 ? 1 : 0); }
    // The user picks another head unit in the list.
    void PickOtherHeadunit() {
        QComboBox* list = page->headunitCombo;
        list->setCurrentIndex(list->currentIndex() == 0 ? 1 : 0);
        emit list->activated(list->currentIndex());
    }

    SwcPage* page = nullptr;
    int asRead = -1;
};

struct Way {
    const char* name;
    const char* question;
    std::function<void(UnsavedChangesTest&, TMainFrm&, SwcPage&)> act;
};

const Way kWays[] = {
    {"reload", DialogFront::kReloadQuestion,
     [](auto&, TMainFrm&, SwcPage& p) { p.ReloadConfigBtn->click(); }},
    {"head unit", DialogFront::kHeadunitQuestion,
     [](auto& t, TMainFrm&, SwcPage&) { t.PickOtherHeadunit(); }},
    {"load file", DialogFront::kLoadQuestion,
     [](auto&, TMainFrm&, SwcPage& p) { p.LoadFromFileBtn->click(); }},
    {"update", DialogFront::kUpdateLosesQuestion,
     [](auto&, TMainFrm& f, SwcPage&) { f.UpdateInterfaceSoftwareBtn->click(); }},
    {"close", DialogFront::kCloseQuestion, [](auto&, TMainFrm& f, SwcPage&) { f.close(); }},
};

// No keeps everything as it was: the row, the head unit, the window, and nothing is asked
// of the box or of the user after it.
TEST_F(UnsavedChangesTest, EveryWayOfDroppingChangesAsksAndNoKeepsThem) {
    ChangeRow();
    const int changed = page->Rows[0]->currentIndex();
    const int headunit = page->headunitCombo->currentIndex();
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        dialogs.shown.clear();
        dialogs.fileTitles.clear();
        dialogs.answers = {MsgResult::No};
        sim->ClearTraffic();
        way.act(*this, *frm, *page);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{way.question});
        EXPECT_EQ(dialogs.shown.at(0).buttons, MsgButtons::YesNo);
        EXPECT_TRUE(dialogs.fileTitles.empty());
        EXPECT_TRUE(sim->Requests().empty());
        EXPECT_EQ(page->Rows[0]->currentIndex(), changed);
        EXPECT_EQ(page->headunitCombo->currentIndex(), headunit);
        EXPECT_TRUE(frm->isVisible());
        EXPECT_TRUE(session->Swc()->Unsaved());
    }
}

// With nothing changed nobody is asked; Yes goes on and the change is gone.
TEST_F(UnsavedChangesTest, NothingChangedAsksNothingAndYesGoesOn) {
    dialogs.shown.clear();
    page->ReloadConfigBtn->click();
    ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done && LinkQuiet(); }));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{});

    ChangeRow();
    dialogs.answers = {MsgResult::Yes};
    page->ReloadConfigBtn->click();
    ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done && LinkQuiet(); }));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{DialogFront::kReloadQuestion});
    EXPECT_EQ(page->Rows[0]->currentIndex(), asRead);
    EXPECT_FALSE(session->Swc()->Unsaved());

    // Closing asks; Yes closes.
    ChangeRow();
    dialogs.shown.clear();
    dialogs.answers = {MsgResult::Yes};
    EXPECT_TRUE(frm->close());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{DialogFront::kCloseQuestion});
}

}  // namespace
}  // namespace swc::test

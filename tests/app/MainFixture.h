#pragma once
// The real main window on a ManualRuntime, talking to the virtual interface in-process,
// with scripted message boxes.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

#include "app/Main.h"
#include "core/ManualRuntime.h"
#include "sim/SimBackend.h"
#include "support/Fakes.h"

namespace swc::test {

class MainFrmFixture : public ::testing::Test {
protected:
    void TearDown() override { frm.reset(); }

    TMainFrm& Make(const QStringList& args = {}) {
        frm = std::make_unique<TMainFrm>(runtime, dialogs, std::make_unique<SimBackend>(sim), args, keys);
        return *frm;
    }

    // Shows the window (which starts the search) and lets the first attempt open the box
    // and run the connect sequence to the end.
    void Connect() {
        if (!frm) Make();
        frm->show();
        runtime.Advance(1000);
        ASSERT_TRUE(Settle());
    }

    // Runs the link's queued callbacks (in real time) until the link is idle or closed and
    // nothing is queued; false when that does not happen within the limit.
    bool Settle() {
        return runtime.RunUntil([this] {
            const bool linkQuiet = !frm->Link().IsOpen() || frm->Link().GetHIDState() == Idle;
            return frm->Terminated() || (linkQuiet && runtime.PendingPosts() == 0);
        });
    }

    // Advances virtual time in small steps, letting each reply arrive before time moves on,
    // so slow machines see no false link timeouts.
    bool DriveUntil(const std::function<bool()>& pred, int maxVirtualMs = 20000) {
        for (int t = 0; t < maxVirtualMs; t += 10) {
            Settle();
            if (pred()) return true;
            runtime.Advance(10);
        }
        return pred();
    }

    std::vector<std::string> MemoLines() const {
        const QStringList lines = frm->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::vector<std::string> out;
        for (const QString& l : lines) out.push_back(l.toStdString());
        return out;
    }
    int MemoCount(const std::string& line) const {
        const auto lines = MemoLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    bool TabVisible(QWidget* sheet) const { return frm->IsSheetVisible(sheet); }

    ManualRuntime runtime;
    ScriptedDialogs dialogs;
    std::shared_ptr<SimDevice> sim = std::make_shared<SimDevice>();
    DebugKeys keys;
    std::unique_ptr<TMainFrm> frm;
};

}  // namespace swc::test

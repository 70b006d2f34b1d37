#pragma once
// The real main window over the real session on a ManualRuntime, talking to the virtual
// interface in-process, with scripted message boxes.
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
#include "support/SessionDriving.h"

namespace swc::test {

class MainFrmFixture : public ::testing::Test {
protected:
    void TearDown() override { Reset(); }

    TMainFrm& Make(const QStringList& args = {}) {
        Reset();
        session = std::make_unique<Session>(runtime, dialogs, std::make_unique<SimBackend>(sim));
        frm = std::make_unique<TMainFrm>(*session, args, keys);
        return *frm;
    }
    // The window goes first: the session outlives it, as in main().
    void Reset() {
        frm.reset();
        session.reset();
    }

    // Shows the window (which starts the search) and lets the first attempt open the box
    // and run the connect sequence to the end.
    void Connect() {
        if (!frm) Make();
        frm->show();
        runtime.Advance(1000);
        ASSERT_TRUE(Settle());
    }

    bool Settle() { return SettleSession(runtime, *session); }
    bool DriveUntil(const std::function<bool()>& pred, int maxVirtualMs = 20000) {
        return DriveSessionUntil(runtime, *session, pred, maxVirtualMs);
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
    std::unique_ptr<Session> session;
    std::unique_ptr<TMainFrm> frm;
};

}  // namespace swc::test

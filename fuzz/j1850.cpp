// TJ1850::DataIn with payloads of any length, between the page's own steps (polls,
// filter on and off, clearing), with every cell and save line of both lists read back.
#include "diag/J1850.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "FuzzSupport.h"
#include "Scripts.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::fuzz {
namespace {

using namespace j1850;

// Reads back every row a redraw would show.
class ReadingView : public J1850View {
public:
    explicit ReadingView(const TJ1850*& core) : core_(core) {}
    void SetDataItemCount(int count) override {
        if (count != core_->DataCount()) Fail("data count shown differs");
    }
    void MakeDataItemVisible(int item) override {
        if (item < 0 || item >= core_->DataCount()) Fail("row made visible does not exist");
        Read(core_->DataRow(item));
    }
    // The rows a list of this height shows at its end, where new frames appear.
    void RedrawDataList() override {
        for (std::int32_t i = std::max(0, core_->DataCount() - 24); i < core_->DataCount(); ++i)
            Read(core_->DataRow(i));
    }
    void ShowFilterIcon(bool) override {}
    void SetStaticItemCount(int count) override {
        if (count < 0 || count > TJ1850::kStaticRows) Fail("static count out of range");
    }
    void RedrawStaticList() override {
        for (std::int32_t i = 0; i < core_->StaticCount(); ++i) Read(core_->StaticRow(i).Frame);
    }
    void RedrawStaticRow(int row) override {
        if (row < 0 || row >= core_->StaticCount()) Fail("static row out of range");
        Read(core_->StaticRow(row).Frame);
    }
    void SetWindowCaption(const std::string&) override {}

private:
    void Read(const TJ1850Frame& frame) {
        if (frame.Length > frame.Bytes.size()) Fail("frame longer than its bytes");
        std::size_t n = J1850SaveLine(frame).size();
        for (int c = 0; c < kJ1850Columns; ++c) n += J1850CellText(frame, c).size();
        Keep(n);
    }
    const TJ1850*& core_;
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    using namespace swc::fuzz::j1850;
    fuzz::Script s(data, size);
    ManualRuntime rt;
    THID hid(rt, nullptr);
    fuzz::QuietDialogs dialogs;
    const TJ1850* core = nullptr;
    fuzz::ReadingView view(core);
    // Built in the same place every time: its two 10,000-row rings would otherwise cost
    // fresh pages on every run.
    alignas(TJ1850) static std::byte storage[sizeof(TJ1850)];
    struct Destroy {
        void operator()(TJ1850* p) const { p->~TJ1850(); }
    };
    std::unique_ptr<TJ1850, Destroy> j1850(new (storage) TJ1850(hid, rt, dialogs));
    core = j1850.get();
    j1850->SetView(&view);
    j1850->StartPolling();
    while (!s.Done()) {
        switch (s.Byte() % OpCount) {
            case DataIn: {
                // Mostly what a reply can carry, sometimes up to the link's buffer.
                const std::uint16_t word = s.Word();
                const std::size_t length = word & 0x8000 ? word % 1025 : word % 64;
                const auto bytes = s.Bytes(length);
                j1850->DataIn(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(length));
                break;
            }
            case Poll:
                j1850->OnPollTimer();
                break;
            case DoubleClick:
                j1850->StaticListDblClick(static_cast<std::int8_t>(s.Byte()));
                break;
            case ClearList:
                j1850->BtnClearListClick();
                break;
            case ClearStatic:
                j1850->BtnClearStaticClick();
                break;
            case Start:
                j1850->StartPolling();
                break;
            case Stop:
                j1850->StopPolling();
                break;
        }
    }
    j1850->OnPollTimer();
    view.RedrawDataList();
    view.RedrawStaticList();
    return 0;
}

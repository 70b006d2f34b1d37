#pragma once
// TJ1850: polls, logs, filters and saves J1850 bus frames.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "diag/PollTimer.h"

namespace swc {

class THID;

struct TJ1850Frame {
    std::uint8_t Length = 0;  // 0..12; the last byte held is the frame's CRC
    std::uint8_t CrcFlag = 0;
    std::uint8_t IfrFlag = 0;
    std::array<std::uint8_t, 12> Bytes{};
    std::uint32_t Time = 0;  // ms, as the box stamps it

    // The bytes the frame holds (a Length past them, from a damaged source, is cut).
    std::span<const std::uint8_t> Held() const {
        return std::span(Bytes).first(std::min<std::size_t>(Length, Bytes.size()));
    }
};

// Colours are 0x00BBGGRR.
constexpr std::uint32_t kJ1850Red = 0x0000FF;
constexpr std::uint32_t kJ1850White = 0xFFFFFF;
constexpr std::uint32_t kJ1850StaticBackground = 0x171717;

struct TJ1850StaticRow {
    TJ1850Frame Frame;
    std::uint32_t Colour = kJ1850Red;
};

// A fixed ring that keeps the newest frames, oldest first.
class J1850FrameRing {
public:
    static constexpr std::int32_t kCapacity = 10000;

    void Append(const TJ1850Frame& frame) {
        ++appended_;
        if (count_ < kCapacity) {
            rows_[(start_ + count_) % kCapacity] = frame;
            ++count_;
        } else {
            rows_[start_] = frame;
            start_ = (start_ + 1) % kCapacity;
        }
    }
    void Clear() { start_ = count_ = 0; }
    std::int32_t Count() const { return count_; }
    // Frames appended since construction, cleared or not: row i is frame number
    // Appended() - Count() + i, so a view holds on to a frame while a full ring moves on.
    std::int64_t Appended() const { return appended_; }
    // Row i, 0 the oldest; i must be below Count().
    const TJ1850Frame& At(std::int32_t i) const { return rows_[(start_ + i) % kCapacity]; }

private:
    std::array<TJ1850Frame, kCapacity> rows_{};
    std::int32_t start_ = 0;
    std::int32_t count_ = 0;
    std::int64_t appended_ = 0;
};

// List columns: "D0".."D10", "CRC", "IFR", "TIME".
constexpr int kJ1850Columns = 14;
constexpr int kJ1850CrcColumn = 11;
constexpr int kJ1850IfrColumn = 12;
constexpr int kJ1850TimeColumn = 13;
const char* J1850ColumnTitle(int column);
int J1850ColumnWidth(int column, bool staticList);

// The text of one cell of either list.
std::string J1850CellText(const TJ1850Frame& frame, int column);
// One line of a saved list, without its line end.
std::string J1850SaveLine(const TJ1850Frame& frame);

// What TJ1850 asks of its page (the Qt page implements it; tests fake it).
class J1850View {
public:
    virtual ~J1850View() = default;
    virtual void SetDataItemCount(int count) = 0;
    virtual void MakeDataItemVisible(int item) = 0;
    virtual void RedrawDataList() = 0;
    virtual void ShowFilterIcon(bool shown) = 0;
    virtual void SetStaticItemCount(int count) = 0;
    virtual void RedrawStaticList() = 0;
    virtual void RedrawStaticRow(int row) = 0;
    // The main window's caption, which shows the number of static rows.
    virtual void SetWindowCaption(const std::string& caption) = 0;
};

class TJ1850 {
public:
    static constexpr int kPollIntervalMs = 16;
    static constexpr int kSlotSize = 15;
    static constexpr int kStampSize = 4;
    // A first byte can take 256 values, so no more static rows can exist.
    static constexpr int kStaticRows = 256;

    TJ1850(THID& link, Runtime& runtime, Dialogs& dialogs);
    ~TJ1850();
    TJ1850(const TJ1850&) = delete;
    TJ1850& operator=(const TJ1850&) = delete;

    void SetView(J1850View* view) { view_ = view; }

    void DataIn(const std::uint8_t* data, std::int32_t length);
    void StartPolling();
    void StopPolling();
    void OnPollTimer();

    // Page handlers.
    void StaticListDblClick(int selectedRow);  // -1: nothing selected
    void BtnClearListClick();
    void BtnClearStaticClick();
    void BtnSaveListClick();

    // What the lists show.
    std::int32_t DataCount() const { return ShownLog().Count(); }
    const TJ1850Frame& DataRow(std::int32_t i) const { return ShownLog().At(i); }
    std::int32_t StaticCount() const { return staticCount_; }
    const TJ1850StaticRow& StaticRow(std::int32_t i) const { return staticTable_[i]; }

    bool Pending() const { return poll_.Pending(); }
    bool Active() const { return poll_.Active(); }
    // Rows first .. first + count - 1 of the shown list as "Save List" writes them, each
    // with its line end; rows past the end are left out.
    std::string ShownText(std::int32_t first, std::int32_t count) const;
    // The list the data view shows: the filtered log while the filter is on.
    const J1850FrameRing& ShownLog() const { return filterOn_ ? filteredLog_ : frameLog_; }
    bool FilterOn() const { return filterOn_; }
    std::uint8_t FilterKey() const { return filterKey_; }
    const J1850FrameRing& FrameLog() const { return frameLog_; }
    bool PollTimerEnabled() const { return poll_.TimerEnabled(); }
    // One fade step over every static row.
    void FadeStep();

private:
    bool UpdateStatic(const TJ1850Frame& frame);

    THID& link_;
    Runtime& runtime_;
    Dialogs& dialogs_;
    J1850View* view_ = nullptr;
    PollLoop poll_;

    J1850FrameRing frameLog_;
    J1850FrameRing filteredLog_;
    bool filterOn_ = false;
    std::uint8_t filterKey_ = 0;
    std::array<TJ1850StaticRow, kStaticRows> staticTable_{};
    std::int32_t staticCount_ = 0;
    std::array<std::int16_t, 256> staticIndex_;  // first byte -> row, -1 when absent
    bool staticChanged_ = false;
    bool listRefresh_ = false;
    // Frames appended since the last tick: a full ring changes content at a constant count.
    bool dataAppended_ = false;

    std::int32_t shownDataCount_ = 0;
    std::int32_t shownStaticCount_ = 0;
    std::int32_t fadeCounter_ = 0;
};

}  // namespace swc

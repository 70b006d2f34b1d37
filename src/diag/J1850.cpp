/*
 * Polls for J1850 frames, keeps them in a log and in a table with one row per first byte, and
 * formats them for the lists and for saving. DataIn stores frames and sets flags without touching
 * the view; OnPollTimer later passes the changes on and requests the next reply. While the filter
 * is on, matching frames also go to a second log, which is then the one shown and saved.
 */
#include "diag/J1850.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/AppLog.h"
#include "link/Hid.h"

namespace swc {

namespace {

constexpr std::uint8_t kReadJ1850Payload = 0x01;
constexpr int kFadeTicks = 10;  // a fade step after every 11th tick
// Eleven bytes of two digits with ten gaps between them: 11 * 2 + 10.
constexpr int kSaveBytesWidth = 32;
constexpr char kLineEnd[] = "\n";

void AppendHex(std::string& out, std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0F];
}

std::string Hex(std::uint8_t value) {
    std::string out;
    AppendHex(out, value);
    return out;
}

std::string TimeText(std::uint32_t ms) { return Format("%u.%03u", ms / 1000, ms % 1000); }

bool ShowsCrc(const TJ1850Frame& f) { return f.CrcFlag != 0 && f.Length != 0; }

// Stops at 0xFF instead of wrapping back to dark: 0x00 reaches 0xF0 in 15 steps and 0xFF with the
// 16th.
std::uint8_t FadeComponent(std::uint32_t value) {
    return static_cast<std::uint8_t>(value <= 0xEE ? value + 0x10 : 0xFF);
}

}  // namespace

const char* J1850ColumnTitle(int column) {
    static constexpr const char* kTitles[kJ1850Columns] = {"D0", "D1", "D2", "D3",  "D4",  "D5",  "D6",
                                                           "D7", "D8", "D9", "D10", "CRC", "IFR", "TIME"};
    return column >= 0 && column < kJ1850Columns ? kTitles[column] : "";
}

int J1850ColumnWidth(int column, bool staticList) {
    if (column == 0 && staticList) return 50;  // the list's default width
    if (column < 10) return 30;
    static constexpr int kWidths[] = {31, 35, 30, 100};
    return column < kJ1850Columns ? kWidths[column - 10] : 0;
}

// The last byte held stays out of D1 to D10: a Length of 5 fills D0 to D3, and Bytes[4] goes under
// CRC if CrcFlag is set.
std::string J1850CellText(const TJ1850Frame& f, int column) {
    const int len = f.Length;
    if (column == 0) return len >= 1 ? Hex(f.Bytes[0]) : std::string();
    if (column <= 10) return column <= len - 2 ? Hex(f.Bytes[column]) : std::string(" ");
    switch (column) {
        case kJ1850CrcColumn:
            return ShowsCrc(f) ? Hex(f.Bytes[len - 1]) : std::string("-");
        case kJ1850IfrColumn:
            return f.IfrFlag != 0 ? "Y" : "-";
        case kJ1850TimeColumn:
            return TimeText(f.Time);
        default:
            return {};
    }
}

std::string J1850SaveLine(const TJ1850Frame& f) {
    std::string line;
    // All but the last byte, though a lone byte is still written: Length 0 gives 0, 1 gives 1, 5
    // gives 4.
    const int shown = std::max(f.Length - 1, f.Length >= 1 ? 1 : 0);
    for (int i = 0; i < shown; ++i) {
        if (i > 0) line += ' ';
        AppendHex(line, f.Bytes[i]);
    }
    line.resize(std::max<std::size_t>(line.size(), kSaveBytesWidth), ' ');
    if (ShowsCrc(f)) {
        line += ' ';
        AppendHex(line, f.Bytes[f.Length - 1]);
    } else {
        line += " - ";
    }
    line += f.IfrFlag != 0 ? " Y " : " - ";
    line += TimeText(f.Time);
    return line;
}

TJ1850::TJ1850(THID& link, Runtime& runtime, Dialogs& dialogs)
    : link_(link),
      runtime_(runtime),
      dialogs_(dialogs),
      poll_(
          runtime_, kPollIntervalMs, [this] { return link_.ReadJ1850(&kReadJ1850Payload, 1); },
          [this] { OnPollTimer(); }) {
    staticIndex_.fill(-1);
}

TJ1850::~TJ1850() = default;

void TJ1850::StartPolling() { poll_.Start(); }

void TJ1850::StopPolling() { poll_.Stop(); }

// Returns true when the table changed. Only length and bytes are compared, so a repeat with other
// flags or a later time leaves the row, its stored time and its fading colour alone.
bool TJ1850::UpdateStatic(const TJ1850Frame& frame) {
    const std::uint8_t key = frame.Bytes[0];
    const int row = staticIndex_[key];
    if (row >= 0) {
        TJ1850StaticRow& r = staticTable_[row];
        if (r.Frame.Length == frame.Length &&
            std::equal(frame.Bytes.begin(), frame.Bytes.begin() + frame.Length, r.Frame.Bytes.begin()))
            return false;
        r.Frame = frame;
        r.Colour = kJ1850Red;
        return true;
    }
    staticTable_[staticCount_] = {frame, kJ1850Red};
    staticIndex_[key] = static_cast<std::int16_t>(staticCount_++);
    return true;
}

void TJ1850::DataIn(const std::uint8_t* data, std::int32_t length) {
    // Comes before the Active check so that a reply arriving after polling stopped still counts as
    // the answer.
    poll_.Answered();
    if (!poll_.Active()) return;
    if (data == nullptr || length - kStampSize < kSlotSize) return;

    // The stamp is the last four bytes, high byte first, and is shared by every frame of the
    // reply: 00 00 30 39 is 12345 ms.
    const std::uint8_t* stamp = data + length - kStampSize;
    const std::uint32_t time = (std::uint32_t{stamp[0]} << 24) | (std::uint32_t{stamp[1]} << 16) |
                               (std::uint32_t{stamp[2]} << 8) | stamp[3];
    // Whole slots only: in 50 bytes the stamp starts at 46, the slots at 0, 15 and 30, and byte 45
    // is skipped.
    for (const std::uint8_t* slot = data; slot + kSlotSize <= stamp; slot += kSlotSize) {
        TJ1850Frame frame;
        // Bytes holds 12, so a larger length must not reach the memcpy; such a slot is still
        // logged, as an empty frame.
        frame.Length = slot[0] >= 13 ? 0 : slot[0];
        frame.CrcFlag = slot[1];
        frame.IfrFlag = slot[2];
        std::memcpy(frame.Bytes.data(), slot + 3, frame.Length);
        frame.Time = time;
        frameLog_.Append(frame);
        if (filterOn_ && frame.Bytes[0] == filterKey_) filteredLog_.Append(frame);
        if (UpdateStatic(frame)) staticChanged_ = true;
        dataAppended_ = true;
    }
}

void TJ1850::OnPollTimer() {
    if (!poll_.Pending()) {
        const std::int32_t count = DataCount();
        const bool full = count == J1850FrameRing::kCapacity;
        if (count != shownDataCount_ || (full && dataAppended_)) {
            if (view_ != nullptr) {
                if (count != shownDataCount_) view_->SetDataItemCount(count);
                // A full ring keeps its count while its rows move on.
                if (full) view_->RedrawDataList();
                if (count != 0) view_->MakeDataItemVisible(count - 1);
            }
            shownDataCount_ = count;
        }
        dataAppended_ = false;
        if (listRefresh_) {
            listRefresh_ = false;
            if (view_ != nullptr) {
                view_->RedrawDataList();
                view_->ShowFilterIcon(filterOn_);
            }
        }
        if (staticCount_ != shownStaticCount_) {
            shownStaticCount_ = staticCount_;
            if (view_ != nullptr) {
                view_->SetStaticItemCount(staticCount_);
                view_->SetWindowCaption(std::to_string(staticCount_));
            }
        }
        if (staticChanged_) {
            staticChanged_ = false;
            if (view_ != nullptr) view_->RedrawStaticList();
        }
        poll_.Request();
    }

    // Runs on ticks with a request pending too, so fading does not wait for replies.
    if (fadeCounter_ < kFadeTicks) {
        ++fadeCounter_;
        return;
    }
    fadeCounter_ = 0;
    FadeStep();
}

void TJ1850::FadeStep() {
    for (std::int32_t i = 0; i < staticCount_; ++i) {
        TJ1850StaticRow& row = staticTable_[i];
        const std::uint32_t old = row.Colour;
        row.Colour = (std::uint32_t{FadeComponent((old >> 16) & 0xFF)} << 16) |
                     (std::uint32_t{FadeComponent((old >> 8) & 0xFF)} << 8) | 0xFF;
        // The step that reaches white is drawn too, or the row would stay pale pink.
        if (row.Colour != old && view_ != nullptr) view_->RedrawStaticRow(i);
    }
}

// Toggles the filter: while it is on, a double click on any valid row just turns it off. The
// filtered log gets no frames while off, so switching on empties it and refills it from the full
// log.
void TJ1850::StaticListDblClick(int selectedRow) {
    if (selectedRow < 0 || selectedRow >= staticCount_) return;
    if (!filterOn_) {
        filterKey_ = staticTable_[selectedRow].Frame.Bytes[0];
        filterOn_ = true;
        filteredLog_.Clear();
        for (std::int32_t i = 0; i < frameLog_.Count(); ++i) {
            const TJ1850Frame& f = frameLog_.At(i);
            if (f.Bytes[0] == filterKey_) filteredLog_.Append(f);
        }
    } else {
        filterOn_ = false;
    }
    listRefresh_ = true;
}

void TJ1850::BtnClearListClick() {
    listRefresh_ = true;
    frameLog_.Clear();
    filteredLog_.Clear();
}

// The index must be reset with the count: a leftover entry would send UpdateStatic to a row beyond
// staticCount_, which is not shown.
void TJ1850::BtnClearStaticClick() {
    staticIndex_.fill(-1);
    staticCount_ = 0;
    staticChanged_ = true;
}

std::string TJ1850::ShownText(std::int32_t first, std::int32_t count) const {
    const J1850FrameRing& log = ShownLog();
    const std::int32_t from = std::max(first, 0);
    // Added in 64 bits so that a huge count cannot overflow: first 9998 and count 5 in a full log
    // give rows 9998 and 9999.
    const auto to = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{from} + std::max(count, 0), log.Count()));
    std::string text;
    for (std::int32_t i = from; i < to; ++i) {
        text += J1850SaveLine(log.At(i));
        text += kLineEnd;
    }
    return text;
}

// Saves the list as shown, so only matching frames while the filter is on. The file is closed even
// after a short write, because fclose stands first in its condition.
void TJ1850::BtnSaveListClick() {
    const auto path = dialogs_.SaveFile("Save to disk", "");
    if (!path) return;
    std::FILE* file = std::fopen(path->c_str(), "w");
    if (file == nullptr) {
        dialogs_.ShowMessage("Error opening file !", MsgKind::Error, MsgButtons::Ok);
        return;
    }
    const std::string text = ShownText(0, DataCount());
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered writes fail only when flushed, so the close decides as well.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        dialogs_.ShowMessage("Error writing file !", MsgKind::Error, MsgButtons::Ok);
        return;
    }
    dialogs_.ShowMessage("OK!", MsgKind::Information, MsgButtons::Ok);
}

}  // namespace swc

#pragma once
// TFlash: the update-file image store and the programming sequences.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "flash/FlashFile.h"
#include "link/Hid.h"

namespace swc {

// Report statuses of the programming sequences.
enum FlashStatus : std::int32_t { FlashStatusProgress = 0, FlashStatusFailed = 1, FlashStatusDone = 2 };

// Receives total, position and status (FlashStatus).
using FlashReportHandler = std::function<void(std::uint32_t, std::uint32_t, std::int32_t)>;

class TFlash {
public:
    enum SequenceKind { NoSequence, CodeSequence, DataSequence };
    enum States : std::int32_t {
        Enabling = 0,
        SettingBlockSize = 1,
        ErasingApplication = 2,
        ProgrammingCode = 3,
        ProgrammingData = 4,
        CheckingCrc = 5,
        ErasingDataFlash = 6,
        Finished = 7,
    };
    static constexpr std::uint32_t kCodeBlockSize = 1024;
    static constexpr std::uint32_t kDataBlockSize = 32;
    static constexpr std::uint8_t kApplicationArea = 0;
    static constexpr std::uint8_t kDataFlashArea = 2;
    // A step the link keeps refusing (busy, or closed under the sequence) ends the
    // sequence as failed after this many 100 ms retries.
    static constexpr int kMaxBusyRetries = 50;

    TFlash(THID& link, Runtime& runtime, AppLog& log);
    ~TFlash();
    TFlash(const TFlash&) = delete;
    TFlash& operator=(const TFlash&) = delete;

    // Reads an update file into the image store; a CRC failure is shown through dialogs.
    bool LoadFlashFile(const std::string& path, Dialogs& dialogs, FileProblem* problem = nullptr);

    // Why the code sequence would not start, judged before anything is sent: the box's
    // application is never erased for an update that cannot succeed.
    enum class CodeRefusal { None, NoImage, NoCode, EmptyCode, ShortProgramLength };
    CodeRefusal CheckCodeSequence() const;
    // The loaded code of MCU 0 holds text somewhere, as this product's software holds its
    // product code (wherever its build puts it).
    bool CodeHolds(std::string_view text) const;

    // Starts the code sequence. False, with nothing sent, when CheckCodeSequence refuses.
    bool FlashBegin();
    // Starts the data sequence: writes size bytes at a data-flash address, erasing one
    // sector first when asked. False, with nothing sent, for a run of 16 MiB or more.
    bool DataFlashBegin(std::uint32_t address, std::span<const std::uint8_t> bytes, bool eraseFirst,
                        std::int32_t eraseSector);

    // Every Reply the link delivers, after the service page saw it.
    void ReplyIn(const ReceivedData& reply);
    // The link timed out or the box went: a running sequence can never finish, so it
    // ends now with the failure report instead of leaving its receiver waiting.
    void Abort();

    // The last handler set receives every report of both sequences.
    FlashReportHandler ReportHandler;

    // Observers for the update command, the stored-data writer and tests.
    bool ImageLoaded() const { return image_.ImageLoaded; }
    const FlashImage& Image() const { return image_; }
    SequenceKind Sequence() const { return sequence_; }
    std::int32_t State() const { return state_; }
    std::uint32_t Position() const { return position_; }
    bool Running() const { return sequence_ != NoSequence; }
    // An erase or a program block of the sequence last begun went out: from then on the
    // box's flash may have changed, whether or not its reply came.
    bool ChangeSent() const { return changeSent_; }
    std::size_t AllocatedBytes() const { return image_.AllocatedBytes() + dataBuffer_.Allocated(); }

private:
    void SetState(std::int32_t state);
    void RunStep();
    enum class SendResult { Sent, Busy, Unframeable };
    // A block number that the frame cannot carry is not "busy": retrying would never end.
    SendResult SendBlock(std::uint8_t area, std::uint32_t blockNumber, const std::uint8_t* data);
    void Finish(std::int32_t status);
    void Report(std::uint32_t position, std::int32_t status);
    bool ExpectsReply(const ReceivedData& reply) const;
    void CodeReply(const ReceivedData& reply);
    void DataReply(const ReceivedData& reply);
    bool Log() const { return log_.DebugEnabled(kDebugFlash); }

    THID& link_;
    Runtime& runtime_;
    AppLog& log_;
    FlashImage image_;
    std::unique_ptr<Timer> retryTimer_;
    int busyRetries_ = 0;
    bool awaitingReply_ = false;  // the current step's command went out, its reply is due
    bool changeSent_ = false;
    SequenceKind sequence_ = NoSequence;
    std::int32_t state_ = Enabling;
    std::uint32_t blockSize_ = kCodeBlockSize;
    std::uint32_t position_ = 0;
    std::int64_t startTime_ = 0;
    std::int64_t endTime_ = 0;
    std::uint32_t dataStart_ = 0;
    std::uint32_t dataSize_ = 0;
    bool eraseFirst_ = false;
    std::int32_t eraseSector_ = -1;
    FrameBuffer dataBuffer_;
};

}  // namespace swc

#pragma once
// Writes to the box (a save, a record, a file), each verified by reading it back, and
// files checked as plans.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cfgfile/ConfigTransfer.h"
#include "session/BoxTypes.h"

namespace swc {

class BoxContext;

class BoxWrites {
public:
    // notConfirmed: told when a write reads back not as sent.
    BoxWrites(BoxContext& ctx, std::function<void()> notConfirmed)
        : ctx_(ctx), notConfirmed_(std::move(notConfirmed)) {}

    void Save(std::function<void(BoxSaveResult)> done);
    void WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done);
    // Starts a write through the transfer, then waits for the read-back.
    void Write(const std::function<cfgfile::WriteStart()>& write, std::function<void(BoxSaveResult)> done);
    // How TSwc's write under way ended.
    void WriteEnded(bool verified) { end_ = verified; }
    // Completes the write once it has ended or the box went.
    void Settle();
    void Abandon() { done_ = nullptr; }

    // The plan of data as a check the front ends render; sameBox for the kept file of an update.
    FileCheck Check(const cfgfile::ConfigFileData& data, bool sameBox) const;
    FileCheck CheckFile(const cfgfile::ConfigFileData& data, bool sameBox) const;
    void ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                   std::function<void(BoxSaveResult)> done);
    // A file that cannot be read: said why, nothing sent.
    void RefuseFile(const std::string& error, std::function<void(BoxSaveResult)> done);
    cfgfile::BuildResult CurrentFile() const;
    BoxFile FileOfBox() const;
    bool ReadDone() const;
    bool Unsaved() const;

private:
    BoxContext& ctx_;
    std::function<void()> notConfirmed_;
    std::function<void(BoxSaveResult)> done_;
    std::optional<bool> end_;  // how TSwc's write under way ended: verified or not
};

}  // namespace swc

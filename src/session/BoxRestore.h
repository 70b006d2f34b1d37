#pragma once
// The buttons an update kept on disk, offered back once the box is read again: the offer,
// its plan, the restore (a write) and a No.
#include <filesystem>
#include <functional>
#include <memory>

#include "cfgfile/UpdateConfigKeeper.h"
#include "session/BoxTypes.h"

namespace swc {

class BoxContext;
class BoxWrites;

class BoxRestore {
public:
    BoxRestore(BoxContext& ctx, BoxWrites& writes) : ctx_(ctx), writes_(writes) {}

    // A new box: no offer, nothing found of a kept file.
    void Forget();
    // The configuration read: what it says of a kept file, and the offer when there is one.
    void TakeRead();
    bool Offered() const { return offered_; }
    cfgfile::KeptVerdict Verdict() const { return verdict_; }
    const std::filesystem::path& OfferedFile() const { return offeredFile_; }
    // The kept file this box is offered, named by path.
    bool IsKept(const std::filesystem::path& path) const;
    FileCheck Check();
    void RestoreKept(std::function<void(BoxSaveResult)> done);
    void Decline();

private:
    BoxContext& ctx_;
    BoxWrites& writes_;
    cfgfile::KeptVerdict verdict_ = cfgfile::KeptVerdict::Nothing;
    std::filesystem::path offeredFile_;
    bool offered_ = false;
    std::unique_ptr<cfgfile::KeptConfig> kept_;  // what the offer would write back, and its file
};

}  // namespace swc

#pragma once
// The service buttons (debug mode): one command at a time, its typed outcome once the box
// has answered; the unlock code and the window's debug option bits.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Runtime.h"
#include "session/BoxTypes.h"

namespace swc {

class BoxContext;

class BoxService {
public:
    explicit BoxService(BoxContext& ctx) : ctx_(ctx) {}

    void Send(int tag, std::function<void(const ServiceOutcome&)> done);
    std::string Caption(int tag) const;
    // Drops the command under way: its callback never comes.
    void Abandon();

    bool DebugMode() const;
    bool Unlock(std::vector<std::string> args, const std::string& unlockCode);
    void ApplyDebugOptions(std::int32_t options);

private:
    void Tick();

    BoxContext& ctx_;
    std::function<void(const ServiceOutcome&)> done_;
    std::unique_ptr<Timer> timer_;  // polls the link until the command is answered
};

}  // namespace swc

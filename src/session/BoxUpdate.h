#pragma once
// The software update: the file's checks, the buttons kept on disk first, the programming
// and how it ended.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/BoxTypes.h"

namespace swc {

class BoxContext;

class BoxUpdate {
public:
    using Progress = std::function<void(std::uint32_t, std::uint32_t)>;
    // What the session's role does at each step (a session of its own, or the window's).
    struct Steps {
        std::function<bool()> refuse;  // true when it told why the update cannot start now
        std::function<void(const std::string& path, Progress progress)> start;
        std::function<void()> guard;
        std::function<void()> ended;
    };
    BoxUpdate(BoxContext& ctx, Steps steps) : ctx_(ctx), steps_(std::move(steps)) {}

    void Update(const std::string& path, bool keepConfig, Progress progress,
                std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given);
    // Completes the update once it has an outcome, ran out of time or the box went.
    void Settle();
    // Drops the update under way: its callback never comes.
    void Abandon();
    UpdateCheck Check(const std::string& path);
    const std::filesystem::path& KeptPath() const { return kept_; }

private:
    BoxContext& ctx_;
    Steps steps_;
    std::function<void(BoxUpdateResult)> done_;
    std::optional<std::int32_t> outcome_;
    std::filesystem::path kept_;  // the file the last update kept the buttons in
};

}  // namespace swc

#pragma once
// A production bench in one process: swcctl's commands on the virtual interface, one box
// after another. The operator plugs in the next box as soon as the command has printed its
// line for the one before, and presses Ctrl-C after the last.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "core/LoopRuntime.h"
#include "sim/SimBackend.h"
#include "support/ScopedEnv.h"

namespace swc::ctl::test {

// Captures what a command writes to a FILE*, a line at a time.
class Capture {
public:
    explicit Capture(std::function<void(const std::string&)> onLine = {}) : onLine_(std::move(onLine)) {
        file_ = fopencookie(this, "w", {nullptr, &Capture::Write, nullptr, nullptr});
    }
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::FILE* File() const { return file_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Text() const {
        std::string all;
        for (const auto& l : lines_) all += l + '\n';
        return all + partial_;
    }

private:
    static ssize_t Write(void* self, const char* data, size_t size) {
        auto& c = *static_cast<Capture*>(self);
        c.partial_.append(data, size);
        for (auto end = c.partial_.find('\n'); end != std::string::npos; end = c.partial_.find('\n')) {
            c.lines_.push_back(c.partial_.substr(0, end));
            c.partial_.erase(0, end + 1);
            if (c.onLine_) c.onLine_(c.lines_.back());
        }
        return static_cast<ssize_t>(size);
    }

    std::FILE* file_ = nullptr;
    std::function<void(const std::string&)> onLine_;
    std::vector<std::string> lines_;
    std::string partial_;
};

class ProductionLine {
public:
    // Readies box number `index` (from 1) before it is plugged in.
    using Prepare = std::function<void(SimDevice&, int index, LoopRuntime&)>;

    // Timers run ten times faster: a box that never answers costs 0.2 s, not 2 s.
    ProductionLine(int boxes, Prepare prepare)
        : loop(10), boxes_(boxes), prepare_(std::move(prepare)), out_([this](const std::string& line) {
              if (line.starts_with("box ") || line.starts_with("{\"box\"")) BoxDone();
          }) {
        options.backend = [this] { return std::make_unique<SimBackend>(current_); };
        options.wait = 0;
        io.out = out_.File();
        io.err = err_.File();
        PlugNext();
    }

    const std::vector<std::string>& OutLines() const { return out_.Lines(); }
    std::string ErrText() const { return err_.Text(); }

    LoopRuntime loop;
    Options options;
    Io io;
    std::vector<std::shared_ptr<SimDevice>> devices;  // every box, in order

private:
    void PlugNext() {
        auto device = std::make_shared<SimDevice>();
        device->SetRecordTraffic(false);
        if (prepare_) prepare_(*device, static_cast<int>(devices.size()) + 1, loop);
        devices.push_back(device);
        current_ = device;
    }
    void BoxDone() {
        current_->Unplug();
        if (static_cast<int>(devices.size()) < boxes_)
            PlugNext();
        else
            loop.Interrupt();
    }

    int boxes_;
    Prepare prepare_;
    std::shared_ptr<SimDevice> current_;
    Capture out_;
    Capture err_;
};

// Backups and kept configurations go to a folder of the test's own while this lives.
class TempDataHome {
public:
    explicit TempDataHome(const std::string& name)
        : dir_(Made(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))),
          env_("XDG_DATA_HOME", dir_.c_str()) {}
    ~TempDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;
    const std::filesystem::path& Dir() const { return dir_; }

private:
    static std::filesystem::path Made(std::filesystem::path dir) {
        std::filesystem::create_directories(dir);
        return dir;
    }
    std::filesystem::path dir_;
    swc::test::ScopedEnv env_;
};

// Runs one command on a virtual box of its own (none: on o.backend); its exit code.
inline int RunOn(std::shared_ptr<SimDevice> device, Options o,
                 int (*command)(const Options&, LoopRuntime&, const Io&), std::string* output = nullptr) {
    LoopRuntime loop(10);
    Capture out, err;
    Io io;
    io.out = out.File();
    io.err = err.File();
    if (device) o.backend = [device] { return std::make_unique<SimBackend>(device); };
    const int code = Finish(o, io, command(o, loop, io));
    if (output) *output = out.Text() + err.Text();
    return code;
}

}  // namespace swc::ctl::test

#pragma once
// A swc-emulator process for end-to-end tests; the program that includes this defines
// SWC_EMULATOR_PATH. Stopped (SIGTERM) when the object goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace swc::test {

class Emulator {
public:
    explicit Emulator(std::vector<std::string> args) {
        args.insert(args.begin(), SWC_EMULATOR_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, SWC_EMULATOR_PATH, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Emulator() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0; }
    void Signal(int s) const { ::kill(pid_, s); }
    int Stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace swc::test

#pragma once
// A swc-emulator process for end-to-end tests: started with its arguments, stopped with
// SIGTERM when the object goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace swc::test {

class EmulatorProcess {
public:
    EmulatorProcess(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~EmulatorProcess() {
        if (pid_ > 0) Stop();
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    void Signal(int s) const { ::kill(pid_, s); }
    // Returns the wait status.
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

#ifdef SWC_EMULATOR_PATH
// The emulator the including test program was built with.
class Emulator : public EmulatorProcess {
public:
    explicit Emulator(std::vector<std::string> args) : EmulatorProcess(SWC_EMULATOR_PATH, std::move(args)) {}
};
#endif

}  // namespace swc::test

#pragma once
// Serves a SimDevice on a Unix stream socket, one host at a time: whole 65-byte reports
// both ways. While the device is unplugged nobody can connect and a connected host is
// dropped, which the host sees as the device going away.
#include <atomic>
#include <memory>
#include <string>

#include "sim/SimDevice.h"

namespace swc {

class SimSocketServer {
public:
    SimSocketServer(std::shared_ptr<SimDevice> device, std::string path);
    ~SimSocketServer();

    // Creates the socket; false with `error` set when it cannot.
    bool Listen(std::string& error);
    // Serves until Stop(); callable once.
    void Run();
    // Thread- and signal-safe.
    void Stop();
    // Re-checks the device's plug state at once (after Unplug/Replug from another thread).
    void Poke();

private:
    void Serve(int client);
    void CloseListener();

    std::shared_ptr<SimDevice> device_;
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
};

}  // namespace swc

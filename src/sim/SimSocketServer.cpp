#include "sim/SimSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace swc {

namespace {

// How often an idle server looks at the device's plug state.
constexpr int kPollMs = 50;

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SimSocketServer::SimSocketServer(std::shared_ptr<SimDevice> device, std::string path)
    : device_(std::move(device)), path_(std::move(path)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

SimSocketServer::~SimSocketServer() {
    CloseListener();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool SimSocketServer::Listen(std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof address.sun_path) {
        error = "socket path is empty or too long";
        return false;
    }
    // Only a stale socket is replaced; any other file at the path is left alone.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path_ + " exists and is not a socket";
            return false;
        }
        ::unlink(path_.c_str());
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0) {
        error = path_ + ": " + std::strerror(errno);
        CloseListener();
        return false;
    }
    return true;
}

void SimSocketServer::CloseListener() {
    if (listener_ < 0) return;
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
}

void SimSocketServer::Stop() {
    stop_ = true;
    Poke();
}

void SimSocketServer::Poke() {
    const char one = 1;
    if (wake_[1] >= 0) [[maybe_unused]]
        const ssize_t n = ::write(wake_[1], &one, 1);
}

void SimSocketServer::Run() {
    while (!stop_) {
        // An unplugged device has no socket to connect to: the host's connect is refused.
        if (!device_->Plugged()) {
            CloseListener();
        } else if (listener_ < 0) {
            std::string error;
            if (!Listen(error)) return;
        }
        pollfd p[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        const int ready = ::poll(p, listener_ >= 0 ? 2 : 1, kPollMs);
        if (ready <= 0) continue;
        if (p[0].revents & POLLIN) {
            char drain[16];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (listener_ >= 0 && (p[1].revents & POLLIN)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) Serve(client);
        }
    }
    CloseListener();
}

void SimSocketServer::Serve(int client) {
    if (!device_->HostOpen()) {
        ::close(client);
        return;
    }
    // Device to host on its own thread: HostRead blocks until a reply is due.
    std::atomic<bool> ending{false};
    std::thread pump([&] {
        std::array<std::uint8_t, kSimReportSize> report{};
        while (!ending) {
            const SimIo io = device_->HostRead(report, std::chrono::milliseconds(kPollMs));
            if (io == SimIo::Unplugged || (io == SimIo::Ok && !SendAll(client, report.data(), report.size())))
                break;
        }
        // Unplugged: nothing may accept the host's next connect, so the listener goes
        // before the host sees the connection close (Run is inside Serve until the join).
        if (!device_->Plugged()) CloseListener();
        ::shutdown(client, SHUT_RDWR);
    });

    std::array<std::uint8_t, kSimReportSize> report{};
    std::size_t have = 0;
    while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, kPollMs) < 0 && errno != EINTR) break;
        if (p[1].revents & POLLIN) {
            char drain[16];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (!device_->Plugged()) break;
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(client, report.data() + have, report.size() - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the host went away
        have += static_cast<std::size_t>(n);
        if (have < report.size()) continue;
        have = 0;
        if (device_->HostWrite(report) != SimIo::Ok) break;
    }
    ending = true;
    device_->HostClose();  // wakes the pump
    pump.join();
    ::close(client);
}

}  // namespace swc

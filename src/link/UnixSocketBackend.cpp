// Reports over a Unix stream socket: 65 bytes per report both ways, back to back.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/HidTransport.h"

namespace swc {

namespace {

// A write that cannot get rid of its report within this time counts as failed, so that a
// peer that stops reading never holds the I/O worker for long.
constexpr int kWriteWaitMs = 500;

// Owns a connected socket and both ends of a pipe. Write and Read move whole 65-byte reports over
// the socket, while Wake uses the pipe to end a Read that is blocked in poll.
class UnixSocketTransport : public HidTransport {
public:
    UnixSocketTransport(int fd, int wakeRead, int wakeWrite)
        : fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}
    ~UnixSocketTransport() override {
        ::close(fd_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        std::size_t sent = 0;
        // A stream socket may take only part of a report. If send accepts 40 of the 65 bytes, the
        // next round sends the remaining 25 from offset 40.
        while (sent < report.size()) {
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kWriteWaitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                error = ready == 0 ? ETIMEDOUT : errno;
                return -1;
            }
            // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE would by
            // default end the process.
            const ssize_t n = ::send(fd_, report.data() + sent, report.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                error = (errno == EPIPE || errno == ECONNRESET) ? kErrorDeviceNotConnected : errno;
                return -1;
            }
            sent += static_cast<std::size_t>(n);
        }
        return static_cast<int>(sent);
    }

    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) override {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(p, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) return {HidReadResult::Interrupted};
            return {HidReadResult::Failed, 0, errno};
        }
        // The wake pipe is checked before the socket, so a wake wins when both are ready. Report
        // bytes stay in the socket for the next call. Emptying the pipe lets several wakes count
        // as one and keeps the next poll from returning at once.
        if (p[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
            return {HidReadResult::Interrupted};
        }
        if (ready == 0) return {HidReadResult::Timeout};
        // A report may arrive in pieces; keep what came until the 65th byte.
        const ssize_t n = ::recv(fd_, partial_.data() + have_, partial_.size() - have_, MSG_DONTWAIT);
        // The requested size is never zero, because have_ is below 65 on entry, so a result of 0
        // means the peer closed the connection.
        if (n == 0) return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return {HidReadResult::Timeout};
            if (errno == ECONNRESET) return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
            return {HidReadResult::Failed, 0, errno};
        }
        have_ += static_cast<std::size_t>(n);
        // An incomplete report counts as Timeout; partial_ and have_ carry its bytes into the next
        // call.
        if (have_ < partial_.size()) return {HidReadResult::Timeout};
        have_ = 0;
        std::memcpy(report.data(), partial_.data(), partial_.size());
        return {HidReadResult::Ok, static_cast<int>(kHidReportSize)};
    }

    void Wake() override {
        // The byte stays in the pipe until a Read drains it, so a wake sent before poll starts is
        // not lost.
        const char one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &one, 1);  // a full pipe is awake already
    }

private:
    int fd_;
    int wakeRead_;
    int wakeWrite_;
    HidReport partial_{};
    std::size_t have_ = 0;
};

class UnixSocketBackend : public HidBackend {
public:
    explicit UnixSocketBackend(std::string path) : path_(std::move(path)) {}

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        // Whatever listens on the socket stands for the interface.
        return {{path_, vendorId, productId}};
    }

    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its terminating null: with a 108-byte sun_path, 107 characters
        // is the longest that fits.
        if (device.path.size() >= sizeof address.sun_path) {
            error = ENAMETOOLONG;
            return nullptr;
        }
        std::memcpy(address.sun_path, device.path.c_str(), device.path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Saved first because close may overwrite errno.
            const int code = errno;
            ::close(fd);
            // Nobody listening: no device.
            error = (code == ECONNREFUSED || code == ENOENT) ? 0 : code;
            return nullptr;
        }
        int wake[2];
        // O_NONBLOCK lets the drain loop in Read stop at an empty pipe and keeps Wake from
        // blocking on a full one.
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = errno;
            ::close(fd);
            return nullptr;
        }
        // From here the transport owns all three descriptors and closes them in its destructor.
        return std::make_unique<UnixSocketTransport>(fd, wake[0], wake[1]);
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<HidBackend> MakeUnixSocketBackend(std::string path) {
    return std::make_unique<UnixSocketBackend>(std::move(path));
}

}  // namespace swc

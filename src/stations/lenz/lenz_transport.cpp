#include "stations/lenz/lenz_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace ferrovanta::lenz {

namespace {

constexpr const char* kNotSerial = "not a serial port";

std::string system_text(int error) { return std::strerror(error); }

class SerialTransport final : public LenzTransport {
public:
    explicit SerialTransport(int fd) : fd_(fd) {}
    ~SerialTransport() override {
        // The exclusive flag belongs to the terminal, which outlives this
        // descriptor while anyone else holds it open: cleared, the next
        // station can open the port.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kLenzReadTimeoutMs);
        if (ready == 0) return Err(ReadError{ReadError::Kind::TimedOut, "timed out"});
        if (ready < 0) {
            if (errno == EINTR) return Err(ReadError{ReadError::Kind::TimedOut, "interrupted"});
            return Err(ReadError{ReadError::Kind::Failed, system_text(errno)});
        }
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return Err(ReadError{ReadError::Kind::TimedOut, system_text(errno)});
        }
        return Err(ReadError{ReadError::Kind::Failed, system_text(errno)});
    }

    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        using Clock = std::chrono::steady_clock;
        std::size_t done = 0;
        auto stall_end = Clock::now() + std::chrono::milliseconds(kLenzWriteStallMs);
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                stall_end = Clock::now() + std::chrono::milliseconds(kLenzWriteStallMs);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Err(system_text(errno));
            // A hung adapter must not hang the worker, nor a restart waiting
            // for it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stall_end - Clock::now());
            if (left.count() <= 0) return Err("the port took no bytes for 100 ms");
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return Err(system_text(errno));
        }
        return {};
    }

    // Bytes go straight to the terminal: no buffer of ours to push. Waiting
    // for the line to drain (tcdrain) could wait for ever on a hung adapter.
    Result<void> flush() override { return {}; }

private:
    int fd_;
};

bool is_terminal_device(const struct stat& st) { return S_ISCHR(st.st_mode); }

}  // namespace

Result<std::unique_ptr<LenzTransport>> open_lenz_serial(const std::string& name) {
    if (name.empty()) return Err(kNotSerial);
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;

    // A project file names the port: refuse anything but a device before
    // opening it, so no file, folder, pipe or socket is touched.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err(system_text(errno));
    if (!is_terminal_device(st)) return Err(kNotSerial);

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Err(system_text(errno));
    auto fail = [fd](std::string text) -> Result<std::unique_ptr<LenzTransport>> {
        ::close(fd);
        return Err(std::move(text));
    };
    // The path may have changed between the look and the open.
    if (::fstat(fd, &st) != 0) return fail(system_text(errno));
    if (!is_terminal_device(st)) return fail(kNotSerial);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(kNotSerial);

    // TIOCEXCL keeps other users out but not root; the lock keeps out every
    // program that asks for it, this one included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail("the port is in use by another program");
        return fail(system_text(errno));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(system_text(errno));
    auto transport = std::make_unique<SerialTransport>(fd);

    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads wait in poll: termios counts only tenths of a second.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B57600) != 0 || ::cfsetospeed(&tio, B57600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return Err(system_text(errno));
    }
    ::tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<LenzTransport>(std::move(transport));
}

}  // namespace ferrovanta::lenz

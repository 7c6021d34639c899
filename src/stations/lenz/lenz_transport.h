#pragma once
// The byte stream to a Lenz interface, owned by the worker, and the serial
// port behind it. A transport closes its port when it goes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/result.h"

namespace ferrovanta::lenz {

struct ReadError {
    // Nothing came within the read timeout; interrupted and would-block
    // reads count as this too.
    enum class Kind : std::uint8_t { TimedOut, Failed } kind;
    std::string text;
};

class LenzTransport {
public:
    virtual ~LenzTransport() = default;
    // Up to buffer.size() bytes; waits at most the port's read timeout.
    virtual Result<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) = 0;
    // Every byte, or the error.
    virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<void> flush() = 0;
};

// Opens the station's port; the worker calls it every period until it
// succeeds. Tests put their own in.
using LenzOpener = std::function<Result<std::unique_ptr<LenzTransport>>()>;

// The read timeout of the serial port.
inline constexpr int kLenzReadTimeoutMs = 10;
// A port that takes no byte for this long has failed the write.
inline constexpr int kLenzWriteStallMs = 100;

// The serial port `name` ("/dev/ttyUSB0"; a name without a slash is looked up
// in /dev) for this program alone, raw at 57600 baud, 8N1, no flow control.
// Only a terminal device is opened: anything else is refused, unopened or
// untouched, with "not a serial port". Other errors are the system's text.
Result<std::unique_ptr<LenzTransport>> open_lenz_serial(const std::string& name);

}  // namespace ferrovanta::lenz

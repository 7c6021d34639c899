#pragma once
// The process's peak resident memory as the kernel counts it, for tests
// where what an operation costs in memory is the point.

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace ferrovanta::testing {

// Sets the peak back to what is resident now; false when the kernel does
// not allow it (the peak then covers the whole run so far).
inline bool reset_peak_memory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// The peak resident memory (VmHWM) in bytes; none when it cannot be read.
inline std::optional<std::size_t> peak_memory_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VmHWM:")) continue;
        return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;  // written in kB
    }
    return std::nullopt;
}

// The resident memory (VmRSS) in bytes now.
inline std::optional<std::size_t> resident_memory_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VmRSS:")) continue;
        return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
    }
    return std::nullopt;
}

}  // namespace ferrovanta::testing

#pragma once
// The machine's serial ports, for the page's choice of a Lenz interface. On
// Linux they come from the kernel's tty class in sysfs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"

namespace ferrovanta {

struct SerialPortEntry {
    std::string path;                        // "/dev/ttyUSB0"
    std::optional<std::string> description;  // a USB port's manufacturer and product, when it gives any
    bool operator==(const SerialPortEntry&) const = default;
};

// Every tty with a device behind it, except the placeholder ports the kernel
// keeps for absent UARTs (sysfs "type" 0). USB ports first, then the others,
// each group by path byte by byte. `sysfs_root` is where sysfs is mounted.
std::vector<SerialPortEntry> list_serial_ports(const std::filesystem::path& sysfs_root = "/sys");

// [{"path":…,"description":… or null}, …]
void json_write(JsonWriter& w, const SerialPortEntry& entry);
void json_write(JsonWriter& w, const std::vector<SerialPortEntry>& entries);

}  // namespace ferrovanta

/*
 * Lists the serial ports found under a sysfs root and writes them as JSON. Each entry of class/tty
 * is kept only if it has a real device behind it; its device path is then climbed to find a USB
 * ancestor, whose attributes form the description. Entries that cannot be resolved are skipped,
 * not reported.
 */
#include "stations/serial_ports.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ferrovanta {

namespace fs = std::filesystem;

namespace {

// A one-line sysfs attribute without its line end; none when the file is
// missing, unreadable or empty.
std::optional<std::string> read_attribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

// The USB device a tty hangs under: the nearest ancestor that carries the
// vendor id every USB device (and no USB interface) has.
std::optional<fs::path> usb_device_of(const fs::path& device, const fs::path& root) {
    std::error_code ec;
    // Climbs from the device towards the root: from 1-2/1-2:1.0/ttyUSB0 it passes the interface
    // directory and stops at 1-2, which holds idVendor.
    for (fs::path dir = device; !dir.empty() && dir != root && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) return dir;
    }
    return std::nullopt;
}

struct Found {
    SerialPortEntry entry;
    bool usb = false;
};

}  // namespace

std::vector<SerialPortEntry> list_serial_ports(const fs::path& sysfs_root) {
    std::vector<Found> found;
    std::error_code ec;
    // Device paths below are canonical, so the root must be too, or the climb in usb_device_of
    // would not recognise it as its end.
    const fs::path root = fs::weakly_canonical(sysfs_root, ec);
    fs::directory_iterator it(root / "class" / "tty", ec);
    if (ec) return {};
    for (const fs::directory_entry& tty : it) {
        const fs::path device_link = tty.path() / "device";
        std::error_code dev_ec;
        if (!fs::exists(device_link, dev_ec)) continue;  // virtual terminals, ptys
        // 8250-style UARTs that the kernel reserves but found nothing behind.
        if (read_attribute(tty.path() / "type") == "0") continue;
        // The link must be resolved first: parent directories of the unresolved path lead through
        // class/tty, not through the device tree.
        const fs::path device = fs::canonical(device_link, dev_ec);
        if (dev_ec) continue;

        Found f;
        f.entry.path = "/dev/" + tty.path().filename().string();
        if (auto usb = usb_device_of(device, root)) {
            f.usb = true;
            std::string text;
            for (const char* attribute : {"manufacturer", "product"}) {
                if (auto part = read_attribute(*usb / attribute)) {
                    if (!text.empty()) text += ' ';
                    text += *part;
                }
            }
            // With neither attribute readable the description stays empty and is written as null.
            if (!text.empty()) f.entry.description = std::move(text);
        }
        found.push_back(std::move(f));
    }
    // USB ports come first, then paths in text order, which puts ttyUSB10 before ttyUSB2.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.usb != b.usb) return a.usb;
        return a.entry.path < b.entry.path;
    });
    std::vector<SerialPortEntry> out;
    out.reserve(found.size());
    for (Found& f : found) out.push_back(std::move(f.entry));
    return out;
}

void json_write(JsonWriter& w, const SerialPortEntry& entry) {
    w.begin_object();
    w.field_string("path", entry.path);
    // The key is written in both cases, so readers find a null and not a missing field.
    w.key("description");
    if (entry.description) {
        w.string(*entry.description);
    } else {
        w.null();
    }
    w.end_object();
}

void json_write(JsonWriter& w, const std::vector<SerialPortEntry>& entries) {
    w.begin_array();
    for (const SerialPortEntry& e : entries) json_write(w, e);
    w.end_array();
}

}  // namespace ferrovanta

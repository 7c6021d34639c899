/*
 * Lays out small sysfs trees in a temporary folder and checks which serial ports list_serial_ports
 * finds in them, how it describes them and in what order. FakeSysfs writes the device folders and
 * the class links, and each test passes a root of its own, so the ports of the machine running the
 * tests play no part. The first test covers the choice of ports, their descriptions and the JSON
 * form; the others cover the path order and trees without a tty class.
 */
#include "stations/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace ferrovanta::serial_ports_test {
namespace {

namespace fs = std::filesystem;

// A sysfs tree laid out as the kernel does it: devices under devices/, the
// tty class as links into them, each tty's "device" link pointing back up.
class FakeSysfs {
public:
    const fs::path& root() const { return dir_.path(); }

    // Creates the parent folders as needed, so devices and ttys can be added in either order.
    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // A tty whose device folder is `device` (relative to devices/).
    void add_tty(const std::string& name, const fs::path& device, std::optional<std::string> type = std::nullopt) {
        const fs::path dev = root() / "devices" / device;
        const fs::path tty = dev / "tty" / name;
        fs::create_directories(tty);
        // A relative link target is resolved from the folder that holds the link. From
        // devices/X/tty/ttyS0 it is "../..", which leads back to devices/X.
        fs::create_directory_symlink(fs::relative(dev, tty), tty / "device");
        // Without a type the file is not created at all, which is a different case from a type of
        // "0".
        if (type) write(tty / "type", *type + "\n");
        link_class(name, tty);
    }

    // A tty with no device: a virtual console or a pty.
    void add_virtual_tty(const std::string& name) {
        const fs::path tty = root() / "devices" / "virtual" / "tty" / name;
        fs::create_directories(tty);
        link_class(name, tty);
    }

    // A USB device folder with the texts it reports.
    fs::path add_usb_device(const fs::path& at, std::optional<std::string> manufacturer,
                            std::optional<std::string> product) {
        const fs::path dev = root() / "devices" / at;
        // Written for every USB device, so one that reports neither text still has a USB folder
        // above its tty.
        write(dev / "idVendor", "0403\n");
        if (manufacturer) write(dev / "manufacturer", *manufacturer + "\n");
        if (product) write(dev / "product", *product + "\n");
        return at;
    }

private:
    void link_class(const std::string& name, const fs::path& tty) {
        const fs::path cls = root() / "class" / "tty";
        // Succeeds when the folder already exists, so every tty added can pass through here.
        fs::create_directories(cls);
        fs::create_directory_symlink(fs::relative(tty, cls), cls / name);
    }

    testing::TempDir dir_;
};

TEST(ListSerialPorts, DescribesUsbPortsByTheirTextsAndListsThemFirst) {
    FakeSysfs sys;
    const fs::path hub = "pci0000:00/0000:00:14.0/usb1";
    sys.add_usb_device(hub / "1-1", "FTDI", "LI-USB");
    // This tty's device folder lies two levels below the USB device that holds the texts, while
    // ttyACM1's lies one level below. The search upwards therefore can't assume a fixed depth.
    sys.add_tty("ttyUSB0", hub / "1-1" / "1-1:1.0" / "ttyUSB0");
    sys.add_usb_device(hub / "1-2", std::nullopt, "Interface");
    sys.add_tty("ttyACM1", hub / "1-2" / "1-2:1.0");
    sys.add_usb_device(hub / "1-3", std::nullopt, std::nullopt);
    sys.add_tty("ttyACM0", hub / "1-3" / "1-3:1.0");
    // An empty product counts as none: the description is "Maker only", with no trailing space.
    sys.add_usb_device(hub / "1-4", "Maker only", "");
    sys.add_tty("ttyUSB1", hub / "1-4" / "1-4:1.0" / "ttyUSB1");
    sys.add_tty("ttyS0", "platform/serial8250/ttyS0", "4");
    sys.add_tty("ttyS1", "platform/serial8250/ttyS1", "0");  // placeholder: no UART there
    // Has no type file, yet it is listed: only a type of "0" marks a placeholder.
    sys.add_tty("ttyAMA0", "platform/fe201000.serial");
    // Virtual ttys have no "device" link and must be missing from the result.
    sys.add_virtual_tty("tty1");
    sys.add_virtual_tty("ptmx");

    // USB ports come first and the rest after them, each part sorted by path. ttyUSB1 therefore
    // precedes ttyAMA0, although plain path order would put it last.
    const std::vector<SerialPortEntry> expected = {
        {"/dev/ttyACM0", std::nullopt},
        {"/dev/ttyACM1", "Interface"},
        {"/dev/ttyUSB0", "FTDI LI-USB"},
        {"/dev/ttyUSB1", "Maker only"},
        {"/dev/ttyAMA0", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    EXPECT_EQ(list_serial_ports(sys.root()), expected);

    std::string json;
    JsonWriter w(json);
    // Takes entries 2 to 4, which cover both forms: a missing description is written as null, not
    // left out.
    json_write(w, std::vector<SerialPortEntry>(expected.begin() + 2, expected.begin() + 5));
    EXPECT_EQ(json,
              R"([{"path":"/dev/ttyUSB0","description":"FTDI LI-USB"},)"
              R"({"path":"/dev/ttyUSB1","description":"Maker only"},{"path":"/dev/ttyAMA0","description":null}])");
}

TEST(ListSerialPorts, OrdersPathsByteByByteWithTheShorterFirst) {
    FakeSysfs sys;
    // Numbers are not compared as numbers: "ttyS10" sorts before "ttyS2" because '1' is less than
    // '2'.
    for (const char* name : {"ttyS10", "ttyS1", "ttyS2"}) sys.add_tty(name, fs::path("platform/serial8250") / name, "4");
    const std::vector<SerialPortEntry> expected = {
        {"/dev/ttyS1", std::nullopt}, {"/dev/ttyS10", std::nullopt}, {"/dev/ttyS2", std::nullopt}};
    EXPECT_EQ(list_serial_ports(sys.root()), expected);
}

TEST(ListSerialPorts, IsEmptyWithoutATtyClass) {
    testing::TempDir empty;
    EXPECT_TRUE(list_serial_ports(empty.path()).empty());
    // A root that doesn't exist gives an empty list too, not an exception.
    EXPECT_TRUE(list_serial_ports(empty.path() / "missing").empty());
}

}  // namespace
}  // namespace ferrovanta::serial_ports_test

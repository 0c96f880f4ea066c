// The listing reads names, links and sysfs attributes under roots that the test builds; it opens
// nothing, so plain files stand in for the device nodes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "serial/port_listing.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

class PortListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("varnel-listing-" + std::to_string(getpid()));
    fs::remove_all(root_);
    roots_.dev = (root_ / "dev").string();
    roots_.sysfs = (root_ / "sys").string();
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_directories(root_ / "sys/class/tty");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
  }
  // A tty the kernel shows, with a device node; `usb` puts a USB device above its interface.
  void Tty(const std::string& name, bool usb, const std::string& type = {}) {
    Write(root_ / "dev" / name, "");
    const fs::path device =
        usb ? root_ / "sys/devices/usb1/1-1/1-1:1.0" / name : root_ / "sys/devices/platform" / name;
    fs::create_directories(device);
    fs::create_directories(root_ / "sys/class/tty" / name);
    fs::create_directory_symlink(device, root_ / "sys/class/tty" / name / "device");
    if (!type.empty()) {
      Write(root_ / "sys/class/tty" / name / "type", type);
    }
    if (usb) {
      Write(root_ / "sys/devices/usb1/1-1/idVendor", "0403");
      Write(root_ / "sys/devices/usb1/1-1/idProduct", "6001");
      Write(root_ / "sys/devices/usb1/1-1/manufacturer", "FTDI");
      Write(root_ / "sys/devices/usb1/1-1/product", "FT232R USB UART");
      Write(root_ / "sys/devices/usb1/1-1/serial", "A50285BI");
    }
  }

  fs::path root_;
  DeviceViews roots_;
};

TEST_F(PortListingTest, NamesDevicesAndWhatTheSystemKnows) {
  Tty("ttyUSB0", true);
  fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00");
  Tty("ttyS0", false, "4");          // a real UART
  Tty("ttyS1", false, "0");          // the driver's placeholder: no UART
  Tty("ttyAMA0", false);             // no port name maps to it
  Write(root_ / "dev/ttyACM9", "");  // a node the kernel does not show: not a port
  const std::vector<ListedPort> ports = ListPorts(false, roots_);
  ASSERT_EQ(ports.size(), 3U);
  EXPECT_EQ(ports[0].name, "COM1");
  EXPECT_EQ(ports[0].device, "/dev/ttyS0");
  EXPECT_EQ(ports[0].usb_id, "");
  EXPECT_EQ(ports[1].name, "COM5");
  EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].usb_id, "0403:6001");
  EXPECT_EQ(ports[1].manufacturer, "FTDI");
  EXPECT_EQ(ports[1].product, "FT232R USB UART");
  EXPECT_EQ(ports[1].serial_number, "A50285BI");
  EXPECT_EQ(ports[1].by_id, "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00");
  EXPECT_EQ(ports[2].name, "");
  EXPECT_EQ(ports[2].device, "/dev/ttyAMA0");
}

TEST_F(PortListingTest, AComNameLinkedToAPseudoTerminalShowsWhereItLeads) {
  fs::create_directories(root_ / "dev/pts");
  Write(root_ / "dev/pts/7", "");
  fs::create_symlink(root_ / "dev/pts/7", root_ / "dev/ttyUSB2");
  const std::vector<ListedPort> ports = ListPorts(false, roots_);
  ASSERT_EQ(ports.size(), 1U);
  EXPECT_EQ(ports[0].name, "COM7");
  EXPECT_EQ(ports[0].device, "/dev/ttyUSB2");
  EXPECT_EQ(ports[0].target, "/dev/pts/7");
}

TEST_F(PortListingTest, NoPortsNoEntries) { EXPECT_TRUE(ListPorts(false, roots_).empty()); }

}  // namespace
}  // namespace varnel

// Linux: the window's COM names whose device node exists, then every other tty that sysfs shows
// with hardware behind it; USB details from sysfs, stable names from /dev/serial/by-id. Nothing
// is opened: only names, links and sysfs attributes are read.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/port_listing.h"
#include "serial/serial_device.h"

namespace varnel::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kComNames = 16;
constexpr const char* kDev = "/dev";

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// "/dev/ttyUSB0" under the listing's /dev.
fs::path UnderRoot(const ListingRoots& roots, const std::string& device) {
  return fs::path(roots.dev) / device.substr(std::string(kDev).size() + 1);
}

// The device as the system names it ("/dev/pts/3" for a link to it), under the real /dev.
std::string Resolved(const ListingRoots& roots, const fs::path& node) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(node, error);
  if (error) {
    return {};
  }
  const std::string text = real.string();
  const std::string root = fs::weakly_canonical(roots.dev, error).string();
  if (!error && text.rfind(root + "/", 0) == 0) {
    return kDev + text.substr(root.size());
  }
  return text;
}

// A UART port whose sysfs type is 0 has no UART behind it: the 8250 driver's placeholders.
bool IsPlaceholderUart(const fs::path& class_entry) {
  const fs::path type = class_entry / "type";
  return fs::exists(type) && FirstLine(type) == "0";
}

void AddSysfsDetails(const ListingRoots& roots, const std::string& kernel_name, ListedPort& port) {
  std::error_code error;
  fs::path dir = fs::canonical(fs::path(roots.sys) / "class/tty" / kernel_name / "device", error);
  if (error) {
    return;
  }
  // Up from the interface to the USB device, the first directory that has a vendor id.
  for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth) {
    if (fs::exists(dir / "idVendor")) {
      port.usb_id = FirstLine(dir / "idVendor") + ":" + FirstLine(dir / "idProduct");
      port.manufacturer = FirstLine(dir / "manufacturer");
      port.product = FirstLine(dir / "product");
      port.serial_number = FirstLine(dir / "serial");
      return;
    }
    dir = dir.parent_path();
  }
}

void AddById(const ListingRoots& roots, ListedPort& port) {
  const fs::path by_id = fs::path(roots.dev) / "serial/by-id";
  std::error_code error;
  for (const fs::directory_entry& link : fs::directory_iterator(by_id, error)) {
    if (Resolved(roots, link.path()) == port.target) {
      port.by_id = std::string(kDev) + "/serial/by-id/" + link.path().filename().string();
      return;
    }
  }
}

ListedPort Describe(const ListingRoots& roots, const std::string& name, const std::string& device) {
  ListedPort port;
  port.name = name;
  port.device = device;
  port.target = Resolved(roots, UnderRoot(roots, device));
  const std::string kernel_name = fs::path(port.target).filename().string();
  AddSysfsDetails(roots, kernel_name, port);
  AddById(roots, port);
  port.holders = FindPortHolders(port.target);
  return port;
}

}  // namespace

std::vector<ListedPort> ListPorts(const ListingRoots& roots) {
  std::vector<ListedPort> ports;
  std::set<std::string> seen;  // kernel devices already listed
  for (int n = 1; n <= kComNames; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string device = DefaultDevicePath(name);
    std::error_code error;
    const fs::path node = UnderRoot(roots, device);
    if (!fs::exists(node, error)) {
      continue;
    }
    const fs::path class_entry = fs::path(roots.sys) / "class/tty" / fs::path(device).filename();
    if (fs::is_symlink(node, error) == false && IsPlaceholderUart(class_entry)) {
      continue;
    }
    ports.push_back(Describe(roots, name, device));
    seen.insert(ports.back().target);
  }
  std::set<std::string> others;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(roots.sys) / "class/tty", error)) {
    const std::string kernel_name = entry.path().filename().string();
    const std::string device = std::string(kDev) + "/" + kernel_name;
    std::error_code ignored;
    if (!fs::exists(entry.path() / "device", ignored) || IsPlaceholderUart(entry.path()) ||
        !fs::exists(UnderRoot(roots, device), ignored) || seen.count(device) != 0) {
      continue;
    }
    others.insert(device);
  }
  for (const std::string& device : others) {
    ports.push_back(Describe(roots, {}, device));
  }
  return ports;
}

}  // namespace varnel::cli

// Linux: the window's COM names whose device node exists, then every other tty that sysfs shows
// with hardware behind it; USB details from sysfs, stable names from /dev/serial/by-id. Nothing
// is opened: only names, links and sysfs attributes are read.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "serial/com_names.h"
#include "serial/port_listing.h"
#include "serial/posix/device_views.h"
#include "serial/serial_device.h"

namespace varnel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDev = "/dev";

// "/dev/ttyUSB0" under the listing's /dev.
fs::path UnderRoot(const DeviceViews& roots, const std::string& device) {
  return fs::path(roots.dev) / device.substr(std::string(kDev).size() + 1);
}

// The device as the system names it ("/dev/pts/3" for a link to it), under the real /dev.
std::string Resolved(const DeviceViews& roots, const fs::path& node) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(node, error);
  if (error) {
    return {};
  }
  std::string text = real.string();
  const std::string root = fs::weakly_canonical(roots.dev, error).string();
  if (!error && text.rfind(root + "/", 0) == 0) {
    return kDev + text.substr(root.size());
  }
  return text;
}

void AddSysfsDetails(const DeviceViews& roots, const std::string& kernel_name, ListedPort& port) {
  std::error_code error;
  fs::path dir = fs::canonical(fs::path(roots.sysfs) / "class/tty" / kernel_name / "device", error);
  if (error) {
    return;
  }
  // Up from the interface to the USB device, the first directory that has a vendor id.
  for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth) {
    if (fs::exists(dir / "idVendor")) {
      port.usb_id = FirstLineOf((dir / "idVendor").string()) + ":" +
                    FirstLineOf((dir / "idProduct").string());
      port.manufacturer = FirstLineOf((dir / "manufacturer").string());
      port.product = FirstLineOf((dir / "product").string());
      port.serial_number = FirstLineOf((dir / "serial").string());
      return;
    }
    dir = dir.parent_path();
  }
}

void AddById(const DeviceViews& roots, ListedPort& port) {
  const fs::path by_id = fs::path(roots.dev) / "serial/by-id";
  std::error_code error;
  for (const fs::directory_entry& link : fs::directory_iterator(by_id, error)) {
    if (Resolved(roots, link.path()) == port.target) {
      port.by_id = std::string(kDev) + "/serial/by-id/" + link.path().filename().string();
      return;
    }
  }
}

ListedPort Describe(const DeviceViews& roots, const std::string& name, const std::string& device) {
  ListedPort port;
  port.name = name;
  port.device = device;
  port.target = Resolved(roots, UnderRoot(roots, device));
  const std::string kernel_name = fs::path(port.target).filename().string();
  AddSysfsDetails(roots, kernel_name, port);
  AddById(roots, port);
  port.holders = FindPortHolders(port.target, roots);
  return port;
}

}  // namespace

std::vector<ListedPort> ListSystemPorts(const DeviceViews& views) {
  std::vector<ListedPort> ports;
  std::set<std::string> seen;  // kernel devices already listed
  for (int n = 1; n <= kWindowPortCount; ++n) {
    const std::string name = ComName(n);
    const std::string device = DefaultDevicePath(name);
    std::error_code error;
    const fs::path node = UnderRoot(views, device);
    if (!fs::exists(node, error)) {
      continue;
    }
    const fs::path class_entry = fs::path(views.sysfs) / "class/tty" / fs::path(device).filename();
    if (fs::is_symlink(node, error) == false && IsPlaceholderUart(class_entry.string())) {
      continue;
    }
    ports.push_back(Describe(views, name, device));
    seen.insert(ports.back().target);
  }
  std::set<std::string> others;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(views.sysfs) / "class/tty", error)) {
    const std::string kernel_name = entry.path().filename().string();
    const std::string device = std::string(kDev) + "/" + kernel_name;
    std::error_code ignored;
    if (!fs::exists(entry.path() / "device", ignored) || IsPlaceholderUart(entry.path().string()) ||
        !fs::exists(UnderRoot(views, device), ignored) || seen.count(device) != 0) {
      continue;
    }
    others.insert(device);
  }
  for (const std::string& device : others) {
    ports.push_back(Describe(views, {}, device));
  }
  return ports;
}

}  // namespace varnel

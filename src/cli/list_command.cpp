// list: the serial ports present, free or held, and what the system knows of them. Opens
// nothing unless --probe asks it to, as the window's list does.
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/readings.h"
#include "cli/sync_client.h"
#include "serial/port_listing.h"

namespace varnel::cli {

namespace {

std::string StateOf(const ListedPort& port, bool probe) {
  if (!port.holders.empty()) {
    std::string state = "held by";
    for (const PortHolder& holder : port.holders) {
      state += " " + holder.command + " (pid " + std::to_string(holder.pid) + ")";
    }
    return state;
  }
  if (probe) {
    return port.opens.value_or(false) ? "free (opened and closed)" : "held or unusable";
  }
  return "free";
}

nlohmann::json PortJson(const ListedPort& port, const std::string& state) {
  nlohmann::json holders = nlohmann::json::array();
  for (const PortHolder& holder : port.holders) {
    holders.push_back({{"pid", holder.pid}, {"command", holder.command}});
  }
  const auto text = [](const std::string& value) {
    return value.empty() ? nlohmann::json() : nlohmann::json(value);
  };
  return {{"name", text(port.name)},
          {"device", port.device},
          {"target", text(port.target)},
          {"state", state},
          {"holders", holders},
          {"usb_id", text(port.usb_id)},
          {"manufacturer", text(port.manufacturer)},
          {"product", text(port.product)},
          {"serial_number", text(port.serial_number)},
          {"by_id", text(port.by_id)},
          {"description", text(port.description)}};
}

}  // namespace

void RunList(const ListOptions& options, CommandContext& context) {
  const std::vector<ListedPort> ports = ListPorts(options.probe);
  const std::map<std::string, std::string> synced = DisplaysOfRunningSync(StatusChannelOf(context));
  const auto sync_display = [&synced](const ListedPort& port) {
    return SyncDisplayOn(synced, {port.device, port.name, port.target, port.by_id});
  };
  if (context.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedPort& port : ports) {
      nlohmann::json entry = PortJson(port, StateOf(port, options.probe));
      const std::string display = sync_display(port);
      entry["sync_display"] = display.empty() ? nlohmann::json() : nlohmann::json(display);
      list.push_back(entry);
    }
    PrintJson({{"command", "list"}, {"probed", options.probe}, {"ports", list}});
    return;
  }
  if (ports.empty()) {
    std::cout << "no serial ports found" << std::endl;
    return;
  }
  for (const ListedPort& port : ports) {
    std::cout << (port.name.empty() ? "-" : port.name) << "  " << port.device;
    if (!port.target.empty() && port.target != port.device) {
      std::cout << " -> " << port.target;
    }
    std::cout << "  " << StateOf(port, options.probe) << '\n';
    if (const std::string display = sync_display(port); !display.empty()) {
      std::cout << "    sync display " << display << '\n';
    }
    if (!port.usb_id.empty()) {
      std::cout << "    USB " << port.usb_id << "  " << port.manufacturer << "  " << port.product
                << (port.serial_number.empty() ? "" : "  serial " + port.serial_number) << '\n';
    }
    if (!port.description.empty()) {
      std::cout << "    " << port.description << '\n';
    }
    if (!port.by_id.empty()) {
      std::cout << "    " << port.by_id << '\n';
    }
  }
  std::cout.flush();
}

}  // namespace varnel::cli

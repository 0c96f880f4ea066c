// list: the serial ports present, free or held, and what the system knows of them. Opens
// nothing unless --probe asks it to, as the window's list does.
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/port_listing.h"
#include "cli/readings.h"
#include "serial/serial_device.h"

namespace varnel::cli {

namespace {

struct ListOptions {
  bool probe = false;
};

std::string StateOf(const ListedPort& port, bool probe) {
  if (!port.holders.empty()) {
    std::string state = "held by";
    for (const PortHolder& holder : port.holders) {
      state += " " + holder.command + " (pid " + std::to_string(holder.pid) + ")";
    }
    return state;
  }
  if (probe) {
    return ProbeSerialDevice(port.device) ? "free (opened and closed)" : "held or unusable";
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

void RunList(const ListOptions& options, CommandContext& context) {
  const std::vector<ListedPort> ports = ListPorts();
  if (context.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedPort& port : ports) {
      list.push_back(PortJson(port, StateOf(port, options.probe)));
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

}  // namespace

void AddListCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list",
      "List the serial ports present: port name and device, free or held (and by which "
      "process, where that can be seen), USB vendor:product, manufacturer, product, serial "
      "number and the stable /dev/serial/by-id path. Opens no port.");
  list->add_flag("--probe", options->probe,
                 "Also open and close each port, as the window's list does, to tell whether it "
                 "can be opened now");
  list->callback([options, &context] { RunList(*options, context); });
}

}  // namespace varnel::cli

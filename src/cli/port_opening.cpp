#include "cli/port_opening.h"

#include <iostream>

#include "serial/serial_error.h"

namespace varnel::cli {

void Complain(const std::string& port, const std::string& message, const std::string& hint) {
  std::cerr << "varnel-clock: " << (port.empty() ? "" : port + ": ") << message << '\n';
  if (!hint.empty()) {
    std::cerr << "  " << hint << '\n';
  }
  std::cerr.flush();
}

std::optional<LineAddress> AddressOrComplain(const std::string& port, CommandContext& context,
                                             int usage_exit_code) {
  try {
    return ParseLineAddress(port);
  } catch (const BadLineAddress& error) {
    Complain({}, error.what());
    context.exit_code = usage_exit_code;
    return std::nullopt;
  }
}

std::unique_ptr<ClockLine> OpenOrComplain(const LineAddress& address, CommandContext& context,
                                          int failure_exit_code) {
  try {
    auto line = OpenClockLine(address);
    // What the open found worth telling (a network line's round trip, settings its server
    // cannot make), once, beside the results.
    for (const auto& note : line->Notes()) {
      std::cerr << "varnel-clock: " << address.text << ": " << note << '\n';
    }
    return line;
  } catch (const SerialError& error) {
    Complain(address.text, error.what(), OpenFailureHint(address, error.Code()));
  } catch (const LineError& error) {
    Complain(address.text, error.what());
  }
  context.exit_code = failure_exit_code;
  return nullptr;
}

}  // namespace varnel::cli

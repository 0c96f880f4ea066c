// Turning the PORT argument into an open line, with the window's error texts on standard error
// and a hint for the usual causes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/command_context.h"
#include "line/clock_line.h"

namespace varnel::cli {

struct OpenedLine {
  LineAddress address;
  std::unique_ptr<ClockLine> line;
};

// The address of `port`, or nothing after printing why it names no port (exit code: usage).
std::optional<LineAddress> AddressOrComplain(const std::string& port, CommandContext& context,
                                             int usage_exit_code);

// The open line, or nothing after printing the error and a hint (exit code `failure_exit_code`).
std::unique_ptr<ClockLine> OpenOrComplain(const LineAddress& address, CommandContext& context,
                                          int failure_exit_code);

// One line of advice for an open that failed with Windows code `code`; empty when none applies.
std::string OpenFailureHint(const LineAddress& address, unsigned long code);

// Prints "varnel-clock: PORT: MESSAGE" on standard error (and "  hint" below it).
void Complain(const std::string& port, const std::string& message, const std::string& hint = {});

}  // namespace varnel::cli

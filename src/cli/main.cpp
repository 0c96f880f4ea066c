// varnel-clock: sets, checks, watches and keeps right Varnel clock displays from the command line.
#include <exception>
#include <iostream>

#include "cli/command_line.h"
#include "host/exit_codes.h"

int main(int argc, char** argv) {
  try {
    return varnel::cli::RunCommandLine(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "varnel-clock: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "varnel-clock: unexpected error" << std::endl;
  }
  return varnel::host::kExitInternal;
}

// Reads varnel-clock's command line and runs the command it names.
#pragma once

namespace varnel::cli {

// Returns the program's exit code. Throws what a command lets through.
int RunCommandLine(int argc, char** argv);

}  // namespace varnel::cli

#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace kavlo {

// The exit statuses every Kavlo program keeps: 0 done, 1 a failure, 2 a usage error.
enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Parses the command line. Returns the exit status when the process is done with it: 0 after
// printing the help or the version, 2 after a usage error, reported on standard error with the
// word at fault ("unknown option --bogus", "unknown command bogus"). None: go on and run.
std::optional<int> ParseCommandLine(CLI::App& cli, int argc, char** argv);

}  // namespace kavlo

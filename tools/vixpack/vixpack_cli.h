// The vixpack commands: create, list, extract and info of show packages.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vix {

class TVixUnpack;

// Runs one command line (without the program name). Output goes to out, messages to err.
// Returns the exit code: 0 on success, 1 on a failed command, 2 on a usage error.
int RunVixpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The "key: value" lines of `vixpack info`, in order. Later commands add their lines here.
std::vector<std::pair<std::string, std::string>> PackageInfoLines(const TVixUnpack& unpack);

extern const char kVixpackUsage[];

}  // namespace vix

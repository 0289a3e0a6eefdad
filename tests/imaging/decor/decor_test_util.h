// Helpers of the decoration tests: running the python3 references beside them.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vix_test_paths.h"

namespace vix::test {

// The standard output of a command; empty when it cannot run or fails.
inline std::string CommandOutput(const std::string& command) {
    FILE* f = popen(command.c_str(), "r");
    if (!f) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return pclose(f) == 0 ? out : std::string();
}

// Runs one of the python3 scripts of this folder; its output as lines of numbers.
inline std::vector<std::vector<double>> PythonNumbers(const std::string& script,
                                                      const std::string& args = {}) {
    std::string out = CommandOutput("python3 " VIX_SOURCE_DIR "/tests/imaging/decor/" + script +
                                    " " + args);
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        rows.emplace_back();
        for (double v; values >> v;) rows.back().push_back(v);
    }
    return rows;
}

}  // namespace vix::test

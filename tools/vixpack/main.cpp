#include <iostream>
#include <string>
#include <vector>

#include "base/cleanup_list.h"
#include "package/temp_folders.h"
#include "vixpack_cli.h"

int main(int argc, char** argv) {
    // No signal watch here: a signal ends the tool with the default action, a normal end runs
    // the clean-ups (temporary folders, should a command make any).
    vix::TCleanupList cleanups;
    vix::SetTempFolderCleanups(&cleanups);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = vix::RunVixpack(args, std::cout, std::cerr);
    cleanups.RunAll();
    vix::SetTempFolderCleanups(nullptr);
    return rc;
}

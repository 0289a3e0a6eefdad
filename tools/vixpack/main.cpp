#include <iostream>
#include <string>
#include <vector>

#include "vixpack_cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vix::RunVixpack(args, std::cout, std::cerr);
}

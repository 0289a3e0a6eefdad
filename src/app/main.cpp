#include "app/program.h"

int main(int argc, char** argv) {
    // Built once here and handed down; it outlives the program run.
    const vix::TServices services = vix::PlayerServices();
    return vix::RunProgram(argc, argv, services);
}

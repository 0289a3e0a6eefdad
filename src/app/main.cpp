#include "app/program.h"

int main(int argc, char** argv) { return vix::RunProgram(argc, argv); }

// The hair-style program.
#include "app/program.h"

int main(int argc, char** argv) { return hair::RunProgram(argc, argv); }

#include "cli/run.h"

int runProgram(int /*argc*/, char** /*argv*/) { return 0; }  // NEEDSWORK: run sequence

// Program entry: reads the arguments into the run options and runs one
// sequence. Returns the exit status (2 after the clash / too-many-modes
// screen, 0 otherwise).
#pragma once

[[nodiscard]] int runProgram(int argc, char** argv);

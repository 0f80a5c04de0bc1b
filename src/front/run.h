// Program entry: reads the arguments into the run options and runs one of
// three sequences: the usage screen with the statistics (no mode), the usage
// screen with an error (more than one mode, or clashing options), or a real
// run (exactly one mode).
//
// --help, -h and --version are answered first and end the program with 0; an
// unknown word beginning with '-', or one of the long options written without
// its dashes that no recognition rule reads ("dry-run"), ends it with 2
// before anything runs.
// --dry-run makes a real run that writes nothing: each move, folder and new
// file is printed as "would move A -> B", "would create folder F" or "would
// create file F" (paths relative to the start folder) instead of made, and
// the exit status is the one the real run would have.
//
// Returns the exit status: 0 when everything the run tried succeeded; 1 when
// a write-side operation failed (a move other than a handled collision, a
// folder, a report or state file; "%d operations failed" is then the last
// line on standard error), or when the start folder or the program's folder
// cannot be found (nothing has been read or written then); 130 after an
// interrupt or termination request (the walk stops between files, the state
// files are written as at a normal end, and "Interrupted" goes to standard
// error); 2 after the clash / too-many-modes screen. Damaged or unreadable
// inputs are reported and do not change it.
#pragma once

#include <string>

#include "front/exit_codes.h"

[[nodiscard]] int runProgram(int argc, char** argv);

// Command-line recognition: turns the arguments into the run options, then
// checks for clashing options and counts the modes chosen.
//
// Calling sequence: readArguments (once, on a fresh RunOptions), then
// applyClashChecks, then countModes. None of them touches a file; the only
// output is the one line the "convert" word says while it is read.
#pragma once

#include "common/console.h"
#include "run/run_options.h"

// Tests one argument against every recognition rule and applies each rule it
// satisfies. An argument that satisfies none changes nothing and says nothing.
void applyArgument(const char* argument, RunOptions& options, Console& console);

// True when at least one recognition rule reads the argument.
[[nodiscard]] bool argumentRuleReads(const char* argument);

// Applies every argument after the program name (argv[0] is skipped).
void readArguments(int argc, char* const* argv, RunOptions& options, Console& console);

// Marks a clash (messMode = 2) when a separator character other than a blank
// is combined with nosep, when it cannot stand in a file name (a path
// separator or a control character), or inplace with dirs or move. Returns
// true when a clash was found.
bool applyClashChecks(RunOptions& options);

// The number of modes chosen: messMode counts its value (a clash therefore
// counts two), the other modes one each. rename, move and inplace share
// renameMode, so any mix of them counts once.
[[nodiscard]] int countModes(const RunOptions& options);

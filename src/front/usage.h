// The banner, the usage screen and the one-line statistics of the table.
//
// printUsage pauses for the Enter key half-way (one line of standard input;
// end of input also continues). printStatistics prints nothing in a MESS run
// or after a clash (messMode nonzero), so that an export redirected to a file
// holds nothing else.
#pragma once

#include <cstdio>

#include "common/console.h"
#include "db/catalogue.h"
#include "front/long_options.h"
#include "run/run_options.h"

void printBanner(ConsoleSide out);
void printUsage(const RunOptions& options, Console& console);

// The answer to --help: the banner and the usage screen on standard output,
// without the pause, and the words that only begin with "--".
void printHelp(Console& console);
void printStatistics(const RunOptions& options, const Catalogue& catalogue, Console& console);

// Answers the request on the standard streams and gives the exit status;
// for kNone it does nothing and returns -1.
[[nodiscard]] int answerLongOption(const LongOptionRequest& request, Console& console);

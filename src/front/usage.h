// The banner, the usage screen and the one-line statistics of the table.
//
// printUsage pauses for the Enter key half-way (one line of standard input;
// end of input also continues). printStatistics prints nothing in a MESS run
// or after a clash (messMode nonzero), so that an export redirected to a file
// holds nothing else.
#pragma once

#include <cstdio>

void printBanner(FILE* out);
void printUsage();

// The answer to --help: the banner and the usage screen on standard output,
// without the pause, and the words that only begin with "--".
void printHelp();
void printStatistics();

// What the statistics line reports. Each name adds at most one to each count.
struct TableStatistics {
  int entries = 0;
  int redumps = 0;    // "[!]"
  int hacks = 0;      // "[h", "[t" or "Hack)"
  int badDumps = 0;   // "[b" or "[o"
  int unclassed = 0;  // "ZZZ_"
};

// Adds one entry name (the canonical name, without its CRC) to the counts.
void countEntryName(const char* name, TableStatistics& stats);

// The counts over every entry of the built-in table.
[[nodiscard]] TableStatistics countTableStatistics();

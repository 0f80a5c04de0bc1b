// A status line for long walks: files seen, images identified, MB/s and the
// folder being walked, redrawn in place on standard error at most ten times a
// second. It exists only while standard error is a terminal and quiet is not
// given, so every output that goes to a file or a pipe stays byte for byte
// what it would be without it.
//
// Calling sequence: progressStart before the walk, progressFile and
// progressImage from inside it (they cost a counter and a clock read when the
// line is off), progressStop after it. Every line the program prints while
// the status line is shown first erases it.
#pragma once

#include <cstdint>
#include <string>

// Switches the line on when standard error is a terminal and quiet is false.
void progressStart(bool quiet, const std::string& startDir);

// Whether progressStart would switch the line on: where the line is shown,
// the run's closing summary is too.
[[nodiscard]] bool progressWanted(bool quiet);

// One more file handed to identification.
void progressFile();

// One more image identified, of `bytes` bytes.
void progressImage(uint64_t bytes);

// Erases the line if it is shown; the next progress call may draw it again.
void progressClear();

// Erases the line and switches it off; the standard streams are as before
// progressStart.
void progressStop();

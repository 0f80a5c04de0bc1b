// Run state that lives for the whole run: the start and program folders, the
// three report files kept open during the walk, and the count of write-side
// operations that failed. Nothing of one candidate lives here: that is
// handed on as values. The front owns one per run and hands it down.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A report appended to during the walk (change log, scan listing, ZIP error
// log): opened at its first line, kept open, closed after the walk.
struct WalkReport {
  FILE* file = nullptr;
  std::string path;
  bool refused = false;      // not a regular file: not tried again this run
  bool failureTold = false;  // an open failure was reported already
};

struct RunState {
  std::string startDir;               // absolute, as the current folder was at start
  std::string programDir;             // the executable's folder, ending with '/'
  bool programDirMadeOnNeed = false;  // programDir is the user's configuration folder
  WalkReport changeLog;               // opened on the first logged change
  WalkReport scanFile;                // opened on the first scan line
  WalkReport zipLog;                  // opened on the first archive error
  int failedOperations = 0;           // moves, folders, reports and state files that failed
  bool interrupted = false;           // the walk stopped early at a stop request
  bool keepCollectionDb = false;      // the collection database exists but could not be read
};

// One more write-side operation failed.
inline void countFailedOperation(RunState& state) {
  if (state.failedOperations < INT32_MAX) ++state.failedOperations;
}

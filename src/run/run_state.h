// Run state that lives for the whole run: the start and program folders, the
// three report files kept open during the walk, and the count of write-side
// operations that failed. Nothing of one candidate lives here: that is
// handed on as values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "run/report_file.h"

struct RunState {
  std::string startDir;               // absolute, as the current folder was at start
  std::string programDir;             // the executable's folder, ending with '/'
  bool programDirMadeOnNeed = false;  // programDir is the user's configuration folder
  WalkReport changeLog;               // opened on the first logged change
  WalkReport scanFile;                // opened on the first scan line
  WalkReport zipLog;                  // opened on the first archive error
  int failedOperations = 0;           // moves, folders, reports and state files that failed
  bool interrupted = false;           // the walk stopped early at a stop request
  // The collection database in the settings folder: VellQor.db for the
  // built-in table; a run on DAT files keeps its own, named after them.
  std::string collectionDbName = "VellQor.db";
};

extern RunState gRunState;

// Closes whichever of the change log, scan listing and ZIP error log are open.
void closeWalkReports();

// One more write-side operation failed.
void countFailedOperation();

void resetRunState();

// Run state that lives for the whole run: the start and program folders, the
// three report files kept open during the walk, and the count of write-side
// operations that failed. Nothing of one candidate lives here: that is
// handed on as values. The front owns one per run and hands it down.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"
#include "platform/platform.h"

// A report appended to during the walk (change log, scan listing, ZIP error
// log): opened at its first line, kept open, closed after the walk.
struct WalkReport {
  FILE* file = nullptr;
  std::string path;
  bool refused = false;      // not a regular file: not tried again this run
  bool failureTold = false;  // an open failure was reported already
};

// What the walk did, for the closing summary on a terminal.
struct RunTally {
  uint64_t files = 0;    // handed to identification
  uint64_t images = 0;   // identified as images
  uint64_t unknown = 0;  // images the table does not know
  uint64_t moved = 0;    // given their canonical name or place
  uint64_t toDupes = 0;  // set aside in QorDupes
};

struct RunState {
  // Where the run says what it does and what went wrong: the front's console
  // for the run, set before anything else is done with the state.
  Console* console = nullptr;
  std::string startDir;               // absolute, as the current folder was at start
  HeldFolder* startFolder = nullptr;  // the start folder itself, held open for the run (may be null)
  FileIdentity startIdentity;         // its device and file number, when startIdentityKnown
  bool startIdentityKnown = false;
  bool startReplacedTold = false;
  std::string programDir;             // the executable's folder, ending with '/'
  bool programDirMadeOnNeed = false;  // programDir is the user's configuration folder
  WalkReport changeLog;               // opened on the first logged change
  WalkReport scanFile;                // opened on the first scan line
  WalkReport zipLog;                  // opened on the first archive error
  int failedOperations = 0;           // moves, folders, reports and state files that failed
  bool interrupted = false;           // the walk stopped early at a stop request
  bool keepCollectionDb = false;      // the collection database exists but could not be read
  // The collection database in the settings folder: VellQor.db for the
  // built-in table; a run on DAT files keeps its own, named after them.
  std::string collectionDbName = "VellQor.db";
  RunTally tally;
  bool walked = false;  // the collection was walked (not an audit or export)
  // While a ReportBatch is open, whole reports wait here for its commit.
  std::vector<Replacement>* reportBatch = nullptr;
};

// One more write-side operation failed.
inline void countFailedOperation(RunState& state) {
  if (state.failedOperations < INT32_MAX) ++state.failedOperations;
}

// Whether startDir no longer names the folder the run started in (it was
// moved away and something else put under its name). Said once as trouble, and counted, the first time it is
// found.
[[nodiscard]] bool startFolderReplaced(RunState& state);

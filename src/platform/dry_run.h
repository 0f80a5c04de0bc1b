// The dry run: the platform seam with every write held back. While it is on,
// each side's functions hand their write-side calls here: moves and new
// folders (and the one file the walk creates, a joined image) are recorded
// in memory instead of made, reports and state files are written into the
// null device, and every later question about the disk (is this name taken?
// list this folder; describe or open this path) is answered as if the
// recorded changes had been made: an overlay of added and removed names
// over the real disk. The rest of the program runs unchanged, so its
// decisions (collisions, numbered names, parking and the second walk) are
// those of a real run.
//
// The walk really changes folders (reading changes nothing), so a relative
// path is taken against the real current folder; the steps are told relative
// to the folder the dry run started in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

struct DryRunStep {
  enum class Kind { kMove, kFolder, kFile };
  Kind kind = Kind::kMove;
  std::string from;  // kMove only
  std::string to;    // the destination, the new folder or the new file
};

using DryRunTeller = void (*)(const DryRunStep& step);

// Turns the dry run on with a fresh overlay. startFolder is the absolute path
// the steps are told relative to; tell (may be null) hears each step as it
// is recorded.
void startDryRun(const std::string& startFolder, DryRunTeller tell);
// Turns it off and forgets the overlay; the steps stay readable.
void stopDryRun();
[[nodiscard]] bool dryRunActive();
// While one lives, the dry run is set aside and the seam's calls reach the
// disk: the reports the user names on the command line (--csv, --html,
// --fixdat) are what a dry run is asked for, so they alone are written.
class DryRunSetAside {
 public:
  DryRunSetAside();
  ~DryRunSetAside();
  DryRunSetAside(const DryRunSetAside&) = delete;
  DryRunSetAside& operator=(const DryRunSetAside&) = delete;
};

// Every step of the last dry run, in order.
[[nodiscard]] const std::vector<DryRunStep>& dryRunSteps();

// What a side calls in place of its own work while dryRunActive(). The
// overlay asks the disk through the seam's own functions, with the dry run
// set aside for the length of each question. A refusal decided here is
// described through sayError, so lastPlatformError() reads as the system's.
using PlatformErrorSetter = void (*)(const std::string& text);
[[nodiscard]] int dryRunListFolder(const std::string& path, std::vector<FolderEntry>& entries);
[[nodiscard]] int dryRunDescribePath(const std::string& path, FolderEntry& entry);
[[nodiscard]] int dryRunOpenForReading(const std::string& path, PlatformFile*& file);
[[nodiscard]] int dryRunReadWholeFile(const std::string& path, uint64_t limit, std::string& contents);
[[nodiscard]] int dryRunMove(const std::string& from, const std::string& to, PlatformErrorSetter sayError);
[[nodiscard]] int dryRunMakeFolder(const std::string& path, PlatformErrorSetter sayError);
[[nodiscard]] int dryRunCreateExclusive(const std::string& path, FILE*& file, PlatformErrorSetter sayError);
[[nodiscard]] int dryRunOpenForAppend(const std::string& path, FILE*& file);
[[nodiscard]] int dryRunBeginReplacement(const std::string& finalPath, Replacement& replacement);
[[nodiscard]] int dryRunCommitReplacement(Replacement& replacement);
void dryRunAbandonReplacement(Replacement& replacement);
[[nodiscard]] int dryRunSyncAndClose(FILE* file);
[[nodiscard]] int dryRunRemoveFile(const std::string& path);

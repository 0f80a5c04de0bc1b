// What the fault-injecting seam (platform_fake.cpp) needs of the system
// beneath it: the few faults that reach inside a system's own calls. One
// file per system implements it; the fault table itself is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/platform_fake.h"

// Faults inside the copy of a cross-device move (platform_fake.h), armed by
// the shared side as the seam's codes (0: none) and raised by the system's
// replaced calls as that system's own errors.
struct CopyFaults {
  bool writeArmed = false;
  int writeCode = 0;
  uint64_t writeAfter = 0;
  uint64_t written = 0;
  int syncCode = 0;    // the next sync only
  int closeCode = 0;   // the next close only
  int createCode = 0;  // every create of a temporary
  size_t choppyMax = 0;
  bool interruptNext = false;
};
extern CopyFaults gCopyFaults;

// Replaces the system calls of the copy with ones that heed gCopyFaults.
void installSystemCopyHooks();
// Puts the system's own calls back and forgets a stop request.
void resetSystemFaults();

// The real move sent down another of its roads (kMoveAcrossDevices,
// kMoveWithoutNoReplace or kMoveWithoutHardLinks).
[[nodiscard]] int steeredSystemMove(FaultOp road, const std::string& from, const std::string& to);

// Deletes a file behind the run's back, as another program would.
void deleteBehindTheRun(const std::string& path);

// A stop request arriving as the system delivers one (SIGINT on POSIX, the
// console's Ctrl-C handler on Windows).
void raiseSystemStopRequest();

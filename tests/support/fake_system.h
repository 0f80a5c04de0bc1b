// What the fault-injecting seam (platform_fake.cpp) needs of the system
// beneath it: the few faults that reach inside a system's own calls. One
// file per system implements it; the fault table itself is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/platform_fake.h"

// Faults inside the copy of a cross-device move (platform_fake.h).
void armSystemCopyFault(CopyFault what, int code, uint64_t afterBytes);
void armSystemChoppyWrites(size_t maxBytes);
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

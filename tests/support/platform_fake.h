// The test side of the platform seam. Every call passes through to the real
// disk unless a test arms a fault; calls are logged so tests can check what
// was touched.
#pragma once

#include <string>
#include <vector>

enum class FaultOp { kMove, kMakeFolder, kListFolder, kSetCurrentFolder };

// The next `count` calls of op whose path (the destination for a move) ends
// with `suffix` fail with `code` (a negative PlatformCode) and change nothing.
void armPlatformFault(FaultOp op, const std::string& suffix, int code, int count = 1);
void resetPlatformFaults();

// "move FROM -> TO = CODE", "mkdir PATH = CODE", ... in call order.
const std::vector<std::string>& platformCallLog();

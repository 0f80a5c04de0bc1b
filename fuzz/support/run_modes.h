// The run options a fuzz target's mode byte selects, shared by the targets
// that drive member selection so that one seed means the same run to each.
#pragma once

#include <cstdint>

#include "run/run_options.h"

inline RunOptions fuzzedModes(uint8_t mode) {
  RunOptions options;
  options.renameMode = (mode & 1) != 0;
  options.listMode = (mode & 2) != 0;
  options.scanMode = (mode & 4) != 0;
  options.fixedFolderMove = (mode & 8) != 0;
  options.quiet = (mode & 16) != 0;
  return options;
}

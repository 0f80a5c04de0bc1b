// The run options a fuzz target's mode byte selects, shared by the targets
// that drive member selection so that one seed means the same run to each.
#pragma once

#include <cstdint>

#include "run/run_options.h"

inline void setFuzzedModes(uint8_t mode) {
  resetRunOptions();
  gOptions.renameMode = (mode & 1) != 0;
  gOptions.listMode = (mode & 2) != 0;
  gOptions.scanMode = (mode & 4) != 0;
  gOptions.fixedFolderMove = (mode & 8) != 0;
  gOptions.quiet = (mode & 16) != 0;
}

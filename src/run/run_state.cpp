/*
 * Compares the device and file number now behind startDir with those recorded, warning once on a
 * mismatch.
 */
#include "run/run_state.h"

#include <cstdio>

#include "common/safe_text.h"
#include "common/banned.h"

bool startFolderReplaced(RunState& state) {
  if (!state.startIdentityKnown) return false;
  FileIdentity now;
  // A folder that cannot be identified, such as a deleted one, also counts as replaced.
  if (identifyFolder(state.startDir, now) == kPlatformOk && now.device == state.startIdentity.device &&
      now.fileNumber == state.startIdentity.fileNumber)
    return false;
  if (!state.startReplacedTold) {
    state.startReplacedTold = true;
    state.console->warn("Not writing into %s: it is no longer the folder the run started in\n",
                        safeName(state.startDir).c_str());
    countFailedOperation(state);
  }
  return true;
}

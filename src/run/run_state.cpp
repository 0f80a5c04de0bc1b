#include "run/run_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/safe_text.h"

RunState gRunState;

void closeWalkReports() {
  closeWalkReport(gRunState.changeLog);
  closeWalkReport(gRunState.scanFile);
  closeWalkReport(gRunState.zipLog);
}

void countFailedOperation() {
  if (gRunState.failedOperations < INT32_MAX) ++gRunState.failedOperations;
}

bool startFolderReplaced() {
  if (!gRunState.startIdentityKnown) return false;
  FileIdentity now;
  if (identifyFolder(gRunState.startDir, now) == kPlatformOk &&
      now.device == gRunState.startIdentity.device && now.fileNumber == gRunState.startIdentity.fileNumber)
    return false;
  if (!gRunState.startReplacedTold) {
    gRunState.startReplacedTold = true;
    std::fflush(stdout);
    std::fprintf(stderr, "Not writing into %s: it is no longer the folder the run started in\n",
                 safeName(gRunState.startDir).c_str());
    countFailedOperation();
  }
  return true;
}

void resetRunState() {
  closeWalkReports();
  releaseHeldFolder(gRunState.startFolder);
  gRunState = RunState{};
}

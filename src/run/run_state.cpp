#include "run/run_state.h"

#include <cstdlib>
#include <cstring>

RunState gRunState;

void closeWalkReports() {
  closeWalkReport(gRunState.changeLog);
  closeWalkReport(gRunState.scanFile);
  closeWalkReport(gRunState.zipLog);
}

void countFailedOperation() {
  if (gRunState.failedOperations < INT32_MAX) ++gRunState.failedOperations;
}

void resetRunState() {
  closeWalkReports();
  gRunState = RunState{};
}

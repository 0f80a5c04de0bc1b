/*
 * Manages the run's one image buffer and closes the walk's reports, all held in gRunState. Plain
 * allocation frees the old block first, so two images never take up memory together; growing
 * allocates first, because the bytes already read must be copied over. Whenever the buffer is
 * replaced, pointers into the old one become invalid.
 */
#include "cli/run_state.h"

#include <cstdlib>
#include <cstring>

RunState gRunState;

bool allocateImageBuffer(uint64_t capacity) {
  releaseImageBuffer();
  void* fresh = std::malloc(capacity + kImageBufferSpare);
  if (!fresh) return false;
  gRunState.imageBuffer = static_cast<unsigned char*>(fresh);
  gRunState.imageBufferCapacity = capacity;
  return true;
}

bool ensureImageCapacity(uint64_t size) {
  if (gRunState.imageBuffer && size <= gRunState.imageBufferCapacity) return true;
  uint64_t capacity = size > gRunState.imageBufferCapacity ? size : gRunState.imageBufferCapacity;
  return allocateImageBuffer(capacity);
}

bool growImageBufferKeeping(uint64_t size, uint64_t keep) {
  if (gRunState.imageBuffer && size <= gRunState.imageBufferCapacity) return true;
  void* fresh = std::malloc(size + kImageBufferSpare);
  // Here a failure leaves the old buffer and its capacity in place, unlike allocateImageBuffer,
  // which has already freed them.
  if (!fresh) return false;
  if (gRunState.imageBuffer && keep > 0) {
    uint64_t held = gRunState.imageBufferCapacity + kImageBufferSpare;
    std::memcpy(fresh, gRunState.imageBuffer, keep < held ? keep : held);
  }
  std::free(gRunState.imageBuffer);
  gRunState.imageBuffer = static_cast<unsigned char*>(fresh);
  gRunState.imageBufferCapacity = size;
  return true;
}

void releaseImageBuffer() {
  std::free(gRunState.imageBuffer);
  gRunState.imageBuffer = nullptr;
  gRunState.imageBufferCapacity = 0;
}

void closeWalkReports() {
  closeWalkReport(gRunState.changeLog);
  closeWalkReport(gRunState.scanFile);
  closeWalkReport(gRunState.zipLog);
}

void countFailedOperation() {
  if (gRunState.failedOperations < INT32_MAX) ++gRunState.failedOperations;
}

void resetRunState() {
  // Both must come before the assignment, which overwrites the buffer pointer and would leak the
  // block.
  closeWalkReports();
  releaseImageBuffer();
  gRunState = RunState{};
}

// Run state that lives for the whole run: the start and program folders, the
// one image buffer, the three report files kept open during the walk, and
// the count of write-side operations that failed.
//
// The image buffer: every allocation is the recorded capacity plus
// kImageBufferSpare bytes. A failed allocation leaves no buffer and a
// capacity of 0, so the next image allocates afresh.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/report_file.h"

constexpr uint64_t kImageBufferSpare = 65536;
constexpr uint64_t kInitialImageCapacity = 7340032;  // 7 MiB

struct RunState {
  std::string startDir;    // absolute, as the current folder was at start
  std::string programDir;  // the executable's folder, ending with '/'
  bool programDirMadeOnNeed = false;  // programDir is the user's configuration folder
  unsigned char* imageBuffer = nullptr;
  uint64_t imageBufferCapacity = 0;
  WalkReport changeLog;  // opened on the first logged change
  WalkReport scanFile;   // opened on the first scan line
  WalkReport zipLog;     // opened on the first archive error
  int failedOperations = 0;  // moves, folders, reports and state files that failed
  bool interrupted = false;  // the walk stopped early at a stop request
};

extern RunState gRunState;

// Releases the buffer and allocates capacity + spare bytes; the contents are
// not kept. Returns false (no buffer, capacity 0) when memory runs out.
[[nodiscard]] bool allocateImageBuffer(uint64_t capacity);

// Makes room for an image of the given size: when it is larger than the
// capacity the buffer is replaced by a fresh one of that size, contents not
// kept. Returns false as allocateImageBuffer does.
[[nodiscard]] bool ensureImageCapacity(uint64_t size);

// Grows the buffer to hold at least the given size while keeping its first
// `keep` bytes (joining split images appends behind data already read).
[[nodiscard]] bool growImageBufferKeeping(uint64_t size, uint64_t keep);

void releaseImageBuffer();

// Closes whichever of the change log, scan listing and ZIP error log are open.
void closeWalkReports();

// One more write-side operation failed.
void countFailedOperation();

void resetRunState();

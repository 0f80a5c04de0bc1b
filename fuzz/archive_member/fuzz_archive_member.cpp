// Chooses the member that stands for an archive held in memory, as a run
// does for a .zip file the walk found: the survey, the refusals, the lookup
// of directory CRCs and the extraction into the image buffer. The first byte
// picks the mode; the rest is the archive. Messages go to standard output
// and the error log lives in memory, so nothing is opened on disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cli/run_options.h"
#include "cli/run_state.h"
#include "db/rom_database.h"
#include "scan/archive_member.h"
#include "scan/archive_state.h"
#include "scan/identify.h"
#include "common/banned.h"

namespace {

char gLogBytes[8192];

void setMode(uint8_t mode) {
  resetRunOptions();
  gOptions.renameMode = (mode & 1) != 0;
  gOptions.listMode = (mode & 2) != 0;
  gOptions.scanMode = (mode & 4) != 0;
  gOptions.fixedFolderMove = (mode & 8) != 0;
  gOptions.quiet = (mode & 16) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FILE* log = fmemopen(gLogBytes, sizeof gLogBytes, "w");
  if (!log) return 0;
  gRunState.zipLog.file = log;
  setMode(data[0]);
  resetArchiveState();
  const uint64_t handOn = selectArchiveMemberInMemory(data + 1, size - 1, "fuzz.zip");
  // A loaded member is in the buffer whole, and only members inside the size
  // window are ever loaded.
  if (gArchive.memberLoaded &&
      (handOn > kMaxImageSize || handOn > gRunState.imageBufferCapacity || !gRunState.imageBuffer)) {
    __builtin_trap();
  }
  gRunState.zipLog.file = nullptr;
  std::fclose(log);
  // List mode counts the known images of a refused archive.
  std::fill(gDb.haveCount.begin(), gDb.haveCount.end(), static_cast<int8_t>(0));
  std::fill(gDb.sessionCount.begin(), gDb.sessionCount.end(), static_cast<int8_t>(0));
  std::fflush(stdout);
  return 0;
}

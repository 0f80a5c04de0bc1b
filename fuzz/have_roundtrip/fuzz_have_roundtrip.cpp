// The have state's file round trip on the memory disk: whatever a run
// reads from VellQor.db or QorHave.txt, together with what it found, is
// written back, and reading the written files again gives exactly that
// union, from each file alone as from both.
//
// Input: a byte of flags, two bytes per image found this run (count in the
// flags), two bytes of database length, the database's bytes, then the
// have list's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "db/rom_database.h"
#include "reports/have_state.h"
#include "support/memory_disk.h"
#include "support/quiet_console.h"

namespace {

enum Flags : uint8_t {
  kFoundCount = 3,  // images found this run (0-3)
  kWithDb = 4,
  kWithList = 8,
  kNoDb = 16,
};

const std::string kDbPath = std::string(kMemoryDiskRoot) + "/VellQor.db";
const std::string kListPath = std::string(kMemoryDiskRoot) + "/QorHave.txt";

Catalogue gCatalogue = builtInCatalogue();

std::vector<int> ownedSet() {
  std::vector<int> owned;
  for (int i = 0; i < gCatalogue.entryCount(); ++i)
    if (gCatalogue.isOwned(i)) owned.push_back(i);
  return owned;
}

void forgetOwned() { gCatalogue.resetCounters(); }

// What one file alone gives when read again.
std::vector<int> readBack(const RunContext& run, bool database) {
  forgetOwned();
  if (database) {
    if (!readCollectionDb(run)) return {};
  } else {
    readHaveList(run);
  }
  return ownedSet();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || gCatalogue.entryCount() == 0) return 0;
  const uint8_t flags = data[0];
  size_t at = 1;
  std::vector<int> found;
  for (int i = 0; i < (flags & kFoundCount) && size - at >= 2; ++i, at += 2)
    found.push_back((data[at] | (data[at + 1] << 8)) % gCatalogue.entryCount());
  if (size - at < 2) return 0;
  size_t dbLength = data[at] | (data[at + 1] << 8);
  at += 2;
  if (dbLength > size - at) dbLength = size - at;

  memoryDiskClear();
  forgetOwned();
  RunOptions options;
  const CategoryConfig config;
  RunState state;
  QuietConsole console;
  state.console = &console;
  state.startDir = kMemoryDiskRoot;
  state.programDir = std::string(kMemoryDiskRoot) + "/";
  options.quiet = true;
  options.noDb = (flags & kNoDb) != 0;
  const RunContext run{options, config, state, gCatalogue};
  if ((flags & kWithDb) != 0) memoryDiskPut(kDbPath, data + at, dbLength);
  if ((flags & kWithList) != 0) memoryDiskPut(kListPath, data + at + dbLength, size - at - dbLength);

  loadHaveState(run);
  for (int index : found) gCatalogue.countCopy(index);
  const std::vector<int> owned = ownedSet();
  writeHaveState(run);
  std::fflush(stdout);
  if (owned.empty()) return 0;

  // Both files are written whole (the database unless the run was told to
  // leave it), so each alone, and the two as a run loads them, give the set.
  if (readBack(run, false) != owned) __builtin_trap();
  if (!options.noDb && readBack(run, true) != owned) __builtin_trap();
  forgetOwned();
  loadHaveState(run);
  if (ownedSet() != owned) __builtin_trap();
  std::fflush(stdout);
  forgetOwned();
  return 0;
}

#include "run/run_locks.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "common/safe_text.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "common/banned.h"

namespace {

struct HeldRunLock {
  FileIdentity identity;
  FolderLock* lock = nullptr;
};

// A lock taken outside a run's scope (a report falling back on its own, as
// in a test) is still let go when the process ends, not merely forgotten.
struct HeldRunLocks : std::vector<HeldRunLock> {
  HeldRunLocks() = default;
  HeldRunLocks(const HeldRunLocks&) = delete;
  HeldRunLocks& operator=(const HeldRunLocks&) = delete;
  ~HeldRunLocks() { releaseRunLocks(); }
};

HeldRunLocks gHeld;

bool before(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.device, a.fileNumber) < std::tie(b.device, b.fileNumber);
}

bool sameFolder(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.fileNumber == b.fileNumber;
}

bool isHeld(const FileIdentity& identity) {
  return std::any_of(gHeld.begin(), gHeld.end(),
                     [&](const HeldRunLock& held) { return sameFolder(held.identity, identity); });
}

void sayLockFailure(RunState& state, const std::string& folder, const std::string& reason) {
  state.console->warn("Cannot lock %s: %s\n", safeName(folder).c_str(), reason.c_str());
  countFailedOperation(state);
}

// Takes one lock, waiting (and saying so once) when `mayWait`. False when
// it was not had; a refusal other than a stop request is said and counted.
bool takeLock(RunState& state, const std::string& folder, const FileIdentity& identity, bool mayWait) {
  FolderLock* lock = nullptr;
  int code = lockFolder(folder, false, lock);
  if (code == kErrBusy && mayWait) {
    state.console->warn("Waiting for another run using %s to finish\n", safeName(folder).c_str());
    code = lockFolder(folder, true, lock);
  }
  if (code == kPlatformOk) {
    gHeld.push_back(HeldRunLock{identity, lock});
    return true;
  }
  if (stopRequested()) return false;
  sayLockFailure(state, folder, code == kErrBusy ? "another run holds it" : lastPlatformError());
  return false;
}

}  // namespace

void lockRunFolders(RunState& state, const std::string& startFolder, const std::string& settingsFolder,
                    const std::string& fallbackFolder) {
  struct Wanted {
    std::string folder;
    FileIdentity identity;
  };
  std::vector<Wanted> wanted;
  for (const std::string* folder : {&startFolder, &settingsFolder, &fallbackFolder}) {
    if (folder->empty()) continue;
    Wanted one{*folder, FileIdentity{}};
    const int code = identifyFolder(one.folder, one.identity);
    if (code != kPlatformOk) {
      sayLockFailure(state, one.folder, code == kErrNotRegular ? "not a folder" : lastPlatformError());
      continue;
    }
    wanted.push_back(std::move(one));
  }
  std::sort(wanted.begin(), wanted.end(),
            [](const Wanted& a, const Wanted& b) { return before(a.identity, b.identity); });
  for (const Wanted& one : wanted) {
    if (stopRequested()) return;
    if (isHeld(one.identity)) continue;
    (void)takeLock(state, one.folder, one.identity, true);
  }
}

bool lockFallbackFolder(RunState& state, const std::string& folder) {
  // A folder that is not there takes no report either: the write that
  // follows would fail and say so.
  FileIdentity identity;
  if (identifyFolder(folder, identity) != kPlatformOk) return false;
  if (isHeld(identity)) return true;
  const bool keepsOrder = std::all_of(
      gHeld.begin(), gHeld.end(), [&](const HeldRunLock& held) { return before(held.identity, identity); });
  return takeLock(state, folder, identity, keepsOrder);
}

void releaseRunLocks() {
  // Released in the reverse order of taking, as nested locks are.
  for (auto held = gHeld.rbegin(); held != gHeld.rend(); ++held) unlockFolder(held->lock);
  gHeld.clear();
}

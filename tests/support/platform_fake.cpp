// The tests' layer of the platform seam: above the system's own side, put in
// use for the whole test program before main, it passes every call through
// unless a test has armed a fault, and logs what it did. One table of faults
// serves every system; fake_system_*.cpp hold what reaches inside one.
#include "support/platform_fake.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <string>

#include "common/memory_shortage.h"
#include "platform/platform.h"
#include "platform/seam.h"
#include "support/fake_system.h"

namespace {

struct Fault {
  FaultOp op;
  std::string suffix;
  int code;
  int count;
};

std::vector<Fault> gFaults;
// Identification reads ahead on worker threads, so reads reach the fake from
// several threads at once.
std::mutex gFakeMutex;
std::vector<std::string> gLog;
std::string gProgramPathOverride;
std::atomic<uint64_t> gExtraDiskWaits{0};
int gStopAfterMoves = -1;
int gActionAfterMoves = -1;
std::function<void()> gAction;

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns the armed code for this call, or 0 when none applies. A steering
// fault has no code of its own, so it reports 1 when it applies.
int takeFault(FaultOp op, const std::string& path) {
  std::lock_guard<std::mutex> guard(gFakeMutex);
  for (Fault& f : gFaults) {
    if (f.op == op && f.count > 0 && endsWith(path, f.suffix)) {
      --f.count;
      return f.code != 0 ? f.code : 1;
    }
  }
  return 0;
}

int logged(const std::string& what, int code) {
  std::lock_guard<std::mutex> guard(gFakeMutex);
  gLog.push_back(what + " = " + std::to_string(code));
  return code;
}

class FaultSeam final : public SeamAbove {
 public:
  FaultSeam() : SeamAbove(systemSeam()) {}

  int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    if (int code = takeFault(FaultOp::kListFolder, path)) {
      entries.clear();
      return injected("list " + path, code);
    }
    return logged("list " + path, beneath().listFolder(path, entries));
  }

  int openForReading(const std::string& path, PlatformFile*& file) override {
    file = nullptr;
    if (int code = takeFault(FaultOp::kOpenForReading, path)) return injected("open " + path, code);
    if (takeFault(FaultOp::kMemoryShortage, path)) noteMemoryShortage();
    return beneath().openForReading(path, file);
  }

  int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) override {
    got = 0;
    if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
    return beneath().readFromFile(file, buffer, length, got);
  }

  // A read at an offset fails where a seek or a read would.
  int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) override {
    got = 0;
    if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
    if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
    return beneath().readFromFileAt(file, offset, buffer, length, got);
  }

  int seekInFile(PlatformFile* file, uint64_t offset) override {
    if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
    return beneath().seekInFile(file, offset);
  }

  int describeOpenFile(PlatformFile* file, FileIdentity& identity) override {
    if (int code = takeFault(FaultOp::kDescribeOpenFile, "")) return injected("fstat", code);
    return beneath().describeOpenFile(file, identity);
  }

  int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) override {
    contents.clear();
    if (int code = takeFault(FaultOp::kReadWholeFile, path)) return injected("readall " + path, code);
    return beneath().readWholeFile(path, limit, contents);
  }

  int openForAppend(const std::string& path, bool text, FILE*& file) override {
    file = nullptr;
    if (int code = takeFault(FaultOp::kOpenForAppend, path)) return injected("append " + path, code);
    return beneath().openForAppend(path, text, file);
  }

  int createExclusive(const std::string& path, bool text, FILE*& file) override {
    file = nullptr;
    if (int code = takeFault(FaultOp::kCreateExclusive, path)) return injected("create " + path, code);
    return beneath().createExclusive(path, text, file);
  }

  int syncAndCloseFile(FILE* file) override {
    if (int code = takeFault(FaultOp::kSyncAndClose, "")) {
      std::fclose(file);
      return injected("syncclose", code);
    }
    return logged("syncclose", beneath().syncAndCloseFile(file));
  }

  int removeFile(const std::string& path) override {
    if (int code = takeFault(FaultOp::kRemoveFile, path)) return injected("remove " + path, code);
    return beneath().removeFile(path);
  }

  int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement) override {
    replacement = Replacement{};
    if (int code = takeFault(FaultOp::kBeginReplacement, finalPath))
      return injected("begin " + finalPath, code);
    return beneath().beginReplacement(finalPath, text, replacement);
  }

  // An armed fault on a commit: the temporary goes and nothing is renamed.
  // Gives the injected code, or 0 when no fault applies.
  int commitFault(Replacement& replacement, const std::string& what) {
    int code = takeFault(FaultOp::kReplaceFile, replacement.finalPath);
    if (code == 0) code = takeFault(FaultOp::kSyncAndClose, "");
    if (code == 0) return 0;
    beneath().abandonReplacement(replacement);
    return injected(what, code);
  }

  int commitReplacement(Replacement& replacement) override {
    const std::string what = "replace " + replacement.tempPath + " -> " + replacement.finalPath;
    if (int code = commitFault(replacement, what)) return code;
    return logged(what, beneath().commitReplacement(replacement));
  }

  // The replacements no fault takes go beneath together, as one batch, so
  // that the system's own way of committing several is what tests exercise.
  void commitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes) override {
    outcomes.assign(batch.size(), CommitOutcome{});
    std::vector<std::string> what(batch.size());
    std::vector<Replacement> passed;
    std::vector<size_t> passedAt;
    for (size_t i = 0; i < batch.size(); ++i) {
      what[i] = "replace " + batch[i].tempPath + " -> " + batch[i].finalPath;
      if (int code = commitFault(batch[i], what[i])) {
        outcomes[i].code = code;
        outcomes[i].error = lastPlatformError();
        continue;
      }
      passed.push_back(std::move(batch[i]));
      batch[i] = Replacement{};
      passedAt.push_back(i);
    }
    std::vector<CommitOutcome> beneathOutcomes;
    beneath().commitReplacements(passed, beneathOutcomes);
    for (size_t k = 0; k < passedAt.size(); ++k) {
      outcomes[passedAt[k]] = beneathOutcomes[k];
      (void)logged(what[passedAt[k]], beneathOutcomes[k].code);
    }
  }

  int moveNoReplace(const std::string& from, const std::string& to) override {
    int code = moveThroughFaults(from, to);
    if (gStopAfterMoves > 0 && --gStopAfterMoves == 0) raiseSystemStopRequest();
    if (gActionAfterMoves > 0 && --gActionAfterMoves == 0 && gAction) gAction();
    return code;
  }

  int makeFolder(const std::string& path, bool privateToUser) override {
    if (int code = takeFault(FaultOp::kMakeFolder, path)) return injected("mkdir " + path, code);
    return logged("mkdir " + path, beneath().makeFolder(path, privateToUser));
  }

  int setCurrentFolder(const std::string& path) override {
    if (int code = takeFault(FaultOp::kSetCurrentFolder, path)) return injected("chdir " + path, code);
    return beneath().setCurrentFolder(path);
  }

  int holdCurrentFolder(HeldFolder*& folder) override {
    folder = nullptr;
    if (int code = takeFault(FaultOp::kHoldFolder, "")) return injected("hold", code);
    return beneath().holdCurrentFolder(folder);
  }

  int returnToHeldFolder(HeldFolder* folder) override {
    if (int code = takeFault(FaultOp::kReturnToFolder, "")) return injected("return", code);
    return beneath().returnToHeldFolder(folder);
  }

  void prefetchFile(const std::string& path) override {
    (void)logged("prefetch " + path, kPlatformOk);
    beneath().prefetchFile(path);
  }
  uint64_t diskWaitCount() override { return beneath().diskWaitCount() + gExtraDiskWaits.load(); }

  int getProgramPath(std::string& path) override {
    if (!gProgramPathOverride.empty()) {
      path = gProgramPathOverride;
      return kPlatformOk;
    }
    return beneath().getProgramPath(path);
  }

  int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) override {
    lock = nullptr;
    if (int code = takeFault(FaultOp::kLockFolder, folder)) return injected("lock " + folder, code);
    return beneath().lockFolder(folder, wait, lock);
  }

 private:
  // An injected failure reads like the system's own.
  int injected(const std::string& what, int code) {
    sayError("injected failure");
    return logged(what, code);
  }

  int moveThroughFaults(const std::string& from, const std::string& to) {
    const std::string what = "move " + from + " -> " + to;
    if (int code = takeFault(FaultOp::kMove, to)) return injected(what, code);
    if (takeFault(FaultOp::kMoveVanishedSource, to)) {
      deleteBehindTheRun(from);
      return logged(what, beneath().moveNoReplace(from, to));
    }
    for (FaultOp road :
         {FaultOp::kMoveAcrossDevices, FaultOp::kMoveWithoutNoReplace, FaultOp::kMoveWithoutHardLinks})
      if (takeFault(road, to)) return logged(what, steeredSystemMove(road, from, to));
    return logged(what, beneath().moveNoReplace(from, to));
  }
};

// In use before any test runs, for the whole test program, and never taken
// away or destroyed: whatever is let go while the process ends (a lock, by
// another object's destructor in no set order) still goes through it.
// The layer itself is reached through the dispatcher; its hold on the
// dispatcher lives in static storage, so nothing of it is ever freed.
alignas(UseSeam) unsigned char gHoldStorage[sizeof(UseSeam)];
[[maybe_unused]] const UseSeam* const gFaultsUnderEveryTest = new (gHoldStorage) UseSeam(*new FaultSeam());

}  // namespace

void armPlatformFault(FaultOp op, const std::string& suffix, int code, int count) {
  gFaults.push_back(Fault{op, suffix, code, count});
}

CopyFaults gCopyFaults;

void armCopyFault(CopyFault what, int code, uint64_t afterBytes) {
  installSystemCopyHooks();
  switch (what) {
    case CopyFault::kWrite:
      gCopyFaults.writeArmed = true;
      gCopyFaults.writeCode = code;
      gCopyFaults.writeAfter = afterBytes;
      gCopyFaults.written = 0;
      break;
    case CopyFault::kSync:
      gCopyFaults.syncCode = code;
      break;
    case CopyFault::kClose:
      gCopyFaults.closeCode = code;
      break;
    case CopyFault::kCreateTemp:
      gCopyFaults.createCode = code;
      break;
  }
}

void armChoppyWrites(size_t maxBytes) {
  installSystemCopyHooks();
  gCopyFaults.choppyMax = maxBytes;
  gCopyFaults.interruptNext = false;
}

void resetPlatformFaults() {
  gFaults.clear();
  gLog.clear();
  gStopAfterMoves = -1;
  gActionAfterMoves = -1;
  gAction = nullptr;
  gProgramPathOverride.clear();
  gExtraDiskWaits = 0;
  gCopyFaults = CopyFaults{};
  resetSystemFaults();
}

const std::vector<std::string>& platformCallLog() { return gLog; }

void armStopAfterMoves(int moves) { gStopAfterMoves = moves; }

void armActionAfterMoves(int moves, std::function<void()> action) {
  gActionAfterMoves = moves;
  gAction = std::move(action);
}

void setFakeProgramPath(const std::string& path) { gProgramPathOverride = path; }

void addFakeDiskWaits(uint64_t waits) { gExtraDiskWaits += waits; }

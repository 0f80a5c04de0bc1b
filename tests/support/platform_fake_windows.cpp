// The test side of the platform seam on Windows: the same faults as on POSIX
// (platform_fake.h), passed through to the Windows side. The roads of a move
// differ: Windows has no link + unlink road, so the steering faults for those
// roads (kMoveWithoutNoReplace, kMoveWithoutHardLinks) take the copy road,
// the only other one Windows has. Faults inside the copy go through the
// Windows side's table of system calls.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "common/memory_shortage.h"
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/windows_impl.h"
#include "support/platform_fake.h"

namespace {

// One armed fault. It stays in the list when its count runs out, and only resetPlatformFaults
// removes it, so counts never need to be tidied up during a run.
struct Fault {
  FaultOp op;
  std::string suffix;
  int code;
  int count;
};

// State shared by the faulty write, flush, close and create calls below. Writes need a flag of
// their own because a writeAfter of 0 is a valid setting (fail from the first write), while the
// other errors use 0 as "none".
struct CopyFaults {
  bool writeArmed = false;
  DWORD writeError = 0;
  uint64_t writeAfter = 0;
  uint64_t written = 0;
  DWORD syncError = 0;    // 0: none armed
  DWORD closeError = 0;   // 0: none armed
  DWORD createError = 0;  // 0: none armed
  size_t choppyMax = 0;
};

std::vector<Fault> gFaults;
// Identification reads ahead on worker threads, so reads reach the fake from
// several threads at once.
std::mutex gFakeMutex;
std::vector<std::string> gLog;
CopyFaults gCopy;
// Counts down in moveNoReplace; zero and below mean that no stop is pending.
int gStopAfterMoves = -1;
std::string gProgramPathOverride;

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test keeps the subtraction below from wrapping when the suffix is longer than the
  // text. An empty suffix matches every path.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Uses up one hit of the first armed fault that fits and returns its code, or 0 when the real call
// should go ahead. With two faults fitting the same path and a count of 2 on the first, calls one
// and two take the first and call three takes the second.
int takeFault(FaultOp op, const std::string& path) {
  // The lock ends with this function and logged takes it anew. The mutex is not recursive, so
  // neither may be called by code that already holds it.
  std::lock_guard<std::mutex> guard(gFakeMutex);
  for (Fault& f : gFaults) {
    if (f.op == op && f.count > 0 && endsWith(path, f.suffix)) {
      --f.count;
      // A steering fault may be armed with code 0; it is turned into 1 so that callers, who test
      // for nonzero, still see the hit.
      return f.code != 0 ? f.code : 1;
    }
  }
  return 0;
}

// Returns the code unchanged, so a call can be logged and its result returned in one expression.
// The arguments are evaluated first, so the real call runs before the lock is taken.
int logged(const std::string& what, int code) {
  std::lock_guard<std::mutex> guard(gFakeMutex);
  gLog.push_back(what + " = " + std::to_string(code));
  return code;
}

DWORD errorFor(int code) {
  switch (code) {
    case kErrExists:
      return ERROR_ALREADY_EXISTS;
    case kErrAccess:
      return ERROR_ACCESS_DENIED;
    case kErrCrossDevice:
      return ERROR_NOT_SAME_DEVICE;
    case kErrNoSpace:
      return ERROR_DISK_FULL;
    case kErrNotFound:
      return ERROR_FILE_NOT_FOUND;
    case kErrTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      // A code without a match still gives a nonzero error, so arming with it is never mistaken
      // for "none armed".
      return ERROR_GEN_FAILURE;
  }
}

// The first rename of a move (no flags) says "another volume"; the copy's
// own final rename goes through.
int moveSaysOtherVolume(const wchar_t* from, const wchar_t* to, unsigned long flags) {
  if (flags == 0) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return 0;
  }
  return MoveFileExW(from, to, flags);
}

// Stands in for WriteFile and cuts the length down to the armed limits. With writeAfter at 10 and
// writes of 8 bytes, the first takes 8, the second is cut to 2 and the third fails, so a copy
// breaks off at an exact byte.
int faultyWrite(void* handle, const void* data, unsigned long length, unsigned long* written) {
  *written = 0;
  if (gCopy.choppyMax > 0 && length > gCopy.choppyMax) length = static_cast<unsigned long>(gCopy.choppyMax);
  if (gCopy.writeArmed) {
    // Stays true once reached, so later writes fail too. Below this test, written is less than
    // writeAfter and the subtraction cannot wrap.
    if (gCopy.written >= gCopy.writeAfter) {
      SetLastError(gCopy.writeError);
      return 0;
    }
    if (length > gCopy.writeAfter - gCopy.written)
      length = static_cast<unsigned long>(gCopy.writeAfter - gCopy.written);
  }
  DWORD done = 0;
  BOOL ok = WriteFile(static_cast<HANDLE>(handle), data, length, &done, nullptr);
  *written = done;
  // Counts what the system really took, not what was asked for, so a short write does not move the
  // point of failure.
  gCopy.written += done;
  return ok;
}

int faultyFlush(void* handle) {
  if (gCopy.syncError != 0) {
    SetLastError(gCopy.syncError);
    // Cleared on use: one arming fails one flush, and the flush after it reaches the system.
    gCopy.syncError = 0;
    return 0;
  }
  return FlushFileBuffers(static_cast<HANDLE>(handle));
}

int faultyClose(void* handle) {
  // The real close comes first, so the handle is released even when a failure is reported, and so
  // that CloseHandle cannot overwrite the error set afterwards.
  BOOL ok = CloseHandle(static_cast<HANDLE>(handle));
  if (gCopy.closeError != 0) {
    SetLastError(gCopy.closeError);
    gCopy.closeError = 0;
    return 0;
  }
  return ok;
}

void* faultyCreateNewFile(const wchar_t* path) {
  // Unlike the flush and close errors, this one is not cleared on use; creations keep failing
  // until the faults are reset.
  if (gCopy.createError != 0) {
    SetLastError(gCopy.createError);
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_NEW refuses a name that is already taken, and the reparse point flag keeps the open
  // from following a link at that name.
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Puts all four hooks in at once; those with nothing armed pass through. Installing them again
// changes nothing. The moveFile entry is left to steeredMove.
void installCopyHooks() {
  gWindowsMoveCalls.createNewFile = faultyCreateNewFile;
  gWindowsMoveCalls.writeFile = faultyWrite;
  gWindowsMoveCalls.flushFile = faultyFlush;
  gWindowsMoveCalls.closeHandle = faultyClose;
}

int steeredMove(const std::string& from, const std::string& to) {
  // The rename entry is swapped for this one move only and put back afterwards, so the next move
  // is not steered unless a fault asks for it.
  auto saved = gWindowsMoveCalls.moveFile;
  gWindowsMoveCalls.moveFile = moveSaysOtherVolume;
  int code = windowsMoveNoReplace(from, to);
  gWindowsMoveCalls.moveFile = saved;
  return code;
}

}  // namespace

void armPlatformFault(FaultOp op, const std::string& suffix, int code, int count) {
  gFaults.push_back(Fault{op, suffix, code, count});
}

void armCopyFault(CopyFault what, int code, uint64_t afterBytes) {
  installCopyHooks();
  switch (what) {
    case CopyFault::kWrite:
      gCopy.writeArmed = true;
      gCopy.writeError = errorFor(code);
      gCopy.writeAfter = afterBytes;
      // Bytes count from the arming, so earlier writes through the hook must not use up the
      // allowance.
      gCopy.written = 0;
      break;
    case CopyFault::kSync:
      gCopy.syncError = errorFor(code);
      break;
    case CopyFault::kClose:
      gCopy.closeError = errorFor(code);
      break;
    case CopyFault::kCreateTemp:
      gCopy.createError = errorFor(code);
      break;
  }
}

void armChoppyWrites(size_t maxBytes) {
  installCopyHooks();
  gCopy.choppyMax = maxBytes;
}

void resetPlatformFaults() {
  gFaults.clear();
  gLog.clear();
  gCopy = CopyFaults{};
  gStopAfterMoves = -1;
  // An empty override makes getProgramPath ask the system again.
  gProgramPathOverride.clear();
  resetWindowsMoveCalls();
  windowsClearStopRequest();
}

// Hands out the live log, not a copy: later calls add to it and resetPlatformFaults empties it.
const std::vector<std::string>& platformCallLog() { return gLog; }

std::string lastPlatformError() { return windowsLastError(); }

namespace {

// An injected failure reads like the system's own.
int injected(const std::string& what, int code) {
  // Replaces the error text as well as the code, so a message left by an earlier real call is not
  // taken for this failure's.
  windowsSetLastError("injected failure");
  return logged(what, code);
}

}  // namespace

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  // The dry run is asked before any fault, so a call it answers neither uses up a fault nor
  // reaches the log.
  if (dryRunActive()) return dryRunListFolder(path, entries);
  if (int code = takeFault(FaultOp::kListFolder, path)) {
    // A failed listing leaves no entries from the caller's earlier use of the vector.
    entries.clear();
    return injected("list " + path, code);
  }
  return logged("list " + path, windowsListFolder(path, entries));
}

int describePath(const std::string& path, FolderEntry& entry) {
  if (dryRunActive()) return dryRunDescribePath(path, entry);
  return windowsDescribePath(path, entry);
}

int openForReading(const std::string& path, PlatformFile*& file) {
  if (dryRunActive()) return dryRunOpenForReading(path, file);
  // Cleared before the fault check, so an injected failure cannot leave the caller with an old
  // pointer.
  file = nullptr;
  if (int code = takeFault(FaultOp::kOpenForReading, path)) return injected("open " + path, code);
  // Checked after the open fault: an open that is made to fail leaves the shortage armed for a
  // later one.
  if (takeFault(FaultOp::kMemoryShortage, path)) noteMemoryShortage();
  return windowsOpenForReading(path, file);
}

int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
  // Successful reads are not logged; only injected failures leave a line.
  return windowsReadFromFile(file, buffer, length, got);
}

int identifyPath(const std::string& path, FileIdentity& identity) {
  return windowsIdentifyPath(path, identity);
}

int identifyFolder(const std::string& path, FileIdentity& identity) {
  return windowsIdentifyFolder(path, identity);
}

// A read at an offset fails where a seek or a read would.
int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  // With both faults armed, the seek fault is used up first and the read fault waits for the next
  // read.
  if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
  if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
  return windowsReadFromFileAt(file, offset, buffer, length, got);
}

int seekInFile(PlatformFile* file, uint64_t offset) {
  if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
  return windowsSeekInFile(file, offset);
}

int describeOpenFile(PlatformFile* file, FileIdentity& identity) {
  if (int code = takeFault(FaultOp::kDescribeOpenFile, "")) return injected("fstat", code);
  return windowsDescribeOpenFile(file, identity);
}

void closeFile(PlatformFile* file) { windowsCloseFile(file); }

int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  if (dryRunActive()) return dryRunReadWholeFile(path, limit, contents);
  contents.clear();
  if (int code = takeFault(FaultOp::kReadWholeFile, path)) return injected("readall " + path, code);
  return windowsReadWholeFile(path, limit, contents);
}

int openForAppend(const std::string& path, bool text, FILE*& file) {
  if (dryRunActive()) return dryRunOpenForAppend(path, file);
  file = nullptr;
  if (int code = takeFault(FaultOp::kOpenForAppend, path)) return injected("append " + path, code);
  return windowsOpenForAppend(path, text, file);
}

int createExclusive(const std::string& path, bool text, FILE*& file) {
  if (dryRunActive()) return dryRunCreateExclusive(path, file, windowsSetLastError);
  file = nullptr;
  if (int code = takeFault(FaultOp::kCreateExclusive, path)) return injected("create " + path, code);
  return windowsCreateExclusive(path, text, file);
}

int syncAndCloseFile(FILE* file) {
  if (dryRunActive()) return dryRunSyncAndClose(file);
  if (int code = takeFault(FaultOp::kSyncAndClose, "")) {
    // The real sync and close is skipped here, so the file is closed by hand; the caller gives it
    // up whatever the result.
    std::fclose(file);
    return injected("syncclose", code);
  }
  return logged("syncclose", windowsSyncAndCloseFile(file));
}

int removeFile(const std::string& path) {
  if (dryRunActive()) return dryRunRemoveFile(path);
  if (int code = takeFault(FaultOp::kRemoveFile, path)) return injected("remove " + path, code);
  return windowsRemoveFile(path);
}

int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement) {
  if (dryRunActive()) return dryRunBeginReplacement(finalPath, replacement);
  replacement = Replacement{};
  if (int code = takeFault(FaultOp::kBeginReplacement, finalPath))
    return injected("begin " + finalPath, code);
  return windowsBeginReplacement(finalPath, text, replacement);
}

int commitReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunCommitReplacement(replacement);
  // Built before the replacement is handed on, so the log line does not depend on what those calls
  // do to its paths.
  const std::string what = "replace " + replacement.tempPath + " -> " + replacement.finalPath;
  if (int code = takeFault(FaultOp::kReplaceFile, replacement.finalPath)) {
    windowsAbandonReplacement(replacement);
    return injected(what, code);
  }
  // Committing also answers to the sync fault. It shares its count with syncAndCloseFile, so a
  // count of 1 goes to whichever of the two is called first.
  if (int code = takeFault(FaultOp::kSyncAndClose, "")) {
    windowsAbandonReplacement(replacement);
    return injected(what, code);
  }
  return logged(what, windowsCommitReplacement(replacement));
}

void abandonReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunAbandonReplacement(replacement);
  windowsAbandonReplacement(replacement);
}
bool isProgramTempName(const std::string& name) { return windowsIsProgramTempName(name); }

// Windows has no SIGINT to raise in a process; the console's Ctrl-C handler
// is called as the system would call it.
void armStopAfterMoves(int moves) { gStopAfterMoves = moves; }

namespace {

// Picks the road for one move. An outright failure comes first and touches nothing on disk; the
// other faults still run a real move and log its real result.
int moveThroughFaults(const std::string& from, const std::string& to) {
  const std::string what = "move " + from + " -> " + to;
  if (int code = takeFault(FaultOp::kMove, to)) return injected(what, code);
  if (takeFault(FaultOp::kMoveVanishedSource, to)) {
    // The result is ignored on purpose: the move that follows finds out for itself what is left of
    // the source.
    DeleteFileW(windowsPathOf(from).c_str());
    return logged(what, windowsMoveNoReplace(from, to));
  }
  // The tests stop at the first hit, so one move uses up one steering fault even when several are
  // armed for it.
  if (takeFault(FaultOp::kMoveAcrossDevices, to) || takeFault(FaultOp::kMoveWithoutNoReplace, to) ||
      takeFault(FaultOp::kMoveWithoutHardLinks, to))
    return logged(what, steeredMove(from, to));
  return logged(what, windowsMoveNoReplace(from, to));
}

}  // namespace

int moveNoReplace(const std::string& from, const std::string& to) {
  if (dryRunActive()) return dryRunMove(from, to, windowsSetLastError);
  int code = moveThroughFaults(from, to);
  // Counts calls that got past the dry run, whatever their result. Armed with 2, the first leaves
  // 1 and the second reaches 0 and raises the stop after its move is done; at 0 the test fails, so
  // it is raised once.
  if (gStopAfterMoves > 0 && --gStopAfterMoves == 0) windowsRaiseStopRequest();
  return code;
}

int makeFolder(const std::string& path, bool privateToUser) {
  if (dryRunActive()) return dryRunMakeFolder(path, windowsSetLastError);
  if (int code = takeFault(FaultOp::kMakeFolder, path)) return injected("mkdir " + path, code);
  return logged("mkdir " + path, windowsMakeFolder(path, privateToUser));
}

int getCurrentFolder(std::string& path) { return windowsGetCurrentFolder(path); }

int setCurrentFolder(const std::string& path) {
  if (int code = takeFault(FaultOp::kSetCurrentFolder, path)) return injected("chdir " + path, code);
  return windowsSetCurrentFolder(path);
}

int holdCurrentFolder(HeldFolder*& folder) {
  folder = nullptr;
  if (int code = takeFault(FaultOp::kHoldFolder, "")) return injected("hold", code);
  return windowsHoldCurrentFolder(folder);
}

int returnToHeldFolder(HeldFolder* folder) {
  // An injected failure does not release the held folder; that is left to releaseHeldFolder.
  if (int code = takeFault(FaultOp::kReturnToFolder, "")) return injected("return", code);
  return windowsReturnToHeldFolder(folder);
}

void releaseHeldFolder(HeldFolder* folder) { windowsReleaseHeldFolder(folder); }

void setFakeProgramPath(const std::string& path) { gProgramPathOverride = path; }

int getProgramPath(std::string& path) {
  if (!gProgramPathOverride.empty()) {
    path = gProgramPathOverride;
    return kPlatformOk;
  }
  return windowsGetProgramPath(path);
}

bool isWritableFolder(const std::string& path) { return windowsIsWritableFolder(path); }
int getHomeFolder(std::string& path) { return windowsGetHomeFolder(path); }

int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  // Stays null on a dry run, which still reports success, so callers must judge by the code and
  // not by the pointer.
  lock = nullptr;
  // The lock here is a file; a dry run makes none.
  if (dryRunActive()) return kPlatformOk;
  if (int code = takeFault(FaultOp::kLockFolder, folder)) return injected("lock " + folder, code);
  return windowsLockFolder(folder, wait, lock);
}

void unlockFolder(FolderLock* lock) { windowsUnlockFolder(lock); }
void returnLargeBlocksToTheSystem() { windowsReturnLargeBlocksToTheSystem(); }
int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) {
  return windowsStartWorkerThread(body, argument, thread);
}
void joinWorkerThread(WorkerThread* thread) { windowsJoinWorkerThread(thread); }
void installStopHandlers() { windowsInstallStopHandlers(); }
bool stopRequested() { return windowsStopRequested(); }

#endif  // _WIN32

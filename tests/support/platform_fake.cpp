#include "support/platform_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "common/memory_shortage.h"
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/posix_impl.h"

namespace {

struct Fault {
  FaultOp op;
  std::string suffix;
  int code;
  int count;
};

struct CopyFaults {
  bool writeArmed = false;
  int writeErrno = 0;
  uint64_t writeAfter = 0;
  uint64_t written = 0;
  int syncErrno = 0;   // 0: none armed
  int closeErrno = 0;  // 0: none armed
  size_t choppyMax = 0;
  bool interruptNext = false;
  int createErrno = 0;  // 0: none armed
};

std::vector<Fault> gFaults;
// Identification reads ahead on worker threads, so reads reach the fake from
// several threads at once.
std::mutex gFakeMutex;
std::vector<std::string> gLog;
CopyFaults gCopy;
std::string gProgramPathOverride;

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

int errnoFor(int code) {
  switch (code) {
    case kErrExists:
      return EEXIST;
    case kErrAccess:
      return EACCES;
    case kErrCrossDevice:
      return EXDEV;
    case kErrNoSpace:
      return ENOSPC;
    case kErrNotFound:
      return ENOENT;
    case kErrTooLong:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

int renameSaysOtherDevice(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

int renameUnsupported(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

int linkUnsupported(const char*, const char*) {
  errno = EPERM;
  return -1;
}

ssize_t faultyWrite(int fd, const void* data, size_t length) {
  if (gCopy.choppyMax > 0) {
    gCopy.interruptNext = !gCopy.interruptNext;
    if (gCopy.interruptNext) {
      errno = EINTR;
      return -1;
    }
    if (length > gCopy.choppyMax) length = gCopy.choppyMax;
  }
  if (gCopy.writeArmed) {
    if (gCopy.written >= gCopy.writeAfter) {
      errno = gCopy.writeErrno;
      return -1;
    }
    if (length > gCopy.writeAfter - gCopy.written)
      length = static_cast<size_t>(gCopy.writeAfter - gCopy.written);
  }
  ssize_t n = write(fd, data, length);
  if (n > 0) gCopy.written += static_cast<uint64_t>(n);
  return n;
}

int faultySync(int fd) {
  if (gCopy.syncErrno != 0) {
    errno = gCopy.syncErrno;
    gCopy.syncErrno = 0;
    return -1;
  }
  return fsync(fd);
}

int faultyClose(int fd) {
  int rc = close(fd);
  if (gCopy.closeErrno != 0) {
    errno = gCopy.closeErrno;
    gCopy.closeErrno = 0;
    return -1;
  }
  return rc;
}

int faultyCreate(const char* path, int flags, mode_t mode) {
  if (gCopy.createErrno != 0) {
    errno = gCopy.createErrno;
    return -1;
  }
  return open(path, flags, mode);
}

int gStopAfterMoves = -1;
int gActionAfterMoves = -1;
std::function<void()> gAction;

void installCopyHooks() {
  gPosixMoveCalls.createFile = faultyCreate;
  gPosixMoveCalls.writeBytes = faultyWrite;
  gPosixMoveCalls.syncFile = faultySync;
  gPosixMoveCalls.closeFile = faultyClose;
}

// Runs the real move with some of its system calls replaced for this one call.
int steeredMove(const std::string& from, const std::string& to, int (*renameCall)(const char*, const char*),
                int (*linkCall)(const char*, const char*)) {
  PosixMoveCalls saved = gPosixMoveCalls;
  if (renameCall) gPosixMoveCalls.renameNoReplace = renameCall;
  if (linkCall) gPosixMoveCalls.linkFile = linkCall;
  int code = posixMoveNoReplace(from, to);
  gPosixMoveCalls.renameNoReplace = saved.renameNoReplace;
  gPosixMoveCalls.linkFile = saved.linkFile;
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
      gCopy.writeErrno = errnoFor(code);
      gCopy.writeAfter = afterBytes;
      gCopy.written = 0;
      break;
    case CopyFault::kSync:
      gCopy.syncErrno = errnoFor(code);
      break;
    case CopyFault::kClose:
      gCopy.closeErrno = errnoFor(code);
      break;
    case CopyFault::kCreateTemp:
      gCopy.createErrno = errnoFor(code);
      break;
  }
}

void armChoppyWrites(size_t maxBytes) {
  installCopyHooks();
  gCopy.choppyMax = maxBytes;
  gCopy.interruptNext = false;
}

void resetPlatformFaults() {
  gFaults.clear();
  gLog.clear();
  gCopy = CopyFaults{};
  gStopAfterMoves = -1;
  gActionAfterMoves = -1;
  gAction = nullptr;
  gProgramPathOverride.clear();
  resetPosixMoveCalls();
  posixClearStopRequest();
}

const std::vector<std::string>& platformCallLog() { return gLog; }

std::string lastPlatformError() { return posixLastError(); }

namespace {

// An injected failure reads like the system's own.
int injected(const std::string& what, int code) {
  posixSetLastError("injected failure");
  return logged(what, code);
}

}  // namespace

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  if (dryRunActive()) return dryRunListFolder(path, entries);
  if (int code = takeFault(FaultOp::kListFolder, path)) {
    entries.clear();
    return injected("list " + path, code);
  }
  return logged("list " + path, posixListFolder(path, entries));
}

int describePath(const std::string& path, FolderEntry& entry) {
  if (dryRunActive()) return dryRunDescribePath(path, entry);
  return posixDescribePath(path, entry);
}

int openForReading(const std::string& path, PlatformFile*& file) {
  if (dryRunActive()) return dryRunOpenForReading(path, file);
  file = nullptr;
  if (int code = takeFault(FaultOp::kOpenForReading, path)) return injected("open " + path, code);
  if (takeFault(FaultOp::kMemoryShortage, path)) noteMemoryShortage();
  return posixOpenForReading(path, file);
}

int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
  return posixReadFromFile(file, buffer, length, got);
}

int identifyPath(const std::string& path, FileIdentity& identity) {
  return posixIdentifyPath(path, identity);
}

int identifyFolder(const std::string& path, FileIdentity& identity) {
  return posixIdentifyFolder(path, identity);
}

// A read at an offset fails where a seek or a read would.
int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
  if (int code = takeFault(FaultOp::kReadFromFile, "")) return injected("read", code);
  return posixReadFromFileAt(file, offset, buffer, length, got);
}

int seekInFile(PlatformFile* file, uint64_t offset) {
  if (int code = takeFault(FaultOp::kSeekInFile, "")) return injected("seek", code);
  return posixSeekInFile(file, offset);
}

int describeOpenFile(PlatformFile* file, FileIdentity& identity) {
  if (int code = takeFault(FaultOp::kDescribeOpenFile, "")) return injected("fstat", code);
  return posixDescribeOpenFile(file, identity);
}

void closeFile(PlatformFile* file) { posixCloseFile(file); }

int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  if (dryRunActive()) return dryRunReadWholeFile(path, limit, contents);
  contents.clear();
  if (int code = takeFault(FaultOp::kReadWholeFile, path)) return injected("readall " + path, code);
  return posixReadWholeFile(path, limit, contents);
}

int openForAppend(const std::string& path, bool, FILE*& file) {
  if (dryRunActive()) return dryRunOpenForAppend(path, file);
  file = nullptr;
  if (int code = takeFault(FaultOp::kOpenForAppend, path)) return injected("append " + path, code);
  return posixOpenForAppend(path, file);
}

int createExclusive(const std::string& path, bool, FILE*& file) {
  if (dryRunActive()) return dryRunCreateExclusive(path, file, posixSetLastError);
  file = nullptr;
  if (int code = takeFault(FaultOp::kCreateExclusive, path)) return injected("create " + path, code);
  return posixCreateExclusive(path, file);
}

int syncAndCloseFile(FILE* file) {
  if (dryRunActive()) return dryRunSyncAndClose(file);
  if (int code = takeFault(FaultOp::kSyncAndClose, "")) {
    std::fclose(file);
    return injected("syncclose", code);
  }
  return logged("syncclose", posixSyncAndCloseFile(file));
}

int removeFile(const std::string& path) {
  if (dryRunActive()) return dryRunRemoveFile(path);
  if (int code = takeFault(FaultOp::kRemoveFile, path)) return injected("remove " + path, code);
  return posixRemoveFile(path);
}

int beginReplacement(const std::string& finalPath, bool, Replacement& replacement) {
  if (dryRunActive()) return dryRunBeginReplacement(finalPath, replacement);
  replacement = Replacement{};
  if (int code = takeFault(FaultOp::kBeginReplacement, finalPath))
    return injected("begin " + finalPath, code);
  return posixBeginReplacement(finalPath, replacement);
}

int commitReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunCommitReplacement(replacement);
  const std::string what = "replace " + replacement.tempPath + " -> " + replacement.finalPath;
  if (int code = takeFault(FaultOp::kReplaceFile, replacement.finalPath)) {
    posixAbandonReplacement(replacement);
    return injected(what, code);
  }
  if (int code = takeFault(FaultOp::kSyncAndClose, "")) {
    posixAbandonReplacement(replacement);
    return injected(what, code);
  }
  return logged(what, posixCommitReplacement(replacement));
}

void abandonReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunAbandonReplacement(replacement);
  posixAbandonReplacement(replacement);
}

bool isProgramTempName(const std::string& name) { return posixIsProgramTempName(name); }

void armStopAfterMoves(int moves) { gStopAfterMoves = moves; }

void armActionAfterMoves(int moves, std::function<void()> action) {
  gActionAfterMoves = moves;
  gAction = std::move(action);
}

namespace {

int movedThenMaybeStopped(int code) {
  if (gStopAfterMoves > 0 && --gStopAfterMoves == 0) raise(SIGINT);
  if (gActionAfterMoves > 0 && --gActionAfterMoves == 0 && gAction) gAction();
  return code;
}

int moveThroughFaults(const std::string& from, const std::string& to);

}  // namespace

int moveNoReplace(const std::string& from, const std::string& to) {
  if (dryRunActive()) return dryRunMove(from, to, posixSetLastError);
  return movedThenMaybeStopped(moveThroughFaults(from, to));
}

namespace {

int moveThroughFaults(const std::string& from, const std::string& to) {
  const std::string what = "move " + from + " -> " + to;
  if (int code = takeFault(FaultOp::kMove, to)) return injected(what, code);
  if (takeFault(FaultOp::kMoveVanishedSource, to)) {
    std::remove(from.c_str());
    return logged(what, posixMoveNoReplace(from, to));
  }
  if (takeFault(FaultOp::kMoveAcrossDevices, to))
    return logged(what, steeredMove(from, to, renameSaysOtherDevice, nullptr));
  if (takeFault(FaultOp::kMoveWithoutNoReplace, to))
    return logged(what, steeredMove(from, to, renameUnsupported, nullptr));
  if (takeFault(FaultOp::kMoveWithoutHardLinks, to))
    return logged(what, steeredMove(from, to, renameUnsupported, linkUnsupported));
  return logged(what, posixMoveNoReplace(from, to));
}

}  // namespace

int makeFolder(const std::string& path, bool privateToUser) {
  if (dryRunActive()) return dryRunMakeFolder(path, posixSetLastError);
  if (int code = takeFault(FaultOp::kMakeFolder, path)) return injected("mkdir " + path, code);
  return logged("mkdir " + path, posixMakeFolder(path, privateToUser));
}

int getCurrentFolder(std::string& path) { return posixGetCurrentFolder(path); }

int setCurrentFolder(const std::string& path) {
  if (int code = takeFault(FaultOp::kSetCurrentFolder, path)) return injected("chdir " + path, code);
  return posixSetCurrentFolder(path);
}

int holdCurrentFolder(HeldFolder*& folder) {
  folder = nullptr;
  if (int code = takeFault(FaultOp::kHoldFolder, "")) return injected("hold", code);
  return posixHoldCurrentFolder(folder);
}

int returnToHeldFolder(HeldFolder* folder) {
  if (int code = takeFault(FaultOp::kReturnToFolder, "")) return injected("return", code);
  return posixReturnToHeldFolder(folder);
}

void releaseHeldFolder(HeldFolder* folder) { posixReleaseHeldFolder(folder); }

void setFakeProgramPath(const std::string& path) { gProgramPathOverride = path; }

int getProgramPath(std::string& path) {
  if (!gProgramPathOverride.empty()) {
    path = gProgramPathOverride;
    return kPlatformOk;
  }
  return posixGetProgramPath(path);
}
bool isWritableFolder(const std::string& path) { return posixIsWritableFolder(path); }
int getHomeFolder(std::string& path) { return posixGetHomeFolder(path); }

int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  lock = nullptr;
  if (int code = takeFault(FaultOp::kLockFolder, folder)) return injected("lock " + folder, code);
  return posixLockFolder(folder, wait, lock);
}

void unlockFolder(FolderLock* lock) { posixUnlockFolder(lock); }
void returnLargeBlocksToTheSystem() { posixReturnLargeBlocksToTheSystem(); }
int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) {
  return posixStartWorkerThread(body, argument, thread);
}
void joinWorkerThread(WorkerThread* thread) { posixJoinWorkerThread(thread); }
void installStopHandlers() { posixInstallStopHandlers(); }
bool stopRequested() { return posixStopRequested(); }

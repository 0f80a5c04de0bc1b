// The POSIX half of the test seam's faults: the move's system calls, replaced
// through the POSIX side's table of them.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_impl.h"
#include "support/fake_system.h"

namespace {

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

CopyFaults gCopy;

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

void installCopyHooks() {
  gPosixMoveCalls.createFile = faultyCreate;
  gPosixMoveCalls.writeBytes = faultyWrite;
  gPosixMoveCalls.syncFile = faultySync;
  gPosixMoveCalls.closeFile = faultyClose;
}

}  // namespace

void armSystemCopyFault(CopyFault what, int code, uint64_t afterBytes) {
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

void armSystemChoppyWrites(size_t maxBytes) {
  installCopyHooks();
  gCopy.choppyMax = maxBytes;
  gCopy.interruptNext = false;
}

void resetSystemFaults() {
  gCopy = CopyFaults{};
  resetPosixMoveCalls();
  posixClearStopRequest();
}

// Runs the real move with some of its system calls replaced for this one call.
int steeredSystemMove(FaultOp road, const std::string& from, const std::string& to) {
  PosixMoveCalls saved = gPosixMoveCalls;
  if (road == FaultOp::kMoveAcrossDevices) gPosixMoveCalls.renameNoReplace = renameSaysOtherDevice;
  if (road == FaultOp::kMoveWithoutNoReplace) gPosixMoveCalls.renameNoReplace = renameUnsupported;
  if (road == FaultOp::kMoveWithoutHardLinks) {
    gPosixMoveCalls.renameNoReplace = renameUnsupported;
    gPosixMoveCalls.linkFile = linkUnsupported;
  }
  int code = posixMoveNoReplace(from, to);
  gPosixMoveCalls.renameNoReplace = saved.renameNoReplace;
  gPosixMoveCalls.linkFile = saved.linkFile;
  return code;
}

void deleteBehindTheRun(const std::string& path) { std::remove(path.c_str()); }

void raiseSystemStopRequest() { raise(SIGINT); }

#endif  // _WIN32

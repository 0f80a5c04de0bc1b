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

// Turns a seam code into the errno a real call would have left, so the move's own error handling
// is exercised. A code without a case becomes EIO.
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

// EINVAL is how Linux reports a file system that cannot rename without replacing.
int renameUnsupported(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

int linkUnsupported(const char*, const char*) {
  errno = EPERM;
  return -1;
}

// Combines two faults. With choppyMax 3, an 8-byte write is first interrupted, then takes 3 bytes,
// is interrupted again, and so on, so the caller must both retry and continue after short writes.
ssize_t faultyWrite(int fd, const void* data, size_t length) {
  if (gCopyFaults.choppyMax > 0) {
    gCopyFaults.interruptNext = !gCopyFaults.interruptNext;
    if (gCopyFaults.interruptNext) {
      errno = EINTR;
      return -1;
    }
    if (length > gCopyFaults.choppyMax) length = gCopyFaults.choppyMax;
  }
  if (gCopyFaults.writeArmed) {
    if (gCopyFaults.written >= gCopyFaults.writeAfter) {
      errno = errnoFor(gCopyFaults.writeCode);
      return -1;
    }
    // With writeAfter 10 and 8 bytes written, a request for 5 is cut to 2. The next call finds the
    // limit reached and fails, so the failure falls at an exact byte.
    if (length > gCopyFaults.writeAfter - gCopyFaults.written)
      length = static_cast<size_t>(gCopyFaults.writeAfter - gCopyFaults.written);
  }
  ssize_t n = write(fd, data, length);
  // Counts what the system accepted, which may be less than was asked for.
  if (n > 0) gCopyFaults.written += static_cast<uint64_t>(n);
  return n;
}

int faultySync(int fd) {
  if (gCopyFaults.syncCode != 0) {
    errno = errnoFor(gCopyFaults.syncCode);
    gCopyFaults.syncCode = 0;
    return -1;
  }
  return fsync(fd);
}

int faultyClose(int fd) {
  // The descriptor is really closed before the failure is reported, so an injected error leaks
  // nothing.
  int rc = close(fd);
  if (gCopyFaults.closeCode != 0) {
    errno = errnoFor(gCopyFaults.closeCode);
    gCopyFaults.closeCode = 0;
    return -1;
  }
  return rc;
}

int faultyCreate(const char* path, int flags, mode_t mode) {
  // The code stays armed, so trying again under another temporary name fails as well.
  if (gCopyFaults.createCode != 0) {
    errno = errnoFor(gCopyFaults.createCode);
    return -1;
  }
  return open(path, flags, mode);
}

}  // namespace

void installSystemCopyHooks() {
  gPosixMoveCalls.createFile = faultyCreate;
  gPosixMoveCalls.writeBytes = faultyWrite;
  gPosixMoveCalls.syncFile = faultySync;
  gPosixMoveCalls.closeFile = faultyClose;
}

void resetSystemFaults() {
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
  // Only the two entries changed here are put back; copy hooks installed earlier stay in place.
  gPosixMoveCalls.renameNoReplace = saved.renameNoReplace;
  gPosixMoveCalls.linkFile = saved.linkFile;
  return code;
}

void deleteBehindTheRun(const std::string& path) { std::remove(path.c_str()); }

// raise returns only after the handler has run. Without a handler installed, SIGINT would end the
// test program.
void raiseSystemStopRequest() { raise(SIGINT); }

#endif  // _WIN32

// The Windows half of the test seam's faults. Windows has no link + unlink
// road, so the steering faults for those roads (kMoveWithoutNoReplace,
// kMoveWithoutHardLinks) take the copy road, the only other one Windows has.
// Faults inside the copy go through the Windows side's table of system calls.
#ifdef _WIN32

#include <windows.h>

#include "platform/platform.h"
#include "platform/windows_impl.h"
#include "support/fake_system.h"

namespace {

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

int faultyWrite(void* handle, const void* data, unsigned long length, unsigned long* written) {
  *written = 0;
  if (gCopyFaults.choppyMax > 0 && length > gCopyFaults.choppyMax)
    length = static_cast<unsigned long>(gCopyFaults.choppyMax);
  if (gCopyFaults.writeArmed) {
    if (gCopyFaults.written >= gCopyFaults.writeAfter) {
      SetLastError(errorFor(gCopyFaults.writeCode));
      return 0;
    }
    if (length > gCopyFaults.writeAfter - gCopyFaults.written)
      length = static_cast<unsigned long>(gCopyFaults.writeAfter - gCopyFaults.written);
  }
  DWORD done = 0;
  BOOL ok = WriteFile(static_cast<HANDLE>(handle), data, length, &done, nullptr);
  *written = done;
  gCopyFaults.written += done;
  return ok;
}

int faultyFlush(void* handle) {
  if (gCopyFaults.syncCode != 0) {
    SetLastError(errorFor(gCopyFaults.syncCode));
    gCopyFaults.syncCode = 0;
    return 0;
  }
  return FlushFileBuffers(static_cast<HANDLE>(handle));
}

int faultyClose(void* handle) {
  BOOL ok = CloseHandle(static_cast<HANDLE>(handle));
  if (gCopyFaults.closeCode != 0) {
    SetLastError(errorFor(gCopyFaults.closeCode));
    gCopyFaults.closeCode = 0;
    return 0;
  }
  return ok;
}

void* faultyCreateNewFile(const wchar_t* path) {
  if (gCopyFaults.createCode != 0) {
    SetLastError(errorFor(gCopyFaults.createCode));
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

void installSystemCopyHooks() {
  gWindowsMoveCalls.createNewFile = faultyCreateNewFile;
  gWindowsMoveCalls.writeFile = faultyWrite;
  gWindowsMoveCalls.flushFile = faultyFlush;
  gWindowsMoveCalls.closeHandle = faultyClose;
}

void resetSystemFaults() {
  resetWindowsMoveCalls();
  windowsClearStopRequest();
}

int steeredSystemMove(FaultOp, const std::string& from, const std::string& to) {
  auto saved = gWindowsMoveCalls.moveFile;
  gWindowsMoveCalls.moveFile = moveSaysOtherVolume;
  int code = windowsMoveNoReplace(from, to);
  gWindowsMoveCalls.moveFile = saved;
  return code;
}

void deleteBehindTheRun(const std::string& path) { DeleteFileW(windowsPathOf(path).c_str()); }

// Windows has no SIGINT to raise in a process; the console's Ctrl-C handler
// is called as the system would call it.
void raiseSystemStopRequest() { windowsRaiseStopRequest(); }

#endif  // _WIN32

// The test layer of the platform seam, in use under every test. Every call
// passes through to the real disk unless a test arms a fault; calls are
// logged so tests can check what was touched. A dry run is a layer above it,
// so its moves and folders are neither made nor logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FaultOp {
  kMove,
  kMakeFolder,
  kListFolder,
  kSetCurrentFolder,
  // These steer the real move down another of its roads instead of failing
  // outright; their code is not used.
  kMoveAcrossDevices,     // the rename says "other file system": the real copy path runs
  kMoveWithoutNoReplace,  // the kernel has no RENAME_NOREPLACE: link + unlink runs
  kMoveWithoutHardLinks,  // no RENAME_NOREPLACE and no hard links: the copy path runs
  kMoveVanishedSource,    // the source is deleted just before the move, as by another program
  // Fails with the code; the file is closed all the same. A FILE* has no
  // path, so the call is matched against "" (arm it with the suffix "").
  kSyncAndClose,
  kReplaceFile,  // commitReplacement, matched against the final name; the temporary goes, nothing is renamed
  kOpenForReading,
  kReadFromFile,      // matched against "": the read delivers nothing and fails
  kSeekInFile,        // matched against ""
  kDescribeOpenFile,  // matched against ""
  kReadWholeFile,
  kOpenForAppend,
  kCreateExclusive,
  kBeginReplacement,  // matched against the final name
  kRemoveFile,
  kHoldFolder,      // matched against ""
  kReturnToFolder,  // matched against ""
  kLockFolder,
  // The open for reading goes through, but an allocation made on the way
  // is taken to have failed (the file is matched by its name; the code is
  // not used), as it would under a memory limit on whichever thread reads.
  kMemoryShortage,
};

// The next `count` calls of op whose path (the destination for a move) ends
// with `suffix` fail with `code` (a negative PlatformCode) and change nothing.
void armPlatformFault(FaultOp op, const std::string& suffix, int code, int count = 1);
void resetPlatformFaults();

// Faults inside the copy of a cross-device move (and the sync of written
// reports): the system call fails as the OS would for `code` (kErrNoSpace
// gives ENOSPC...). kWrite fails every write once `afterBytes` bytes have been
// written since arming; kSync and kClose fail the next call (close still
// releases the descriptor, as Linux does).
enum class CopyFault { kWrite, kSync, kClose, kCreateTemp };
void armCopyFault(CopyFault what, int code, uint64_t afterBytes = 0);

// Every write takes at most maxBytes and every other write is interrupted
// (EINTR) before taking anything, to exercise the copy's loops.
void armChoppyWrites(size_t maxBytes);

// After `moves` more moves have been made, an interrupt arrives (SIGINT is
// raised in this process), as a user pressing Ctrl-C between two files would.
void armStopAfterMoves(int moves);

// After `moves` more moves have been made, `action` runs,
// as another program acting between two of the run's files would.
void armActionAfterMoves(int moves, std::function<void()> action);

// The program's path as the seam tells it (until the next reset), so an
// in-process run keeps its collection database in a test's own folder.
void setFakeProgramPath(const std::string& path);

// Reads that waited for the disk, as diskWaitCount() tells them (until the
// next reset), on top of the system's own count.
void addFakeDiskWaits(uint64_t waits);

// "move FROM -> TO = CODE", "mkdir PATH = CODE", ... in call order.
const std::vector<std::string>& platformCallLog();

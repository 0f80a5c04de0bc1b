// The real-disk implementation of the platform seam. The public seam
// functions forward here in the program; the test side forwards here too,
// after deciding whether to inject a fault.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

[[nodiscard]] std::string posixLastError();
// Lets the test side describe an injected failure the way the system would.
void posixSetLastError(const std::string& text);

[[nodiscard]] int posixListFolder(const std::string& path, std::vector<FolderEntry>& entries);
[[nodiscard]] int posixDescribePath(const std::string& path, FolderEntry& entry);

[[nodiscard]] int posixOpenForReading(const std::string& path, PlatformFile*& file);
[[nodiscard]] int posixReadFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got);
[[nodiscard]] int posixSeekInFile(PlatformFile* file, uint64_t offset);
[[nodiscard]] int posixIdentifyPath(const std::string& path, FileIdentity& identity);
[[nodiscard]] int posixIdentifyFolder(const std::string& path, FileIdentity& identity);
[[nodiscard]] int posixReadFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length,
                                      size_t& got);
[[nodiscard]] int posixDescribeOpenFile(PlatformFile* file, FileIdentity& identity);
[[nodiscard]] int posixIdentifyFileAsOpened(PlatformFile* file, FileIdentity& identity);
void posixCloseFile(PlatformFile* file);
[[nodiscard]] int posixReadWholeFile(const std::string& path, uint64_t limit, std::string& contents);

[[nodiscard]] int posixOpenForAppend(const std::string& path, FILE*& file);
[[nodiscard]] int posixCreateExclusive(const std::string& path, FILE*& file);
[[nodiscard]] int posixSyncAndCloseFile(FILE* file);
[[nodiscard]] int posixRemoveFile(const std::string& path);
[[nodiscard]] int posixBeginReplacement(const std::string& finalPath, Replacement& replacement);
[[nodiscard]] int posixCommitReplacement(Replacement& replacement);
void posixCommitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes);
void posixAbandonReplacement(Replacement& replacement);
void posixPrefetchFile(const std::string& path);
[[nodiscard]] uint64_t posixDiskWaitCount();
[[nodiscard]] bool posixIsProgramTempName(const std::string& name);

[[nodiscard]] int posixMoveNoReplace(const std::string& from, const std::string& to);
[[nodiscard]] int posixMakeFolder(const std::string& path, bool privateToUser = false);
[[nodiscard]] int posixGetCurrentFolder(std::string& path);
[[nodiscard]] int posixSetCurrentFolder(const std::string& path);
[[nodiscard]] int posixHoldCurrentFolder(HeldFolder*& folder);
[[nodiscard]] int posixReturnToHeldFolder(HeldFolder* folder);
void posixReleaseHeldFolder(HeldFolder* folder);
[[nodiscard]] bool posixIsWritableFolder(const std::string& path);
[[nodiscard]] int posixGetProgramPath(std::string& path);
[[nodiscard]] int posixGetHomeFolder(std::string& path);

void posixReturnLargeBlocksToTheSystem();
void* posixAllocateLargeBlock(size_t bytes);
[[nodiscard]] int posixStartWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread);
void posixJoinWorkerThread(WorkerThread* thread);
[[nodiscard]] int posixLockFolder(const std::string& folder, bool wait, FolderLock*& lock);
void posixUnlockFolder(FolderLock* lock);
[[nodiscard]] int posixTerminalColumns(FILE* stream);
void posixInstallStopHandlers();
[[nodiscard]] bool posixStopRequested();
// For tests: forgets an earlier request.
void posixClearStopRequest();

// The copy half of a move across file systems: copies into a temporary beside
// the destination, syncs and checks it, gives it the final name without
// replacing, and only then removes the source. Any failure removes the
// partial copy and leaves the source as it was. Exposed so the test side can
// force this path without a second file system.
[[nodiscard]] int posixCopyThenRemove(const std::string& from, const std::string& to);

// The system calls behind moves and copies, reached through this record so
// that tests can make them fail the way a full disk or an old kernel would.
// Each returns what the system call returns and sets errno alike. The
// program never changes them.
struct PosixMoveCalls {
  int (*renameNoReplace)(const char* from, const char* to);
  int (*linkFile)(const char* from, const char* to);
  ssize_t (*writeBytes)(int fd, const void* data, size_t length);
  int (*syncFile)(int fd);
  int (*closeFile)(int fd);
  int (*createFile)(const char* path, int flags, mode_t mode);  // temporaries only
};

extern PosixMoveCalls gPosixMoveCalls;

// Puts the real system calls back.
void resetPosixMoveCalls();

// Translates an errno value into the seam's codes.
[[nodiscard]] int platformCodeFromErrno(int error);

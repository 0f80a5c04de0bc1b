// The real-disk implementation of the platform seam. The public seam
// functions forward here in the program; the test side forwards here too,
// after deciding whether to inject a fault.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include "platform/platform.h"

[[nodiscard]] int posixListFolder(const std::string& path, std::vector<FolderEntry>& entries);
[[nodiscard]] int posixDescribePath(const std::string& path, FolderEntry& entry);
[[nodiscard]] int posixMoveNoReplace(const std::string& from, const std::string& to);
[[nodiscard]] int posixMakeFolder(const std::string& path);
[[nodiscard]] int posixGetCurrentFolder(std::string& path);
[[nodiscard]] int posixSetCurrentFolder(const std::string& path);
[[nodiscard]] int posixGetProgramPath(std::string& path);
[[nodiscard]] int posixGetHomeFolder(std::string& path);

[[nodiscard]] int posixSyncAndCloseFile(FILE* file);
[[nodiscard]] int posixReplaceFile(const std::string& from, const std::string& to);

// The copy half of a move across file systems: copies into an exclusively
// created destination, syncs it, compares its size with the source's, closes
// it and only then removes the source. Any failure removes the partial copy
// and leaves the source as it was. Exposed so the test side can force this
// path without a second file system.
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
};

extern PosixMoveCalls gPosixMoveCalls;

// Puts the real system calls back.
void resetPosixMoveCalls();

// Translates an errno value into the seam's codes.
[[nodiscard]] int platformCodeFromErrno(int error);

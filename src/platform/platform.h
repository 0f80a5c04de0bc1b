// The platform seam: the few operating-system services the program needs,
// as plain functions. Only the implementations behind this header see errno;
// callers get the named codes below and never an OS error number.
//
// Every operation returns kPlatformOk (1) on success or one of the negative
// codes; 0 is never returned, so no failure can be taken for success.
//
// Two sides implement it: the real disk (platform_posix.cpp, linked into the
// program) and a fault-injecting side for tests (tests/support), which passes
// through to the real disk unless a test arms a fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum PlatformCode : int {
  kPlatformOk = 1,
  kErrExists = -1,       // the destination (file or folder) already exists
  kErrAccess = -2,       // permission denied
  kErrCrossDevice = -3,  // source and destination on different file systems
  kErrNoSpace = -4,      // the disk is full
  kErrNotFound = -5,     // the source or a folder on the way does not exist
  kErrTooLong = -6,      // a path or name is too long
  kErrOther = -7,
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  uint64_t size = 0;       // length in bytes of a regular file, else 0
  bool isDots = false;     // "." or ".."
  bool isFolder = false;   // a real folder (a symbolic link to one is not)
  bool isRegular = false;  // a regular file, or a symbolic link to one
  bool isHidden = false;   // the name begins with '.'
};

// Reads a folder's entries completely before returning, so that callers can
// rename files inside it without meeting them twice. An unreadable folder
// gives a negative code and no entries.
[[nodiscard]] int listFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Describes one path (no wildcard), following a symbolic link; kErrNotFound
// when nothing is there.
[[nodiscard]] int describePath(const std::string& path, FolderEntry& entry);

// Moves a file and never replaces an existing destination. kErrExists and
// kErrAccess are told apart from every other failure. A move whose
// destination is the source itself succeeds without change. Across file
// systems the file is copied into an exclusively created destination, synced
// and checked, and only then is the source removed; a failure leaves the
// source where it was and removes any partial copy.
[[nodiscard]] int moveNoReplace(const std::string& from, const std::string& to);

// Flushes a file written through stdio, forces it to the disk and closes it;
// the file is closed whatever the result, and a full disk that only shows at
// flush or sync is reported (kErrNoSpace).
[[nodiscard]] int syncAndCloseFile(FILE* file);

// Puts `from` in place of `to`, replacing `to` when it exists. Only for the
// program's own reports, written under a temporary name beside `to` so that
// `to` is always either the old or the new version.
[[nodiscard]] int replaceFile(const std::string& from, const std::string& to);

// Creates one folder level; kErrExists when something of that name exists.
[[nodiscard]] int makeFolder(const std::string& path);

[[nodiscard]] int getCurrentFolder(std::string& path);
[[nodiscard]] int setCurrentFolder(const std::string& path);

// The absolute path of the running executable.
[[nodiscard]] int getProgramPath(std::string& path);

// The user's home folder from the password database, ending with '/'.
[[nodiscard]] int getHomeFolder(std::string& path);

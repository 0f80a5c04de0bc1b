// The platform seam: every operating-system service the program uses, as
// plain functions. Nothing outside src/platform opens, creates, lists, moves
// or describes a file, or changes the current folder, any other way.
//
// Only the implementations behind this header see errno or GetLastError;
// callers get the named codes below, and lastPlatformError() for the
// system's own words when a message needs them.
//
// Every operation returns kPlatformOk (1) on success or one of the negative
// codes; 0 is never returned, so no failure can be taken for success.
//
// The defaults are the safe ones, because every name the program meets may
// have been planted: nothing is ever written through a symbolic link (or a
// reparse point), only regular files are read, no open can block (a FIFO or
// a device is refused, never waited on), and a move or a create never
// replaces what is there. The only call that replaces is commitReplacement,
// and it replaces the name, never what a link at that name points to.
//
// Three sides implement it, chosen at link time: POSIX (platform_posix.cpp),
// Windows (platform_windows.cpp) and a fault-injecting side for tests
// (tests/support), which passes through to the real disk unless a test arms
// a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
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
  kErrNotRegular = -8,  // a link, folder, pipe or device where a regular file must be
  kErrTooLarge = -9,    // longer than the caller's bound
  kErrBusy = -10,       // held by another process (a lock)
};

// The system's own description of the last failure on this thread ("No space
// left on device"); empty when the failure was the seam's own decision.
[[nodiscard]] std::string lastPlatformError();

// ---------------------------------------------------------------------------
// Listing and describing.

// What tells one file from another, and whether it changed since it was
// looked at: device and file number, length, modification time and change
// time. The modification time can be set back by anyone who can write the
// file, and a file number freed by a deletion is handed out again; the
// change time is set by the system at every change and never goes back.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The size of a listed regular file whose type came with its name: the
// listing did not look at the file itself, so whoever opens it learns the
// size from what it opened.
constexpr uint64_t kSizeUnknown = UINT64_MAX;

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  uint64_t size = 0;       // length in bytes of a regular file (or kSizeUnknown), else 0
  bool isDots = false;     // "." or ".."
  bool isFolder = false;   // a real folder (a link or junction to one is not)
  bool isRegular = false;  // a regular file, or a symbolic link to one
  bool isHidden = false;   // POSIX: the name begins with '.'; Windows: the hidden attribute
  bool isLink = false;     // describePath: the name itself is a symbolic link (Windows: a reparse point)
};

// Reads a folder's entries completely before returning, so that callers can
// rename files inside it without meeting them twice. An unreadable folder
// gives a negative code and no entries. A regular file's size may be
// kSizeUnknown: the system named its type and nothing looked further.
[[nodiscard]] int listFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Describes one path (no wildcard), following a symbolic link, and tells
// whether the name itself is one; kErrNotFound when nothing is there (a
// link to nothing included).
[[nodiscard]] int describePath(const std::string& path, FolderEntry& entry);

// The identity of the regular file `path` names now (following a link),
// without opening it; kErrNotRegular for anything else. Equal identities
// from two looks at a name mean the file was neither changed nor replaced in
// between.
[[nodiscard]] int identifyPath(const std::string& path, FileIdentity& identity);

// The device and file number of the folder `path` names now (following a
// link); kErrNotRegular when it is not a folder. Two paths name one folder
// exactly when these agree, however differently they are spelled.
[[nodiscard]] int identifyFolder(const std::string& path, FileIdentity& identity);

// ---------------------------------------------------------------------------
// Reading.

struct PlatformFile;  // an open file; each side defines it

// Opens a regular file (or a link to one) for reading. The open itself cannot
// block: a FIFO or a device swapped in under the name is opened without
// waiting and then refused with kErrNotRegular, as is a folder.
[[nodiscard]] int openForReading(const std::string& path, PlatformFile*& file);

// Reads up to `length` bytes, looping over short reads, until `length` or
// the end of the file; `got` tells how many arrived. A read error after some
// bytes still reports them in `got` and returns the error.
[[nodiscard]] int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got);

// Positions the next read `offset` bytes from the start.
[[nodiscard]] int seekInFile(PlatformFile* file, uint64_t offset);

// As readFromFile from `offset` bytes after the start, in one call where the
// system has one (the position of later reads is then not defined).
[[nodiscard]] int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length,
                                 size_t& got);

// The identity of the open file (its length as it is now).
[[nodiscard]] int describeOpenFile(PlatformFile* file, FileIdentity& identity);

// The identity the file had when openForReading opened it: what the open's
// own check saw, so it costs no further look. A later identifyPath of the
// name gives the same exactly when the name still holds that file, unchanged.
[[nodiscard]] int identifyFileAsOpened(PlatformFile* file, FileIdentity& identity);

// Closes a file opened for reading; nullptr is allowed.
void closeFile(PlatformFile* file);

// Asks the system to start bringing a regular file (or a link to one) into
// its cache, and returns without waiting for it; nothing reaches the
// program. Best effort: anything else at the name is left alone, and a
// system without the means does nothing.
void prefetchFile(const std::string& path);

// How many files opened with openForReading, since the program started, had
// to wait for the disk at their first read (their first bytes were not in
// the system's cache). Stays 0 where the system cannot tell.
[[nodiscard]] uint64_t diskWaitCount();

// Reads a whole regular file of at most `limit` bytes. kErrTooLarge (and
// nothing kept) when the file is longer.
[[nodiscard]] int readWholeFile(const std::string& path, uint64_t limit, std::string& contents);

// The generous bound for the text files the program reads (configuration,
// have list, collection database).
constexpr uint64_t kTextFileLimit = 16u << 20;

// ---------------------------------------------------------------------------
// Writing. Files are handed out as stdio streams so that reports keep their
// printf formatting; `text` selects the system's text mode (CRLF line ends on
// Windows, no difference on POSIX).

// Opens a file for appending, creating it when absent. Never through a link:
// a link or anything but a regular file at the name gives kErrNotRegular and
// nothing is opened.
[[nodiscard]] int openForAppend(const std::string& path, bool text, FILE*& file);

// Creates a new file; kErrExists when the name is taken (by anything, a
// dangling link included). Nothing that is there is ever opened.
[[nodiscard]] int createExclusive(const std::string& path, bool text, FILE*& file);

// Flushes a written stream, forces it to the disk and closes it; the stream
// is closed whatever the result, and a full disk that only shows at flush or
// sync is reported (kErrNoSpace).
[[nodiscard]] int syncAndCloseFile(FILE* file);

// Removes a file the program made itself (a partial copy, a temporary).
[[nodiscard]] int removeFile(const std::string& path);

// A file being written in place of another, so that a reader always sees
// either the old or the new version. beginReplacement creates a temporary
// with a unique name in the same folder (exclusively, never through a link);
// commitReplacement syncs it and renames it over the final name (a link
// standing there is replaced, its target never touched); abandonReplacement
// removes the temporary. When the folder refuses new files but the final
// file itself is an existing, writable regular file, beginReplacement falls
// back to writing that file in place (still never through a link) and says
// so in `inPlace`.
struct Replacement {
  FILE* file = nullptr;
  std::string finalPath;
  std::string tempPath;  // empty when writing in place
  bool inPlace = false;
};
[[nodiscard]] int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement);
[[nodiscard]] int commitReplacement(Replacement& replacement);
void abandonReplacement(Replacement& replacement);

// Commits several replacements together, each as commitReplacement would,
// where the system lets them share the waits for the disk. `outcomes` gets
// one result per replacement and, for a failure, what lastPlatformError()
// would have told just after it.
struct CommitOutcome {
  int code = kPlatformOk;
  std::string error;
};
void commitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes);

// Names of the program's own temporary files (replacements under way,
// copies of cross-device moves) have one recognisable form, so that one left
// by a killed run is never taken for an image.
[[nodiscard]] bool isProgramTempName(const std::string& name);

// ---------------------------------------------------------------------------
// Moves and folders.

// Moves a file and never replaces an existing destination. kErrExists and
// kErrAccess are told apart from every other failure. A move whose
// destination is the source itself succeeds without change. Across file
// systems the file is copied into a temporary name in the destination's
// folder, synced and checked, then given the final name without replacing,
// and only then is the source removed; a failure leaves the source where it
// was and removes any partial copy, and a crash at any moment leaves no
// partial file under the final name.
[[nodiscard]] int moveNoReplace(const std::string& from, const std::string& to);

// Creates one folder level; kErrExists when something of that name exists.
// privateToUser makes it for its owner alone (POSIX mode 0700), for folders
// that hold a user's own settings.
[[nodiscard]] int makeFolder(const std::string& path, bool privateToUser = false);

// For makeFolder: the folder is there afterwards, made now or before.
[[nodiscard]] inline bool createdOrPresent(int code) { return code == kPlatformOk || code == kErrExists; }

[[nodiscard]] int getCurrentFolder(std::string& path);
[[nodiscard]] int setCurrentFolder(const std::string& path);

// The current folder, held open so that a walk can come back to it however
// deep it went, even where the full path would be too long to name.
struct HeldFolder;
[[nodiscard]] int holdCurrentFolder(HeldFolder*& folder);
[[nodiscard]] int returnToHeldFolder(HeldFolder* folder);
void releaseHeldFolder(HeldFolder* folder);

// Whether this user may create files in the folder.
[[nodiscard]] bool isWritableFolder(const std::string& path);

// The absolute path of the running executable.
[[nodiscard]] int getProgramPath(std::string& path);

// The user's home folder, ending with the separator.
[[nodiscard]] int getHomeFolder(std::string& path);

// ---------------------------------------------------------------------------
// The run as a whole.

// An exclusive hold on a folder for the whole run, so that two runs sharing
// a folder never interleave their state files. With wait false, kErrBusy
// when another run holds it.
struct FolderLock;
[[nodiscard]] int lockFolder(const std::string& folder, bool wait, FolderLock*& lock);
void unlockFolder(FolderLock* lock);

// A thread of the program's own, started with a small stack (identifying
// needs little; dozens of threads with the system's default of several MiB
// each would cost more address space than some limits allow). A thread the
// system will not start is a code like any other, so that the caller goes
// on with fewer.
struct WorkerThread;
using WorkerBody = void (*)(void* argument);
[[nodiscard]] int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread);
// Waits for the thread's end and lets go of it; nullptr is allowed.
void joinWorkerThread(WorkerThread* thread);

// Makes large blocks (image buffers, inflate scratch) go back to the system
// when freed, so that memory in use is what the program holds and not what
// it once held on some thread. Called once, before any thread starts.
void returnLargeBlocksToTheSystem();

// A block for a large buffer (an image, a member's compressed bytes), to be
// let go with std::free; null when memory runs out. A block of several
// megabytes asks the system for large pages where it grants them on
// request, so that filling a fresh buffer costs a few page faults rather
// than one per 4 KiB: under a hypervisor each fault is dear. It never takes
// more memory than its length.
[[nodiscard]] void* allocateLargeBlock(size_t bytes);

// The width in columns of the terminal `stream` (stdout or stderr) shows on,
// or 0 when it does not go to one (a file, a pipe, the null device).
[[nodiscard]] int terminalColumns(FILE* stream);

// After installStopHandlers, an interrupt or termination request only sets a
// flag that the run polls at file boundaries.
void installStopHandlers();
[[nodiscard]] bool stopRequested();

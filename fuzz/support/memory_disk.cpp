/*
 * Answers the platform seam's calls from a global in-memory disk instead of the operating system.
 * Calls reach it through systemSeam, whose one object forwards each to the function of the same
 * name in memory_side; paths go through keyOf before the maps are searched. File contents are
 * shared strings, so map entries, open handles and write streams can refer to the same bytes. A
 * target clears the disk and puts its files before running the program, then looks at the files
 * and logged moves left behind.
 */
#include "support/memory_disk.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/seam.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

// Contents are shared rather than owned by the map: removing, moving or replacing a name leaves
// handles and streams already open on the old bytes working.
struct Disk {
  std::map<std::string, Bytes> files;
  std::set<std::string> folders;
  std::vector<std::pair<std::string, std::string>> moves;
  // Clearing the disk restarts this at zero, so the same input gets the same temporary names on
  // each run.
  unsigned temporaries = 0;
};

Disk gDisk;

// Names are kept relative to the one folder: "/mem/a", "./a" and "a" are
// one file.
std::string keyOf(const std::string& path) {
  // Only leading pieces are stripped: "/mem/./a" becomes "./a", then "a". The root itself and
  // "/mem/" both give the empty key, while "x/./a" stays as it is.
  std::string key = path;
  const std::string root = std::string(kMemoryDiskRoot) + "/";
  if (key == kMemoryDiskRoot) return std::string();
  if (key.compare(0, root.size(), root) == 0) key.erase(0, root.size());
  while (key.compare(0, 2, "./") == 0) key.erase(0, 2);
  return key;
}

// The root, as an empty key or ".", exists without being in the set, so it is there right after a
// clear.
bool folderExists(const std::string& key) {
  return key.empty() || key == "." || gDisk.folders.count(key) != 0;
}

// Looks one level up only: "x/y/a" needs the folder "x/y", and a name without a slash lies in the
// root.
bool parentExists(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos || folderExists(key.substr(0, slash));
}

bool taken(const std::string& key) { return gDisk.files.count(key) != 0 || folderExists(key); }

// A stream whose bytes go straight into a file's contents as stdio flushes
// them, so a caller that closes it with fclose leaves the file complete.
ssize_t writeToBytes(void* cookie, const char* data, size_t size) {
  // Each write lands at the current end of the contents, whatever they held when the stream was
  // opened; openForAppend relies on this to keep the old bytes.
  static_cast<Bytes*>(cookie)->get()->append(data, size);
  return static_cast<ssize_t>(size);
}

int closeBytes(void* cookie) {
  delete static_cast<Bytes*>(cookie);
  return 0;
}

// The stream gets a heap-allocated share of its own, which closeBytes deletes on fclose. If
// fopencookie fails, no close will ever run, so the share is deleted here.
FILE* streamInto(const Bytes& bytes) {
  cookie_io_functions_t functions{};
  functions.write = writeToBytes;
  functions.close = closeBytes;
  auto* cookie = new Bytes(bytes);
  FILE* file = fopencookie(cookie, "w", functions);
  if (!file) delete cookie;
  return file;
}

}  // namespace

// An open file for reading. It sees bytes appended after it was opened, while the identity in
// opened stays as it was at that moment.
struct PlatformFile {
  Bytes bytes;
  size_t position = 0;
  FileIdentity opened;
};

struct HeldFolder {};
struct FolderLock {};

void memoryDiskClear() { gDisk = Disk{}; }

// Makes a new contents object even for a name in use, so the file's identity changes and earlier
// handles keep the old bytes. Parent folders are not checked.
void memoryDiskPut(const std::string& path, const unsigned char* data, size_t size) {
  gDisk.files[keyOf(path)] = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
}

// The pointer is borrowed from the disk: copy the contents before clearing, removing or replacing
// the file if they are needed later.
const std::string* memoryDiskFile(const std::string& path) {
  auto found = gDisk.files.find(keyOf(path));
  return found == gDisk.files.end() ? nullptr : found->second.get();
}

const std::vector<std::pair<std::string, std::string>>& memoryDiskMoves() { return gDisk.moves; }

// The calls of the seam, as this disk answers them.
namespace {

// A file's bytes stand for the file: their place tells one from another.
FileIdentity identityOf(const Bytes& bytes) {
  FileIdentity identity;
  // The number follows the contents, not the name, so a moved file keeps its identity.
  identity.fileNumber = reinterpret_cast<uintptr_t>(bytes.get());
  identity.size = bytes->size();
  return identity;
}

}  // namespace

namespace memory_side {

std::string lastPlatformError() { return std::string(); }

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  const std::string key = keyOf(path);
  if (!folderExists(key)) return kErrNotFound;
  // For the folder "out" the prefix is "out/": "out/a.gb" is listed as "a.gb", and "out/x/a.gb" is
  // passed over for its second slash. The root has an empty prefix, so names without a slash
  // match. Subfolders get no entries.
  const std::string prefix = key.empty() || key == "." ? std::string() : key + "/";
  for (const auto& [name, bytes] : gDisk.files) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.find('/', prefix.size()) != std::string::npos)
      continue;
    FolderEntry entry;
    entry.name = name.substr(prefix.size());
    entry.size = bytes->size();
    entry.isRegular = true;
    entries.push_back(entry);
  }
  return kPlatformOk;
}

int describePath(const std::string& path, FolderEntry& entry) {
  const std::string key = keyOf(path);
  entry = FolderEntry{};
  // The name is handed back as the caller wrote it, not as the key.
  entry.name = path;
  if (auto found = gDisk.files.find(key); found != gDisk.files.end()) {
    entry.size = found->second->size();
    entry.isRegular = true;
    return kPlatformOk;
  }
  if (!folderExists(key)) return kErrNotFound;
  entry.isFolder = true;
  return kPlatformOk;
}

int identifyPath(const std::string& path, FileIdentity& identity) {
  auto found = gDisk.files.find(keyOf(path));
  if (found == gDisk.files.end()) return folderExists(keyOf(path)) ? kErrNotRegular : kErrNotFound;
  identity = identityOf(found->second);
  return kPlatformOk;
}

// Folders have no objects of their own here: the key's hash stands for the
// folder's number, which is all that ordering and comparing need.
int identifyFolder(const std::string& path, FileIdentity& identity) {
  const std::string key = keyOf(path);
  if (!folderExists(key)) return gDisk.files.count(key) != 0 ? kErrNotRegular : kErrNotFound;
  identity = FileIdentity{};
  identity.fileNumber = std::hash<std::string>{}(key);
  return kPlatformOk;
}

int openForReading(const std::string& path, PlatformFile*& file) {
  file = nullptr;
  auto found = gDisk.files.find(keyOf(path));
  if (found == gDisk.files.end()) return folderExists(keyOf(path)) ? kErrNotRegular : kErrNotFound;
  file = new PlatformFile{found->second, 0, identityOf(found->second)};
  return kPlatformOk;
}

// Reading at or past the end succeeds with got at 0. In a 10-byte file, 4 bytes asked for at
// offset 8 give 2 and leave the position at 10, where readFromFile would go on.
int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (!file) return kErrOther;
  const std::string& bytes = *file->bytes;
  if (offset < bytes.size()) {
    const size_t left = bytes.size() - static_cast<size_t>(offset);
    got = length < left ? length : left;
    if (got > 0) std::memcpy(buffer, bytes.data() + offset, got);
  }
  file->position = static_cast<size_t>(offset) + got;
  return kPlatformOk;
}

int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (!file) return kErrOther;
  // PlatformFile is a global type, so an unqualified call would also consider a global function of
  // this name.
  return memory_side::readFromFileAt(file, file->position, buffer, length, got);
}

int seekInFile(PlatformFile* file, uint64_t offset) {
  if (!file) return kErrOther;
  file->position = static_cast<size_t>(offset);
  return kPlatformOk;
}

// Gives the size as it is now, where identifyFileAsOpened gives the one noted at opening; a
// difference shows that the file grew in between.
int describeOpenFile(PlatformFile* file, FileIdentity& identity) {
  if (!file) return kErrOther;
  identity = identityOf(file->bytes);
  return kPlatformOk;
}

int identifyFileAsOpened(PlatformFile* file, FileIdentity& identity) {
  if (!file) return kErrOther;
  identity = file->opened;
  return kPlatformOk;
}

void closeFile(PlatformFile* file) { delete file; }
// Everything is in memory: nothing waits, nothing needs fetching.
void prefetchFile(const std::string&) {}
uint64_t diskWaitCount() { return 0; }

int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  auto found = gDisk.files.find(keyOf(path));
  if (found == gDisk.files.end()) return folderExists(keyOf(path)) ? kErrNotRegular : kErrNotFound;
  // A file of exactly the limit is accepted. The check comes before the copy, so contents is
  // untouched on failure.
  if (found->second->size() > limit) return kErrTooLarge;
  contents = *found->second;
  return kPlatformOk;
}

int openForAppend(const std::string& path, bool, FILE*& file) {
  file = nullptr;
  const std::string key = keyOf(path);
  if (folderExists(key)) return kErrNotRegular;
  if (!parentExists(key)) return kErrNotFound;
  // The reference is to the map's own slot, so filling an empty one creates the file under its
  // name before the stream opens.
  Bytes& bytes = gDisk.files[key];
  if (!bytes) bytes = std::make_shared<std::string>();
  file = streamInto(bytes);
  return file ? kPlatformOk : kErrOther;
}

int createExclusive(const std::string& path, bool, FILE*& file) {
  file = nullptr;
  const std::string key = keyOf(path);
  if (taken(key)) return kErrExists;
  if (!parentExists(key)) return kErrNotFound;
  Bytes bytes = std::make_shared<std::string>();
  file = streamInto(bytes);
  if (!file) return kErrOther;
  // The name is entered only once the stream exists, so a failed open leaves no empty file behind.
  gDisk.files[key] = bytes;
  return kPlatformOk;
}

int syncAndCloseFile(FILE* file) { return file && std::fclose(file) == 0 ? kPlatformOk : kErrOther; }

int removeFile(const std::string& path) {
  return gDisk.files.erase(keyOf(path)) != 0 ? kPlatformOk : kErrNotFound;
}

// The file under the final name is left alone until the commit; writing goes to a temporary beside
// it, such as "log.txt.vq-1.tmp".
int beginReplacement(const std::string& finalPath, bool, Replacement& replacement) {
  replacement = Replacement{};
  const std::string key = keyOf(finalPath);
  if (folderExists(key)) return kErrNotRegular;
  if (!parentExists(key)) return kErrNotFound;
  replacement.finalPath = finalPath;
  replacement.tempPath = finalPath + ".vq-" + std::to_string(++gDisk.temporaries) + ".tmp";
  return memory_side::createExclusive(replacement.tempPath, false, replacement.file);
}

int commitReplacement(Replacement& replacement) {
  if (!replacement.file) return kErrOther;
  // Closing comes first because it flushes what stdio still buffers into the temporary's contents.
  // The stream is then cleared so that abandonReplacement, called after a failed commit, does not
  // close it twice.
  const bool closed = std::fclose(replacement.file) == 0;
  replacement.file = nullptr;
  auto temp = gDisk.files.find(keyOf(replacement.tempPath));
  if (!closed || temp == gDisk.files.end()) return kErrOther;
  // The final name takes over the temporary's contents object, and with it a new identity; readers
  // of the old file keep the old bytes.
  gDisk.files[keyOf(replacement.finalPath)] = temp->second;
  gDisk.files.erase(keyOf(replacement.tempPath));
  return kPlatformOk;
}

void abandonReplacement(Replacement& replacement) {
  if (replacement.file) std::fclose(replacement.file);
  replacement.file = nullptr;
  gDisk.files.erase(keyOf(replacement.tempPath));
}

bool isProgramTempName(const std::string& name) {
  // The length test comes first because size() - 4 would wrap for a shorter name.
  // "log.txt.vq-1.tmp" passes; "log.tmp" lacks the marker and does not.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
         name.find(".vq-") != std::string::npos;
}

int moveNoReplace(const std::string& from, const std::string& to) {
  // Logged before any check, so refused moves are in the list too.
  gDisk.moves.emplace_back(from, to);
  const std::string source = keyOf(from);
  const std::string destination = keyOf(to);
  auto found = gDisk.files.find(source);
  if (found == gDisk.files.end()) return kErrNotFound;
  // This must come before the test for a taken destination, which would find the file itself and
  // refuse a move from "a" to "./a".
  if (source == destination) return kPlatformOk;
  if (taken(destination)) return kErrExists;
  if (!parentExists(destination)) return kErrNotFound;
  gDisk.files[destination] = found->second;
  gDisk.files.erase(source);
  return kPlatformOk;
}

int makeFolder(const std::string& path, bool /*privateToUser*/) {
  const std::string key = keyOf(path);
  if (taken(key)) return kErrExists;
  if (!parentExists(key)) return kErrNotFound;
  gDisk.folders.insert(key);
  return kPlatformOk;
}

int getCurrentFolder(std::string& path) {
  path = kMemoryDiskRoot;
  return kPlatformOk;
}

// Only checks that the folder exists. Relative names go on being resolved against the root, so
// returnToHeldFolder has nothing to undo.
int setCurrentFolder(const std::string& path) {
  return folderExists(keyOf(path)) ? kPlatformOk : kErrNotFound;
}

int holdCurrentFolder(HeldFolder*& folder) {
  folder = new HeldFolder;
  return kPlatformOk;
}
int returnToHeldFolder(HeldFolder*) { return kPlatformOk; }
void releaseHeldFolder(HeldFolder* folder) { delete folder; }

bool isWritableFolder(const std::string& path) { return folderExists(keyOf(path)); }

int getProgramPath(std::string& path) {
  path = std::string(kMemoryDiskRoot) + "/VellQor";
  return kPlatformOk;
}

int getHomeFolder(std::string&) { return kErrNotFound; }

// The lock is granted on each call, even while another is held; the object only gives unlockFolder
// something to delete.
int lockFolder(const std::string&, bool, FolderLock*& lock) {
  lock = new FolderLock;
  return kPlatformOk;
}
void unlockFolder(FolderLock* lock) { delete lock; }

// The fuzzer runs one input at a time on one thread: a worker the system
// "will not start" sends every file to the run's own thread, as under a
// tight limit.
int startWorkerThread(WorkerBody, void*, WorkerThread*& thread) {
  thread = nullptr;
  return kErrOther;
}
void joinWorkerThread(WorkerThread*) {}
void returnLargeBlocksToTheSystem() {}
void* allocateLargeBlock(size_t bytes) { return std::malloc(bytes); }

int terminalColumns(FILE*) { return 0; }
void installStopHandlers() {}
bool stopRequested() { return false; }

}  // namespace memory_side

namespace {

// VQ_PLATFORM_CALLS applies the macro to its list of calls, making one forwarding override for
// each. The memory_side qualifier is essential: without it the method would name itself and
// recurse.
class MemorySeam final : public PlatformSeam {
 public:
#define VQ_MEMORY_CALL(result, name, parameters, arguments) \
  result name parameters override { return memory_side::name arguments; }
  VQ_PLATFORM_CALLS(VQ_MEMORY_CALL)
#undef VQ_MEMORY_CALL
  void sayError(const std::string&) override {}
};

}  // namespace

// For the fuzzers the disk in memory is the system.
PlatformSeam& systemSeam() {
  // Built on first use and never deleted, so the reference stays valid even while other static
  // objects are being destroyed at exit.
  static MemorySeam* const seam = new MemorySeam();
  return *seam;
}

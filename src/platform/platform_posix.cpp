// The program's side of the seam: the real disk, nothing in between, except
// while a dry run holds every write back (dry_run.h).
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/posix_impl.h"

std::string lastPlatformError() { return posixLastError(); }

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  if (dryRunActive()) return dryRunListFolder(path, entries);
  return posixListFolder(path, entries);
}
int describePath(const std::string& path, FolderEntry& entry) {
  if (dryRunActive()) return dryRunDescribePath(path, entry);
  return posixDescribePath(path, entry);
}

int openForReading(const std::string& path, PlatformFile*& file) {
  if (dryRunActive()) return dryRunOpenForReading(path, file);
  return posixOpenForReading(path, file);
}
int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  return posixReadFromFile(file, buffer, length, got);
}
int seekInFile(PlatformFile* file, uint64_t offset) { return posixSeekInFile(file, offset); }
int identifyPath(const std::string& path, FileIdentity& identity) {
  return posixIdentifyPath(path, identity);
}
int identifyFolder(const std::string& path, FileIdentity& identity) {
  return posixIdentifyFolder(path, identity);
}
int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  return posixReadFromFileAt(file, offset, buffer, length, got);
}
int describeOpenFile(PlatformFile* file, FileIdentity& identity) {
  return posixDescribeOpenFile(file, identity);
}
void closeFile(PlatformFile* file) { posixCloseFile(file); }
int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  if (dryRunActive()) return dryRunReadWholeFile(path, limit, contents);
  return posixReadWholeFile(path, limit, contents);
}

// Text mode is the same as binary here: POSIX keeps line ends as written.
int openForAppend(const std::string& path, bool, FILE*& file) {
  if (dryRunActive()) return dryRunOpenForAppend(path, file);
  return posixOpenForAppend(path, file);
}
int createExclusive(const std::string& path, bool, FILE*& file) {
  if (dryRunActive()) return dryRunCreateExclusive(path, file, posixSetLastError);
  return posixCreateExclusive(path, file);
}
int syncAndCloseFile(FILE* file) {
  if (dryRunActive()) return dryRunSyncAndClose(file);
  return posixSyncAndCloseFile(file);
}
int removeFile(const std::string& path) {
  if (dryRunActive()) return dryRunRemoveFile(path);
  return posixRemoveFile(path);
}
int beginReplacement(const std::string& finalPath, bool, Replacement& replacement) {
  if (dryRunActive()) return dryRunBeginReplacement(finalPath, replacement);
  return posixBeginReplacement(finalPath, replacement);
}
int commitReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunCommitReplacement(replacement);
  return posixCommitReplacement(replacement);
}
void abandonReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunAbandonReplacement(replacement);
  posixAbandonReplacement(replacement);
}
bool isProgramTempName(const std::string& name) { return posixIsProgramTempName(name); }

int moveNoReplace(const std::string& from, const std::string& to) {
  if (dryRunActive()) return dryRunMove(from, to, posixSetLastError);
  return posixMoveNoReplace(from, to);
}
int makeFolder(const std::string& path, bool privateToUser) {
  if (dryRunActive()) return dryRunMakeFolder(path, posixSetLastError);
  return posixMakeFolder(path, privateToUser);
}
int getCurrentFolder(std::string& path) { return posixGetCurrentFolder(path); }
int setCurrentFolder(const std::string& path) { return posixSetCurrentFolder(path); }
int holdCurrentFolder(HeldFolder*& folder) { return posixHoldCurrentFolder(folder); }
int returnToHeldFolder(HeldFolder* folder) { return posixReturnToHeldFolder(folder); }
void releaseHeldFolder(HeldFolder* folder) { posixReleaseHeldFolder(folder); }
int getProgramPath(std::string& path) { return posixGetProgramPath(path); }
bool isWritableFolder(const std::string& path) { return posixIsWritableFolder(path); }
int getHomeFolder(std::string& path) { return posixGetHomeFolder(path); }

// A dry run locks too: the lock is the folder itself, and nothing is written.
int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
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

// The program's side of the seam on Windows: the real disk, nothing in
// between, except while a dry run holds every write back (dry_run.h).
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/windows_impl.h"

std::string lastPlatformError() { return windowsLastError(); }

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  if (dryRunActive()) return dryRunListFolder(path, entries);
  return windowsListFolder(path, entries);
}
int describePath(const std::string& path, FolderEntry& entry) {
  if (dryRunActive()) return dryRunDescribePath(path, entry);
  return windowsDescribePath(path, entry);
}

int openForReading(const std::string& path, PlatformFile*& file) {
  if (dryRunActive()) return dryRunOpenForReading(path, file);
  return windowsOpenForReading(path, file);
}
int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  return windowsReadFromFile(file, buffer, length, got);
}
int seekInFile(PlatformFile* file, uint64_t offset) { return windowsSeekInFile(file, offset); }
int identifyPath(const std::string& path, FileIdentity& identity) {
  return windowsIdentifyPath(path, identity);
}
int identifyFolder(const std::string& path, FileIdentity& identity) {
  return windowsIdentifyFolder(path, identity);
}
int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  return windowsReadFromFileAt(file, offset, buffer, length, got);
}
int describeOpenFile(PlatformFile* file, FileIdentity& identity) {
  return windowsDescribeOpenFile(file, identity);
}
void closeFile(PlatformFile* file) { windowsCloseFile(file); }
int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  if (dryRunActive()) return dryRunReadWholeFile(path, limit, contents);
  return windowsReadWholeFile(path, limit, contents);
}

int openForAppend(const std::string& path, bool text, FILE*& file) {
  if (dryRunActive()) return dryRunOpenForAppend(path, file);
  return windowsOpenForAppend(path, text, file);
}
int createExclusive(const std::string& path, bool text, FILE*& file) {
  if (dryRunActive()) return dryRunCreateExclusive(path, file, windowsSetLastError);
  return windowsCreateExclusive(path, text, file);
}
int syncAndCloseFile(FILE* file) {
  if (dryRunActive()) return dryRunSyncAndClose(file);
  return windowsSyncAndCloseFile(file);
}
int removeFile(const std::string& path) {
  if (dryRunActive()) return dryRunRemoveFile(path);
  return windowsRemoveFile(path);
}
int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement) {
  if (dryRunActive()) return dryRunBeginReplacement(finalPath, replacement);
  return windowsBeginReplacement(finalPath, text, replacement);
}
int commitReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunCommitReplacement(replacement);
  return windowsCommitReplacement(replacement);
}
void abandonReplacement(Replacement& replacement) {
  if (dryRunActive()) return dryRunAbandonReplacement(replacement);
  windowsAbandonReplacement(replacement);
}
bool isProgramTempName(const std::string& name) { return windowsIsProgramTempName(name); }

int moveNoReplace(const std::string& from, const std::string& to) {
  if (dryRunActive()) return dryRunMove(from, to, windowsSetLastError);
  return windowsMoveNoReplace(from, to);
}
int makeFolder(const std::string& path, bool privateToUser) {
  if (dryRunActive()) return dryRunMakeFolder(path, windowsSetLastError);
  return windowsMakeFolder(path, privateToUser);
}
int getCurrentFolder(std::string& path) { return windowsGetCurrentFolder(path); }
int setCurrentFolder(const std::string& path) { return windowsSetCurrentFolder(path); }
int holdCurrentFolder(HeldFolder*& folder) { return windowsHoldCurrentFolder(folder); }
int returnToHeldFolder(HeldFolder* folder) { return windowsReturnToHeldFolder(folder); }
void releaseHeldFolder(HeldFolder* folder) { windowsReleaseHeldFolder(folder); }
int getProgramPath(std::string& path) { return windowsGetProgramPath(path); }
bool isWritableFolder(const std::string& path) { return windowsIsWritableFolder(path); }
int getHomeFolder(std::string& path) { return windowsGetHomeFolder(path); }

// The lock here is a file in the folder, which a dry run must not make; it
// goes without (nothing it does needs guarding).
int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  if (dryRunActive()) {
    lock = nullptr;
    return kPlatformOk;
  }
  return windowsLockFolder(folder, wait, lock);
}
void unlockFolder(FolderLock* lock) { windowsUnlockFolder(lock); }
void returnLargeBlocksToTheSystem() { windowsReturnLargeBlocksToTheSystem(); }
int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) {
  return windowsStartWorkerThread(body, argument, thread);
}
void joinWorkerThread(WorkerThread* thread) { windowsJoinWorkerThread(thread); }
void installStopHandlers() { windowsInstallStopHandlers(); }
bool stopRequested() { return windowsStopRequested(); }

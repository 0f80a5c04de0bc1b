// The program's side of the seam on POSIX: the real disk, nothing in
// between. A dry run, or the tests' faults, are layers put above it
// (seam.h).
#include "platform/posix_impl.h"
#include "platform/seam.h"

namespace {

// Passes each call of the PlatformSeam interface to its posix function, keeping no state here and
// dropping only the text flags. Most calls return a code, kPlatformOk on success, and leave the
// system's words for a failure in a string kept per thread; lastPlatformError must therefore be
// asked on the thread that failed, before another failure there replaces them. Open files, held
// folders, locks and threads come out through a reference parameter and belong to the caller until
// the matching close, release, unlock or join. Callers reach the single object through systemSeam.
class PosixSeam final : public PlatformSeam {
 public:
  std::string lastPlatformError() override { return posixLastError(); }
  void sayError(const std::string& text) override { posixSetLastError(text); }
  int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    return posixListFolder(path, entries);
  }
  int describePath(const std::string& path, FolderEntry& entry) override {
    return posixDescribePath(path, entry);
  }
  int identifyPath(const std::string& path, FileIdentity& identity) override {
    return posixIdentifyPath(path, identity);
  }
  // Only device and fileNumber are filled in; size and times keep their defaults, so the result
  // tells whether two paths lead to one folder, not whether it changed.
  int identifyFolder(const std::string& path, FileIdentity& identity) override {
    return posixIdentifyFolder(path, identity);
  }
  int openForReading(const std::string& path, PlatformFile*& file) override {
    return posixOpenForReading(path, file);
  }
  int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) override {
    return posixReadFromFile(file, buffer, length, got);
  }
  int seekInFile(PlatformFile* file, uint64_t offset) override { return posixSeekInFile(file, offset); }
  // Leaves the file's own position alone, so a later readFromFile goes on where the last one
  // ended. At the end of the file got falls short while the code is still kPlatformOk: 4096 bytes
  // asked at offset 0 of a 1000-byte file give got = 1000.
  int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) override {
    return posixReadFromFileAt(file, offset, buffer, length, got);
  }
  int describeOpenFile(PlatformFile* file, FileIdentity& identity) override {
    return posixDescribeOpenFile(file, identity);
  }
  // Answers from what was noted at the open, while describeOpenFile asks the system again; a
  // difference between the two shows that the file changed in between.
  int identifyFileAsOpened(PlatformFile* file, FileIdentity& identity) override {
    return posixIdentifyFileAsOpened(file, identity);
  }
  void closeFile(PlatformFile* file) override { posixCloseFile(file); }
  void prefetchFile(const std::string& path) override { posixPrefetchFile(path); }
  uint64_t diskWaitCount() override { return posixDiskWaitCount(); }
  // The limit itself is allowed: with limit 100, a file of 100 bytes is read and one of 101 gives
  // kErrTooLarge. After a failure contents is empty.
  int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) override {
    return posixReadWholeFile(path, limit, contents);
  }
  // Text mode is the same as binary here: POSIX keeps line ends as written.
  int openForAppend(const std::string& path, bool, FILE*& file) override {
    return posixOpenForAppend(path, file);
  }
  int createExclusive(const std::string& path, bool, FILE*& file) override {
    return posixCreateExclusive(path, file);
  }
  int syncAndCloseFile(FILE* file) override { return posixSyncAndCloseFile(file); }
  int removeFile(const std::string& path) override { return posixRemoveFile(path); }
  int beginReplacement(const std::string& finalPath, bool, Replacement& replacement) override {
    return posixBeginReplacement(finalPath, replacement);
  }
  int commitReplacement(Replacement& replacement) override { return posixCommitReplacement(replacement); }
  // Gives one outcome per replacement, in the batch's order, and goes on after a failure. Each
  // error text is copied into its outcome, as the thread's string holds just the latest.
  void commitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes) override {
    posixCommitReplacements(batch, outcomes);
  }
  void abandonReplacement(Replacement& replacement) override { posixAbandonReplacement(replacement); }
  bool isProgramTempName(const std::string& name) override { return posixIsProgramTempName(name); }
  int moveNoReplace(const std::string& from, const std::string& to) override {
    return posixMoveNoReplace(from, to);
  }
  int makeFolder(const std::string& path, bool privateToUser) override {
    return posixMakeFolder(path, privateToUser);
  }
  int getCurrentFolder(std::string& path) override { return posixGetCurrentFolder(path); }
  int setCurrentFolder(const std::string& path) override { return posixSetCurrentFolder(path); }
  int holdCurrentFolder(HeldFolder*& folder) override { return posixHoldCurrentFolder(folder); }
  int returnToHeldFolder(HeldFolder* folder) override { return posixReturnToHeldFolder(folder); }
  void releaseHeldFolder(HeldFolder* folder) override { posixReleaseHeldFolder(folder); }
  bool isWritableFolder(const std::string& path) override { return posixIsWritableFolder(path); }
  int getProgramPath(std::string& path) override { return posixGetProgramPath(path); }
  int getHomeFolder(std::string& path) override { return posixGetHomeFolder(path); }
  // Without wait, a lock held elsewhere gives kErrBusy at once. With it, the lock is tried again
  // every 100 ms until it is free or a stop is requested, which also ends in kErrBusy.
  int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) override {
    return posixLockFolder(folder, wait, lock);
  }
  void unlockFolder(FolderLock* lock) override { posixUnlockFolder(lock); }
  int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) override {
    return posixStartWorkerThread(body, argument, thread);
  }
  void joinWorkerThread(WorkerThread* thread) override { posixJoinWorkerThread(thread); }
  void returnLargeBlocksToTheSystem() override { posixReturnLargeBlocksToTheSystem(); }
  void* allocateLargeBlock(size_t bytes) override { return posixAllocateLargeBlock(bytes); }
  int terminalColumns(FILE* stream) override { return posixTerminalColumns(stream); }
  void installStopHandlers() override { posixInstallStopHandlers(); }
  bool stopRequested() override { return posixStopRequested(); }
};

}  // namespace

// Made once and never destroyed: a lock let go while the process ends, by
// another object's destructor in no set order, still finds the seam.
PlatformSeam& systemSeam() {
  static PosixSeam* const seam = new PosixSeam();
  return *seam;
}

// The program's side of the seam on Windows: the real disk, nothing in
// between. A dry run, or the tests' faults, are layers put above it
// (seam.h).
#include "platform/seam.h"
#include "platform/windows_impl.h"

namespace {

// Passes the calls of the PlatformSeam interface to the windows functions and holds no state of
// its own, so error texts, locks and the stop flag all live behind those functions. Two calls are
// answered right here: prefetching does nothing, and the count of disk waits stays at zero. Files,
// held folders, locks and threads travel through as pointers that are never looked into, and each
// goes back to the call that ends it. The POSIX side defines a systemSeam of the same name, so a
// program can link just one of the two.
class WindowsSeam final : public PlatformSeam {
 public:
  std::string lastPlatformError() override { return windowsLastError(); }
  void sayError(const std::string& text) override { windowsSetLastError(text); }
  int listFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    return windowsListFolder(path, entries);
  }
  int describePath(const std::string& path, FolderEntry& entry) override {
    return windowsDescribePath(path, entry);
  }
  int identifyPath(const std::string& path, FileIdentity& identity) override {
    return windowsIdentifyPath(path, identity);
  }
  int identifyFolder(const std::string& path, FileIdentity& identity) override {
    return windowsIdentifyFolder(path, identity);
  }
  // The pointer is taken by reference so that the implementation sets the caller's own variable;
  // passed by value, the opened file would be lost on return.
  int openForReading(const std::string& path, PlatformFile*& file) override {
    return windowsOpenForReading(path, file);
  }
  int readFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) override {
    return windowsReadFromFile(file, buffer, length, got);
  }
  int seekInFile(PlatformFile* file, uint64_t offset) override { return windowsSeekInFile(file, offset); }
  // The offset stays 64 bits wide all the way, whatever the size of size_t. Cut to 32 bits,
  // 5368709120 (5 GiB) would become 1073741824 and the read would come from the wrong place.
  int readFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) override {
    return windowsReadFromFileAt(file, offset, buffer, length, got);
  }
  int describeOpenFile(PlatformFile* file, FileIdentity& identity) override {
    return windowsDescribeOpenFile(file, identity);
  }
  int identifyFileAsOpened(PlatformFile* file, FileIdentity& identity) override {
    return windowsIdentifyFileAsOpened(file, identity);
  }
  void closeFile(PlatformFile* file) override { windowsCloseFile(file); }
  // Without a way to ask whether a read would wait, no wait is ever
  // counted, so nothing is ever prefetched either.
  void prefetchFile(const std::string&) override {}
  // A caller that compares the count before and after a read gets 0 and 0, and so sees no rise.
  uint64_t diskWaitCount() override { return 0; }
  int readWholeFile(const std::string& path, uint64_t limit, std::string& contents) override {
    return windowsReadWholeFile(path, limit, contents);
  }
  // Unlike on POSIX, the flag matters and has to reach the open, where a stream's mode is set: in
  // text mode each "\n" is written as "\r\n", so the 4 bytes of "a\nb\n" take 6 on disk.
  int openForAppend(const std::string& path, bool text, FILE*& file) override {
    return windowsOpenForAppend(path, text, file);
  }
  int createExclusive(const std::string& path, bool text, FILE*& file) override {
    return windowsCreateExclusive(path, text, file);
  }
  int syncAndCloseFile(FILE* file) override { return windowsSyncAndCloseFile(file); }
  int removeFile(const std::string& path) override { return windowsRemoveFile(path); }
  // The text flag is given only here; commit and abandon receive nothing but the Replacement, so
  // the mode is settled before the first byte is written.
  int beginReplacement(const std::string& finalPath, bool text, Replacement& replacement) override {
    return windowsBeginReplacement(finalPath, text, replacement);
  }
  // commitReplacements has no override in this class, so a batch runs the version PlatformSeam
  // itself supplies.
  int commitReplacement(Replacement& replacement) override { return windowsCommitReplacement(replacement); }
  void abandonReplacement(Replacement& replacement) override { windowsAbandonReplacement(replacement); }
  bool isProgramTempName(const std::string& name) override { return windowsIsProgramTempName(name); }
  int moveNoReplace(const std::string& from, const std::string& to) override {
    return windowsMoveNoReplace(from, to);
  }
  int makeFolder(const std::string& path, bool privateToUser) override {
    return windowsMakeFolder(path, privateToUser);
  }
  int getCurrentFolder(std::string& path) override { return windowsGetCurrentFolder(path); }
  int setCurrentFolder(const std::string& path) override { return windowsSetCurrentFolder(path); }
  int holdCurrentFolder(HeldFolder*& folder) override { return windowsHoldCurrentFolder(folder); }
  int returnToHeldFolder(HeldFolder* folder) override { return windowsReturnToHeldFolder(folder); }
  void releaseHeldFolder(HeldFolder* folder) override { windowsReleaseHeldFolder(folder); }
  bool isWritableFolder(const std::string& path) override { return windowsIsWritableFolder(path); }
  int getProgramPath(std::string& path) override { return windowsGetProgramPath(path); }
  int getHomeFolder(std::string& path) override { return windowsGetHomeFolder(path); }
  int lockFolder(const std::string& folder, bool wait, FolderLock*& lock) override {
    return windowsLockFolder(folder, wait, lock);
  }
  void unlockFolder(FolderLock* lock) override { windowsUnlockFolder(lock); }
  // Only the pointer is handed on here, so what argument points to must stay alive for as long as
  // the body uses it, at the latest until joinWorkerThread returns.
  int startWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) override {
    return windowsStartWorkerThread(body, argument, thread);
  }
  void joinWorkerThread(WorkerThread* thread) override { windowsJoinWorkerThread(thread); }
  void returnLargeBlocksToTheSystem() override { windowsReturnLargeBlocksToTheSystem(); }
  void* allocateLargeBlock(size_t bytes) override { return windowsAllocateLargeBlock(bytes); }
  int terminalColumns(FILE* stream) override { return windowsTerminalColumns(stream); }
  void installStopHandlers() override { windowsInstallStopHandlers(); }
  bool stopRequested() override { return windowsStopRequested(); }
};

}  // namespace

// Made once and never destroyed: a lock let go while the process ends, by
// another object's destructor in no set order, still finds the seam.
PlatformSeam& systemSeam() {
  // The static is a pointer, not the object: a static object would have its destructor run at
  // exit. Two threads making the first call together still get one seam, since the language runs
  // this initialisation once.
  static WindowsSeam* const seam = new WindowsSeam();
  return *seam;
}

// The platform seam as an object, so that what lies beneath the program can
// be chosen once, at start, and layered: the system's own side, the dry run
// wrapped around it, the tests' fault injection wrapped around that. The
// free functions of platform.h are the one dispatcher; each asks the seam in
// use, and nothing else anywhere asks which seam that is.
//
// Every call of platform.h is a virtual of the same name here, listed once
// below so that the dispatcher, the interface and the pass-through cannot
// drift apart.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

// X(result, name, parameters, arguments) for every call of platform.h.
#define VQ_PLATFORM_CALLS(X)                                                                               \
  X(std::string, lastPlatformError, (), ())                                                                \
  X(int, listFolder, (const std::string& path, std::vector<FolderEntry>& entries), (path, entries))        \
  X(int, describePath, (const std::string& path, FolderEntry& entry), (path, entry))                       \
  X(int, identifyPath, (const std::string& path, FileIdentity& identity), (path, identity))                \
  X(int, identifyFolder, (const std::string& path, FileIdentity& identity), (path, identity))              \
  X(int, openForReading, (const std::string& path, PlatformFile*& file), (path, file))                     \
  X(int, readFromFile, (PlatformFile * file, void* buffer, size_t length, size_t& got),                    \
    (file, buffer, length, got))                                                                           \
  X(int, seekInFile, (PlatformFile * file, uint64_t offset), (file, offset))                               \
  X(int, readFromFileAt, (PlatformFile * file, uint64_t offset, void* buffer, size_t length, size_t& got), \
    (file, offset, buffer, length, got))                                                                   \
  X(int, describeOpenFile, (PlatformFile * file, FileIdentity & identity), (file, identity))               \
  X(int, identifyFileAsOpened, (PlatformFile * file, FileIdentity & identity), (file, identity))           \
  X(void, closeFile, (PlatformFile * file), (file))                                                        \
  X(void, prefetchFile, (const std::string& path), (path))                                                 \
  X(uint64_t, diskWaitCount, (), ())                                                                       \
  X(int, readWholeFile, (const std::string& path, uint64_t limit, std::string& contents),                  \
    (path, limit, contents))                                                                               \
  X(int, openForAppend, (const std::string& path, bool text, FILE*& file), (path, text, file))             \
  X(int, createExclusive, (const std::string& path, bool text, FILE*& file), (path, text, file))           \
  X(int, syncAndCloseFile, (FILE * file), (file))                                                          \
  X(int, removeFile, (const std::string& path), (path))                                                    \
  X(int, beginReplacement, (const std::string& finalPath, bool text, Replacement& replacement),            \
    (finalPath, text, replacement))                                                                        \
  X(int, commitReplacement, (Replacement & replacement), (replacement))                                    \
  X(void, abandonReplacement, (Replacement & replacement), (replacement))                                  \
  X(bool, isProgramTempName, (const std::string& name), (name))                                            \
  X(int, moveNoReplace, (const std::string& from, const std::string& to), (from, to))                      \
  X(int, makeFolder, (const std::string& path, bool privateToUser), (path, privateToUser))                 \
  X(int, getCurrentFolder, (std::string & path), (path))                                                   \
  X(int, setCurrentFolder, (const std::string& path), (path))                                              \
  X(int, holdCurrentFolder, (HeldFolder * &folder), (folder))                                              \
  X(int, returnToHeldFolder, (HeldFolder * folder), (folder))                                              \
  X(void, releaseHeldFolder, (HeldFolder * folder), (folder))                                              \
  X(bool, isWritableFolder, (const std::string& path), (path))                                             \
  X(int, getProgramPath, (std::string & path), (path))                                                     \
  X(int, getHomeFolder, (std::string & path), (path))                                                      \
  X(int, lockFolder, (const std::string& folder, bool wait, FolderLock*& lock), (folder, wait, lock))      \
  X(void, unlockFolder, (FolderLock * lock), (lock))                                                       \
  X(int, startWorkerThread, (WorkerBody body, void* argument, WorkerThread*& thread),                      \
    (body, argument, thread))                                                                              \
  X(void, joinWorkerThread, (WorkerThread * thread), (thread))                                             \
  X(void, returnLargeBlocksToTheSystem, (), ())                                                            \
  X(void*, allocateLargeBlock, (size_t bytes), (bytes))                                                    \
  X(int, terminalColumns, (FILE * stream), (stream))                                                       \
  X(void, installStopHandlers, (), ())                                                                     \
  X(bool, stopRequested, (), ())

class PlatformSeam {
 public:
  virtual ~PlatformSeam() = default;
#define VQ_DECLARE_CALL(result, name, parameters, arguments) virtual result name parameters = 0;
  VQ_PLATFORM_CALLS(VQ_DECLARE_CALL)
#undef VQ_DECLARE_CALL
  // Outside the list above: a layer that changes only commitReplacement
  // (a fault injected, a dry run's sink) gets the batch as one commit after
  // another through its own call, and only a system that can share the
  // waits overrides it.
  virtual void commitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes) {
    outcomes.assign(batch.size(), CommitOutcome{});
    for (size_t i = 0; i < batch.size(); ++i) {
      outcomes[i].code = commitReplacement(batch[i]);
      if (outcomes[i].code != kPlatformOk) outcomes[i].error = lastPlatformError();
    }
  }
  // Sets what lastPlatformError() tells on this thread, so that a refusal
  // decided above the system (a dry run's, an injected fault) reads as the
  // system's own.
  virtual void sayError(const std::string& text) = 0;
};

// A seam that hands every call to the one beneath; a layer overrides only
// the calls it changes.
class SeamAbove : public PlatformSeam {
 public:
  explicit SeamAbove(PlatformSeam& beneath) : beneath_(beneath) {}
#define VQ_PASS_CALL(result, name, parameters, arguments) \
  result name parameters override { return beneath_.name arguments; }
  VQ_PLATFORM_CALLS(VQ_PASS_CALL)
#undef VQ_PASS_CALL
  void sayError(const std::string& text) override { beneath_.sayError(text); }
  [[nodiscard]] PlatformSeam& beneath() const { return beneath_; }

 private:
  PlatformSeam& beneath_;
};

// The system's own side, linked in for this system (or the fuzzers' disk
// held in memory).
[[nodiscard]] PlatformSeam& systemSeam();

// The seam every platform.h call goes to now.
[[nodiscard]] PlatformSeam& currentSeam();

// Puts a seam in use for the whole process while it lives, and the one
// before back afterwards. Chosen while no other thread of the program's
// runs: the workers read the choice, they never make one.
class UseSeam {
 public:
  explicit UseSeam(PlatformSeam& seam);
  ~UseSeam();
  UseSeam(const UseSeam&) = delete;
  UseSeam& operator=(const UseSeam&) = delete;

 private:
  PlatformSeam* previous_;
};

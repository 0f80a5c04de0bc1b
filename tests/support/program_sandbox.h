// The real program run end to end from a folder of its own. The program looks
// for its configuration and collection database beside itself, so each test
// gets a private copy of the binary: whatever it reads or writes there stays
// in the test's temporary folder.
//
// Layout under root(): prog/VellQor (the copy), work/ (an empty start folder
// for the run) and out/ (where the run's console output is caught).
//
// The runs of the test user nobody (see allowRunsWithoutWriteAccess) are
// those of an unprivileged user: uid and gid 65534.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/platform_fake.h"
#include "support/test_support.h"

// How a run is started, beyond its arguments and folder.
struct RunSetup {
  std::string environment;           // shell assignments put before the program, e.g. "HOME='/x'"
  bool mergeStderr = false;          // standard error joins standard output in RunResult::out
  bool stdinNeverEnds = false;       // standard input is a pipe that stays open and silent
  bool withoutWriteAccess = false;   // see ProgramSandbox::allowRunsWithoutWriteAccess
  bool startFolderVanishes = false;  // the start folder is removed once entered (POSIX only)
  uint64_t addressSpaceLimit = 0;    // bytes of address space the run may map, 0 for no limit (POSIX only)
};

// The name of the program's copy in prog/.
#ifdef _WIN32
inline constexpr const char* kSandboxProgramName = "VellQor.exe";
#else
inline constexpr const char* kSandboxProgramName = "VellQor";
#endif

struct RunResult {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program's run sequence in this process with the given words
// (the program name is put in front), capturing both output streams.
RunResult runProgramInProcess(std::vector<std::string> words);

class ProgramSandbox {
 public:
  // Makes a fresh TempFolder (current from now on) and lays out the folders
  // and the copy. A step that fails is reported by ready().
  ProgramSandbox();
  ~ProgramSandbox();
  ProgramSandbox(const ProgramSandbox&) = delete;
  ProgramSandbox& operator=(const ProgramSandbox&) = delete;

  // Success, or which step of the layout failed.
  [[nodiscard]] testing::AssertionResult ready() const;

  const std::string& root() const { return temp_.path(); }
  std::string programFolder() const { return root() + "/prog"; }
  std::string workFolder() const { return root() + "/work"; }

  // Runs the copy with `arguments` (shell words, as typed) from `folder`,
  // standard input closed. The folder goes into single quotes of a shell
  // command line, so a test may close the quotes to run a step before the
  // program starts.
  RunResult run(const std::string& arguments, const std::string& folder) const;
  RunResult run(const std::string& arguments) const { return run(arguments, workFolder()); }
  RunResult run(const std::string& arguments, const std::string& folder, const RunSetup& setup) const;

  // Readies runs by a user who can read the program's folder but not write
  // to it, as for an installed program. Root writes anywhere, so under root
  // such runs are made as the unprivileged user nobody, and every folder of
  // the sandbox is opened to it (prog/ for reading only); otherwise the
  // run is the test's own user, with prog/ made read-only. Fails when that
  // user cannot reach the sandbox (a TMPDIR closed to others, say).
  [[nodiscard]] testing::AssertionResult allowRunsWithoutWriteAccess();

  // Makes a folder under root() that the runs of either user can write to.
  [[nodiscard]] bool makeSharedFolder(const std::string& path) const;

 private:
  TempFolder temp_;
  std::string failure_;
};

// A test with the process's shared state reset and a sandbox of its own, which root_
// names. A fixture that adds to SetUp calls this one first, inside
// ASSERT_NO_FATAL_FAILURE.
class ProgramSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSharedState();
    sandbox_ = std::make_unique<ProgramSandbox>();
    ASSERT_TRUE(sandbox_->ready());
    root_ = sandbox_->root();
  }
  void TearDown() override { sandbox_.reset(); }

  std::unique_ptr<ProgramSandbox> sandbox_;
  std::string root_;
};

// A sandbox whose program copy its user cannot write to, as an installed
// program's: runs started with setup_ go as the unprivileged user, with
// root_/config as the user's configuration folder. Skipped where such runs
// cannot be made.
class InstalledSandboxTest : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    testing::AssertionResult ready = sandbox_->allowRunsWithoutWriteAccess();
    if (!ready) GTEST_SKIP() << ready.message();
    ASSERT_TRUE(sandbox_->makeSharedFolder(root_ + "/config"));
    setup_.withoutWriteAccess = true;
    setup_.environment = "XDG_CONFIG_HOME='" + root_ + "/config'";
  }

  RunSetup setup_;
};

// A test that runs the program inside this process, from a fresh folder
// (root_, current) whose prog/ the seam gives as the program's folder. The
// seam's faults and the table's counters are the process's: they are reset
// before the test and after it.
class InProcessRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(freshFolder()); }
  void TearDown() override {
    folder_.reset();
    resetSharedState();
  }

  // Starts over in a new folder, for a test that runs one case after another.
  void freshFolder() {
    folder_.reset();
    folder_ = std::make_unique<TempFolder>();
    root_ = folder_->path();
    ASSERT_TRUE(makeDirectory(root_ + "/prog"));
    freshProcessState();
  }

  // The process's shared state as a new run finds it; the seam still gives
  // prog/ as the program's folder.
  void freshProcessState() {
    resetSharedState();
    setFakeProgramPath(root_ + "/prog/VellQor");
  }

  RunResult runHere(std::vector<std::string> words) { return runProgramInProcess(std::move(words)); }

  std::unique_ptr<TempFolder> folder_;
  std::string root_;
};

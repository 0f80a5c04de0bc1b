// Attacks on a run as a whole: hostile names in the start folder and beside
// the program, interrupts, failing moves, concurrent runs, deep trees and
// oversized inputs. Whatever happens, no file outside the run's own is
// touched, the state files match what was moved, and the exit status tells
// the truth.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "front/run.h"
#include "platform/platform.h"
#include "reports/have_state.h"
#include "run/run_state.h"
#include "support/platform_fake.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) { return splitLines(text); }

// A known image for table entry `index`, distinct per seed.
Bytes knownImage(int index) { return makeImage(32768, tableCrc(index), static_cast<uint32_t>(index) + 1); }

// The hostile names are POSIX things (symbolic links, FIFOs, /dev/zero,
// line ends inside a name, a tree deeper than any path, signals to a
// process started with fork); Windows' own forms of them (reparse points,
// device names, sharing, the folder lock) are in windows_seam_test.cpp.
#ifndef _WIN32
class HostileRun : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    work_ = sandbox_->workFolder();
    prog_ = sandbox_->programFolder();
    ASSERT_EQ(mkdir((root_ + "/elsewhere").c_str(), 0700), 0);
  }

  // A file outside every folder the run may write, holding known bytes.
  std::string victim(const std::string& name) {
    const std::string path = root_ + "/elsewhere/" + name;
    writeText(path, "precious " + name + "\n");
    return path;
  }

  std::string work_;
  std::string prog_;
};

TEST_F(HostileRun, PlantedLinksAtEveryReportNameNeverReachTheirTargets) {
  for (int i = 0; i < 3; ++i) writeFile(work_ + "/game" + std::to_string(i) + ".gb", knownImage(i * 7));
  writeFile(work_ + "/copy.gb", knownImage(0));            // a duplicate, so the duplicate lists are written
  writeFile(work_ + "/broken.zip", Bytes(100, 'x'));       // an archive error for the ZIP log
  std::vector<std::pair<std::string, std::string>> links;  // planted name, its target
  for (const char* name : {"QorMiss.txt", "QorHave.txt", "QorHave.txt.new", "QorDupesG.txt",
                           "QorDupesG.txt.new", "QorDupesL.txt", "QorLog.txt", "QorScan.txt", "Vell_ZIP.txt"})
    links.emplace_back(work_ + "/" + name, victim(name));
  for (const char* name : {"VellQor.db", "VellQor.db.new"})
    links.emplace_back(prog_ + "/" + name, victim(name));
  for (const auto& [at, target] : links) ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);

  RunResult scanned = sandbox_->run("scan");
  RunResult renamed = sandbox_->run("rename changes");
  for (const auto& [at, target] : links) {
    SCOPED_TRACE(at);
    EXPECT_EQ(readText(target), "precious " + target.substr(target.rfind('/') + 1) + "\n");
  }
  // The appended reports are refused and said so; the run says it failed.
  for (const char* name : {"QorLog.txt", "QorDupesL.txt", "Vell_ZIP.txt"})
    EXPECT_NE(renamed.err.find("Not writing " + work_ + "/" + name + ": not a regular file"),
              std::string::npos)
        << name << "\n"
        << renamed.err;
  EXPECT_NE(scanned.err.find("Not writing " + work_ + "/QorScan.txt: not a regular file"), std::string::npos);
  EXPECT_EQ(renamed.status, 1);
  EXPECT_EQ(linesOf(renamed.err).back(), "3 operations failed");
  // The files replaced whole took the links' places with real files.
  for (const char* name : {"QorMiss.txt", "QorHave.txt", "QorDupesG.txt"}) {
    struct stat st;
    ASSERT_EQ(lstat((work_ + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  struct stat db;
  ASSERT_EQ(lstat((prog_ + "/VellQor.db").c_str(), &db), 0);
  EXPECT_TRUE(S_ISREG(db.st_mode));
}

TEST_F(HostileRun, ControlCharactersInNamesCannotForgeReportLines) {
  const std::string evil = "evil\nN: \"forged\"  O: \"x\"\r\t.gb";
  writeFile(work_ + "/" + evil, knownImage(3));
  RunResult listed = sandbox_->run("list changes");
  EXPECT_EQ(listed.status, 0) << listed.err;
  RunResult scanned = sandbox_->run("scan");
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  const std::vector<std::string> log = linesOf(readText(work_ + "/QorLog.txt"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("evil?N: \"forged\"  O: \"x\"??"), std::string::npos) << log[0];
  EXPECT_EQ(linesOf(readText(work_ + "/QorScan.txt")).size(), 1u);
}

TEST_F(HostileRun, SpecialFilesAndEndlessDevicesNeverHoldTheRun) {
  ASSERT_EQ(mkdir((work_ + "/Sub").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((work_ + "/Sub/_noscan.Vell").c_str(), 0600), 0);
  writeFile(work_ + "/Sub/inner.gb", knownImage(5));
  ASSERT_EQ(mkfifo((work_ + "/QorHave.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((prog_ + "/VellQor.db").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (prog_ + "/VellInfo.cfg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (work_ + "/zero.gb").c_str()), 0);
  ASSERT_EQ(mkfifo((work_ + "/pipe.gb").c_str(), 0600), 0);
  writeFile(work_ + "/game.gb", knownImage(4));

  RunResult scanned = sandbox_->run("scand");
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  // A pipe is no marker: the subfolder is scanned.
  EXPECT_NE(readText(work_ + "/QorScan.txt").find("inner"), std::string::npos);
  EXPECT_NE(scanned.err.find("Not reading " + prog_ + "/VellInfo.cfg: not a regular file"), std::string::npos)
      << scanned.err;

  // A pipe at a report's name sends that report to the fallback folder,
  // the user's real home here: taken away before a run that writes it.
  ASSERT_EQ(unlink((work_ + "/QorHave.txt").c_str()), 0);
  RunResult listed = sandbox_->run("list");
  EXPECT_NE(listed.err.find("Cannot read " + prog_ + "/VellQor.db: not a regular file; it is left as it is"),
            std::string::npos)
      << listed.err;
  // The pipe standing as the database is kept, never replaced.
  struct stat st;
  ASSERT_EQ(lstat((prog_ + "/VellQor.db").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HostileRun, AnImageAfterAVeryDeepSubfolderIsStillFound) {
  // Deeper than any absolute path the system can name: the walk must come
  // back by the folder it holds, not by its path.
  ASSERT_EQ(chdir(work_.c_str()), 0);
  for (int level = 0; level < 650; ++level) {
    ASSERT_EQ(mkdir("dddddddddd", 0700), 0);
    ASSERT_EQ(chdir("dddddddddd"), 0);
  }
  writeFile("bottom.gb", knownImage(11));
  ASSERT_EQ(chdir(root_.c_str()), 0);
  for (int i = 0; i < 20; ++i) writeFile(work_ + "/top" + std::to_string(i) + ".gb", knownImage(20 + i));

  RunResult scanned = sandbox_->run("scand");
  EXPECT_EQ(scanned.status, 0) << scanned.err.substr(0, 2000);
  const std::string listing = readText(work_ + "/QorScan.txt");
  EXPECT_NE(listing.find("bottom"), std::string::npos);
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(listing.find("top" + std::to_string(i) + "\""), std::string::npos) << i;
  // The tree is too deep for a removal by paths.
  EXPECT_EQ(std::system(("rm -rf '" + work_ + "/dddddddddd'").c_str()), 0);
}

// Runs the sandbox's program from `folder` in the background.
pid_t startRun(const std::string& program, const std::string& folder, const char* mode) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

TEST_F(HostileRun, ConcurrentRunsLeaveConsistentState) {
  const std::string program = prog_ + "/VellQor";
  const int count = gDb.entryCount();
  std::vector<int> placed;
  for (int pair = 0; pair < 8; ++pair) {
    SCOPED_TRACE(pair);
    // Each pair finds new images, so a lost update would show.
    for (int i = 0; i < 3; ++i) {
      const int index = (pair * 3 + i) * 97 % count;
      placed.push_back(index);
      writeFile(work_ + "/new" + std::to_string(index) + ".gb", knownImage(index));
    }
    pid_t a = startRun(program, work_, "rename");
    pid_t b = startRun(program, work_, "rename");
    EXPECT_EQ(waitFor(a), 0);
    EXPECT_EQ(waitFor(b), 0);

    Bytes dbBytes;
    ASSERT_TRUE(readFile(prog_ + "/VellQor.db", dbBytes));
    std::vector<uint32_t> records;
    for (size_t at = 8; at + 4 <= dbBytes.size(); at += 4)
      records.push_back((uint32_t{dbBytes[at]} << 24) | (uint32_t{dbBytes[at + 1]} << 16) |
                        (uint32_t{dbBytes[at + 2]} << 8) | dbBytes[at + 3]);
    // Every image found so far, each once, in table order.
    std::vector<uint32_t> expected;
    std::vector<int> sorted = placed;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int index : sorted) expected.push_back(tableCrc(index));
    EXPECT_EQ(records, expected);
    const std::vector<std::string> have = linesOf(readText(work_ + "/QorHave.txt"));
    EXPECT_EQ(have.size(), expected.size() + 2);  // the header and its empty line
  }
}

TEST_F(HostileRun, ASecondRunWaitsAndSaysSo) {
  FolderLock* lock = nullptr;
  ASSERT_EQ(lockFolder(work_, false, lock), kPlatformOk);
  const std::string program = prog_ + "/VellQor";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work_.c_str()) != 0) _exit(126);
    int out = open((root_ + "/out/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(out, 2);
    execl(program.c_str(), program.c_str(), "list", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the message shows, the run has not got past the lock.
  std::string err;
  for (int tries = 0; tries < 200 && err.empty(); ++tries) {
    usleep(50000);
    err = readText(root_ + "/out/err");
  }
  EXPECT_NE(err.find("Waiting for another run using " + work_), std::string::npos) << err;
  EXPECT_FALSE(fileExists(work_ + "/QorMiss.txt"));
  // Interrupted while waiting: it stops without reading or writing anything.
  kill(pid, SIGINT);
  EXPECT_EQ(waitFor(pid), 130);
  EXPECT_NE(readText(root_ + "/out/err").find("Interrupted\n"), std::string::npos);
  EXPECT_FALSE(fileExists(work_ + "/QorMiss.txt"));
  unlockFolder(lock);
}

#endif  // !_WIN32

// In-process runs, with the fault-injecting seam steering moves.
class FaultedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllState();
    temp_ = std::make_unique<TempFolder>();
    root_ = temp_->path();
    ASSERT_TRUE(makeDirectory(root_ + "/prog"));
    setFakeProgramPath(root_ + "/prog/VellQor");
    for (int i = 0; i < 5; ++i) writeFile(root_ + "/game" + std::to_string(i) + ".gb", knownImage(100 + i));
  }
  void TearDown() override {
    temp_.reset();
    resetAllState();
  }

  RunResult runHere(std::vector<std::string> words) { return runProgramInProcess(std::move(words)); }

  std::unique_ptr<TempFolder> temp_;
  std::string root_;
};

TEST_F(FaultedRun, AnInterruptStopsBetweenFilesAndSavesWhatWasMoved) {
  armStopAfterMoves(2);
  RunResult r = runHere({"rename"});
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(linesOf(r.err).back(), "Interrupted");
  const std::vector<std::string> moved = listTree(root_ + "/QorRen");
  ASSERT_EQ(moved.size(), 2u);
  // The have list names exactly the images that were moved.
  std::vector<std::string> have = linesOf(readText(root_ + "/QorHave.txt"));
  ASSERT_EQ(have.size(), 4u);
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(have[2 + i] + ".gb", moved[i]);
  EXPECT_TRUE(fileExists(root_ + "/prog/VellQor.db"));
  EXPECT_TRUE(fileExists(root_ + "/QorMiss.txt"));
  int left = 0;
  for (const std::string& path : listTree(root_))
    if (path.rfind("game", 0) == 0) ++left;
  EXPECT_EQ(left, 3);
}

TEST_F(FaultedRun, ARunWhoseMovesAllFailExitsOne) {
  armPlatformFault(FaultOp::kMove, ".gb", kErrOther, 100);
  RunResult r = runHere({"rename"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(linesOf(r.err).back(), "5 operations failed");
  EXPECT_NE(r.err.find(nativePath("Cannot move game0.gb to QorRen/")), std::string::npos) << r.err;
  EXPECT_EQ(listTree(root_ + "/QorRen").size(), 0u);
}

TEST_F(FaultedRun, AnUnreadableDatabaseIsNeverReplaced) {
  const Bytes old = {'V', 'E', 'L', 'L', 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78};
  writeFile(root_ + "/prog/VellQor.db", old);
  armPlatformFault(FaultOp::kReadWholeFile, "VellQor.db", kErrAccess);
  RunResult r = runHere({"rename"});
  EXPECT_NE(r.err.find("Cannot read " + root_ + "/prog/VellQor.db: injected failure; it is left as it is"),
            std::string::npos)
      << r.err;
  Bytes now;
  ASSERT_TRUE(readFile(root_ + "/prog/VellQor.db", now));
  EXPECT_EQ(now, old);
  // The rest of the run went on.
  EXPECT_EQ(listTree(root_ + "/QorRen").size(), 5u);
  EXPECT_EQ(linesOf(readText(root_ + "/QorHave.txt")).size(), 7u);
}

TEST(HaveListScale, AHugeListOfShortLinesReadsInOnePass) {
  resetAllState();
  // 14 MB of lines that name nothing: proportional to the list, not to the
  // list times the table.
  std::string list;
  while (list.size() < (14u << 20)) list += "abcdefg\n";
  list += std::string(gDb.entryName(gDb.entryCount() - 1)) + "\n";
  readHaveListFrom(reinterpret_cast<const unsigned char*>(list.data()), list.size());
  EXPECT_EQ(gDb.haveCount(gDb.entryCount() - 1), 1);
  resetAllState();
}

}  // namespace

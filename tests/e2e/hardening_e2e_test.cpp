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

// A link planted at a folder the program names itself (QorRen, QorDupes, a
// category folder) would carry every image out of the tree: the folder is
// refused, each move into it fails and is counted, nothing is made or moved
// outside, and the dry run says the same.
TEST_F(HostileRun, LinksAtTheProgramsOwnFoldersAreRefusedAndNothingLeavesTheTree) {
  const std::string outside = root_ + "/elsewhere";
  int index = 5;
  while (std::string(gCatalogue.entryName(index)).find_first_of("/\\:*") != std::string::npos) ++index;
  const std::string name = gCatalogue.entryName(index);
  writeText(prog_ + "/VellInfo.cfg", "[Qor]\n" + name.substr(0, 4) + ":Mine\n");
  struct Case {
    const char* words;
    const char* link;  // under work/
    const char* refused;
  };
  for (const Case& c : {Case{"rename", "QorRen", "QorRen"}, Case{"rename --dry-run", "QorRen", "QorRen"},
                        Case{"rename dirs", "QorRen/Mine", "QorRen/Mine"},
                        Case{"rename", "QorDupes", "QorDupes"}, Case{"move", "QorRen", "QorRen"}}) {
    SCOPED_TRACE(std::string(c.words) + " with a link at " + c.link);
    ASSERT_EQ(std::system(("rm -rf '" + work_ + "'/* '" + outside + "'/*").c_str()), 0);
    if (std::string(c.link) != "QorRen") {
      ASSERT_EQ(mkdir((work_ + "/QorRen").c_str(), 0700), 0);
    }
    ASSERT_EQ(symlink(outside.c_str(), (work_ + "/" + c.link).c_str()), 0);
    writeFile(work_ + "/game.gb", knownImage(index));
    writeFile(work_ + "/again.gb", knownImage(index));  // a second copy goes to QorDupes
    if (std::string(c.link) == "QorDupes") writeFile(work_ + "/QorRen/" + name + ".gb", knownImage(index));
    RunResult r = sandbox_->run(c.words);
    EXPECT_NE(r.err.find(std::string("Cannot use ") + c.refused + ": not a folder\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(listTree(outside).size(), 0u);
    EXPECT_TRUE(fileExists(work_ + "/again.gb"));
  }
}

TEST_F(HostileRun, ControlCharactersInNamesCannotForgeConsoleLines) {
  // A forged step of the dry run, a terminal control sequence, and both in
  // a folder's name and in the name of a file that is no image.
  writeFile(work_ + "/x\nwould move important.doc -> nowhere.gb\n.gb", knownImage(4));
  writeFile(work_ + "/clear\x1b[2J.gb", Bytes(5000, 1));
  ASSERT_EQ(mkdir((work_ + "/sub\x1b[2J\nwould create folder x").c_str(), 0700), 0);
  for (const char* words : {"rename --dry-run", "scand", "rename"}) {
    SCOPED_TRACE(words);
    RunResult r = sandbox_->run(words);
    for (const std::string* stream : {&r.out, &r.err}) {
      EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
      for (const std::string& line : linesOf(*stream)) {
        EXPECT_NE(line.rfind("would move important", 0), 0u) << line;
        EXPECT_NE(line.rfind("would create folder x", 0), 0u) << line;
      }
    }
    if (std::string(words) == "rename --dry-run") {
      EXPECT_NE(r.out.find("would move x?would move important.doc -> nowhere.gb?.gb -> "), std::string::npos)
          << r.out;
    }
  }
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
  // A list run cannot save what it found: it says so and fails.
  RunResult listed = sandbox_->run("list");
  EXPECT_NE(listed.err.find("Cannot read " + prog_ + "/VellQor.db: not a regular file; it is left as it is"),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(listed.status, 1);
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

// As waitFor, giving up (and ending the run) after `seconds`: -2 then.
int waitWithin(pid_t pid, int seconds) {
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    int raw = 0;
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (done < 0) return -1;
    usleep(100000);
  }
  kill(pid, SIGKILL);
  (void)waitFor(pid);
  return -2;
}

// Two portable copies, each started in the other's folder, lock the same two
// folders; spelled as they are ("roms/" beside "roms-gbc"), the text of the
// paths orders them one way for one run and the other way for the other.
TEST_F(HostileRun, RunsStartedInEachOthersFoldersNeverWaitForEachOther) {
  Bytes program;
  ASSERT_TRUE(readFile(prog_ + "/VellQor", program));
  const std::string a = root_ + "/roms";
  const std::string b = root_ + "/roms-gbc";
  for (const std::string& folder : {a, b}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/VellQor", program);
    ASSERT_EQ(chmod((folder + "/VellQor").c_str(), 0700), 0);
    writeFile(folder + "/game.gb", knownImage(folder == a ? 1 : 2));
  }
  for (int pair = 0; pair < 30; ++pair) {
    SCOPED_TRACE(pair);
    pid_t first = startRun(a + "/VellQor", b, "list");
    pid_t second = startRun(b + "/VellQor", a, "list");
    EXPECT_EQ(waitWithin(first, 60), 0);
    EXPECT_EQ(waitWithin(second, 60), 0);
  }
}

TEST_F(HostileRun, ConcurrentRunsLeaveConsistentState) {
  const std::string program = prog_ + "/VellQor";
  const int count = gCatalogue.entryCount();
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
  // Until the message shows, the run has not got past the lock. The banner
  // comes first, so an error stream that is merely not empty says nothing.
  const std::string waiting = "Waiting for another run using " + work_;
  std::string err;
  for (int tries = 0; tries < 200 && err.find(waiting) == std::string::npos; ++tries) {
    usleep(50000);
    err = readText(root_ + "/out/err");
  }
  EXPECT_NE(err.find(waiting), std::string::npos) << err;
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
class FaultedRun : public InProcessRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InProcessRunTest::SetUp());
    for (int i = 0; i < 5; ++i) writeFile(root_ + "/game" + std::to_string(i) + ".gb", knownImage(100 + i));
  }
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

// A database the system will not let us read (refused access, a path too
// long for it) is never replaced, and the run, unable to save what it
// found, fails.
TEST_F(FaultedRun, AnUnreadableDatabaseIsNeverReplacedAndTheRunFails) {
  const Bytes old = {'V', 'E', 'L', 'L', 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78};
  for (int code : {kErrAccess, kErrTooLong}) {
    SCOPED_TRACE(code);
    if (code != kErrAccess) {
      TearDown();
      SetUp();
    }
    writeFile(root_ + "/prog/VellQor.db", old);
    armPlatformFault(FaultOp::kReadWholeFile, "VellQor.db", code);
    RunResult r = runHere({"rename"});
    EXPECT_NE(r.err.find("Cannot read " + root_ + "/prog/VellQor.db: injected failure; it is left as it is"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(linesOf(r.err).back(), "1 operations failed");
    Bytes now;
    ASSERT_TRUE(readFile(root_ + "/prog/VellQor.db", now));
    EXPECT_EQ(now, old);
    // The rest of the run went on.
    EXPECT_EQ(listTree(root_ + "/QorRen").size(), 5u);
    EXPECT_EQ(linesOf(readText(root_ + "/QorHave.txt")).size(), 7u);
  }
}

// Short of memory for one file whatever the thread count: that file is said
// and counted, every other one is done, and the state files are written.
TEST_F(FaultedRun, AFileThatCannotBeReadForLackOfMemoryIsReportedAndTheRunGoesOn) {
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    SCOPED_TRACE(threads);
    if (std::string(threads) != "--threads=1") {
      TearDown();
      SetUp();
    }
    armPlatformFault(FaultOp::kMemoryShortage, "game2.gb", 0, 100);
    RunResult r = runHere({"rename", threads});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Out of memory reading game2.gb ... skipping\n"), std::string::npos) << r.out;
    EXPECT_EQ(linesOf(r.err).back(), "1 operations failed");
    EXPECT_TRUE(fileExists(root_ + "/game2.gb"));
    EXPECT_EQ(listTree(root_ + "/QorRen").size(), 4u);
    EXPECT_EQ(linesOf(readText(root_ + "/QorHave.txt")).size(), 6u);
    EXPECT_TRUE(fileExists(root_ + "/prog/VellQor.db"));
  }
}

#ifndef _WIN32
// The start folder moved away after the first move and a link to elsewhere
// put in its place: the walk goes on in the folder it started in (parked
// files are finished there), and nothing is written through the link.
TEST_F(FaultedRun, AStartFolderSwappedMidRunGetsNothingWrittenThroughItsOldName) {
  const std::string start = root_ + "/start";
  ASSERT_EQ(mkdir(start.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root_ + "/elsewhere").c_str(), 0700), 0);
  // Two images carrying each other's names: an in-place rename parks one.
  int a = 7;
  while (std::string(gCatalogue.entryName(a)).find_first_of("/\\") != std::string::npos) ++a;
  int b = a + 1;
  while (std::string(gCatalogue.entryName(b)).find_first_of("/\\") != std::string::npos) ++b;
  writeFile(start + "/" + gCatalogue.entryName(b) + ".gb", knownImage(a));
  writeFile(start + "/" + gCatalogue.entryName(a) + ".gb", knownImage(b));
  writeFile(start + "/other.gb", knownImage(200));
  armActionAfterMoves(1, [&] {
    ASSERT_EQ(std::rename(start.c_str(), (root_ + "/start.real").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), start.c_str()), 0);
  });
  ASSERT_EQ(chdir(start.c_str()), 0);
  RunResult r = runHere({"inplace"});
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not writing into " + start + ": it is no longer the folder the run started in"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(listTree(root_ + "/elsewhere").size(), 0u);
  for (const std::string& path : listTree(root_ + "/start.real"))
    EXPECT_EQ(path.find("{Vell}"), std::string::npos) << path;
  EXPECT_TRUE(fileExists(root_ + "/start.real/" + gCatalogue.entryName(a) + ".gb"));
  EXPECT_TRUE(fileExists(root_ + "/start.real/" + gCatalogue.entryName(b) + ".gb"));
}
#endif

TEST(HaveListScale, AHugeListOfShortLinesReadsInOnePass) {
  resetSharedState();
  // 14 MB of lines that name nothing: proportional to the list, not to the
  // list times the table.
  std::string list;
  while (list.size() < (14u << 20)) list += "abcdefg\n";
  list += std::string(gCatalogue.entryName(gCatalogue.entryCount() - 1)) + "\n";
  readHaveListFrom(gCatalogue, reinterpret_cast<const unsigned char*>(list.data()), list.size());
  EXPECT_EQ(gCatalogue.haveCount(gCatalogue.entryCount() - 1), 1);
  resetSharedState();
}

}  // namespace

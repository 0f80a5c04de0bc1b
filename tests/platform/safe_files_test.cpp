// The seam's safe defaults against names an attacker may have planted: no
// write ever goes through a link, no read waits on a pipe or a device or
// runs unbounded, and files written whole are either the old or the new
// version. Symbolic links and named pipes are planted on POSIX only: on
// Windows a symbolic link needs a privilege tests do not have and a named
// pipe cannot stand in a folder; the reparse points and device names that
// take their place there are in windows_seam_test.cpp.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/report_file.h"
#include "run/run_state.h"
#include "support/platform_fake.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_impl.h"
#endif

namespace {

class SafeFiles : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    root_ = folder_.path();
    ASSERT_TRUE(makeDirectory(root_ + "/elsewhere"));
    victim_ = root_ + "/elsewhere/victim";
    writeText(victim_, "precious\n");
  }

  std::string root_;
  std::string victim_;
};

// What can stand at a name the program is about to write.
enum class Planted { kLinkToFile, kDanglingLink, kFifo, kFolder };

const struct {
  const char* name;
  Planted what;
} kPlantings[] = {
#ifndef _WIN32
    {"link to a file elsewhere", Planted::kLinkToFile},
    {"dangling link", Planted::kDanglingLink},
    {"named pipe", Planted::kFifo},
#endif
    {"folder", Planted::kFolder},
};

#ifdef _WIN32
constexpr const char* kNoLinks = "symbolic links need a privilege that tests do not have on Windows";

void plant(Planted what, const std::string& at, const std::string&) {
  ASSERT_EQ(what, Planted::kFolder);
  ASSERT_TRUE(makeDirectory(at));
}

void unplant(const std::string& at) {
  if (!RemoveDirectoryW(windowsPathOf(at).c_str())) DeleteFileW(windowsPathOf(at).c_str());
}

bool removeName(const std::string& at) { return DeleteFileW(windowsPathOf(at).c_str()); }
#else
void plant(Planted what, const std::string& at, const std::string& victim) {
  switch (what) {
    case Planted::kLinkToFile:
      ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
      break;
    case Planted::kDanglingLink:
      ASSERT_EQ(symlink((victim + ".absent").c_str(), at.c_str()), 0);
      break;
    case Planted::kFifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
      break;
    case Planted::kFolder:
      ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
      break;
  }
}

void unplant(const std::string& at) {
  if (rmdir(at.c_str()) != 0) unlink(at.c_str());
}

bool removeName(const std::string& at) { return unlink(at.c_str()) == 0; }
#endif

TEST_F(SafeFiles, AppendsNeverGoThroughWhatWasPlanted) {
  for (const auto& p : kPlantings) {
    SCOPED_TRACE(p.name);
    const std::string at = root_ + "/QorLog.txt";
    plant(p.what, at, victim_);
    FILE* file = nullptr;
    EXPECT_EQ(openForAppend(at, true, file), kErrNotRegular);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(readText(victim_), "precious\n");
    EXPECT_FALSE(fileExists(victim_ + ".absent"));
    unplant(at);
  }
}

// Only a link is refused: a folder or a pipe at the name sends the report to
// the fallback folder (report_file_test.cpp).
TEST_F(SafeFiles, AWalkReportRefusedOnceForTheRunAndCounted) {
#ifdef _WIN32
  GTEST_SKIP() << kNoLinks;
#else
  ASSERT_EQ(symlink(victim_.c_str(), (root_ + "/QorScan.txt").c_str()), 0);
#endif
  WalkReport report;
  testing::internal::CaptureStderr();
  EXPECT_EQ(walkReportFile(run_.state, report, "QorScan"), nullptr);
  EXPECT_EQ(walkReportFile(run_.state, report, "QorScan"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Not writing " + root_ + kPathSeparator + "QorScan.txt: not a regular file\n");
  EXPECT_EQ(run_.state.failedOperations, 1);
  EXPECT_EQ(readText(victim_), "precious\n");
}

TEST_F(SafeFiles, ReplacementsReplaceThePlantedNameNeverItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << kNoLinks << ", and only a link is a name a replacement may take";
#else
  for (const auto& p : kPlantings) {
    if (p.what == Planted::kFolder || p.what == Planted::kFifo) continue;  // not a name rename may replace
    SCOPED_TRACE(p.name);
    const std::string at = root_ + "/QorHave.txt";
    plant(p.what, at, victim_);
    Replacement list;
    ASSERT_EQ(beginReplacement(at, true, list), kPlatformOk);
    EXPECT_FALSE(list.inPlace);
    std::fputs("new\n", list.file);
    ASSERT_EQ(commitReplacement(list), kPlatformOk);
    struct stat st;
    ASSERT_EQ(lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readText(at), "new\n");
    EXPECT_EQ(readText(victim_), "precious\n");
    EXPECT_FALSE(fileExists(victim_ + ".absent"));
    unplant(at);
  }
#endif
}

TEST_F(SafeFiles, ABatchCommitsEachReplacementAsAloneWouldAndTellsEachFailure) {
  ASSERT_TRUE(makeDirectory(root_ + "/sub"));
  ASSERT_TRUE(makeDirectory(root_ + "/taken"));  // a folder is not replaced by a file
  writeText(root_ + "/a.txt", "old\n");
  const std::string places[] = {root_ + "/a.txt", root_ + "/taken", root_ + "/sub/b.txt"};
  std::vector<Replacement> batch(3);
  for (size_t i = 0; i < batch.size(); ++i) {
    ASSERT_EQ(beginReplacement(places[i], false, batch[i]), kPlatformOk);
    std::fprintf(batch[i].file, "new %zu\n", i);
  }
  std::vector<CommitOutcome> outcomes;
  commitReplacements(batch, outcomes);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].code, kPlatformOk);
  EXPECT_NE(outcomes[1].code, kPlatformOk);
  EXPECT_FALSE(outcomes[1].error.empty());
  EXPECT_EQ(outcomes[2].code, kPlatformOk);
  for (const Replacement& r : batch) EXPECT_EQ(r.file, nullptr);
  EXPECT_EQ(readText(root_ + "/a.txt"), "new 0\n");
  EXPECT_EQ(readText(root_ + "/sub/b.txt"), "new 2\n");
  // The failed one's temporary is gone with it.
  EXPECT_EQ(listTree(root_), (std::vector<std::string>{"a.txt", "elsewhere/victim", "sub/b.txt"}));
}

TEST_F(SafeFiles, TemporariesHaveUniqueRecognisableNamesAndNeverFollowLinks) {
  Replacement a;
  Replacement b;
  ASSERT_EQ(beginReplacement(root_ + "/VellQor.db", false, a), kPlatformOk);
  ASSERT_EQ(beginReplacement(root_ + "/VellQor.db", false, b), kPlatformOk);
  EXPECT_NE(a.tempPath, b.tempPath);
  for (const Replacement* r : {&a, &b}) {
    const std::string base = r->tempPath.substr(r->tempPath.find_last_of(kPathSeparators) + 1);
    EXPECT_TRUE(isProgramTempName(base)) << base;
  }
  abandonReplacement(a);
  abandonReplacement(b);
  EXPECT_EQ(listTree(root_), std::vector<std::string>{"elsewhere/victim"});
  for (const char* name : {"QorHave.txt", "VellQor.db.new", ".VellQor-", "x.tmp", "Game (U).gb"})
    EXPECT_FALSE(isProgramTempName(name)) << name;
}

TEST_F(SafeFiles, AFolderThatRefusesNewFilesIsWrittenInPlaceNeverThroughALink) {
  const std::string at = root_ + "/QorHave.txt";
  writeText(at, "old list that is much longer than the new one\n");
  armCopyFault(CopyFault::kCreateTemp, kErrAccess);
  Replacement list;
  ASSERT_EQ(beginReplacement(at, true, list), kPlatformOk);
  EXPECT_TRUE(list.inPlace);
  std::fputs("new\n", list.file);
  ASSERT_EQ(commitReplacement(list), kPlatformOk);
  EXPECT_EQ(readText(at), "new\n");

  // A link at the name is not a file to rewrite in place.
#ifndef _WIN32
  unlink(at.c_str());
  ASSERT_EQ(symlink(victim_.c_str(), at.c_str()), 0);
  EXPECT_NE(beginReplacement(at, true, list), kPlatformOk);
  EXPECT_EQ(readText(victim_), "precious\n");
#endif
  // Nor is a name that does not exist: the folder takes no new file.
  ASSERT_TRUE(removeName(at));
  EXPECT_NE(beginReplacement(at, true, list), kPlatformOk);
  EXPECT_FALSE(fileExists(at));
}

TEST_F(SafeFiles, ReadsTakeOnlyRegularFilesWithoutWaiting) {
#ifndef _WIN32
  const std::string fifo = root_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zeroLink = root_ + "/zero";
  ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);
  const std::string fileLink = root_ + "/link";
  ASSERT_EQ(symlink(victim_.c_str(), fileLink.c_str()), 0);
#endif
  const struct {
    const char* name;
    std::string path;
    int code;
  } cases[] = {
#ifndef _WIN32
      {"named pipe", fifo, kErrNotRegular},
      {"endless device behind a link", zeroLink, kErrNotRegular},
      {"a link to a regular file is read", fileLink, kPlatformOk},
#endif
      {"folder", root_ + "/elsewhere", kErrNotRegular},
      {"nothing there", root_ + "/absent", kErrNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents;
    EXPECT_EQ(readWholeFile(c.path, kTextFileLimit, contents), c.code);
    PlatformFile* file = nullptr;
    EXPECT_EQ(openForReading(c.path, file), c.code);
    closeFile(file);
  }
}

// The reading threads tie a result to the file they opened: what the open
// saw stays with the handle, and a look by name tells the same file
// unchanged from any other.
TEST_F(SafeFiles, AnOpenFileKeepsTheIdentityItWasOpenedWith) {
  PlatformFile* file = nullptr;
  ASSERT_EQ(openForReading(victim_, file), kPlatformOk);
  FileIdentity opened, byName, now;
  ASSERT_EQ(identifyFileAsOpened(file, opened), kPlatformOk);
  ASSERT_EQ(identifyPath(victim_, byName), kPlatformOk);
  EXPECT_EQ(opened, byName);
  writeText(victim_, "precious and longer\n");
  ASSERT_EQ(identifyFileAsOpened(file, now), kPlatformOk);
  EXPECT_EQ(now, opened);
  ASSERT_EQ(identifyPath(victim_, byName), kPlatformOk);
  EXPECT_NE(byName, opened);
  ASSERT_EQ(describeOpenFile(file, now), kPlatformOk);
  EXPECT_EQ(now, byName);
  closeFile(file);
}

// The first read of a file only asks what the cache holds; whatever it
// answers, the reads give the file's bytes, from the start or from an offset.
TEST_F(SafeFiles, ReadsGiveTheSameBytesFromTheCacheOrFromTheDisk) {
  Bytes data(300 * 1024 + 7);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
  const std::string path = root_ + "/image.gb";
  writeFile(path, data);
  const uint64_t waitsBefore = diskWaitCount();
  for (bool evicted : {false, true}) {
    for (uint64_t offset : {uint64_t{0}, uint64_t{5000}, uint64_t{0} - 1}) {
      SCOPED_TRACE(std::string(evicted ? "evicted, " : "cached, ") + std::to_string(offset));
#ifndef _WIN32
      if (evicted) {
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        (void)fsync(fd);
        (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
      }
#endif
      PlatformFile* file = nullptr;
      ASSERT_EQ(openForReading(path, file), kPlatformOk);
      const bool fromStart = offset == uint64_t{0} - 1;  // sequential reads, in three parts
      const size_t begin = fromStart ? 0 : static_cast<size_t>(offset);
      Bytes got(data.size() - begin);
      size_t have = 0;
      for (size_t part = 0; part < 3; ++part) {
        const size_t want = part < 2 ? 100 * 1024 : got.size() - have;
        size_t n = 0;
        ASSERT_EQ(fromStart ? readFromFile(file, got.data() + have, want, n)
                            : readFromFileAt(file, begin + have, got.data() + have, want, n),
                  kPlatformOk);
        ASSERT_EQ(n, want);
        have += n;
      }
      size_t past = 1;
      unsigned char extra = 0;
      EXPECT_EQ(readFromFileAt(file, data.size(), &extra, 1, past), kPlatformOk);
      EXPECT_EQ(past, 0u);
      closeFile(file);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + static_cast<std::ptrdiff_t>(begin)));
    }
  }
  EXPECT_GE(diskWaitCount(), waitsBefore);
}

TEST_F(SafeFiles, ReadsAreBounded) {
  writeText(root_ + "/big", std::string(1000, 'x'));
  std::string contents = "stale";
  EXPECT_EQ(readWholeFile(root_ + "/big", 999, contents), kErrTooLarge);
  EXPECT_EQ(contents, "");
  EXPECT_EQ(readWholeFile(root_ + "/big", 1000, contents), kPlatformOk);
  EXPECT_EQ(contents.size(), 1000u);
}

TEST_F(SafeFiles, ExclusiveCreateTakesNoNameThatIsThere) {
  FILE* file = nullptr;
  EXPECT_EQ(createExclusive(victim_, false, file), kErrExists);
#ifndef _WIN32
  ASSERT_EQ(symlink((victim_ + ".absent").c_str(), (root_ + "/dangling").c_str()), 0);
  EXPECT_EQ(createExclusive(root_ + "/dangling", false, file), kErrExists);
  EXPECT_FALSE(fileExists(victim_ + ".absent"));
#endif
  EXPECT_EQ(readText(victim_), "precious\n");
}

TEST_F(SafeFiles, AFolderLockIsHeldAgainstASecondRun) {
  FolderLock* first = nullptr;
  ASSERT_EQ(lockFolder(root_, false, first), kPlatformOk);
  FolderLock* second = nullptr;
  EXPECT_EQ(lockFolder(root_, false, second), kErrBusy);
  EXPECT_EQ(second, nullptr);
  unlockFolder(first);
  ASSERT_EQ(lockFolder(root_, false, second), kPlatformOk);
  unlockFolder(second);
  // The folder is locked, not a file in it: nothing is left behind.
  EXPECT_EQ(listTree(root_), std::vector<std::string>{"elsewhere/victim"});
}

TEST_F(SafeFiles, ACrossDeviceCopyNeverShowsAPartialFileUnderItsFinalName) {
  const Bytes image = makeImage(3 << 20, 0x12345678u);
  writeFile(root_ + "/src.gb", image);
  const std::string final = root_ + "/elsewhere/dest.gb";
  // Half-way through the copy the final name must still be free; a kill at
  // that moment leaves only a temporary that no walk counts.
  armCopyFault(CopyFault::kWrite, kErrNoSpace, 1 << 20);
  armPlatformFault(FaultOp::kMoveAcrossDevices, "dest.gb", 0);
  EXPECT_EQ(moveNoReplace(root_ + "/src.gb", final), kErrNoSpace);
  EXPECT_FALSE(fileExists(final));
  EXPECT_EQ(listTree(root_), (std::vector<std::string>{"elsewhere/victim", "src.gb"}));
  resetPlatformFaults();
  armPlatformFault(FaultOp::kMoveAcrossDevices, "dest.gb", 0);
  EXPECT_EQ(moveNoReplace(root_ + "/src.gb", final), kPlatformOk);
  Bytes moved;
  ASSERT_TRUE(readFile(final, moved));
  EXPECT_EQ(moved, image);
  EXPECT_EQ(listTree(root_), (std::vector<std::string>{"elsewhere/dest.gb", "elsewhere/victim"}));
}

}  // namespace

// Blocks of every size take their whole length and go back with std::free;
// a large one starts on a large-page boundary so that the system can back
// it with large pages.
TEST(LargeBlocks, HoldTheirLengthAndGoBackWithFree) {
  for (size_t bytes : {size_t{1}, size_t{65536}, size_t{2} << 20, (size_t{4} << 20) + 65536}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(allocateLargeBlock(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[bytes - 1], 0xA5);
#if defined(__linux__)
    if (bytes >= (size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t{2} << 20), 0u);
    }
#endif
    std::free(block);
  }
}

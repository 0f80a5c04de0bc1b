// Moves through the seam and its real-disk side: every road a move can take
// (no-replace rename, link + unlink, the cross-device copy) must refuse an
// occupied destination, and every failure must leave the source whole and
// the destination as it was. On Windows the roads the fake seam steers to
// are the two that system has (the rename without replace and the copy);
// what only POSIX has (hard links, errno, symbolic links, /dev/shm) is
// tested on POSIX alone, and Windows' own forms in windows_seam_test.cpp.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/platform_fake.h"
#include "support/test_support.h"

#ifdef _WIN32
#include "platform/windows_impl.h"
#else
#include "platform/posix_impl.h"
#endif

namespace {

// The copy road of the system's real side, called directly.
int copyThenRemove(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return windowsCopyThenRemove(from, to);
#else
  return posixCopyThenRemove(from, to);
#endif
}

class PlatformMove : public RunTest {};

// One road of the move, chosen through the fake seam.
struct Road {
  const char* name;
  bool steered;
  FaultOp op;
};

const Road kRoads[] = {
    {"no-replace rename", false, FaultOp::kMove},
    {"link and unlink", true, FaultOp::kMoveWithoutNoReplace},
    {"copy without hard links", true, FaultOp::kMoveWithoutHardLinks},
    {"copy across devices", true, FaultOp::kMoveAcrossDevices},
};

int moveBy(const Road& road, const std::string& from, const std::string& to) {
  if (road.steered) armPlatformFault(road.op, to, 0);
  return moveNoReplace(from, to);
}

Bytes bytesOf(const std::string& path) {
  Bytes data;
  readFile(path, data);
  return data;
}

TEST_F(PlatformMove, EveryRoadMovesTheBytesAndLeavesNoSource) {
  const Bytes image = makeImage(300000, 0x1234abcdu);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    writeFile("src.gb", image);
    ASSERT_EQ(makeFolder("out"), kPlatformOk);
    EXPECT_EQ(moveBy(road, "src.gb", "out/dest.gb"), kPlatformOk);
    EXPECT_FALSE(fileExists("src.gb"));
    EXPECT_EQ(bytesOf("out/dest.gb"), image);
    std::remove("out/dest.gb");
    rmdir("out");
  }
}

TEST_F(PlatformMove, EveryRoadRefusesAnOccupiedDestination) {
  const Bytes mine = makeImage(8192, 0x11111111u);
  const Bytes theirs = makeImage(4096, 0x22222222u, 7);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    writeFile("src.gb", mine);
    writeFile("taken.gb", theirs);
    EXPECT_EQ(moveBy(road, "src.gb", "taken.gb"), kErrExists);
    EXPECT_EQ(bytesOf("src.gb"), mine);
    EXPECT_EQ(bytesOf("taken.gb"), theirs);
  }
}

TEST_F(PlatformMove, AMoveOntoItselfSucceedsWithoutChange) {
  const Bytes image = makeImage(4096, 0x33333333u);
  writeFile("same.gb", image);
  static const struct {
    const char* name;
    const char* to;
  } cases[] = {{"same spelling", "same.gb"}, {"through the current folder", "./same.gb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moveNoReplace("same.gb", c.to), kPlatformOk);
    EXPECT_EQ(bytesOf("same.gb"), image);
    EXPECT_EQ(listTree(folder_.path()).size(), 1u);
  }
}

#ifndef _WIN32
TEST_F(PlatformMove, TwoHardLinksOfOneFileAreTwoEntries) {
  writeFile("a.gb", makeImage(4096, 0x44444444u));
  ASSERT_EQ(link("a.gb", "b.gb"), 0);
  EXPECT_EQ(moveNoReplace("a.gb", "b.gb"), kErrExists);
  EXPECT_TRUE(fileExists("a.gb"));
  EXPECT_TRUE(fileExists("b.gb"));
}

TEST_F(PlatformMove, FailuresAreToldApart) {
  writeFile("src.gb", makeImage(4096, 0x55555555u));
  EXPECT_EQ(moveNoReplace("gone.gb", "x.gb"), kErrNotFound);
  EXPECT_EQ(moveNoReplace("src.gb", "no/such/folder/x.gb"), kErrNotFound);
  EXPECT_EQ(moveNoReplace("src.gb", std::string(300, 'n') + ".gb"), kErrTooLong);
#ifndef _WIN32
  // Access is refused by the system only for ordinary users, so the answer
  // of the rename itself is made up here.
  gPosixMoveCalls.renameNoReplace = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(posixMoveNoReplace("src.gb", "x.gb"), kErrAccess);
  resetPosixMoveCalls();
#endif
  EXPECT_TRUE(fileExists("src.gb"));
  EXPECT_FALSE(fileExists("x.gb"));
}

// Only an existing destination and a refusal of access are told apart from
// other failures, since the renamer sets a file aside for those two.
TEST(PlatformCodes, ErrnoValuesMapOntoTheSeamsCodes) {
  static const struct {
    const char* name;
    int error;
    int code;
  } cases[] = {
      {"exists", EEXIST, kErrExists},
      {"access", EACCES, kErrAccess},
      {"not permitted", EPERM, kErrAccess},
      {"read-only file system", EROFS, kErrOther},
      {"other device", EXDEV, kErrCrossDevice},
      {"disk full", ENOSPC, kErrNoSpace},
      {"quota", EDQUOT, kErrNoSpace},
      {"missing", ENOENT, kErrNotFound},
      {"not a folder", ENOTDIR, kErrNotFound},
      {"too long", ENAMETOOLONG, kErrTooLong},
      {"busy", EBUSY, kErrOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platformCodeFromErrno(c.error), c.code);
  }
}
#endif  // !_WIN32

TEST_F(PlatformMove, InjectedRefusalsChangeNothing) {
  const Bytes image = makeImage(4096, 0x66666666u);
  for (int code : {kErrExists, kErrAccess, kErrNoSpace}) {
    SCOPED_TRACE(code);
    writeFile("src.gb", image);
    armPlatformFault(FaultOp::kMove, "dest.gb", code);
    EXPECT_EQ(moveNoReplace("src.gb", "dest.gb"), code);
    EXPECT_EQ(bytesOf("src.gb"), image);
    EXPECT_FALSE(fileExists("dest.gb"));
  }
}

// A cross-device copy that fails at any point keeps the source and removes
// the partial copy.
TEST_F(PlatformMove, AFailedCopyKeepsTheSourceAndRemovesThePartialCopy) {
  const Bytes image = makeImage(3 * 1024 * 1024 + 17, 0x77777777u);
  static const struct {
    const char* name;
    CopyFault fault;
    int code;
    uint64_t after;
    int expected;
  } cases[] = {
      {"disk full mid-copy", CopyFault::kWrite, kErrNoSpace, 1500000, kErrNoSpace},
      {"disk full at the first byte", CopyFault::kWrite, kErrNoSpace, 0, kErrNoSpace},
      {"write error", CopyFault::kWrite, kErrOther, 4096, kErrOther},
      {"disk full at sync", CopyFault::kSync, kErrNoSpace, 0, kErrNoSpace},
      {"disk full at close", CopyFault::kClose, kErrNoSpace, 0, kErrNoSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("src.gb", image);
    armCopyFault(c.fault, c.code, c.after);
    armPlatformFault(FaultOp::kMoveAcrossDevices, "dest.gb", 0);
    EXPECT_EQ(moveNoReplace("src.gb", "dest.gb"), c.expected);
    EXPECT_EQ(bytesOf("src.gb"), image);
    EXPECT_FALSE(fileExists("dest.gb"));
    resetPlatformFaults();
  }
}

TEST_F(PlatformMove, TheCopySurvivesShortAndInterruptedWrites) {
  const Bytes image = makeImage(200000, 0x88888888u);
  writeFile("src.gb", image);
  armChoppyWrites(777);
  EXPECT_EQ(copyThenRemove("src.gb", "dest.gb"), kPlatformOk);
  EXPECT_EQ(bytesOf("dest.gb"), image);
  EXPECT_FALSE(fileExists("src.gb"));
}

#ifndef _WIN32
TEST_F(PlatformMove, TheCopyKeepsTheModificationTime) {
  writeFile("src.gb", makeImage(4096, 0x99999999u));
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "src.gb", times, 0), 0);
  ASSERT_EQ(posixCopyThenRemove("src.gb", "dest.gb"), kPlatformOk);
  struct stat st;
  ASSERT_EQ(stat("dest.gb", &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}
#endif  // !_WIN32

TEST_F(PlatformMove, AVanishedSourceIsNotFoundAndNothingAppears) {
  writeFile("src.gb", makeImage(4096, 0xaaaaaaaau));
  armPlatformFault(FaultOp::kMoveVanishedSource, "dest.gb", 0);
  EXPECT_EQ(moveNoReplace("src.gb", "dest.gb"), kErrNotFound);
  EXPECT_FALSE(fileExists("dest.gb"));
  EXPECT_EQ(copyThenRemove("src.gb", "dest.gb"), kErrNotFound);
  EXPECT_FALSE(fileExists("dest.gb"));
}

#ifndef _WIN32
TEST_F(PlatformMove, ALinkIsNotCopiedAcrossDevices) {
  const Bytes image = makeImage(4096, 0xbbbbbbbbu);
  writeFile("real.gb", image);
  ASSERT_EQ(symlink("real.gb", "link.gb"), 0);
  EXPECT_EQ(posixCopyThenRemove("link.gb", "dest.gb"), kErrOther);
  EXPECT_TRUE(fileExists("link.gb"));
  EXPECT_EQ(bytesOf("real.gb"), image);
  EXPECT_FALSE(fileExists("dest.gb"));
}

// A real second file system, where the machine has one: /dev/shm is usually
// memory-backed while the temporary folder is on disk.
TEST_F(PlatformMove, AMoveToAnotherFileSystemCopiesAndRemoves) {
  struct stat here, there;
  if (stat(".", &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  const std::string away = "/dev/shm/vq_move_" + std::to_string(getpid()) + ".gb";
  std::remove(away.c_str());
  const Bytes image = makeImage(65536, 0xccccccccu);
  writeFile("src.gb", image);
  EXPECT_EQ(moveNoReplace("src.gb", away), kPlatformOk);
  EXPECT_FALSE(fileExists("src.gb"));
  EXPECT_EQ(bytesOf(away), image);
  writeFile("second.gb", image);
  EXPECT_EQ(moveNoReplace("second.gb", away), kErrExists);
  EXPECT_TRUE(fileExists("second.gb"));
  EXPECT_EQ(moveNoReplace(away, "back.gb"), kPlatformOk);
  EXPECT_EQ(bytesOf("back.gb"), image);
  std::remove(away.c_str());
}
#endif  // !_WIN32

TEST_F(PlatformMove, FoldersReportAnExistingFolderApart) {
  EXPECT_EQ(makeFolder("made"), kPlatformOk);
  EXPECT_EQ(makeFolder("made"), kErrExists);
  EXPECT_EQ(makeFolder("no/such"), kErrNotFound);
}

TEST_F(PlatformMove, ReportsAreSyncedThenPutInPlace) {
  writeText("list.txt", "old\n");
  Replacement list;
  ASSERT_EQ(beginReplacement("list.txt", true, list), kPlatformOk);
  EXPECT_TRUE(isProgramTempName(list.tempPath));
  std::fputs("new\n", list.file);
  EXPECT_EQ(readText("list.txt"), "old\n");  // untouched until the commit
  EXPECT_EQ(commitReplacement(list), kPlatformOk);
  EXPECT_EQ(readText("list.txt"), "new\n");
  EXPECT_EQ(listTree("."), std::vector<std::string>{"list.txt"});

  ASSERT_EQ(beginReplacement("list.txt", true, list), kPlatformOk);
  std::fputs("x", list.file);
  armCopyFault(CopyFault::kSync, kErrNoSpace);
  EXPECT_EQ(commitReplacement(list), kErrNoSpace);
  EXPECT_EQ(readText("list.txt"), "new\n");
  EXPECT_EQ(listTree("."), std::vector<std::string>{"list.txt"});
}

}  // namespace

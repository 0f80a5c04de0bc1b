#include "scan/identify_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "run/run_options.h"
#include "support/platform_fake.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

namespace {

using zipbuild::archiveOf;
using zipbuild::deflated;
using zipbuild::stored;

// Two results agree when the run would do exactly the same with either.
testing::AssertionResult sameResult(const Identification& a, const Identification& b) {
  if (a.notices.size() != b.notices.size()) return testing::AssertionFailure() << "notice counts differ";
  for (size_t i = 0; i < a.notices.size(); ++i) {
    if (a.notices[i].sink != b.notices[i].sink || a.notices[i].text != b.notices[i].text)
      return testing::AssertionFailure()
             << "notice " << i << ": " << a.notices[i].text << " / " << b.notices[i].text;
  }
  if (a.identified != b.identified || a.crc != b.crc || a.fromArchive != b.fromArchive ||
      a.length != b.length || a.ownedEntries != b.ownedEntries || a.joinedName != b.joinedName)
    return testing::AssertionFailure() << "fields differ (crc " << a.crc << " / " << b.crc << ")";
  if ((a.image == nullptr) != (b.image == nullptr)) return testing::AssertionFailure() << "image missing";
  // Only the head of an image read ahead is kept; it is all the run looks
  // at.
  const size_t kept = a.length < kImageHeadKept ? a.length : kImageHeadKept;
  if (a.image && std::memcmp(a.image, b.image, kept) != 0)
    return testing::AssertionFailure() << "image bytes differ";
  return testing::AssertionSuccess();
}

class IdentifyAheadTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    run_.options.scanMode = true;
    run_.options.deepMode = true;
  }

  // A file and its candidate as the walk would list it.
  void put(const std::string& name, const Bytes& bytes) {
    writeFile(name, bytes);
    listed(name);
  }
  void listed(const std::string& name) {
    FolderEntry entry;
    ASSERT_EQ(describePath(name, entry), kPlatformOk);
    entries_.push_back(entry);
  }

  // The announcement of every file put so far, in order. It is made once,
  // after the last file, and kept: a plan holds on to the list, as it holds
  // on to the walk's.
  const std::vector<const FolderEntry*>& upcoming() {
    if (announced_.empty())
      for (const FolderEntry& entry : entries_) announced_.push_back(&entry);
    return announced_;
  }

  // What identifying the file in line, now, gives.
  Identification inLine(const FolderEntry& c) {
    const ScanContext context = run_.scanContext();
    return identifyCandidate(c.name.c_str(), c.size, context, buffer_);
  }

  // A folder of every kind of candidate: known and unknown images, one with
  // a copier header (plain and archived), no image at all, too small,
  // archives good, refused and damaged, and a name outside the extension
  // list.
  void putMixedFolder() {
    put("known.gb", makeImage(32768, tableCrc(5), 1));
    put("unknown.gbc", makeImage(65536, 0x12345678u, 2, true));
    Bytes headed(512, 0);
    const Bytes image = makeImage(32768, tableCrc(9), 3);
    headed.insert(headed.end(), image.begin(), image.end());
    put("headed.gb", headed);
    put("headed.zip", archiveOf({deflated("in.gb", headed)}));
    put("noimage.gb", Bytes(8192, 0x55));
    put("small.gb", Bytes(100, 1));
    put("good.zip", archiveOf({deflated("in.gb", makeImage(16384, tableCrc(11), 4))}));
    put("two.zip", archiveOf({stored("a.gb", makeImage(4096, tableCrc(12), 5)),
                              stored("b.gb", makeImage(4096, tableCrc(13), 6))}));
    Bytes damaged = archiveOf({deflated("bad.gb", makeImage(16384, 0x0badf00du, 7))});
    damaged[40] ^= 0xFF;
    damaged[60] ^= 0xFF;
    put("damaged.zip", damaged);
    put("short.zip", Bytes{'P', 'K', 3, 4});
    put("notes.txt", Bytes(5000, 'x'));
  }

  // Plans every file put so far and takes each result in turn: each is
  // there, and is what identifying the file in line gives.
  void takeEveryResult(IdentifyAhead& ahead) {
    ahead.plan(upcoming());
    for (const FolderEntry& c : entries_) {
      const Identification* result = ahead.take(c.name);
      ASSERT_NE(result, nullptr) << c.name;
      EXPECT_TRUE(sameResult(*result, inLine(c))) << c.name;
    }
  }

  ImageBuffer buffer_;
  std::vector<FolderEntry> entries_;
  std::vector<const FolderEntry*> announced_;
};

TEST_F(IdentifyAheadTest, ResultsAreThoseOfIdentifyingInLine) {
  putMixedFolder();
  for (bool listMode : {false, true}) {
    run_.options.listMode = listMode;
    for (int threads : {1, 2, 5, 64}) {
      SCOPED_TRACE(std::to_string(threads) + (listMode ? " threads, list" : " threads, scan"));
      IdentifyAhead ahead(run_.scanContext(), threads);
      // Twice over: the second plan reuses the buffers of the first.
      for (int round = 0; round < 2; ++round) {
        takeEveryResult(ahead);
      }
      ahead.plan({});
    }
  }
}

// Reads that wait for the disk make later reads ask for the files after
// them early: each file whose whole bytes are read, once, and no file of a
// run whose reads came from the cache.
TEST_F(IdentifyAheadTest, FilesAheadAreAskedForOnlyOnceReadsWaitForTheDisk) {
  putMixedFolder();
  for (bool listMode : {false, true}) {
    for (bool cold : {false, true}) {
      SCOPED_TRACE(std::string(listMode ? "list, " : "scan, ") + (cold ? "cold" : "warm"));
      resetPlatformFaults();
      run_.options.listMode = listMode;
      IdentifyAhead ahead(run_.scanContext(), 2);
      if (cold) addFakeDiskWaits(2);
      takeEveryResult(ahead);
      ahead.plan({});
      std::vector<std::string> asked;
      for (const std::string& line : platformCallLog())
        if (line.rfind("prefetch ", 0) == 0) asked.push_back(line.substr(9, line.find(" = ") - 9));
      if (!cold) {
        EXPECT_TRUE(asked.empty());
        continue;
      }
      EXPECT_FALSE(asked.empty());
      for (const std::string& name : asked) {
        EXPECT_EQ(std::count(asked.begin(), asked.end(), name), 1) << name;
        EXPECT_NE(name, "notes.txt");
        if (listMode) {
          EXPECT_EQ(name.find(".zip"), std::string::npos) << name;
        }
      }
    }
  }
}

// A listing may name a file's type without its size; the read learns the
// size from what it opened, and comes to the same result.
TEST_F(IdentifyAheadTest, ASizeLeftUnknownByTheListingIsLearntFromTheOpen) {
  putMixedFolder();
  const ScanContext context = run_.scanContext();
  ImageBuffer unsized;
  for (const FolderEntry& c : entries_) {
    const Identification learnt = identifyCandidate(c.name.c_str(), kSizeUnknown, context, unsized);
    EXPECT_TRUE(sameResult(learnt, inLine(c))) << c.name;
    EXPECT_GE(identificationMemoryBound(c.name.c_str(), kSizeUnknown, context),
              identificationMemoryBound(c.name.c_str(), c.size, context))
        << c.name;
  }
}

// Only a run that moves files can have put another file under a name it is
// about to act on; a scan or a list takes each result as it was read,
// without a look.
TEST_F(IdentifyAheadTest, AFileChangedAfterItWasReadIsLeftToTheCallerOfARunThatMoves) {
  for (const char* run : {"rename", "scan", "list"}) {
    SCOPED_TRACE(run);
    const bool moves = std::string(run) == "rename";
    run_.options.renameMode = std::string(run) != "scan";
    run_.options.listMode = std::string(run) == "list";
    put("first.gb", makeImage(32768, tableCrc(1), 1));
    put("second.gb", makeImage(32768, tableCrc(2), 2));
    put("third.gb", makeImage(32768, tableCrc(3), 3));
    IdentifyAhead ahead(run_.scanContext(), 2);
    ahead.plan(upcoming());
    ahead.settle();
    // As an earlier candidate's move would: another file now has the name
    // (the old one is kept, so the new one cannot reuse its file number).
    ASSERT_EQ(std::rename("second.gb", "kept.gb"), 0);
    writeFile("second.gb", makeImage(32768, tableCrc(4), 4));
    // And this one is rewritten where it is, same name, same file, same
    // size, with its modification time set back as anyone who can write it
    // may.
    const auto modified = std::filesystem::last_write_time("third.gb");
    writeFile("third.gb", makeImage(32768, tableCrc(5), 5));
    std::filesystem::last_write_time("third.gb", modified);
    const Identification* first = ahead.take("first.gb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->crc, tableCrc(1));
    // A result stays valid until the next one is taken.
    for (const auto& [name, crc] :
         {std::pair{"second.gb", tableCrc(2)}, std::pair{"third.gb", tableCrc(3)}}) {
      const Identification* result = ahead.take(name);
      if (moves) {
        EXPECT_EQ(result, nullptr) << name;
      } else {
        ASSERT_NE(result, nullptr) << name;
        EXPECT_EQ(result->crc, crc) << name;
      }
    }
    ahead.plan({});
    ASSERT_EQ(std::remove("kept.gb"), 0);
    entries_.clear();
    announced_.clear();
  }
}

// Whichever thread met the shortage, the result is not handed out: the
// caller reads the file again with the run's own buffer.
TEST_F(IdentifyAheadTest, AResultSpoiltByAShortageOfMemoryIsLeftToTheCaller) {
  put("first.gb", makeImage(32768, tableCrc(1), 1));
  put("second.zip", archiveOf({deflated("in.gb", makeImage(16384, tableCrc(2), 2))}));
  put("third.gb", makeImage(32768, tableCrc(3), 3));
  armPlatformFault(FaultOp::kMemoryShortage, "second.zip", 0);
  IdentifyAhead ahead(run_.scanContext(), 3);
  ahead.plan(upcoming());
  ASSERT_NE(ahead.take("first.gb"), nullptr);
  EXPECT_EQ(ahead.take("second.zip"), nullptr);
  const Identification again = inLine(entries_[1]);
  EXPECT_FALSE(again.outOfMemory);
  EXPECT_EQ(again.crc, tableCrc(2));
  const Identification* third = ahead.take("third.gb");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->crc, tableCrc(3));
  ahead.plan({});
}

TEST_F(IdentifyAheadTest, AFileGoneUnopenedOrNeverAnnouncedIsLeftToTheCaller) {
  run_.options.renameMode = true;
  put("first.gb", makeImage(32768, tableCrc(1), 1));
  put("second.gb", makeImage(32768, tableCrc(2), 2));
  put("third.gb", makeImage(32768, tableCrc(3), 3));
  // Its read ahead cannot open it, so the result is of no file in particular.
  armPlatformFault(FaultOp::kOpenForReading, "third.gb", kErrAccess);
  IdentifyAhead ahead(run_.scanContext(), 3);
  ahead.plan(upcoming());
  ahead.settle();
  ASSERT_EQ(std::remove("first.gb"), 0);
  EXPECT_EQ(ahead.take("other.gb"), nullptr);  // not the next one: the plan stays
  EXPECT_EQ(ahead.take("first.gb"), nullptr);
  ASSERT_NE(ahead.take("second.gb"), nullptr);
  EXPECT_EQ(ahead.take("second.gb"), nullptr);  // each result is handed out once
  EXPECT_EQ(ahead.take("third.gb"), nullptr);
  EXPECT_EQ(inLine(entries_[2]).crc, tableCrc(3));
}

TEST_F(IdentifyAheadTest, SplitImagesAreJoinedInLine) {
  const Bytes image = makeImage(65536, tableCrc(7), 7);
  writeFile("game.1", Bytes(image.begin(), image.begin() + 32768));
  writeFile("game.2", Bytes(image.begin() + 32768, image.end()));
  listed("game.1");
  run_.config.extensionList = ".1";
  IdentifyAhead ahead(run_.scanContext(), 2);
  ahead.plan(upcoming());
  EXPECT_EQ(ahead.take("game.1"), nullptr);
  run_.options.scanMode = false;  // a rename does not join parts: read ahead like any file
  ahead.plan(upcoming());
  EXPECT_NE(ahead.take("game.1"), nullptr);
}

// A budget too small for every thread's image at once: threads wait for
// room as their buffers grow, or leave the file to the run when all of them
// would wait. Nothing hangs, and what is handed out is what identifying the
// file in line gives.
TEST_F(IdentifyAheadTest, ABudgetTooSmallForEveryThreadNeitherHangsNorChangesResults) {
  for (int i = 0; i < 24; ++i)
    put("big" + std::to_string(i) + ".zip",
        archiveOf({deflated("in.gb", makeImage(131072 + 8192 * static_cast<size_t>(i), tableCrc(i), i))}));
  for (int threads : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    IdentifyAhead ahead(run_.scanContext(), threads, 1u << 20);
    for (int round = 0; round < 3; ++round) {
      ahead.plan(upcoming());
      int handedOut = 0;
      for (const FolderEntry& c : entries_) {
        const Identification* result = ahead.take(c.name);
        if (!result) continue;
        ++handedOut;
        EXPECT_TRUE(sameResult(*result, inLine(c))) << c.name;
      }
      EXPECT_GT(handedOut, 0);
    }
    ahead.plan({});
  }
}

TEST_F(IdentifyAheadTest, ManyShortPlansNeitherHangNorHoldBuffers) {
  for (int i = 0; i < 6; ++i) put("img" + std::to_string(i) + ".gb", makeImage(8192, tableCrc(i), i));
  IdentifyAhead ahead(run_.scanContext(), 2);
  for (int round = 0; round < 200; ++round) {
    ahead.plan(upcoming());
    // Taken partly or not at all: what is left is dropped by the next plan.
    for (int i = 0; i < round % 7 && i < 6; ++i) ASSERT_NE(ahead.take(entries_[i].name), nullptr);
  }
  ahead.plan({});
  EXPECT_EQ(ahead.take("img0.gb"), nullptr);
}

}  // namespace

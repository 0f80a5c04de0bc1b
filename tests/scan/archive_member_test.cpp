/*
 * Builds small zip archives, puts each through member selection and checks what comes back: the
 * size handed on, the from-archive mark, the listed CRC, whether the member was loaded and the
 * bytes in the image buffer. Archives go in as files on disk or, for the table of cases, also as
 * the same bytes in memory. The select helper publishes the notices and counts the owned entries
 * itself, so console text and catalogue counts can be checked too. The mode has to be set before
 * selecting, because the scan context is taken from the run at that moment. The last test goes
 * through the whole candidate dispatch instead.
 */
#include "scan/archive_member.h"
#include "scan/notices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/candidate_handler.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/candidate.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"
#include "zip/zip_folder_test.h"
#include "zip/zip_reader.h"

using namespace zipbuild;

namespace {

// Neither value may be in the catalogue. SetUp asserts this, since a hit would turn the unknown
// images into known ones, which can be chosen by CRC without being read.
constexpr uint32_t kUnknownCrc1 = 0x0badf00d;
constexpr uint32_t kUnknownCrc2 = 0x0ddba11f;

// The expected messages are spelt out here, so a changed word in the program fails the tests. The
// path goes in as given, which lets the table of cases pass "%s" and fill in the real name later.
std::string errorReading(const std::string& path) { return "Error reading " + path + " ... skipping\n"; }
std::string multiple(const std::string& path) { return "Multiple ROMS found in " + path + " ... skipping\n"; }
std::string emulator(const std::string& path) {
  return "I don't rename ROMS inside EMU distros ... skipping " + path + "\n";
}
std::string noRoms(const std::string& path) {
  return "NO Gameboy-Gameboy Color ROMS found in " + path + "\n";
}

enum Mode { kRename, kList, kScan, kFixedFolder };

// What one call left behind.
struct Outcome {
  // The archive's own size when it is refused or unreadable, the member's unpacked size when one
  // is chosen, kNoMemberSentinel when there is nothing to choose, and 0 when extraction fails.
  uint64_t handOn = 0;
  std::string console;
  bool fromArchive = false;
  // Set for a member whose CRC the catalogue knows, otherwise 0. It can be set while fromArchive
  // is false: a known image that fails to inflate in scan mode still reports its CRC.
  uint32_t archiveCrc = 0;
  // A chosen member need not be loaded: outside scan mode a known CRC is enough, and a member too
  // large to identify is handed on by size alone.
  bool memberLoaded = false;
};

class ArchiveMemberTest : public ZipFolderTest {
 protected:
  void SetUp() override {
    ZipFolderTest::SetUp();
    // The tests use catalogue entries 0 to 2, so fewer than three entries would leave them without
    // known CRCs.
    ASSERT_GE(gCatalogue.entryCount(), 3);
    known0_ = tableCrc(0);
    known1_ = tableCrc(1);
    known2_ = tableCrc(2);
    ASSERT_LT(gCatalogue.lookupCrc(kUnknownCrc1), 0);
    ASSERT_LT(gCatalogue.lookupCrc(kUnknownCrc2), 0);
  }

  void setMode(Mode mode, bool quiet) {
    // Starting from default options keeps a flag set by one case from leaking into the next, as
    // the table runs several modes in one test.
    run_.options = RunOptions{};
    run_.options.quiet = quiet;
    switch (mode) {
      case kRename:
        run_.options.renameMode = true;
        break;
      case kList:
        // List mode and the fixed-folder move are set together with rename mode, so code that
        // tests renameMode alone sees them as renames too.
        run_.options.listMode = run_.options.renameMode = true;
        break;
      case kScan:
        run_.options.scanMode = true;
        break;
      case kFixedFolder:
        run_.options.fixedFolderMove = run_.options.renameMode = true;
        break;
    }
  }

  // The size passed for a file is that of the bytes just written, as a folder walk would report
  // it. With inMemory set nothing is written, and the path serves only as a name.
  Outcome select(const std::string& path, const Bytes& bytes, bool inMemory = false) {
    if (!inMemory) writeFile(path, bytes);
    Outcome out;
    const ScanContext context = run_.scanContext();
    Notices notices;
    testing::internal::CaptureStdout();
    const MemberChoice choice =
        inMemory
            ? selectArchiveMemberInMemory(bytes.data(), bytes.size(), path.c_str(), context, buffer_, notices)
            : selectArchiveMember(path.c_str(), bytes.size(), context, buffer_, notices);
    // Selection itself says nothing; the run prints its notices and counts
    // the owned members of a refused archive, as here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The first capture has been closed by now, which is required: googletest allows one stdout
    // capture at a time.
    testing::internal::CaptureStdout();
    publishNotices(run_.state, notices);
    for (int index : choice.ownedEntries) gCatalogue.countCopy(index);
    std::fflush(stdout);
    out.console = testing::internal::GetCapturedStdout();
    out.handOn = choice.size;
    out.fromArchive = choice.fromArchive;
    out.archiveCrc = choice.archiveCrc;
    out.memberLoaded = choice.memberLoaded;
    return out;
  }

  // Capacity is checked before the comparison so that memcmp cannot read past the buffer. The
  // buffer may be larger than the image, and what follows the image is ignored.
  bool bufferHolds(const Bytes& image) const {
    return buffer_.data() && buffer_.capacity() >= image.size() &&
           std::memcmp(buffer_.data(), image.data(), image.size()) == 0;
  }

  uint32_t known0_ = 0, known1_ = 0, known2_ = 0;
  // Kept across the selections of one test, so a later one may find it already large enough. Each
  // test gets a new fixture and with it a new buffer.
  ImageBuffer buffer_;
};

Member imageMember(const std::string& name, uint32_t crc, uint32_t seed, bool deflate = true) {
  Bytes image = makeImage(8192, crc, seed);
  return deflate ? deflated(name, image) : stored(name, image);
}

// The choices and refusals, by archive contents and mode.
TEST_F(ArchiveMemberTest, ChoosesOrRefusesByContents) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    Mode mode;
    bool quiet;
    std::string console;  // with "%s" standing for the archive's name
    // Kept as a kind and not a number because the archive's size is known only once the loop has
    // built it.
    enum { kWalkSize, kMemberSize, kSentinel, kZero } handOn;
    bool fromArchive;
    uint32_t archiveCrc;
    bool memberLoaded;
    int chosen;  // index of the member whose bytes must be in the buffer, or -1
  };
  const Member unknownA = imageMember("a.gb", kUnknownCrc1, 1);
  const Member unknownB = imageMember("b.gbc", kUnknownCrc2, 2);
  const Member knownGame = imageMember("game.gb", known0_, 3);
  Member damagedKnown = imageMember("game.gb", known1_, 4);
  // Only the packed bytes are spoilt; the CRC and unpacked size listed in the archive stay those
  // of the good image. Choosing by CRC therefore works, while inflating fails at once: 0xFF sets
  // both block-type bits, a value deflate reserves.
  damagedKnown.payload = Bytes(300, 0xFF);
  // A known CRC under a name outside the extension list. Both rename and scan mode hand it on, and
  // neither loads it.
  Member knownOddName = imageMember("game.bin", known2_, 5);
  const Member exe = stored("emu.exe", Bytes(100, 'M'));
  const Member readme = stored("readme.txt", Bytes(50, 'r'));
  const Member notes = stored("notes.txt", Bytes(60, 'n'));

  // The mode can turn the result round for the same members. The emulator with unknownA is refused
  // in rename mode, giving the notice and the archive's size, while a fixed-folder move loads
  // member 1 and hands on 8192 without a word.
  const std::vector<Case> cases = {
      {"two images refused",
       {unknownA, unknownB},
       kRename,
       false,
       multiple("%s"),
       Case::kWalkSize,
       false,
       0,
       false,
       -1},
      {"two images refused even when quiet",
       {unknownA, unknownB},
       kRename,
       true,
       multiple("%s"),
       Case::kWalkSize,
       false,
       0,
       false,
       -1},
      {"emulator and one image",
       {exe, unknownA},
       kRename,
       false,
       emulator("%s"),
       Case::kWalkSize,
       false,
       0,
       false,
       -1},
      {"emulator and two images",
       {unknownA, exe, unknownB},
       kRename,
       false,
       emulator("%s") + multiple("%s"),
       Case::kWalkSize,
       false,
       0,
       false,
       -1},
      {"emulator and readme: silent",
       {exe, readme},
       kRename,
       false,
       "",
       Case::kWalkSize,
       false,
       0,
       false,
       -1},
      {"fixed-folder move takes the image beside the emulator",
       {exe, unknownA},
       kFixedFolder,
       false,
       "",
       Case::kMemberSize,
       true,
       0,
       true,
       1},
      {"notes then game: game extracted",
       {notes, unknownA},
       kRename,
       false,
       "",
       Case::kMemberSize,
       true,
       0,
       true,
       1},
      {"known CRC chosen without reading the damaged data",
       {readme, damagedKnown},
       kRename,
       false,
       "",
       Case::kMemberSize,
       true,
       known1_,
       false,
       -1},
      {"known CRC under any name, outside scan mode",
       {knownOddName},
       kRename,
       false,
       "",
       Case::kMemberSize,
       true,
       known2_,
       false,
       -1},
      {"scan mode extracts a known image member",
       {knownGame},
       kScan,
       false,
       "",
       Case::kMemberSize,
       true,
       known0_,
       true,
       0},
      {"scan mode hands a known member outside the list on unextracted",
       {knownOddName},
       kScan,
       false,
       "",
       Case::kMemberSize,
       true,
       known2_,
       false,
       -1},
      {"nothing to choose",
       {readme, notes},
       kRename,
       false,
       noRoms("%s"),
       Case::kSentinel,
       false,
       0,
       false,
       -1},
      {"nothing to choose, quiet", {readme, notes}, kRename, true, "", Case::kSentinel, false, 0, false, -1},
      {"image that fails to inflate",
       {[&] {
         // The CRC is unknown, so the member cannot be chosen unread. It has to be inflated, which
         // fails and hands on 0.
         Member m = unknownA;
         m.payload = Bytes(300, 0xFF);
         return m;
       }()},
       kRename,
       false,
       consoleFor("%s", kZipCorruptText) + errorReading("%s"),
       Case::kZero,
       false,
       0,
       false,
       -1},
      {"a known image that fails to inflate in scan mode",
       {damagedKnown},
       kScan,
       false,
       consoleFor("%s", kZipCorruptText) + errorReading("%s"),
       Case::kZero,
       false,
       known1_,
       false,
       -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(c.mode, c.quiet);
    std::string path = "case" + std::to_string(n++) + ".zip";
    Bytes bytes = archiveOf(c.members);
    Outcome out = select(path, bytes);
    auto expectedConsole = [&](const std::string& name) {
      std::string console = c.console;
      // Replaces every "%s", as two joined messages carry one each. The search restarts from the
      // front each time, so it ends only because no archive name contains "%s".
      for (size_t at; (at = console.find("%s")) != std::string::npos;) console.replace(at, 2, name);
      return console;
    };
    EXPECT_EQ(out.console, expectedConsole(path));
    uint64_t expected = 0;
    switch (c.handOn) {
      case Case::kWalkSize:
        expected = bytes.size();
        break;
      case Case::kMemberSize:
        // Each chosen member in the table comes from imageMember, so this is its unpacked size,
        // however few bytes it takes in the archive.
        expected = 8192;
        break;
      case Case::kSentinel:
        expected = kNoMemberSentinel;
        break;
      case Case::kZero:
        expected = 0;
        break;
    }
    EXPECT_EQ(out.handOn, expected);
    EXPECT_EQ(out.fromArchive, c.fromArchive);
    EXPECT_EQ(out.memberLoaded, c.memberLoaded);
    EXPECT_EQ(out.archiveCrc, c.archiveCrc);
    // The index counts members in the order listed: with notes before unknownA, the image is
    // member 1.
    if (c.chosen >= 0) {
      EXPECT_TRUE(bufferHolds(c.members[c.chosen].data));
    }
    // The same choice over the bytes in memory, with no file behind them.
    const std::string memoryPath = "memory-" + path;
    Outcome fromMemory = select(memoryPath, bytes, true);
    EXPECT_EQ(fromMemory.console, expectedConsole(memoryPath));
    EXPECT_EQ(fromMemory.handOn, expected);
    EXPECT_EQ(fromMemory.fromArchive, c.fromArchive);
    EXPECT_EQ(fromMemory.memberLoaded, c.memberLoaded);
    EXPECT_EQ(fromMemory.archiveCrc, c.archiveCrc);
    if (c.chosen >= 0) {
      EXPECT_TRUE(bufferHolds(c.members[c.chosen].data));
    }
    EXPECT_FALSE(fileExists(memoryPath));
  }
}

TEST_F(ArchiveMemberTest, ListModeCountsEveryKnownImageOfARefusedArchive) {
  setMode(kList, false);
  Member zeroCrc = stored("empty.gb", Bytes{});  // CRC 0: never looked up
  Bytes bytes = archiveOf({imageMember("a.gb", known0_, 1), imageMember("b.gbc", known1_, 2),
                           imageMember("c.gb", kUnknownCrc1, 3), zeroCrc, imageMember("d.txt", known2_, 4)});
  Outcome out = select("many.zip", bytes);
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(out.handOn, bytes.size());
  EXPECT_FALSE(out.fromArchive);
  EXPECT_EQ(gCatalogue.haveCount(0), 1);
  EXPECT_EQ(gCatalogue.sessionCount(0), 1);
  EXPECT_EQ(gCatalogue.haveCount(1), 1);
  EXPECT_EQ(gCatalogue.sessionCount(1), 1);
  EXPECT_EQ(gCatalogue.haveCount(2), 0);  // not an image name: not counted
}

TEST_F(ArchiveMemberTest, MembersTooLargeForIdentificationAreNotExtracted) {
  setMode(kRename, false);
  Member huge = stored("huge.gb", Bytes(100, 'h'));
  huge.compressedSize = huge.uncompressedSize = 8390145;  // never read, so the lie is harmless
  Outcome out = select("huge.zip", archiveOf({huge}));
  EXPECT_EQ(out.console, "");
  // This is the size the archive claims, not the 100 bytes it holds.
  EXPECT_EQ(out.handOn, 8390145u);
  EXPECT_TRUE(out.fromArchive);
  EXPECT_FALSE(out.memberLoaded);
}

TEST_F(ArchiveMemberTest, ExtractionGrowsTheImageBuffer) {
  setMode(kRename, false);
  // Starts with 4096 bytes against an image of 300000, so extraction has to enlarge the buffer.
  ASSERT_TRUE(buffer_.allocate(4096));
  Bytes image = makeImage(300000, kUnknownCrc1, 8);
  Outcome out = select("big.zip", archiveOf({deflated("big.gb", image)}));
  EXPECT_EQ(out.handOn, image.size());
  EXPECT_TRUE(out.memberLoaded);
  EXPECT_GE(buffer_.capacity(), image.size());
  EXPECT_TRUE(bufferHolds(image));
}

TEST_F(ArchiveMemberTest, UnreadableArchiveHandsOnTheWalkSize) {
  setMode(kRename, false);
  // No zip structure at all: the reader's own message appears without the "Error reading" line
  // that a failed extraction adds, and the size stays 3000 instead of becoming 0.
  Outcome out = select("junk.zip", Bytes(3000, 'j'));
  EXPECT_EQ(out.console, consoleFor("junk.zip", kZipCorruptText));
  EXPECT_EQ(out.handOn, 3000u);
  EXPECT_FALSE(out.fromArchive);
}

// Through the candidate dispatch: a member that fails to inflate is reported
// once, and identification never sees it.
TEST_F(ArchiveMemberTest, InflateFailureEndsTheCandidateQuietly) {
  setMode(kRename, false);
  Member broken = imageMember("a.gb", kUnknownCrc1, 1);
  broken.payload = Bytes(300, 0xFF);
  Bytes bytes = archiveOf({broken});
  writeFile("broken.zip", bytes);
  testing::internal::CaptureStdout();
  handleCandidate("broken.zip", bytes.size(), buffer_);
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, consoleFor("broken.zip", kZipCorruptText) + errorReading("broken.zip"));
  EXPECT_EQ(console.find("NOT in"), std::string::npos);
  // Even in rename mode a candidate that failed must stay under its own name.
  EXPECT_TRUE(fileExists("broken.zip"));
}

}  // namespace

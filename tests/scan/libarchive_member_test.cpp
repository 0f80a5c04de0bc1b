// 7z and RAR archives, read through libarchive: 7z archives are made by the
// 7z program in each method the tests cover, RAR archives by the test
// support's own writer of the stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/candidate_handler.h"
#include "run/run_options.h"
#include "scan/identify.h"
#include "scan/notices.h"
#include "support/other_archives.h"
#include "support/test_support.h"
#include "zip/libarchive_reader.h"
#include "zip/sevenzip_builder.h"
#include "zip/sevenzip_header.h"
#include "zip/zip_folder_test.h"

namespace {

constexpr size_t kImageSize = 16384;

struct Outcome {
  std::string console;
  Identification result;
};

class LibarchiveMemberTest : public ZipFolderTest {
 protected:
  void SetUp() override {
    ZipFolderTest::SetUp();
    if (!libarchiveAvailable()) GTEST_SKIP() << "this build reads ZIP archives only";
    ASSERT_GE(gCatalogue.entryCount(), 3);
    known0_ = tableCrc(0);
    known1_ = tableCrc(1);
    run_.options.renameMode = true;
  }

  void needSevenZip() {
    if (!haveSevenZipProgram()) GTEST_SKIP() << "no 7z program";
  }

  // Identifies `path` as the run would and prints what it has to say.
  Outcome identify(const std::string& path) {
    const ScanContext context = run_.scanContext();
    Outcome out;
    out.result = identifyCandidate(path.c_str(), fileSize(path.c_str()), context, buffer_);
    testing::internal::CaptureStdout();
    publishNotices(run_.state, out.result.notices);
    std::fflush(stdout);
    out.console = testing::internal::GetCapturedStdout();
    return out;
  }

  Bytes image(uint32_t crc, uint32_t seed) const { return makeImage(kImageSize, crc, seed); }

  // The CRCs of the entries a refused archive counts as owned.
  static std::vector<uint32_t> ownedCrcs(const Identification& result) {
    std::vector<uint32_t> crcs;
    for (int index : result.ownedEntries) crcs.push_back(gCatalogue.entryCrc(index));
    return crcs;
  }

  uint32_t known0_ = 0, known1_ = 0;
  ImageBuffer buffer_;
};

// Every 7z method the collections use gives the member, its CRC checked.
TEST_F(LibarchiveMemberTest, SevenZipMethodsIdentifyTheImage) {
  needSevenZip();
  const char* switches[] = {"-m0=LZMA", "-m0=LZMA2", "-m0=PPMd", "-m0=BZip2", "-m0=Copy", "-m0=LZMA2 -ms=on"};
  for (const char* method : switches) {
    SCOPED_TRACE(method);
    // A text before the image shares its solid block in the solid case.
    ASSERT_TRUE(sevenZip("a.7z", method, {{"a.txt", Bytes(5000, 'x')}, {"game.gb", image(known0_, 1)}}));
    const Outcome out = identify("a.7z");
    EXPECT_EQ(out.console, "");
    EXPECT_TRUE(out.result.identified);
    EXPECT_TRUE(out.result.fromArchive);
    EXPECT_EQ(out.result.crc, known0_);
    EXPECT_EQ(out.result.length, kImageSize);
    std::remove("a.7z");
  }
}

// Several images or an emulator refuse the archive with the ZIP messages;
// list mode counts every image member of a refused archive.
TEST_F(LibarchiveMemberTest, RefusalsMatchZip) {
  needSevenZip();
  ASSERT_TRUE(sevenZip("c.7z", "-m0=LZMA2", {{"one.gb", image(known0_, 1)}, {"two.gbc", image(known1_, 2)}}));
  ASSERT_TRUE(sevenZip("e.7z", "-m0=LZMA2", {{"emu.exe", Bytes(300, 'M')}, {"one.gb", image(known0_, 3)}}));
  ASSERT_TRUE(sevenZip("n.7z", "-m0=LZMA2", {{"readme.txt", Bytes(300, 'r')}}));
  EXPECT_EQ(identify("c.7z").console, "Multiple ROMS found in c.7z ... skipping\n");
  EXPECT_EQ(identify("e.7z").console, "I don't rename ROMS inside EMU distros ... skipping e.7z\n");
  EXPECT_EQ(identify("n.7z").console, "NO Gameboy-Gameboy Color ROMS found in n.7z\n");

  run_.options.listMode = true;
  const Outcome two = identify("c.7z");
  EXPECT_EQ(two.console, "");
  EXPECT_FALSE(two.result.identified);
  EXPECT_EQ(ownedCrcs(two.result), (std::vector<uint32_t>{known0_, known1_}));
  EXPECT_EQ(ownedCrcs(identify("e.7z").result), (std::vector<uint32_t>{known0_}));
}

// Damaged, truncated and encrypted archives are reported in the ZIP reader's
// form with libarchive's reason, on the console and in the archive error
// log, and nothing is identified.
TEST_F(LibarchiveMemberTest, UnreadableArchivesAreReported) {
  needSevenZip();
  struct Case {
    const char* name;
    const char* switches;
    void (*damage)(Bytes&);
    bool memberRead;  // the header was read and the member's data failed
  };
  const Case cases[] = {
      {"damaged.7z", "-m0=LZMA2", [](Bytes& b) { b[32 + 200] ^= 0x55; }, true},
      {"copy-damaged.7z", "-m0=Copy", [](Bytes& b) { b[32 + 1000] ^= 0x55; }, true},
      {"truncated.7z", "-m0=LZMA2", [](Bytes& b) { b.resize(b.size() - 20); }, false},
      {"not7z.7z", "-m0=LZMA2", [](Bytes& b) { b[0] = 'Z'; }, false},
      {"secret.7z", "-m0=LZMA2 -pSECRET", [](Bytes&) {}, true},
      {"hidden.7z", "-m0=LZMA2 -pSECRET -mhe=on", [](Bytes&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sevenZip(c.name, c.switches, {{"game.gb", image(known0_, 7)}}));
    Bytes bytes;
    ASSERT_TRUE(readFile(c.name, bytes));
    c.damage(bytes);
    writeFile(c.name, bytes);
    const Outcome out = identify(c.name);
    const std::string head = std::string("Error in archive ") + c.name + "\n";
    ASSERT_EQ(out.console.compare(0, head.size(), head), 0) << out.console;
    const std::string reason =
        out.console.substr(head.size(), out.console.find('\n', head.size()) - head.size());
    EXPECT_FALSE(reason.empty());
    const std::string tail = c.memberRead ? std::string("Error reading ") + c.name + " ... skipping\n" : "";
    EXPECT_EQ(out.console, head + reason + "\n" + tail);
    EXPECT_NE(logText().find(std::string("Error in archive ") + c.name + ": " + reason + "\n"),
              std::string::npos);
    EXPECT_FALSE(out.result.identified);
  }
}

// A member beyond the size window is reported by its stated size and never
// decompressed: a bomb costs no memory.
TEST_F(LibarchiveMemberTest, MemberBeyondTheWindowIsNotDecompressed) {
  needSevenZip();
  ASSERT_TRUE(sevenZip("bomb.7z", "-m0=LZMA2", {{"bomb.gb", Bytes(64u << 20, 0)}}));
  const Outcome out = identify("bomb.7z");
  EXPECT_EQ(out.console, "Unrecognized image size in bomb.7z\n");
  EXPECT_LT(buffer_.capacity(), 64u << 20);
}

// RAR archives in the stored form: the image, refusals, and an encrypted
// member. The member's own bytes decide its CRC: libarchive does not check a
// stored RAR member against its header, and a header that lies about it
// changes nothing.
TEST_F(LibarchiveMemberTest, RarArchives) {
  const Bytes game = image(known0_, 5);
  RarMember lying{"game.gb", game};
  lying.crc = crcOf(game) ^ 1;
  RarMember encrypted{"game.gb", game};
  encrypted.encrypted = true;
  struct Case {
    const char* name;
    std::vector<RarMember> members;
    bool identified;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"b.rar", {{"readme.txt", Bytes(40, 'r')}, {"game.gb", game}}, true, ""},
      {"lying.rar", {lying}, true, ""},
      {"two.rar",
       {{"a.gb", game}, {"b.gb", image(known1_, 6)}},
       false,
       "Multiple ROMS found in two.rar ... skipping\n"},
      {"secret.rar",
       {encrypted},
       false,
       "Error in archive secret.rar\nRAR encryption support unavailable.\nError reading secret.rar ... "
       "skipping\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.name, storedRar(c.members));
    const Outcome out = identify(c.name);
    EXPECT_EQ(out.result.identified, c.identified);
    if (c.identified) {
      EXPECT_EQ(out.result.crc, known0_);
      EXPECT_TRUE(out.result.fromArchive);
    }
    EXPECT_EQ(out.console, c.console);
  }
}

// A listing takes a 7z archive's CRCs from its header when the table knows
// the image they stand for, and otherwise walks it with libarchive as before
// (what --verify always does): either way it finds the same.
TEST_F(LibarchiveMemberTest, ListingFromTheHeaderFindsWhatTheWalkFinds) {
  run_.options.listMode = true;
  const Bytes text(300, 'r');
  struct Case {
    const char* name;
    std::vector<szbuild::Entry> entries;
    szbuild::Coding coding;
    bool fromHeader;  // nothing of the data is read
    void (*damage)(Bytes&);
  };
  auto intact = [](Bytes&) {};
  const std::vector<Case> cases = {
      {"known.7z",
       {szbuild::folder("d"), szbuild::file("d/t.txt", text), szbuild::emptyFile("e.gbc"),
        szbuild::file("g.gb", image(known0_, 1))},
       szbuild::Coding::kPlain,
       true,
       intact},
      {"packed.7z", {szbuild::file("g.gb", image(known1_, 2))}, szbuild::Coding::kLzma, true, intact},
      {"unknown.7z", {szbuild::file("g.gb", image(0x0BADCAFE, 3))}, szbuild::Coding::kPlain, false, intact},
      {"two.7z",
       {szbuild::file("a.gb", image(known0_, 4)), szbuild::file("b.gbc", image(0x0BADCAFE, 5))},
       szbuild::Coding::kPlain,
       true,
       intact},
      {"emulator.7z",
       {szbuild::file("emu.exe", text), szbuild::file("g.gb", image(known1_, 6))},
       szbuild::Coding::kPlain,
       true,
       intact},
      {"none.7z", {szbuild::file("t.txt", text)}, szbuild::Coding::kPlain, true, intact},
      {"cut.7z",
       {szbuild::file("g.gb", image(known0_, 7))},
       szbuild::Coding::kPlain,
       false,
       [](Bytes& b) { b.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    szbuild::Archive a;
    a.entries = c.entries;
    a.coding = sevenZipHeaderDecodes() ? c.coding : szbuild::Coding::kPlain;
    Bytes bytes = szbuild::build(a);
    c.damage(bytes);
    writeFile(c.name, bytes);
    run_.options.verify = true;
    const Outcome walked = identify(c.name);
    run_.options.verify = false;
    const Outcome listed = identify(c.name);
    EXPECT_EQ(listed.console, walked.console);
    EXPECT_EQ(listed.result.outcome, walked.result.outcome);
    EXPECT_EQ(listed.result.identified, walked.result.identified);
    EXPECT_EQ(listed.result.crc, walked.result.crc);
    EXPECT_EQ(listed.result.tableIndex, walked.result.tableIndex);
    EXPECT_EQ(listed.result.length, walked.result.length);
    EXPECT_EQ(listed.result.member, walked.result.member);
    EXPECT_EQ(listed.result.ownedEntries, walked.result.ownedEntries);
    if (listed.result.identified) {
      EXPECT_EQ(listed.result.image == nullptr, c.fromHeader);
    }
  }
}

// As with a ZIP's directory, a listing trusts the header's CRC: damaged data
// behind it goes unseen unless --verify reads it.
TEST_F(LibarchiveMemberTest, ListingTrustsTheHeaderUnlessVerifying) {
  szbuild::Archive a;
  a.entries = {szbuild::file("g.gb", image(known0_, 8))};
  Bytes bytes = szbuild::build(a);
  bytes[32 + 3000] ^= 0x55;
  writeFile("damaged.7z", bytes);
  run_.options.listMode = true;
  const Outcome listed = identify("damaged.7z");
  EXPECT_EQ(listed.console, "");
  EXPECT_TRUE(listed.result.identified);
  EXPECT_EQ(listed.result.crc, known0_);
  run_.options.verify = true;
  const Outcome verified = identify("damaged.7z");
  EXPECT_FALSE(verified.result.identified);
  EXPECT_NE(verified.console.find("Error reading damaged.7z ... skipping\n"), std::string::npos)
      << verified.console;
}

// The same selection over bytes in memory, as the fuzz target drives it.
TEST_F(LibarchiveMemberTest, InMemorySelectionMatchesTheFile) {
  const Bytes rar = storedRar({{"game.gb", image(known1_, 9)}});
  const ScanContext context = run_.scanContext();
  Notices notices;
  const MemberChoice choice =
      selectArchiveMemberInMemory(rar.data(), rar.size(), "m.rar", context, buffer_, notices);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(choice.fromArchive);
  EXPECT_TRUE(choice.memberLoaded);
  EXPECT_EQ(choice.loadedCrc, known1_);
}

}  // namespace

// The 7z header reader: the member list of archives written here (plain and
// packed headers, one folder or one per member), of one written by 7-Zip,
// and of headers that are cut short or lie about their counts and sizes,
// which must fail with a reason and never read outside what is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/other_archives.h"
#include "support/test_support.h"
#include "zip/libarchive_reader.h"
#include "zip/sevenzip_builder.h"
#include "zip/sevenzip_header.h"

namespace {

using szbuild::Coding;

struct Read {
  bool ok = false;
  std::string reason;
  SevenZipHeader header;
};

Read readHeader(const Bytes& bytes) {
  Read out;
  ZipSource source;
  if (!openMemorySource(bytes.data(), bytes.size(), source)) return out;
  out.ok = readSevenZipHeader(source, out.header, out.reason);
  closeZipSource(source);
  return out;
}

// What the reader must give for an entry that was written.
struct Expected {
  std::string name;
  uint64_t size;
  bool isFile;
  bool hasCrc;
  uint32_t crc;
};

void expectMembers(const SevenZipHeader& header, const std::vector<Expected>& want) {
  ASSERT_EQ(header.members.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const SevenZipMember& m = header.members[i];
    EXPECT_EQ(m.name, want[i].name);
    EXPECT_EQ(m.size, want[i].size);
    EXPECT_EQ(m.isFile, want[i].isFile);
    EXPECT_EQ(m.hasCrc, want[i].hasCrc);
    if (want[i].hasCrc) {
      EXPECT_EQ(m.crc, want[i].crc);
    }
  }
}

// A folder, an empty file, a text and an image: every kind of entry.
szbuild::Archive mixed() {
  szbuild::Archive a;
  a.entries = {szbuild::folder("docs"), szbuild::file("docs/readme.txt", Bytes(300, 'r')),
               szbuild::emptyFile("empty.gb"), szbuild::file("game.gb", makeImage(4096, 0x12345678, 3))};
  return a;
}

const std::vector<Expected> kMixed = {
    {"docs", 0, false, false, 0},
    {"docs/readme.txt", 300, true, true, crcOf(Bytes(300, 'r'))},
    {"empty.gb", 0, true, false, 0},
    {"game.gb", 4096, true, true, 0x12345678},
};

TEST(SevenZipHeader, ReadsWhatWasWritten) {
  for (Coding coding : {Coding::kPlain, Coding::kLzma, Coding::kLzma2}) {
    for (bool solid : {true, false}) {
      SCOPED_TRACE(testing::Message() << "coding " << static_cast<int>(coding) << " solid " << solid);
      szbuild::Archive a = mixed();
      a.coding = coding;
      a.solid = solid;
      const Bytes bytes = szbuild::build(a);
      if (coding != Coding::kPlain && !sevenZipHeaderDecodes()) {
        // The test cannot pack it either; a real packed header is refused.
        ASSERT_TRUE(bytes.empty());
        continue;
      }
      const Read read = readHeader(bytes);
      ASSERT_TRUE(read.ok) << read.reason;
      EXPECT_EQ(read.reason, "");
      EXPECT_TRUE(read.header.methodsReadable);
      expectMembers(read.header, kMixed);
    }
  }
}

// Made by 7-Zip (p7zip 16.02, LZMA2 data, the header packed with LZMA) from
// the same four entries, by tests/zip/fixtures/make_fixtures.py.
TEST(SevenZipHeader, ReadsAnArchiveOf7Zip) {
  Bytes bytes;
  ASSERT_TRUE(readFile(std::string(VQ_SOURCE_DIR) + "/tests/zip/fixtures/mixed.7z", bytes));
  const Read read = readHeader(bytes);
  if (!sevenZipHeaderDecodes()) {
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.reason, "unsupported header");
    return;
  }
  ASSERT_TRUE(read.ok) << read.reason;
  EXPECT_TRUE(read.header.methodsReadable);
  // 7-Zip puts the entries without data first.
  expectMembers(read.header, {kMixed[0], kMixed[2], kMixed[1], kMixed[3]});
}

// Every way a header can be cut short, damaged or lie: a clean failure.
TEST(SevenZipHeader, RefusesDamagedAndLyingHeaders) {
  const bool packs = sevenZipHeaderDecodes();
  struct Case {
    const char* name;
    void (*change)(szbuild::Archive&);
    void (*damage)(Bytes&);
    const char* reason;
  };
  auto none = [](szbuild::Archive&) {};
  auto intact = [](Bytes&) {};
  auto packed = [](szbuild::Archive& a) { a.coding = Coding::kLzma2; };
  const Case cases[] = {
      {"empty", none, [](Bytes& b) { b.clear(); }, "not a 7z archive"},
      {"signature", none, [](Bytes& b) { b[2] ^= 1; }, "not a 7z archive"},
      {"signature header CRC", none, [](Bytes& b) { b[8] ^= 1; }, "damaged header"},
      {"header cut short", none, [](Bytes& b) { b.pop_back(); }, "damaged header"},
      {"header changed", none, [](Bytes& b) { b[b.size() - 5] ^= 1; }, "damaged header"},
      // The signature header rewritten to match: the header itself lies.
      {"header past the end", none,
       [](Bytes& b) {
         Bytes next(b.begin() + 32, b.end());
         next.push_back(0);
         Bytes head;
         szbuild::putSignatureHeader(head, 0, next);
         std::copy(head.begin(), head.end(), b.begin());
       },
       "damaged header"},
      {"header too large", none,
       [](Bytes& b) {
         Bytes head;
         szbuild::putSignatureHeader(head, 0, Bytes(kSevenZipHeaderCap + 1, 0));
         std::copy(head.begin(), head.end(), b.begin());
         b.resize(32 + kSevenZipHeaderCap + 1);
       },
       "header too large"},
      {"more files than names", [](szbuild::Archive& a) { a.extraFiles = 1; }, intact, "damaged header"},
      {"a huge file count", [](szbuild::Archive& a) { a.extraFiles = uint64_t{1} << 62; }, intact,
       "damaged header"},
      {"members beyond the folder", [](szbuild::Archive& a) { a.extraUnpack = uint64_t{0} - 4300; }, intact,
       "damaged header"},
      {"data over the header", [](szbuild::Archive& a) { a.extraPack = 1; }, intact, "damaged header"},
      {"packed header cut short", packed, [](Bytes& b) { b.resize(b.size() - 30); }, "damaged header"},
      {"packed header larger than said",
       [](szbuild::Archive& a) {
         a.coding = Coding::kLzma2;
         a.extraHeaderUnpack = 1;
       },
       intact, "damaged header"},
      {"packed header CRC",
       [](szbuild::Archive& a) {
         a.coding = Coding::kLzma;
         a.wrongHeaderCrc = true;
       },
       intact, "header CRC mismatch"},
      {"packed header too large",
       [](szbuild::Archive& a) {
         a.coding = Coding::kLzma;
         a.extraHeaderUnpack = kSevenZipHeaderCap;
       },
       intact, "header too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    szbuild::Archive a = mixed();
    c.change(a);
    Bytes bytes = szbuild::build(a);
    if (a.coding != Coding::kPlain && !packs) continue;
    c.damage(bytes);
    const Read read = readHeader(bytes);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_TRUE(read.header.members.empty());
  }
}

// Any one byte of a plain header changed, its CRC made right again: the
// reader reads only what is there (the sanitizer builds watch), and what it
// accepts still pairs each member with data that exists.
TEST(SevenZipHeader, SurvivesEveryChangedByte) {
  const Bytes good = szbuild::build(mixed());
  const size_t headerAt = good.size() - szbuild::plainHeader(mixed()).size();
  for (size_t at = headerAt; at < good.size(); ++at) {
    for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      Bytes bytes = good;
      bytes[at] = value;
      Bytes head;
      szbuild::putSignatureHeader(head, headerAt - 32, Bytes(bytes.begin() + headerAt, bytes.end()));
      std::copy(head.begin(), head.end(), bytes.begin());
      const Read read = readHeader(bytes);
      EXPECT_EQ(read.ok, read.reason.empty());
      for (const SevenZipMember& m : read.header.members) EXPECT_LE(m.size, good.size());
    }
  }
}

// Archives of the 7z program in several methods, with a folder, an empty
// file and a text beside the image: libarchive walks the same members, with
// the same names, sizes and kinds. Encryption and methods libarchive does
// not decode are marked for libarchive's own reading.
TEST(SevenZipHeader, AgreesWithLibarchive) {
  if (!libarchiveAvailable() || !haveSevenZipProgram()) GTEST_SKIP() << "no libarchive or no 7z program";
  const TempFolder folder;
  ASSERT_TRUE(makeDirectory("docs"));
  writeFile("docs/t.txt", Bytes(99, 't'));
  struct Case {
    const char* switches;
    bool readable;
  };
  const Case cases[] = {
      {"-m0=LZMA2", true}, {"-m0=LZMA -ms=on", true}, {"-m0=PPMd", true},       {"-m0=BZip2 -mhc=off", true},
      {"-m0=Copy", true},  {"-m0=Deflate", true},     {"-m0=Deflate64", false}, {"-m0=LZMA2 -pSECRET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    std::remove("a.7z");
    ASSERT_TRUE(sevenZip("a.7z", std::string(c.switches) + " -i!docs",
                         {{"game.gb", makeImage(8192, 0x0BADCAFE, 5)}, {"empty.gbc", {}}}));
    Bytes bytes;
    ASSERT_TRUE(readFile("a.7z", bytes));
    const Read read = readHeader(bytes);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(read.header.methodsReadable, c.readable);
    ASSERT_EQ(read.header.members.size(), 4u);
    ZipSource source;
    ASSERT_TRUE(openFileSource("a.7z", source));
    LibarchiveReader reader;
    ASSERT_TRUE(reader.open(source, LibarchiveFormat::kSevenZip)) << reader.reason();
    LibarchiveMember member;
    for (const SevenZipMember& m : read.header.members) {
      ASSERT_TRUE(reader.next(member));
      EXPECT_EQ(m.isFile, member.isFile) << m.name;
      if (!m.isFile) continue;
      EXPECT_EQ(m.name, member.name);
      EXPECT_EQ(m.size, member.size);
    }
    EXPECT_FALSE(reader.next(member));
  }
}

}  // namespace

#include "reports/scan_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

constexpr size_t kLength = 65536;

std::string crcText(uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return text;
}

// The expected line: the CRC text, the key marker (a blank or "-") and the
// listing name, quoted and followed by a comma. Built by appending, since GCC
// 12 at -O3 takes a literal prepended to a temporary string for an
// overlapping copy.
std::string listingLine(const std::string& crc, const char* marker, const std::string& name) {
  std::string line(1, '"');
  line.append(crc).append(marker).append(name).append("\",\n");
  return line;
}

// A CRC the table does not hold, found rather than assumed.
uint32_t unknownCrc() {
  uint32_t crc = 0x00abcdefu;
  while (gCatalogue.lookupCrc(crc) >= 0) ++crc;
  return crc;
}

class ScanListingTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    plain_ = Bytes(kLength, 0);
    colour_ = Bytes(kLength, 0);
    colour_[0x143] = 0x80;
  }

  std::string write(uint32_t crc, const char* path, const Bytes* image, size_t length = kLength) {
    writeScanLine(run_.context, gCatalogue.lookupCrc(crc), crc, path, image ? image->data() : nullptr,
                  length);
    closeWalkReports(run_.state);
    std::string listing = readText("QorScan.txt");
    std::remove("QorScan.txt");
    return listing;
  }

  Bytes plain_;
  Bytes colour_;
};

TEST_F(ScanListingTest, FourOptionCombinations) {
  const uint32_t known = tableCrc(0);
  const uint32_t unknown = unknownCrc();
  const std::string k = crcText(known);
  const std::string u = crcText(unknown);
  const struct {
    const char* name;
    bool scanNewOnly;
    bool deep;
    uint32_t crc;
    bool colour;
    std::string expected;
  } cases[] = {
      {"scan, known", false, false, known, false, listingLine(k, " ", "puzzle")},
      {"scan, known colour", false, false, known, true, listingLine(k, " ", "puzzle")},
      {"scan, unknown", false, false, unknown, false, listingLine(u, " ", "puzzle")},
      {"scan, unknown colour", false, false, unknown, true, listingLine(u, " ", "puzzle [C]")},
      {"scan deep, known", false, true, known, false, listingLine(k, " ", "puzzle (L-0065536)")},
      {"scan deep, known colour", false, true, known, true, listingLine(k, " ", "puzzle (L-0065536) [C]")},
      {"scan deep, unknown colour", false, true, unknown, true,
       listingLine(u, " ", "puzzle (L-0065536) [C]")},
      {"scannew, known", true, false, known, true, ""},
      {"scannew, unknown", true, false, unknown, false, listingLine(u, " ", "puzzle (L-0065536)")},
      {"scannew, unknown colour", true, false, unknown, true, listingLine(u, " ", "puzzle (L-0065536) [C]")},
      {"scannew deep, known", true, true, known, false, listingLine(k, " ", "puzzle (L-0065536)")},
      {"scannew deep, known colour", true, true, known, true, listingLine(k, " ", "puzzle (L-0065536) [C]")},
      {"scannew deep, unknown", true, true, unknown, false, listingLine(u, " ", "puzzle (L-0065536)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_.options.scanNewOnly = c.scanNewOnly;
    run_.options.deepMode = c.deep;
    EXPECT_EQ(write(c.crc, "puzzle.gb", c.colour ? &colour_ : &plain_), c.expected);
  }
}

TEST_F(ScanListingTest, KeyCombinesTheCrcAndMarksTheLine) {
  const uint32_t unknown = unknownCrc();
  run_.config.crcKey = 0x5a5a5a5au;
  gCatalogue.setLookupKey(run_.config.crcKey);
  EXPECT_EQ(write(unknown, "puzzle.gb", &plain_), listingLine(crcText(unknown ^ 0x5a5a5a5au), "-", "puzzle"));
  run_.config.crcKey = 0;
  gCatalogue.setLookupKey(run_.config.crcKey);
  EXPECT_EQ(write(0x00abcdefu, "puzzle.gb", &plain_).substr(0, 10), "\"00abcdef ");

  // An image found in the table only through the key counts as known, so
  // scannew leaves it out and deep lists it with the combined CRC.
  const uint32_t known = tableCrc(0);
  const uint32_t keyed = known ^ 0x5a5a5a5au;
  ASSERT_LT(gCatalogue.lookupCrc(keyed), 0);  // not in the table by itself
  run_.config.crcKey = 0x5a5a5a5au;
  gCatalogue.setLookupKey(run_.config.crcKey);
  run_.options.scanNewOnly = true;
  EXPECT_EQ(write(keyed, "puzzle.gb", &colour_), "");
  run_.options.deepMode = true;
  EXPECT_EQ(write(keyed, "puzzle.gb", &colour_), listingLine(crcText(known), "-", "puzzle (L-0065536) [C]"));
}

TEST_F(ScanListingTest, ListingNameAndColourTag) {
  static const struct {
    const char* path;
    const char* expectedName;
  } cases[] = {
      {"puzzle.gb", "puzzle (L-0065536) [C]"},      {"noextension", "noextension (L-0065536) [C]"},
      {"two.dots.gbc", "two.dots (L-0065536) [C]"}, {"pack.zip", "pack (L-0065536) [C]"},
      {"Tagged [C].gbc", "Tagged [C] (L-0065536)"}, {"Close[C].gbc", "Close[C] (L-0065536) [C]"},
  };
  const uint32_t unknown = unknownCrc();
  run_.options.deepMode = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write(unknown, c.path, &colour_), listingLine(crcText(unknown), " ", c.expectedName));
  }
}

// A member known by its directory CRC alone has no contents: its line takes
// the given length and never a colour tag.
TEST_F(ScanListingTest, NoImageMeansNoColourTag) {
  const uint32_t unknown = unknownCrc();
  run_.options.deepMode = true;
  EXPECT_EQ(write(unknown, "pack.zip", nullptr, 1048576),
            listingLine(crcText(unknown), " ", "pack (L-1048576)"));
}

TEST_F(ScanListingTest, ListingIsAppendedAndOpenedAgainAfterAFailure) {
  writeText("QorScan.txt", textLines("\"00000000 earlier run\",\n"));  // as a run here writes it
  const uint32_t unknown = unknownCrc();
  std::string folder = run_.state.startDir;
  run_.state.startDir.clear();  // no place for reports: the line is dropped
  writeScanLine(run_.context, -1, unknown, "lost.gb", plain_.data(), kLength);
  EXPECT_EQ(run_.state.scanFile.file, nullptr);
  run_.state.startDir = folder;
  writeScanLine(run_.context, -1, unknown, "first.gb", plain_.data(), kLength);
  writeScanLine(run_.context, -1, unknown, "second.gb", plain_.data(), kLength);
  closeWalkReports(run_.state);
  std::string expected = listingLine("00000000", " ", "earlier run");
  expected.append(listingLine(crcText(unknown), " ", "first"))
      .append(listingLine(crcText(unknown), " ", "second"));
  EXPECT_EQ(readText("QorScan.txt"), expected);
}

}  // namespace

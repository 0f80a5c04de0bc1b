/*
 * Tests how a catalogue finds entries by CRC number, CRC text and name, and how it counts copies.
 * A lookup first tries the stored CRCs and, if that fails and a lookup key is set, tries again
 * with the value XOR the key. Most expected answers come from plain walks over the entries, so the
 * index is not checked against itself. The fixture tests share gCatalogue, whose key and counters
 * outlive a single test, so they start from a reset; the last two tests build catalogues of their
 * own.
 */
#include "db/rom_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "config/category_config.h"
#include "support/test_support.h"

namespace {

// Gives the stored form, eight lower-case digits with leading zeros: 0xabc becomes "00000abc". The
// cast makes the argument fit %lx on every platform.
std::string crcText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

std::string upperCase(std::string text) {
  // std::toupper is undefined for negative values, which a plain char can hold, hence the unsigned
  // char.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Walks the entries instead of calling lookupCrc, so the values chosen for the tests do not depend
// on the index they test.
bool isStored(uint32_t value) {
  for (int i = 0; i < gCatalogue.entryCount(); ++i)
    if (gCatalogue.entryCrc(i) == value) return true;
  return false;
}

// A CRC that no entry has, found by walking up from a seed.
uint32_t unknownCrc(uint32_t seed) {
  while (isStored(seed)) ++seed;
  return seed;
}

// The index of an entry whose CRC text has a letter digit, so that its
// upper-case form differs from the stored text.
int entryWithLetterDigit() {
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    for (int k = 0; k < 8; ++k)
      if (std::isalpha(static_cast<unsigned char>(gCatalogue.crcText(i)[static_cast<size_t>(k)]))) return i;
  }
  // No CRC in the table has a letter digit; -1 is not a usable index.
  return -1;
}

class RomDatabase : public testing::Test {
 protected:
  void SetUp() override { resetSharedState(); }
  // The key lives in the shared gCatalogue, and one left behind would let later lookups match by
  // the key pass. Zero switches that pass off.
  void TearDown() override { gCatalogue.setLookupKey(0); }
};

// Each CRC must lead back to its own index, which also requires that no two entries share one. The
// text lookup gets the whole entry text, name included, of which only the CRC counts.
TEST_F(RomDatabase, EveryStoredCrcFindsItsOwnEntry) {
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    ASSERT_EQ(gCatalogue.lookupCrc(tableCrc(i)), i);
    ASSERT_EQ(gCatalogue.lookupCrcText(tableText(i).c_str(), 0), i);
  }
}

// A text looked up from a start index, and the entry it should find.
struct LookupTextCase {
  const char* name;
  std::string text;
  int start;
  int expected;
};

template <size_t N>
void expectLookups(const LookupTextCase (&cases)[N]) {
  for (const LookupTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gCatalogue.lookupCrcText(c.text.c_str(), c.start), c.expected);
  }
}

TEST_F(RomDatabase, LookupCrcTextWithoutKey) {
  const int last = gCatalogue.entryCount() - 1;
  const int lettered = entryWithLetterDigit();
  ASSERT_GE(lettered, 0);
  const std::string lastCrc = crcText(tableCrc(last));
  const std::string unknown = crcText(unknownCrc(0x12345678u));
  // The start index is inclusive and the search does not wrap round: entry 0 is not found from 1.
  // A start past the end finds nothing, and a negative one is taken as 0.
  const LookupTextCase cases[] = {
      {"first entry text", tableText(0), 0, 0},
      {"last entry text", tableText(last), 0, last},
      {"bare CRC text", lastCrc, 0, last},
      {"only the first eight characters count", lastCrc + "trailing junk", 0, last},
      {"upper-case digits never match exactly", upperCase(crcText(tableCrc(lettered))), 0, -1},
      {"seven characters never match", lastCrc.substr(0, 7), 0, -1},
      {"unknown CRC", unknown, 0, -1},
      {"start at the entry itself", lastCrc, last, last},
      {"start past the entry", crcText(tableCrc(0)), 1, -1},
      {"start at the end of the table", crcText(tableCrc(0)), gCatalogue.entryCount(), -1},
      {"start beyond the end", crcText(tableCrc(0)), gCatalogue.entryCount() + 100, -1},
      {"negative start counts as the beginning", crcText(tableCrc(0)), -5, 0},
      {"empty text", "", 0, -1},
  };
  expectLookups(cases);
  // Null has its own check because LookupTextCase holds a std::string, which cannot carry it.
  EXPECT_EQ(gCatalogue.lookupCrcText(nullptr, 0), -1);
}

TEST_F(RomDatabase, LookupCrcTextWithKey) {
  const int target = gCatalogue.entryCount() / 2;
  gCatalogue.setLookupKey(0x5a5aa5a5u);
  // XOR undoes itself, so the key pass turns this value back into the target's CRC. With a CRC of
  // 0x0000000f the text would be 5a5aa5aa, and XOR 0x5a5aa5a5 gives 0000000f again.
  const uint32_t keyed = tableCrc(target) ^ gCatalogue.lookupKey();
  // If this value were itself a stored CRC, the exact pass would answer first and the key pass
  // would go untested.
  ASSERT_FALSE(isStored(keyed)) << "pick another key";
  // Must miss in both passes, so neither the value nor the value XOR key may be stored.
  uint32_t nowhere = 1;
  while (isStored(nowhere) || isStored(nowhere ^ gCatalogue.lookupKey())) ++nowhere;
  const int lettered = entryWithLetterDigit();
  const LookupTextCase cases[] = {
      {"key pass finds value XOR key", crcText(keyed), 0, target},
      {"key pass reads upper-case digits", upperCase(crcText(keyed)), 0, target},
      {"key pass respects start", crcText(keyed), target + 1, -1},
      {"key pass from the entry itself", crcText(keyed), target, target},
      {"stored CRC still found by the exact pass", tableText(lettered), 0, lettered},
      {"unknown with and without the key", crcText(nowhere), 0, -1},
  };
  expectLookups(cases);
}

TEST_F(RomDatabase, KeyPassReadsDigitsUpToTheFirstNonHexCharacter) {
  const int target = 3;
  // "abc" reads as 0xabc; "abcxyz12" stops at 'x' and reads the same.
  gCatalogue.setLookupKey(0xabcu ^ tableCrc(target));
  // The key would be zero if entry 3 had the CRC 0xabc, and the key pass would then not run at
  // all.
  ASSERT_NE(gCatalogue.lookupKey(), 0u);
  EXPECT_EQ(gCatalogue.lookupCrcText("abc", 0), target);
  EXPECT_EQ(gCatalogue.lookupCrcText("abcxyz12", 0), target);
}

// The lookups as plain walks over the entry texts: the index must give the
// very same answers.
int referenceLookupText(const char* text, int start) {
  // Compares eight characters from start onwards and returns the first match. A shorter text
  // cannot match here, so it can only be found by the key pass. The start must not be negative,
  // which holds for the values the test draws.
  auto search = [&](const char* wanted) {
    if (std::strlen(wanted) < 8) return -1;
    for (int i = start; i < gCatalogue.entryCount(); ++i)
      if (std::strncmp(tableText(i).c_str(), wanted, 8) == 0) return i;
    return -1;
  };
  int found = search(text);
  if (found >= 0 || gCatalogue.lookupKey() == 0) return found;
  // The ninth byte stays zero and ends the digit loop after eight characters; the copy stops
  // earlier for a shorter text.
  char digits[9] = {};
  std::memcpy(digits, text, std::min<size_t>(8, std::strlen(text)));
  uint32_t value = 0;
  // Stops at the first character that is no hex digit: "abc" gives 10, then 171, then 2748, which
  // is 0xabc. With no digit at all the value stays 0.
  for (const char* p = digits; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
    value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(*p))
                                                   ? *p - '0'
                                                   : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
  // Formatting the value again gives lower-case digits, which is why upper-case input can match in
  // this pass but not in the exact one.
  return search(crcText(value ^ gCatalogue.lookupKey()).c_str());
}

TEST_F(RomDatabase, IndexAgreesWithAPlainWalk) {
  // No key, an arbitrary key, and one that turns the CRC of entry 0 into that of entry 1, so that
  // both passes have an answer and their order matters.
  const uint32_t keys[] = {0, 0x5a5aa5a5u, tableCrc(0) ^ tableCrc(1)};
  uint32_t seed = 20240501u;
  // A fixed seed makes a failure repeatable. The shift drops the low bits, which repeat after
  // short periods in this kind of generator, and leaves 24.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (uint32_t key : keys) {
    gCatalogue.setLookupKey(key);
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE(testing::Message() << "key " << key << " round " << round);
      const int index = static_cast<int>(next() % static_cast<uint32_t>(gCatalogue.entryCount()));
      std::string text;
      switch (round % 5) {
        case 0:
          text = tableText(index);
          break;
        case 1:
          text = crcText(tableCrc(index) ^ key);
          break;
        case 2:
          text = upperCase(crcText(tableCrc(index) ^ key));
          break;
        case 3:
          // Lengths run from 0 to 8, so empty, cut and whole texts all occur.
          text = crcText(tableCrc(index)).substr(0, next() % 9);
          break;
        default:
          // next() gives only 24 bits; the second draw, shifted up, fills the top eight.
          text = crcText(next() ^ (next() << 24));
          break;
      }
      // Every third round starts at a random entry. As 3 and 5 share no factor, each kind of text
      // meets both a random start and 0.
      const int start =
          (round % 3 == 0) ? static_cast<int>(next() % static_cast<uint32_t>(gCatalogue.entryCount())) : 0;
      ASSERT_EQ(gCatalogue.lookupCrcText(text.c_str(), start), referenceLookupText(text.c_str(), start))
          << text;
    }
  }
}

TEST_F(RomDatabase, StoredCrcWinsOverTheKey) {
  const int own = 3;
  const int other = 7;
  // With this key the stored CRC of `own` XOR key is the CRC of `other`.
  gCatalogue.setLookupKey(tableCrc(own) ^ tableCrc(other));
  // A lookup that tried the key first would answer 7 here instead of 3.
  EXPECT_EQ(gCatalogue.lookupCrc(tableCrc(own)), own);
  EXPECT_EQ(gCatalogue.lookupCrcText(tableText(own).c_str(), 0), own);
  EXPECT_EQ(gCatalogue.lookupCrc(tableCrc(other)), other);
}

TEST_F(RomDatabase, LookupCrc) {
  const uint32_t unknown = unknownCrc(0xdeadbeefu);
  EXPECT_EQ(gCatalogue.lookupCrc(unknown), -1);
  const int target = gCatalogue.entryCount() - 2;
  // The unknown value XOR this key is the target's CRC. The key cannot be zero, because the
  // unknown value differs from every stored CRC.
  gCatalogue.setLookupKey(unknown ^ tableCrc(target));
  EXPECT_EQ(gCatalogue.lookupCrc(unknown), target);
  uint32_t nowhere = 0x00c0ffeeu;
  while (isStored(nowhere) || isStored(nowhere ^ gCatalogue.lookupKey())) ++nowhere;
  EXPECT_EQ(gCatalogue.lookupCrc(nowhere), -1);
}

TEST_F(RomDatabase, CountersSaturateSeparatelyAndReset) {
  const int index = 4;
  gCatalogue.markOwned(index);  // owned before the run: one copy, none this run
  // The owned copy and 126 more bring haveCount to its ceiling of 127 while sessionCount is one
  // short. The 300 further copies below must leave the first where it is and stop the second at
  // 127 too.
  for (int i = 0; i < 126; ++i) gCatalogue.countCopy(index);
  EXPECT_EQ(gCatalogue.haveCount(index), 127);
  EXPECT_EQ(gCatalogue.sessionCount(index), 126);
  for (int i = 0; i < 300; ++i) gCatalogue.countCopy(index);
  EXPECT_EQ(gCatalogue.haveCount(index), 127);
  EXPECT_EQ(gCatalogue.sessionCount(index), 127);
  // Indexes just outside the table are ignored; the loop below shows that no other entry's
  // counters changed.
  gCatalogue.countCopy(-1);
  gCatalogue.countCopy(gCatalogue.entryCount());
  gCatalogue.markOwned(gCatalogue.entryCount());
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    if (i == index) continue;
    ASSERT_EQ(gCatalogue.haveCount(i), 0) << i;
    ASSERT_EQ(gCatalogue.sessionCount(i), 0) << i;
  }
  gCatalogue.resetCounters();
  EXPECT_FALSE(gCatalogue.isOwned(index));
  EXPECT_EQ(gCatalogue.sessionCount(index), 0);
}

TEST_F(RomDatabase, OutOfRangeEntriesAreEmpty) {
  for (int index : {-1, gCatalogue.entryCount()}) {
    EXPECT_STREQ(gCatalogue.entryName(index), "");
    EXPECT_EQ(gCatalogue.entryCrc(index), 0u);
    EXPECT_EQ(gCatalogue.entrySize(index), 0u);
    EXPECT_EQ(gCatalogue.haveCount(index), 0);
  }
}

TEST(Catalogue, BuiltFromEntriesOwnsItsNamesAndKeepsTheirOrder) {
  Catalogue made;
  {
    std::vector<CatalogueEntry> entries = {
        {0x11111111u, "Zeta (U) [!]", 32768, flagsFromName("Zeta (U) [!]")},
        {0x22222222u, "Alpha (J) [h1]", 0, flagsFromName("Alpha (J) [h1]")},
        {0x11111111u, "Zeta (U) [a1]", 65536, 0},
        {0x33333333u, "", 0, kUnclassed},
    };
    made = Catalogue::fromEntries(entries);
  }  // the parsed entries are gone; the catalogue must not point into them
  // The move is part of the test: names and lookups must still work from the new object.
  Catalogue moved = std::move(made);
  ASSERT_EQ(moved.entryCount(), 4);
  EXPECT_STREQ(moved.entryName(0), "Zeta (U) [!]");
  EXPECT_STREQ(moved.entryName(1), "Alpha (J) [h1]");
  EXPECT_STREQ(moved.entryName(3), "");
  EXPECT_EQ(moved.entrySize(0), 32768u);
  EXPECT_EQ(moved.entrySize(1), 0u);
  EXPECT_EQ(moved.crcText(1), "22222222");
  EXPECT_EQ(moved.lookupCrc(0x11111111u), 0);  // the first of two with one CRC
  // From index 1 the search passes the first twin and finds the second, at 2.
  EXPECT_EQ(moved.lookupCrcText("11111111", 1), 2);
  EXPECT_EQ(moved.lookupName("Alpha (J) [h1]"), 1);
  EXPECT_EQ(moved.lookupName("Alpha (J)"), -1);
  const TableStatistics stats = moved.statistics();
  EXPECT_EQ(stats.entries, 4);
  EXPECT_EQ(stats.redumps, 1);
  EXPECT_EQ(stats.hacks, 1);
  EXPECT_EQ(stats.unclassed, 1);
  moved.countCopy(2);
  EXPECT_EQ(moved.haveCount(2), 1);
  // An empty catalogue must miss even for 0, not take it for an entry.
  EXPECT_EQ(Catalogue::fromEntries({}).lookupCrc(0), -1);
}

// The built-in table's index, name order, flags and statistics are worked
// out when the program is built; a catalogue made at run time from the same
// entries works them out itself, and the two must agree on every lookup.
TEST(Catalogue, CompiledTableAgreesWithOneBuiltFromItsEntries) {
  const Catalogue table = builtInCatalogue();
  std::vector<CatalogueEntry> entries;
  for (int i = 0; i < table.entryCount(); ++i)
    entries.push_back(
        {table.entryCrc(i), table.entryName(i), table.entrySize(i), flagsFromName(table.entryName(i))});
  // Twins of the first entry's CRC and of the last one's name: the first of
  // each must still be the one found.
  entries.push_back({table.entryCrc(0), "Twin (U)", 0, 0});
  // The twins stand last, so a lookup that returned the last match instead of the first would give
  // their indexes and fail below.
  entries.push_back({0x01020304u, table.entryName(table.entryCount() - 1), 0, 0});
  const Catalogue made = Catalogue::fromEntries(entries);
  for (int i = 0; i < table.entryCount(); ++i) {
    ASSERT_EQ(table.entryFlags(i), made.entryFlags(i)) << table.entryName(i);
    ASSERT_EQ(table.lookupCrc(table.entryCrc(i)), made.lookupCrc(table.entryCrc(i))) << i;
    ASSERT_EQ(table.lookupName(table.entryName(i)), made.lookupName(table.entryName(i))) << i;
    ASSERT_EQ(table.lookupName(table.entryName(i)), i) << "names are unique in the table";
  }
  EXPECT_EQ(made.lookupCrc(table.entryCrc(0)), 0);
  EXPECT_EQ(made.lookupName(table.entryName(table.entryCount() - 1)), table.entryCount() - 1);
  for (const char* absent : {"", "Twin (U) ", "zzz"}) EXPECT_EQ(table.lookupName(absent), -1) << absent;
  const TableStatistics compiled = table.statistics();
  TableStatistics counted = made.statistics();
  // Takes off the two twins. They were added with no flags, so the other counts must already
  // agree.
  counted.entries -= 2;
  EXPECT_EQ(
      std::tie(compiled.entries, compiled.redumps, compiled.hacks, compiled.badDumps, compiled.unclassed),
      std::tie(counted.entries, counted.redumps, counted.hacks, counted.badDumps, counted.unclassed));
}

}  // namespace

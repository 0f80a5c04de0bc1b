#include "db/rom_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/category_config.h"
#include "support/test_support.h"

namespace {

std::string crcText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

std::string upperCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

bool isStored(uint32_t value) {
  for (uint32_t crc : gDb.crcValues)
    if (crc == value) return true;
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
  for (int i = 0; i < entryCount(); ++i) {
    for (int k = 0; k < 8; ++k)
      if (std::isalpha(static_cast<unsigned char>(entryText(i)[k]))) return i;
  }
  return -1;
}

class RomDatabase : public testing::Test {
 protected:
  void SetUp() override { resetAllState(); }
  void TearDown() override { setLookupKey(0); }
};

TEST_F(RomDatabase, ParseFillsCrcsAndClearsCounters) {
  gDb.haveCount.assign(gDb.haveCount.size(), 5);
  gDb.sessionCount.assign(gDb.sessionCount.size(), 7);
  parseDatabase();
  const size_t count = static_cast<size_t>(entryCount());
  ASSERT_GT(count, 0u);
  ASSERT_EQ(gDb.crcValues.size(), count);
  ASSERT_EQ(gDb.haveCount.size(), count);
  ASSERT_EQ(gDb.sessionCount.size(), count);
  for (int i = 0; i < entryCount(); ++i) {
    const size_t at = static_cast<size_t>(i);
    ASSERT_EQ(crcText(gDb.crcValues[at]), std::string(entryText(i), 8)) << i;
    ASSERT_EQ(gDb.haveCount[at], 0) << i;
    ASSERT_EQ(gDb.sessionCount[at], 0) << i;
    ASSERT_STREQ(entryName(i), entryText(i) + kNameOffset);
  }
}

TEST_F(RomDatabase, EveryStoredCrcFindsItsOwnEntry) {
  for (int i = 0; i < entryCount(); ++i) {
    ASSERT_EQ(lookupCrc(tableCrc(i)), i);
    ASSERT_EQ(lookupCrcText(entryText(i), 0), i);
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
    EXPECT_EQ(lookupCrcText(c.text.c_str(), c.start), c.expected);
  }
}

TEST_F(RomDatabase, LookupCrcTextWithoutKey) {
  const int last = entryCount() - 1;
  const int lettered = entryWithLetterDigit();
  ASSERT_GE(lettered, 0);
  const std::string lastCrc = crcText(tableCrc(last));
  const std::string unknown = crcText(unknownCrc(0x12345678u));
  const LookupTextCase cases[] = {
      {"first entry text", entryText(0), 0, 0},
      {"last entry text", entryText(last), 0, last},
      {"bare CRC text", lastCrc, 0, last},
      {"only the first eight characters count", lastCrc + "trailing junk", 0, last},
      {"upper-case digits never match exactly", upperCase(crcText(tableCrc(lettered))), 0, -1},
      {"seven characters never match", lastCrc.substr(0, 7), 0, -1},
      {"unknown CRC", unknown, 0, -1},
      {"start at the entry itself", lastCrc, last, last},
      {"start past the entry", crcText(tableCrc(0)), 1, -1},
      {"start at the end of the table", crcText(tableCrc(0)), entryCount(), -1},
      {"start beyond the end", crcText(tableCrc(0)), entryCount() + 100, -1},
      {"negative start counts as the beginning", crcText(tableCrc(0)), -5, 0},
      {"empty text", "", 0, -1},
  };
  expectLookups(cases);
  EXPECT_EQ(lookupCrcText(nullptr, 0), -1);
}

TEST_F(RomDatabase, LookupCrcTextWithKey) {
  const int target = entryCount() / 2;
  setLookupKey(0x5a5aa5a5u);
  const uint32_t keyed = tableCrc(target) ^ lookupKey();
  ASSERT_FALSE(isStored(keyed)) << "pick another key";
  uint32_t nowhere = 1;
  while (isStored(nowhere) || isStored(nowhere ^ lookupKey())) ++nowhere;
  const int lettered = entryWithLetterDigit();
  const LookupTextCase cases[] = {
      {"key pass finds value XOR key", crcText(keyed), 0, target},
      {"key pass reads upper-case digits", upperCase(crcText(keyed)), 0, target},
      {"key pass respects start", crcText(keyed), target + 1, -1},
      {"key pass from the entry itself", crcText(keyed), target, target},
      {"stored CRC still found by the exact pass", entryText(lettered), 0, lettered},
      {"unknown with and without the key", crcText(nowhere), 0, -1},
  };
  expectLookups(cases);
}

TEST_F(RomDatabase, KeyPassReadsDigitsUpToTheFirstNonHexCharacter) {
  const int target = 3;
  // "abc" reads as 0xabc; "abcxyz12" stops at 'x' and reads the same.
  setLookupKey(0xabcu ^ tableCrc(target));
  ASSERT_NE(lookupKey(), 0u);
  EXPECT_EQ(lookupCrcText("abc", 0), target);
  EXPECT_EQ(lookupCrcText("abcxyz12", 0), target);
}

// The lookups as plain walks over the entry texts: the index must give the
// very same answers.
int referenceLookupText(const char* text, int start) {
  auto search = [&](const char* wanted) {
    if (std::strlen(wanted) < 8) return -1;
    for (int i = start; i < entryCount(); ++i)
      if (std::strncmp(entryText(i), wanted, 8) == 0) return i;
    return -1;
  };
  int found = search(text);
  if (found >= 0 || lookupKey() == 0) return found;
  char digits[9] = {};
  std::memcpy(digits, text, std::min<size_t>(8, std::strlen(text)));
  uint32_t value = 0;
  for (const char* p = digits; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
    value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(*p))
                                                   ? *p - '0'
                                                   : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
  return search(crcText(value ^ lookupKey()).c_str());
}

TEST_F(RomDatabase, IndexAgreesWithAPlainWalk) {
  const uint32_t keys[] = {0, 0x5a5aa5a5u, tableCrc(0) ^ tableCrc(1)};
  uint32_t seed = 20240501u;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (uint32_t key : keys) {
    setLookupKey(key);
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE(testing::Message() << "key " << key << " round " << round);
      const int index = static_cast<int>(next() % static_cast<uint32_t>(entryCount()));
      std::string text;
      switch (round % 5) {
        case 0:
          text = entryText(index);
          break;
        case 1:
          text = crcText(tableCrc(index) ^ key);
          break;
        case 2:
          text = upperCase(crcText(tableCrc(index) ^ key));
          break;
        case 3:
          text = crcText(tableCrc(index)).substr(0, next() % 9);
          break;
        default:
          text = crcText(next() ^ (next() << 24));
          break;
      }
      const int start = (round % 3 == 0) ? static_cast<int>(next() % static_cast<uint32_t>(entryCount())) : 0;
      ASSERT_EQ(lookupCrcText(text.c_str(), start), referenceLookupText(text.c_str(), start)) << text;
    }
  }
}

TEST_F(RomDatabase, StoredCrcWinsOverTheKey) {
  const int own = 3;
  const int other = 7;
  // With this key the stored CRC of `own` XOR key is the CRC of `other`.
  setLookupKey(tableCrc(own) ^ tableCrc(other));
  EXPECT_EQ(lookupCrc(tableCrc(own)), own);
  EXPECT_EQ(lookupCrcText(entryText(own), 0), own);
  EXPECT_EQ(lookupCrc(tableCrc(other)), other);
}

TEST_F(RomDatabase, LookupCrc) {
  const uint32_t unknown = unknownCrc(0xdeadbeefu);
  EXPECT_EQ(lookupCrc(unknown), -1);
  const int target = entryCount() - 2;
  setLookupKey(unknown ^ tableCrc(target));
  EXPECT_EQ(lookupCrc(unknown), target);
  uint32_t nowhere = 0x00c0ffeeu;
  while (isStored(nowhere) || isStored(nowhere ^ lookupKey())) ++nowhere;
  EXPECT_EQ(lookupCrc(nowhere), -1);
}

TEST_F(RomDatabase, LookupsParseOnFirstUse) {
  gDb = RomDatabaseState{};
  EXPECT_EQ(lookupCrc(tableCrc(1)), 1);
  gDb = RomDatabaseState{};
  EXPECT_EQ(lookupCrcText(entryText(2), 0), 2);
  gDb = RomDatabaseState{};
  countCopy(0);
  ASSERT_EQ(gDb.haveCount.size(), static_cast<size_t>(entryCount()));
  EXPECT_EQ(gDb.haveCount[0], 1);
}

TEST_F(RomDatabase, CountCopySaturatesAndIgnoresBadIndexes) {
  const int index = 4;
  for (int i = 0; i < 300; ++i) countCopy(index);
  EXPECT_EQ(gDb.haveCount[index], 127);
  EXPECT_EQ(gDb.sessionCount[index], 127);
  gDb.haveCount[index] = 126;
  gDb.sessionCount[index] = 3;
  countCopy(index);
  countCopy(index);
  EXPECT_EQ(gDb.haveCount[index], 127);
  EXPECT_EQ(gDb.sessionCount[index], 5);
  countCopy(-1);
  countCopy(entryCount());
  for (int i = 0; i < entryCount(); ++i) {
    if (i == index) continue;
    ASSERT_EQ(gDb.haveCount[static_cast<size_t>(i)], 0) << i;
    ASSERT_EQ(gDb.sessionCount[static_cast<size_t>(i)], 0) << i;
  }
}

TEST_F(RomDatabase, OutOfRangeTextsAreEmpty) {
  EXPECT_STREQ(entryText(-1), "");
  EXPECT_STREQ(entryText(entryCount()), "");
  EXPECT_STREQ(entryName(entryCount()), "");
}

}  // namespace

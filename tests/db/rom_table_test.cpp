// The naming rules of the built-in table, checked over the table that is
// compiled into the program, and its agreement with the catalogues it was
// made from.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "db/rom_database.h"
#include "support/test_support.h"

namespace {

constexpr size_t kMinName = 7;
constexpr size_t kMaxName = 94;

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The title is the text before the first " (" or " ["; the table is sorted
// by it, then by the rest, both without letter case, then by CRC.
std::tuple<std::string, std::string, std::string> sortKey(int index) {
  const std::string name = entryName(index);
  size_t cut = std::min(name.find(" ("), name.find(" ["));
  if (cut == std::string::npos) cut = name.size();
  return {lowerCase(name.substr(0, cut)), lowerCase(name.substr(cut)), std::string(entryText(index), 8)};
}

bool bracketsBalanced(const std::string& name) {
  std::string open;
  for (char ch : name) {
    if (ch == '(' || ch == '[') {
      open += ch;
    } else if (ch == ')' || ch == ']') {
      if (open.empty() || open.back() != (ch == ')' ? '(' : '[')) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

// The CRCs of every rom in a catalogue file, lower-case.
std::vector<std::string> catalogueCrcs(const std::string& fileName) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/sources/" + fileName);
  std::vector<std::string> crcs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("rom ( name") == std::string::npos) continue;
    const size_t at = line.find(" crc ");
    if (at == std::string::npos || at + 13 > line.size()) continue;
    crcs.push_back(lowerCase(line.substr(at + 5, 8)));
  }
  return crcs;
}

TEST(RomTable, EntriesHaveTheStoredForm) {
  ASSERT_GT(entryCount(), 0);
  for (int i = 0; i < entryCount(); ++i) {
    const std::string text = entryText(i);
    SCOPED_TRACE(text);
    ASSERT_GT(text.size(), static_cast<size_t>(kNameOffset));
    for (int k = 0; k < 8; ++k)
      ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(text[k])) || (text[k] >= 'a' && text[k] <= 'f'));
    ASSERT_EQ(text[8], ' ');
  }
}

TEST(RomTable, NamesKeepTheNamingRules) {
  for (int i = 0; i < entryCount(); ++i) {
    const std::string name = entryName(i);
    SCOPED_TRACE(name);
    EXPECT_GE(name.size(), kMinName);
    EXPECT_LE(name.size(), kMaxName);
    for (char ch : name) {
      ASSERT_TRUE(ch >= 32 && ch <= 126);
      ASSERT_EQ(std::strchr("/\\:*?\"<>|{}", ch), nullptr);
    }
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
    EXPECT_EQ(name.find("  "), std::string::npos);
    EXPECT_TRUE(bracketsBalanced(name));
    EXPECT_TRUE(name.front() != '(' && name.front() != '[');
    EXPECT_EQ(name.find("ZZZ_"), std::string::npos);

    // Flags are written together; one per letter, and "[!]" comes last.
    std::set<char> letters;
    for (size_t at = name.find('['); at != std::string::npos; at = name.find('[', at + 1)) {
      ASSERT_LT(at + 1, name.size());
      EXPECT_TRUE(letters.insert(name[at + 1]).second) << "second flag " << name[at + 1];
    }
    const size_t verified = name.find("[!]");
    if (verified != std::string::npos) {
      EXPECT_EQ(verified + 3, name.size());
    }
  }
}

TEST(RomTable, CrcsAndNamesAreUnique) {
  std::map<std::string, int> crcs;
  std::map<std::string, int> names;
  for (int i = 0; i < entryCount(); ++i) {
    const std::string text = entryText(i);
    const auto crc = crcs.emplace(text.substr(0, 8), i);
    EXPECT_TRUE(crc.second) << text << " repeats the CRC of " << entryText(crc.first->second);
    const auto name = names.emplace(entryName(i), i);
    EXPECT_TRUE(name.second) << text << " repeats the name of " << entryText(name.first->second);
  }
}

TEST(RomTable, EntriesAreInTableOrder) {
  for (int i = 1; i < entryCount(); ++i)
    ASSERT_LT(sortKey(i - 1), sortKey(i)) << entryText(i - 1) << " / " << entryText(i);
}

TEST(RomTable, CompiledTableIsTheCommittedFile) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/rom_table.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::string line;
  int index = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(index, entryCount());
    ASSERT_EQ(line, entryText(index)) << index;
    ++index;
  }
  EXPECT_EQ(index, entryCount());
}

TEST(RomTable, VerifiedDumpsAreExactlyTheNoIntroImages) {
  std::set<std::string> noIntro;
  for (const char* file : {"no-intro--game-boy.dat", "no-intro--game-boy-color.dat"}) {
    const std::vector<std::string> crcs = catalogueCrcs(file);
    ASSERT_FALSE(crcs.empty()) << file;
    noIntro.insert(crcs.begin(), crcs.end());
  }
  std::map<std::string, int> byCrc;
  for (int i = 0; i < entryCount(); ++i) byCrc.emplace(std::string(entryText(i), 8), i);
  for (const std::string& crc : noIntro) {
    const auto found = byCrc.find(crc);
    ASSERT_NE(found, byCrc.end()) << crc << " of a No-Intro file is missing";
    const std::string name = entryName(found->second);
    EXPECT_EQ(name.substr(name.size() - 3), "[!]") << name;
  }
  for (int i = 0; i < entryCount(); ++i) {
    if (std::strstr(entryName(i), "[!]") != nullptr) {
      EXPECT_EQ(noIntro.count(std::string(entryText(i), 8)), 1u) << entryText(i);
    }
  }
}

}  // namespace

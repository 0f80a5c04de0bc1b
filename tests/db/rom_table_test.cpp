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
#include "rename/naming.h"
#include "rename/rename.h"
#include "run/run_options.h"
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
  const std::string name = gCatalogue.entryName(index);
  size_t cut = std::min(name.find(" ("), name.find(" ["));
  if (cut == std::string::npos) cut = name.size();
  return {lowerCase(name.substr(0, cut)), lowerCase(name.substr(cut)), gCatalogue.crcText(index)};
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

std::string titleOf(const std::string& name) {
  size_t cut = std::min(name.find(" ("), name.find(" ["));
  return cut == std::string::npos ? name : name.substr(0, cut);
}

// The first parenthesised tag after the title, where the region stands.
std::string firstTagOf(const std::string& name) {
  const std::string title = titleOf(name);
  if (name.compare(title.size(), 2, " (") != 0) return "";
  const size_t close = name.find(')', title.size());
  return name.substr(title.size() + 2, close - title.size() - 2);
}

struct CatalogueRom {
  std::string name;  // without its extension
  std::string crc;   // lower-case
};

// Every rom of a catalogue file, name and CRC.
std::vector<CatalogueRom> catalogueRoms(const std::string& fileName) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/sources/" + fileName);
  std::vector<CatalogueRom> roms;
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find("rom ( name \"");
    const size_t at = line.find(" crc ");
    if (start == std::string::npos || at == std::string::npos || at + 13 > line.size()) continue;
    const size_t nameStart = start + 12;
    const size_t nameEnd = line.find('"', nameStart);
    std::string name = line.substr(nameStart, nameEnd - nameStart);
    name = name.substr(0, name.rfind('.'));
    roms.push_back({name, lowerCase(line.substr(at + 5, 8))});
  }
  return roms;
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
  ASSERT_GT(gCatalogue.entryCount(), 0);
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    const std::string text = tableText(i);
    SCOPED_TRACE(text);
    ASSERT_GT(text.size(), static_cast<size_t>(9));
    for (int k = 0; k < 8; ++k)
      ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(text[k])) || (text[k] >= 'a' && text[k] <= 'f'));
    ASSERT_EQ(text[8], ' ');
  }
}

TEST(RomTable, NamesKeepTheNamingRules) {
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    const std::string name = gCatalogue.entryName(i);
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
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    const std::string text = tableText(i);
    const auto crc = crcs.emplace(text.substr(0, 8), i);
    EXPECT_TRUE(crc.second) << text << " repeats the CRC of " << tableText(crc.first->second);
    const auto name = names.emplace(gCatalogue.entryName(i), i);
    EXPECT_TRUE(name.second) << text << " repeats the name of " << tableText(name.first->second);
  }
}

TEST(RomTable, NamesAreSafeFileNamesEverywhere) {
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    const std::string name = gCatalogue.entryName(i);
    SCOPED_TRACE(name);
    // Windows drops a final '.' or blank; a leading '.' hides the file on
    // Unix systems and a leading '-' reads as an option.
    EXPECT_EQ(std::strchr(".- ", name.front()), nullptr);
    EXPECT_EQ(std::strchr(". ", name.back()), nullptr);
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = lowerCase(base);
    for (const char* device : {"con", "prn", "aux", "nul"}) EXPECT_NE(base, device);
    if (base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0)) {
      EXPECT_FALSE(base[3] >= '1' && base[3] <= '9');
    }
  }
}

// The program makes file names of table names with force63 and the
// separator options; on file systems that ignore letter case two of them
// must still differ. The tail check keeps one character of margin, so that
// no two names differ only in the first character force63 keeps of the end.
TEST(RomTable, NamesStayApartUnderEveryNamingOption) {
  static const struct {
    const char* label;
    bool force63, separatorGiven, noSeparator;
    char separator;
    bool tailMargin;
  } options[] = {
      {"plain", false, false, false, ' ', false},
      {"nosep", false, true, true, ' ', false},
      {"sep_", false, true, false, '_', false},
      {"force63", true, false, false, ' ', false},
      {"force63 nosep", true, true, true, ' ', false},
      {"force63 sep_", true, true, false, '_', false},
      {"force63, one character less of the tail", true, false, false, ' ', true},
  };
  for (const auto& option : options) {
    SCOPED_TRACE(option.label);
    RunOptions runOptions;
    runOptions.separatorGiven = option.separatorGiven;
    runOptions.noSeparator = option.noSeparator;
    runOptions.separatorChar = option.separator;
    std::map<std::string, int> seen;
    for (int i = 0; i < gCatalogue.entryCount(); ++i) {
      const std::string name = gCatalogue.entryName(i);
      std::string file = option.force63 ? shortenLongName(name) : name;
      if (option.tailMargin && file.size() > 24 && file.compare(21, 3, "...") == 0 && file != name)
        file.erase(24, 1);
      file = lowerCase(reshapeSeparators(file, runOptions));
      const auto found = seen.emplace(file, i);
      EXPECT_TRUE(found.second) << name << " and " << gCatalogue.entryName(found.first->second)
                                << " both give " << file;
    }
  }
}

// A TOSEC variant (alternate, bad dump, hack, translation...) of an image
// that No-Intro names is written under the No-Intro title and region, so
// that it sorts beside the verified dump.
TEST(RomTable, TosecVariantsStandUnderTheirNoIntroParent) {
  std::set<std::string> noIntro;
  for (const char* file : {"no-intro--game-boy.dat", "no-intro--game-boy-color.dat"}) {
    const std::vector<std::string> crcs = catalogueCrcs(file);
    noIntro.insert(crcs.begin(), crcs.end());
  }
  std::set<std::string> namedElsewhere = noIntro;
  for (const char* file : {"lost-level-archive--game-boy.dat", "lost-level-archive--game-boy-color.dat",
                           "homebrew--game-boy.dat"}) {
    const std::vector<std::string> crcs = catalogueCrcs(file);
    namedElsewhere.insert(crcs.begin(), crcs.end());
  }
  std::map<std::string, int> byCrc;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) byCrc.emplace(gCatalogue.crcText(i), i);

  // A TOSEC dump flag: its letters, an optional number, optional free text
  // after a blank; a translation needs its language.
  auto isFlag = [](const std::string& flag) {
    size_t at = 0;
    if (flag.rfind("cr", 0) == 0 || flag.rfind("tr", 0) == 0) {
      at = 2;
    } else if (!flag.empty() && std::strchr("abfhmoptu", flag[0]) != nullptr) {
      at = 1;
    } else {
      return false;
    }
    while (at < flag.size() && std::isdigit(static_cast<unsigned char>(flag[at]))) ++at;
    if (flag.rfind("tr", 0) == 0) return at < flag.size() && flag[at] == ' ' && at + 1 < flag.size();
    return at == flag.size() || flag[at] == ' ';
  };
  auto flagged = [&isFlag](const std::string& name) {
    for (size_t at = name.find('['); at != std::string::npos; at = name.find('[', at + 1))
      if (isFlag(name.substr(at + 1, name.find(']', at) - at - 1))) return true;
    return false;
  };
  auto stemOf = [](const std::string& name) {
    std::string stem = name.substr(0, name.find('['));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    return stem;
  };
  std::vector<CatalogueRom> roms;
  for (const char* file : {"tosec--game-boy.dat", "tosec--game-boy-color.dat"}) {
    const std::vector<CatalogueRom> some = catalogueRoms(file);
    roms.insert(roms.end(), some.begin(), some.end());
  }
  std::map<std::string, std::set<std::string>> parents;
  for (const CatalogueRom& rom : roms)
    if (!flagged(rom.name)) parents[stemOf(rom.name)].insert(rom.crc);

  int checked = 0;
  for (const CatalogueRom& rom : roms) {
    if (!flagged(rom.name) || namedElsewhere.count(rom.crc) != 0 || byCrc.count(rom.crc) == 0) continue;
    const auto parent = parents.find(stemOf(rom.name));
    if (parent == parents.end() || parent->second.size() != 1) continue;
    const std::string parentCrc = *parent->second.begin();
    if (parentCrc == rom.crc || noIntro.count(parentCrc) == 0) continue;
    const std::string variant = gCatalogue.entryName(byCrc[rom.crc]);
    const std::string verified = gCatalogue.entryName(byCrc[parentCrc]);
    SCOPED_TRACE(rom.name);
    EXPECT_EQ(titleOf(variant), titleOf(verified)) << variant << " / " << verified;
    EXPECT_EQ(firstTagOf(variant), firstTagOf(verified)) << variant << " / " << verified;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Catalogue names that once got lost or separated: titles with accented
// letters, and variants whose catalogues spell title or region otherwise.
TEST(RomTable, ImagesNamedAsTheirCataloguesMeanThem) {
  static const struct {
    const char* crc;
    const char* start;
  } cases[] = {
      {"13b08312", "Ninoid (W)"},
      {"5fd53151", "Senshijidaino kyoryu - DINOPREHIS! (W)"},
      {"9245fa9f", "Huxley Pig GBC (W)"},
      {"dfd9efd6", "Aerostar (J) ["},
      {"886576af", "Atomic Punk (U) ["},
      {"8bc985b5", "Arcade Classic No. 1 - Asteroids & Missile Command (UE) ["},
  };
  std::map<std::string, int> byCrc;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) byCrc.emplace(gCatalogue.crcText(i), i);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crc);
    const auto found = byCrc.find(c.crc);
    ASSERT_NE(found, byCrc.end());
    EXPECT_EQ(std::string(gCatalogue.entryName(found->second)).rfind(c.start, 0), 0u)
        << gCatalogue.entryName(found->second);
  }
}

TEST(RomTable, EntriesAreInTableOrder) {
  for (int i = 1; i < gCatalogue.entryCount(); ++i)
    ASSERT_LT(sortKey(i - 1), sortKey(i)) << tableText(i - 1) << " / " << tableText(i);
}

TEST(RomTable, CompiledTableIsTheCommittedFile) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/rom_table.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::string line;
  int index = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(index, gCatalogue.entryCount());
    ASSERT_EQ(line, tableText(index)) << index;
    ++index;
  }
  EXPECT_EQ(index, gCatalogue.entryCount());
  // The sizes ride in step with the entries; a shifted list would give each
  // entry its neighbour's size.
  std::ifstream sizes(std::string(VQ_SOURCE_DIR) + "/data/rom_sizes.txt", std::ios::binary);
  ASSERT_TRUE(sizes);
  index = 0;
  while (std::getline(sizes, line)) {
    ASSERT_LT(index, gCatalogue.entryCount());
    ASSERT_EQ(line, gCatalogue.crcText(index) + " " + std::to_string(gCatalogue.entrySize(index))) << index;
    ++index;
  }
  EXPECT_EQ(index, gCatalogue.entryCount());
}

TEST(RomTable, VerifiedDumpsAreExactlyTheNoIntroImages) {
  std::set<std::string> noIntro;
  for (const char* file : {"no-intro--game-boy.dat", "no-intro--game-boy-color.dat"}) {
    const std::vector<std::string> crcs = catalogueCrcs(file);
    ASSERT_FALSE(crcs.empty()) << file;
    noIntro.insert(crcs.begin(), crcs.end());
  }
  std::map<std::string, int> byCrc;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) byCrc.emplace(gCatalogue.crcText(i), i);
  for (const std::string& crc : noIntro) {
    const auto found = byCrc.find(crc);
    ASSERT_NE(found, byCrc.end()) << crc << " of a No-Intro file is missing";
    const std::string name = gCatalogue.entryName(found->second);
    EXPECT_EQ(name.substr(name.size() - 3), "[!]") << name;
  }
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    if (std::strstr(gCatalogue.entryName(i), "[!]") != nullptr) {
      EXPECT_EQ(noIntro.count(gCatalogue.crcText(i)), 1u) << tableText(i);
    }
  }
}

}  // namespace

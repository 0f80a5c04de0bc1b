/*
 * Checks how category configuration text becomes rules, a CRC key and an extension list, and how
 * an entry name is then matched against the rules. One table feeds parseCategoryConfig from memory
 * and compares the stored values and printed messages; another fills patterns directly and asks
 * matchCategoryName for a slot. The last tests load VellInfo.cfg from the program folder and
 * follow configLoaded, which decides whether a later load reads the file again. Some values
 * survive a parse or load, so the state of run_.config before a call matters.
 */
#include "config/category_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

// One rule slot as it should stand after parsing. The folder is written with forward slashes and
// its closing separator; expectRules converts it with nativePath before comparing.
struct ExpectedRule {
  std::string pattern;
  std::string folder;
  std::string extension;
  // False when the second semicolon is followed by n or N: "A:F;gb;N" and "A:F;;n" clear it, while
  // "A:F;gb;x" and "A:F;gb;" leave it true.
  bool counted;
};

struct ConfigCase {
  std::string name;
  std::string text;
  std::vector<ExpectedRule> rules;
  // KEY is read as hexadecimal up to the first other character, so 1f gives 0x1f, or 31, and zz
  // gives 0. The nine digits 123456789 need more than 32 bits and give 0xffffffff.
  uint32_t key;
  // EXT=gb gets a leading dot and becomes .gb, while EXT=.gbc.cgb already has one and stays as it
  // is. Without an EXT line in the section the default applies.
  std::string extensions;
  // The exact stdout text. A refused line is quoted together with its line end, so the closing
  // quote lands on the next output line.
  std::string messages;
};

std::string categoryLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "Pat" + std::to_string(i) + ":Dir" + std::to_string(i) + "\n";
  return text;
}

std::vector<ExpectedRule> categoryRules(int count) {
  std::vector<ExpectedRule> rules;
  for (int i = 0; i < count; ++i)
    rules.push_back({"Pat" + std::to_string(i), "Dir" + std::to_string(i) + "/", "", true});
  return rules;
}

const std::string kDefault = kDefaultExtensionList;
// Expected once 64 rules are stored, even if no 65th follows. Reading stops there: in the 65-line
// row the KEY, EXT and nonsense lines at the end change nothing and print nothing.
const std::string kOnly64 = "Only 64 patterns allowed!\n";

// Several rows turn on the 199 characters of a line that count. In the long comment rows # and 198
// c fill them, so the KEY, EXT or category text behind is dropped with the comment; with 197 c the
// line end is the 199th character and the next line is read normally. The NUL row gives its
// length, 15, because a string built from the bare literal would end at the NUL.
std::vector<ConfigCase> configCases() {
  const std::string z250(250, 'z');
  // The longest pattern accepted. One more p makes 100 and the line is refused without using up a
  // slot, so the B:G after it lands in slot 0.
  const std::string p99(99, 'p');
  // The added separator counts towards the folder limit: 98 f and a slash make 99 and are kept, 99
  // f and a slash make 100 and are refused.
  const std::string f98(98, 'f');
  return {
      {"empty file", "", {}, 0, kDefault, ""},
      {"no section line: nothing applies, no message",
       "KEY=12\nEXT=gb\nA:B\nnonsense\n",
       {},
       0,
       kDefault,
       ""},
      {"the example category",
       "[Qor]\n(PD):Public Domain;gb;N\n",
       {{"(PD)", "Public Domain/", "gb", false}},
       0,
       kDefault,
       ""},
      {"rest of the section line is ignored",
       "[Qor] categories follow\nA:F\n",
       {{"A", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"section line is case-sensitive", "[qor]\nA:F\n", {}, 0, kDefault, ""},
      {"closed by another section and reopened",
       "[Qor]\nA:F1\n[XYZ]\nB:F2\nKEY=5\nEXT=x\nnonsense\n[Qor]\nC:F3\n",
       {{"A", "F1/", "", true}, {"C", "F3/", "", true}},
       0,
       kDefault,
       ""},
      {"[Qor] inside the section keeps it open",
       "[Qor]\n[Qor]\nA:F\n",
       {{"A", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"[b:Bad is a category", "[Qor]\n[b:Bad\n", {{"[b", "Bad/", "", true}}, 0, kDefault, ""},
      {"bracket line with colon after a closing bracket is a category",
       "[Qor]\n[X]:Y\n",
       {{"[X]", "Y/", "", true}},
       0,
       kDefault,
       ""},
      {"bracket line without closing bracket is not interpretable",
       "[Qor]\n[abc\n",
       {},
       0,
       kDefault,
       "Cannot interpret \"[abc\n\"\n"},
      {"empty pattern occupies a slot",
       "[Qor]\n:x\nA:y\n",
       {{"", "x/", "", true}, {"A", "y/", "", true}},
       0,
       kDefault,
       ""},
      {"six-character extension dropped, N still applies",
       "[Qor]\nA:F;toolng;N\n",
       {{"A", "F/", "", false}},
       0,
       kDefault,
       ""},
      {"five-character extension kept", "[Qor]\nA:F;abcde\n", {{"A", "F/", "abcde", true}}, 0, kDefault, ""},
      {"lower-case n clears counted, empty extension",
       "[Qor]\nA:F;;n\n",
       {{"A", "F/", "", false}},
       0,
       kDefault,
       ""},
      {"other letter after second semicolon keeps counted",
       "[Qor]\nA:F;gb;x\n",
       {{"A", "F/", "gb", true}},
       0,
       kDefault,
       ""},
      {"nothing after second semicolon keeps counted",
       "[Qor]\nA:F;gb;\n",
       {{"A", "F/", "gb", true}},
       0,
       kDefault,
       ""},
      {"text after N is ignored", "[Qor]\nA:F;gb;No;more\n", {{"A", "F/", "gb", false}}, 0, kDefault, ""},
      {"empty folder becomes a single separator", "[Qor]\nA:\n", {{"A", "/", "", true}}, 0, kDefault, ""},
      {"backslash folders stored with slashes",
       "[Qor]\nA:Hacks\\Japan\nB:Hacks\\\nC:Hacks/\n",
       {{"A", "Hacks/Japan/", "", true}, {"B", "Hacks/", "", true}, {"C", "Hacks/", "", true}},
       0,
       kDefault,
       ""},
      {"colon after the first stays in the folder",
       "[Qor]\nA:B:C\n",
       {{"A", "B:C/", "", true}},
       0,
       kDefault,
       ""},
      {"folder cut at a byte above 127", "[Qor]\nA:Fo\xe9o;gb\n", {{"A", "Fo/", "", true}}, 0, kDefault, ""},
      {"pattern keeps blanks and stars",
       "[Qor]\nHack*(U) :F\n",
       {{"Hack*(U) ", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"EXT=gb", "[Qor]\nEXT=gb\n", {}, 0, ".gb", ""},
      {"EXT= alone", "[Qor]\nEXT=\n", {}, 0, ".", ""},
      {"EXT with its own dot", "[Qor]\nEXT=.gbc.cgb\n", {}, 0, ".gbc.cgb", ""},
      {"later EXT replaces earlier", "[Qor]\nEXT=.gb\nEXT=gbc\n", {}, 0, ".gbc", ""},
      {"EXT cut at a control character", "[Qor]\nEXT=gb\tjunk\n", {}, 0, ".gb", ""},
      {"EXT line is not a category", "[Qor]\nEXT=a:b\n", {}, 0, ".a:b", ""},
      {"KEY=0", "[Qor]\nKEY=0\n", {}, 0, kDefault, ""},
      {"KEY=zz gives 0", "[Qor]\nKEY=zz\n", {}, 0, kDefault, ""},
      {"KEY stops at first non-hex", "[Qor]\nKEY=deadBEEFxyz\n", {}, 0xdeadbeefu, kDefault, ""},
      {"KEY with a prefix is 0", "[Qor]\nKEY=0x1f\n", {}, 0, kDefault, ""},
      {"KEY beyond 32 bits saturates", "[Qor]\nKEY=123456789\n", {}, 0xffffffffu, kDefault, ""},
      {"KEY line is not a category", "[Qor]\nKEY=1:2\n", {}, 1, kDefault, ""},
      {"later KEY replaces earlier", "[Qor]\nKEY=1\nKEY=2\n", {}, 2, kDefault, ""},
      {"not interpretable, line end included",
       "[Qor]\nnonsense\n",
       {},
       0,
       kDefault,
       "Cannot interpret \"nonsense\n\"\n"},
      {"not interpretable without line end at end of file",
       "[Qor]\nabc",
       {},
       0,
       kDefault,
       "Cannot interpret \"abc\"\n"},
      {"ignored lines", "[Qor]\n#A:B\nx\n\n#\n", {}, 0, kDefault, ""},
      {"comment line ignored even when long enough to be a category",
       "[Qor]\n# KEY=5 EXT=gb A:B\n",
       {},
       0,
       kDefault,
       ""},
      {"short line at end of file ignored", "[Qor]\nab", {}, 0, kDefault, ""},
      {"CRLF line ends read as plain line ends",
       "[Qor]\r\nA:F;gb;N\r\nbad\r\nKEY=1f\r\nEXT=gbc\r\nx\r\n",
       {{"A", "F/", "gb", false}},
       0x1f,
       ".gbc",
       "Cannot interpret \"bad\n\"\n"},
      {"bytes after a NUL are not part of the line",
       std::string("[Qor]\nA:F\0junk\n", 15),
       {{"A", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"the tail of a long comment line is never a statement",
       "[Qor]\n#" + std::string(198, 'c') + "KEY=AB\n",
       {},
       0,
       kDefault,
       ""},
      {"nor does it set the extension list",
       "[Qor]\n#" + std::string(198, 'c') + "EXT=.zz\n",
       {},
       0,
       kDefault,
       ""},
      {"a long line is reported once, by the part that counts",
       "[Qor]\n" + z250 + "\n",
       {},
       0,
       kDefault,
       "Cannot interpret \"" + std::string(199, 'z') + "\"\n"},
      {"nor does it set a category", "[Qor]\n#" + std::string(198, 'c') + "A:F\n", {}, 0, kDefault, ""},
      {"a byte-order mark before the first line is skipped",
       "\xEF\xBB\xBF[Qor]\nKEY=AB\nA:F\n",
       {{"A", "F/", "", true}},
       0xab,
       kDefault,
       ""},
      {"piece of exactly 199 characters with its line end",
       "[Qor]\n#" + std::string(197, 'c') + "\nA:F\n",
       {{"A", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"CR LF split over the piece limit",
       "[Qor]\n#" + std::string(198, 'c') + "\r\nA:F\n",
       {{"A", "F/", "", true}},
       0,
       kDefault,
       ""},
      {"pattern of 99 characters kept", "[Qor]\n" + p99 + ":F\n", {{p99, "F/", "", true}}, 0, kDefault, ""},
      {"pattern of 100 characters refused",
       "[Qor]\n" + p99 + "p:F\nB:G\n",
       {{"B", "G/", "", true}},
       0,
       kDefault,
       "Cannot interpret \"" + p99 + "p:F\n\"\n"},
      {"folder of 99 characters with its separator kept",
       "[Qor]\nA:" + f98 + "\n",
       {{"A", f98 + "/", "", true}},
       0,
       kDefault,
       ""},
      {"folder of 100 characters with its separator refused",
       "[Qor]\nA:" + f98 + "f\n",
       {},
       0,
       kDefault,
       "Cannot interpret \"A:" + f98 + "f\n\"\n"},
      {"a folder stepping out of the output folder refused",
       "[Qor]\nA:../up\nB:x\\..\\..\nC:..x/y..\n",
       {{"C", "..x/y../", "", true}},
       0,
       kDefault,
       "Cannot interpret \"A:../up\n\"\nCannot interpret \"B:x\\..\\..\n\"\n"},
      {"an extension with a separator refused",
       "[Qor]\nA:F;g/b\nB:G;a\\b\n",
       {},
       0,
       kDefault,
       "Cannot interpret \"A:F;g/b\n\"\nCannot interpret \"B:G;a\\b\n\"\n"},
      {"exactly 64 categories: all stored, message printed", "[Qor]\n" + categoryLines(64), categoryRules(64),
       0, kDefault, kOnly64},
      {"65 categories: the rest is not read", "[Qor]\n" + categoryLines(65) + "KEY=7\nEXT=gbc\nnonsense\n",
       categoryRules(64), 0, kDefault, kOnly64},
      {"refused lines do not count towards the limit", "[Qor]\nnonsense\n" + categoryLines(64),
       categoryRules(64), 0, kDefault, "Cannot interpret \"nonsense\n\"\n" + kOnly64},
  };
}

class CategoryConfigTest : public RunTest {
 protected:
  std::string parseCapturingStdout(const std::string& text) {
    testing::internal::CaptureStdout();
    // Passes the size explicitly, so a NUL inside the text reaches the parser instead of ending
    // the input.
    parseCategoryConfig(run_.config, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                        run_.console);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  void expectRules(const std::vector<ExpectedRule>& rules) {
    // Walks all slots, not just the expected ones, so an extra rule or one left over from an
    // earlier parse is noticed.
    for (int i = 0; i < kMaxCategoryRules; ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      const CategoryRule& got = run_.config.rules[i];
      if (i < static_cast<int>(rules.size())) {
        EXPECT_EQ(got.pattern, rules[i].pattern);
        EXPECT_EQ(got.folder, nativePath(rules[i].folder));
        EXPECT_EQ(got.extension, rules[i].extension);
        EXPECT_EQ(got.counted, rules[i].counted);
      } else {
        EXPECT_EQ(got.pattern, "");
        EXPECT_EQ(got.folder, "");
        EXPECT_EQ(got.extension, "");
        EXPECT_TRUE(got.counted);
      }
    }
  }

  std::string loadCapturingStdout() {
    testing::internal::CaptureStdout();
    loadCategoryConfig(run_.config, run_.state.programDir, run_.console);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(CategoryConfigTest, LineRules) {
  for (const ConfigCase& c : configCases()) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh config because parsing leaves crcKey alone when no KEY line applies;
    // otherwise the key of one row would show up in the next.
    run_.config = CategoryConfig{};
    std::string out = parseCapturingStdout(c.text);
    EXPECT_EQ(out, c.messages);
    EXPECT_TRUE(run_.config.configLoaded);
    EXPECT_EQ(run_.config.crcKey, c.key);
    EXPECT_EQ(run_.config.extensionList, c.extensions);
    expectRules(c.rules);
  }
}

// The first text leaves two rules, the list .gbc and the key 0x10. The second has one rule and
// neither EXT nor KEY, so slot 1 must be emptied and the list must return to the default, but the
// key stays.
TEST_F(CategoryConfigTest, ParseClearsOldRulesButKeepsKeyUnlessSet) {
  std::string first = "[Qor]\nA:F;gb;N\nB:G\nEXT=gbc\nKEY=10\n";
  (void)parseCapturingStdout(first);
  (void)parseCapturingStdout("[Qor]\nC:H\n");
  expectRules({{"C", "H/", "", true}});
  EXPECT_EQ(run_.config.crcKey, 0x10u);
  EXPECT_EQ(run_.config.extensionList, kDefault);
}

struct MatchCase {
  std::string name;
  std::vector<std::string> patterns;
  std::string entryName;
  int expected;
};

// A pattern is split at its stars, and each piece has to occur somewhere in the name, in any
// order: Hack*(U) gives Hack and (U), both found in "Game (U) (Hack) [h1]". Empty pieces match, so
// a lone star accepts everything. A wholly empty pattern instead ends the search: with (J), an
// empty pattern and Game, the third slot is not reached.
TEST_F(CategoryConfigTest, MatchCategoryName) {
  const MatchCase cases[] = {
      {"Hack*(U) with Hack first", {"Hack*(U)"}, "Hack Game (U) [!]", 0},
      {"Hack*(U) in either order", {"Hack*(U)"}, "Game (U) (Hack) [h1]", 0},
      {"Hack*(U) needs both pieces", {"Hack*(U)"}, "Hack Game (J)", -1},
      {"*(J) matches any name containing (J)", {"*(J)"}, "Some Game (J) [b1]", 0},
      {"*(J) does not match (JU)", {"*(J)"}, "Some Game (JU)", -1},
      {"pieces are case-sensitive", {"(pd)"}, "Demo (PD)", -1},
      {"doubled and trailing stars are empty pieces", {"**Demo*"}, "A Demo (PD)", 0},
      {"a lone star matches everything", {"*"}, "Anything", 0},
      {"first matching slot wins", {"(U)", "Game"}, "Game (U)", 0},
      {"later slot when the first fails", {"(J)", "Game"}, "Game (U)", 1},
      {"empty pattern stops matching", {"(J)", "", "Game"}, "Game (U)", -1},
      {"empty pattern in the first slot stops everything", {"", "Game"}, "Game", -1},
      {"no rules", {}, "Game", -1},
      {"piece longer than the name", {"Much longer than the name"}, "Short", -1},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    run_.config = CategoryConfig{};
    // Fills the slots without the parser. The parser can store an empty pattern too, from a line
    // such as ":x", and that rule then hides the ones after it from matching.
    for (size_t i = 0; i < c.patterns.size(); ++i) run_.config.rules[i].pattern = c.patterns[i];
    EXPECT_EQ(matchCategoryName(run_.config, c.entryName.c_str()), c.expected);
  }
  EXPECT_EQ(matchCategoryName(run_.config, nullptr), -1);
}

TEST_F(CategoryConfigTest, MatchCategoryFullSlotsAndTable) {
  // With a pattern in every slot no empty one is left to end the search, so it has to stop at the
  // end of the array.
  for (int i = 0; i < kMaxCategoryRules; ++i)
    run_.config.rules[i].pattern = "no such text " + std::to_string(i);
  EXPECT_EQ(matchCategoryName(run_.config, "Game"), -1);
  // The last slot must still be tried; a search that ended one slot early would return -1 here.
  run_.config.rules[kMaxCategoryRules - 1].pattern = "Game";
  EXPECT_EQ(matchCategoryName(run_.config, "Game"), kMaxCategoryRules - 1);

  ASSERT_GT(gCatalogue.entryCount(), 0);
  run_.config = CategoryConfig{};
  run_.config.rules[0].pattern = gCatalogue.entryName(gCatalogue.entryCount() - 1);
  EXPECT_EQ(matchCategoryName(run_.config, gCatalogue.entryName(gCatalogue.entryCount() - 1)), 0);
  // The indexes -1 and entryCount() lie just outside the table on either side; what entryName
  // gives for them must match no rule.
  EXPECT_EQ(matchCategoryName(run_.config, gCatalogue.entryName(-1)), -1);
  EXPECT_EQ(matchCategoryName(run_.config, gCatalogue.entryName(gCatalogue.entryCount())), -1);
}

TEST_F(CategoryConfigTest, MissingFileUsesDefaultsAndIsTriedAgain) {
  // Old values are planted to show what a failed load replaces: the extension list returns to the
  // default and the rules are emptied, while crcKey survives.
  run_.config.crcKey = 0x55;
  run_.config.extensionList = ".old";
  run_.config.rules[0].pattern = "stale";
  std::string path = run_.state.programDir + "VellInfo.cfg";
  EXPECT_EQ(loadCapturingStdout(), "Cannot open " + path + " Using Defaults\n");
  EXPECT_FALSE(run_.config.configLoaded);
  EXPECT_EQ(run_.config.extensionList, kDefault);
  EXPECT_EQ(run_.config.rules[0].pattern, "");
  EXPECT_EQ(run_.config.crcKey, 0x55u);

  // configLoaded is still false, so the file is tried again and the message is printed a second
  // time.
  EXPECT_EQ(loadCapturingStdout(), "Cannot open " + path + " Using Defaults\n");

  writeText(path, "[Qor]\nA:F\nEXT=gbc\n");
  EXPECT_EQ(loadCapturingStdout(), "");
  EXPECT_TRUE(run_.config.configLoaded);
  expectRules({{"A", "F/", "", true}});
  EXPECT_EQ(run_.config.extensionList, ".gbc");
  EXPECT_EQ(run_.config.crcKey, 0x55u);
}

TEST_F(CategoryConfigTest, LoadedFileIsNotReadAgain) {
  std::string path = run_.state.programDir + "VellInfo.cfg";
  writeText(path, "[Qor]\nA:F\nKEY=3\n");
  EXPECT_EQ(loadCapturingStdout(), "");
  // Each content line here would show if it were read: B:G in the rules, 4 as the key and nonsense
  // as a message.
  writeText(path, "[Qor]\nB:G\nKEY=4\nnonsense\n");
  EXPECT_EQ(loadCapturingStdout(), "");
  expectRules({{"A", "F/", "", true}});
  EXPECT_EQ(run_.config.crcKey, 3u);

  std::remove(path.c_str());
  EXPECT_EQ(loadCapturingStdout(), "");
  EXPECT_TRUE(run_.config.configLoaded);
}

TEST_F(CategoryConfigTest, FolderInPlaceOfTheFileCannotBeOpened) {
  std::string path = run_.state.programDir + "VellInfo.cfg";
  // On Linux fopen can open a folder for reading and the failure comes with the first read. The
  // loader has to report a file it cannot open, not take the folder for an empty file, which would
  // count as loaded.
  ASSERT_TRUE(makeDirectory(path));
  EXPECT_EQ(loadCapturingStdout(), "Cannot open " + path + " Using Defaults\n");
  EXPECT_FALSE(run_.config.configLoaded);
  EXPECT_EQ(run_.config.extensionList, kDefault);
}

TEST_F(CategoryConfigTest, FileMessagesAndCrlfFromDisk) {
  writeText(run_.state.programDir + "VellInfo.cfg", "# mine\r\n[Qor]\r\n(PD):Public Domain;gb;N\r\nwhat\r\n");
  // The carriage return is gone from the quoted line, and the comment ahead of the section line
  // causes no message.
  EXPECT_EQ(loadCapturingStdout(), "Cannot interpret \"what\n\"\n");
  expectRules({{"(PD)", "Public Domain/", "gb", false}});
}

}  // namespace

// The missing list and its arithmetic with categories that are not counted.
#include "reports/missing_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

// Runs the missing-list writer on the fixture's context and compares its console line and
// QorMiss.txt with text built from the catalogue.
class MissingList : public RunTest {
 protected:
  void SetUp() override { RunTest::SetUp(); }

  std::string writeCapturing() {
    testing::internal::CaptureStdout();
    writeMissingList(run_.context);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // The suffix appears only when something is excluded: header(5, 7, 3) reads "missing 5 of 7" and
  // ends in "(3 excluded)". The file has one more blank in front than the console.
  static std::string header(int missing, int known, int excluded) {
    std::string text = "You are missing " + std::to_string(missing) + " of " + std::to_string(known) +
                       " known Gameboy-Gameboy Color (1.00) ROMS";
    if (excluded > 0) text += " (" + std::to_string(excluded) + " excluded)";
    return text + "\n\n";
  }
};

TEST_F(MissingList, NothingOwnedListsTheWholeTable) {
  const int n = gCatalogue.entryCount();
  EXPECT_EQ(writeCapturing(), header(n, n, 0));
  std::string expected = " " + header(n, n, 0);
  for (int i = 0; i < n; ++i) expected += std::string(gCatalogue.entryName(i)) + "\n";
  EXPECT_EQ(readText("QorMiss.txt"), expected);
}

TEST_F(MissingList, EverythingOwnedLeavesOnlyTheHeader) {
  const int n = gCatalogue.entryCount();
  for (int i = 0; i < n; ++i) gCatalogue.markOwned(i);
  run_.options.quiet = true;  // does not hide the header
  EXPECT_EQ(writeCapturing(), header(0, n, 0));
  EXPECT_EQ(readText("QorMiss.txt"), " " + header(0, n, 0));
}

// Entries not owned in a category marked as not counted leave both the list
// and the known total; owned ones of that category still count as known.
TEST_F(MissingList, CategoriesNotCountedAreExcluded) {
  // The rules are set directly in the configuration. Rule 0 is the uncounted one, so a match
  // result of 0 below means an entry that may be excluded.
  run_.config.configLoaded = true;
  run_.config.rules[0].pattern = "(U)";
  run_.config.rules[0].folder = "USA/";
  run_.config.rules[0].counted = false;
  run_.config.rules[1].pattern = "(J)";  // counted: stays in the list
  run_.config.rules[1].folder = "Japan/";
  const int n = gCatalogue.entryCount();
  int ownedUsa = -1;
  int ownedOther = -1;
  for (int i = 0; i < n; ++i) {
    if (ownedUsa < 0 && matchCategoryName(run_.config, gCatalogue.entryName(i)) == 0) ownedUsa = i;
    if (ownedOther < 0 && matchCategoryName(run_.config, gCatalogue.entryName(i)) != 0) ownedOther = i;
  }
  ASSERT_GE(ownedUsa, 0);
  ASSERT_GE(ownedOther, 0);
  gCatalogue.markOwned(ownedUsa);
  // Three copies of one entry must lower the missing number by one, not by three.
  for (int k = 0; k < 3; ++k) gCatalogue.countCopy(ownedOther);

  int usa = 0;
  for (int i = 0; i < n; ++i)
    if (matchCategoryName(run_.config, gCatalogue.entryName(i)) == 0) ++usa;
  // The owned entry of the uncounted category stays known, so it is not excluded. With 10 entries,
  // 4 of them (U), 3 are excluded, 7 are known and 10 - 4 - 1 = 5 are missing; the remaining 2 are
  // the owned ones.
  const int excluded = usa - 1;
  const int missing = n - usa - 1;
  // At least one unowned (U) entry is needed, or the suffix and the reduced total would go
  // untested.
  ASSERT_GT(excluded, 0);
  EXPECT_EQ(writeCapturing(), header(missing, n - excluded, excluded));
  const std::string text = readText("QorMiss.txt");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(" " + header(missing, n - excluded, excluded), 0), 0u);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // The header contributes two line breaks and each missing name one.
  EXPECT_EQ(lines, 2 + missing);
  // The breaks around the name keep it from matching inside a longer one.
  EXPECT_EQ(text.find("\n" + std::string(gCatalogue.entryName(ownedUsa)) + "\n"), std::string::npos);
  EXPECT_EQ(text.find("\n" + std::string(gCatalogue.entryName(ownedOther)) + "\n"), std::string::npos);
  for (int i = 0; i < n; ++i) {
    if (matchCategoryName(run_.config, gCatalogue.entryName(i)) == 0) {
      EXPECT_EQ(text.find("\n" + std::string(gCatalogue.entryName(i)) + "\n"), std::string::npos)
          << gCatalogue.entryName(i);
      break;
    }
  }
}

// An empty start directory leaves no place for the report, and then the count line is not printed
// either.
TEST_F(MissingList, AListThatCannotBeCreatedPrintsNothing) {
  run_.state.startDir.clear();
  EXPECT_EQ(writeCapturing(), "");
}

TEST_F(MissingList, ReplacesThePreviousList) {
  writeText("QorMiss.txt", "stale\nstale\n");
  const int n = gCatalogue.entryCount();
  // Owning everything reduces the new list to its header, so any stale line left behind would
  // break the comparison.
  for (int i = 0; i < n; ++i) gCatalogue.markOwned(i);
  writeCapturing();
  EXPECT_EQ(readText("QorMiss.txt"), " " + header(0, n, 0));
}

}  // namespace

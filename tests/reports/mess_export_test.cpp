/*
 * Checks the MESS CRC export at two levels. Crafted names go straight through buildMessLine, in
 * the normal form and in the variant, which leaves year tags and bad-dump groups in the name. The
 * whole catalogue then goes through writeMessCrcFile, whose captured output is split at its
 * separators and compared with totals that are worked out from the names by separate code. Both
 * table tests share checkExport, which sets the options before it runs the export.
 */
#include "reports/mess_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "run/run_options.h"
#include "support/test_support.h"

namespace {

class MessExportTest : public RunTest {};

// One name and its line in both forms. The manufacturer column stays empty, and an empty year
// leaves two blanks between its bars.
struct MessCase {
  std::string name;
  std::string input;
  std::string expected;         // the line after "12345678= "
  std::string expectedVariant;  // the same with the variant
};

TEST_F(MessExportTest, LinesOfCraftedNames) {
  // In the first case the year tag goes with the character before it, giving "Sample Game (U)
  // [b1]"; then the bad-dump group goes with its blank, giving "Sample Game (U)". A bad-dump group
  // takes the preceding character only if it is a blank, a year tag takes any. The cut at < comes
  // before both, so tags behind it are lost. Braces supply the status only when there is no bad
  // dump, and then leave the name in both forms.
  const MessCase cases[] = {
      {"year and bad dump", "Sample Game (1993) (U) [b1]", "Sample Game (U) | 1993 | | Known Bad Dump\n",
       "Sample Game (1993) (U) [b1] |  | | Known Bad Dump\n"},
      {"bad dump after another flag", "Sample Game (U) [C][b2]",
       "Sample Game (U) [C] |  | | Known Bad Dump\n", "Sample Game (U) [C][b2] |  | | Known Bad Dump\n"},
      {"seven-character year", "Sample Game (J) (1998-99)", "Sample Game (J) | 1998-99 | | \n",
       "Sample Game (J) (1998-99) |  | | \n"},
      {"nothing to take", "Sample Game (U) [!]", "Sample Game (U) [!] |  | | \n",
       "Sample Game (U) [!] |  | | \n"},
      {"year 2000", "Game (2000) (U)", "Game (U) | 2000 | | \n", "Game (2000) (U) |  | | \n"},
      {"year 2001", "Game (E) (2001)", "Game (E) | 2001 | | \n", "Game (E) (2001) |  | | \n"},
      {"(19 tag wins over an earlier (2000)", "Game (2000) (1999)", "Game (2000) | 1999 | | \n",
       "Game (2000) (1999) |  | | \n"},
      {"(19 tag without a year shape stops the search", "Game (19xx Edition) (2000)",
       "Game (19xx Edition) (2000) |  | | \n", "Game (19xx Edition) (2000) |  | | \n"},
      {"(2000) looked for before (2001)", "Game (2001) (2000)", "Game (2001) | 2000 | | \n",
       "Game (2001) (2000) |  | | \n"},
      {"character before the year removed whatever it is", "Game-(1993)", "Game | 1993 | | \n",
       "Game-(1993) |  | | \n"},
      {"year tag at the start of the name", "(1993) Game", " Game | 1993 | | \n", "(1993) Game |  | | \n"},
      {"(19 at the very end", "Game (19", "Game (19 |  | | \n", "Game (19 |  | | \n"},
      {"two bad-dump groups lose only the first", "Game (U) [b1][b2]", "Game (U)[b2] |  | | Known Bad Dump\n",
       "Game (U) [b1][b2] |  | | Known Bad Dump\n"},
      {"bad dump without a blank before it", "Game (U)[b1][!]", "Game (U)[!] |  | | Known Bad Dump\n",
       "Game (U)[b1][!] |  | | Known Bad Dump\n"},
      {"status in braces, blank before the brace stays", "Game (U) {Imperfect Sound}",
       "Game (U)  |  | | Imperfect Sound\n", "Game (U)  |  | | Imperfect Sound\n"},
      {"bad dump wins over braces, braces kept", "Game [b1] {Imperfect}",
       "Game {Imperfect} |  | | Known Bad Dump\n", "Game [b1] {Imperfect} |  | | Known Bad Dump\n"},
      {"cut at <", "Game <Alt> (1993) [b1]", "Game  |  | | \n", "Game  |  | | \n"},
      {"cut at < then braces", "Game {Good} <x>", "Game  |  | | Good\n", "Game  |  | | Good\n"},
      {"unclosed brace runs to the end", "Game {Imperfect", "Game  |  | | Imperfect\n",
       "Game  |  | | Imperfect\n"},
      {"unclosed bad-dump group runs to the end", "Game (U) [b1", "Game (U) |  | | Known Bad Dump\n",
       "Game (U) [b1 |  | | Known Bad Dump\n"},
      {"bad-dump group at the start", "[b1] Game", " Game |  | | Known Bad Dump\n",
       "[b1] Game |  | | Known Bad Dump\n"},
  };
  for (const MessCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildMessLine("12345678", c.input.c_str(), false), "12345678= " + c.expected);
    EXPECT_EQ(buildMessLine("12345678", c.input.c_str(), true), "12345678= " + c.expectedVariant);
  }
}

std::string captureExport(const RunOptions& options) {
  testing::internal::CaptureStdout();
  writeMessCrcFile(options, gCatalogue, streamConsole());
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Whether the export finds a year in a name, decided apart from it: the
// first of the three tag starts that occurs, closed 5 or 8 places on.
bool nameHasYear(const std::string& name) {
  // A later tag is tried only if the earlier one is absent, not if it has the wrong shape. "(19xx
  // Edition) (2000)" stops at the first tag, which has no bracket 5 or 8 places on, and so has no
  // year.
  size_t open = name.find("(19");
  if (open == std::string::npos) open = name.find("(2000)");
  if (open == std::string::npos) open = name.find("(2001)");
  if (open == std::string::npos) return false;
  // "(1993)" closes 5 places on and "(1998-99)" 8. The length tests cover a name that ends just
  // after "(19".
  return (open + 5 < name.size() && name[open + 5] == ')') ||
         (open + 8 < name.size() && name[open + 8] == ')');
}

struct TableCounts {
  int withYear = 0;
  int badDump = 0;
};

// Each test adds 0 or 1 per name. Names are not cut at < here, so a tag behind one would be
// counted although the export drops it.
TableCounts countOverTable() {
  TableCounts counts;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    std::string name = gCatalogue.entryName(i);
    counts.withYear += nameHasYear(name);
    counts.badDump += name.find("[b") != std::string::npos;
  }
  return counts;
}

void checkExport(RunOptions& options, bool variant) {
  options.messMode = 1;
  options.messVariant = variant;
  std::vector<std::string> lines = splitLines(captureExport(options));
  // Three notice lines, an empty one and the section name come before the entries. This must stop
  // the check on a mismatch, because the loop below indexes lines by entry number.
  ASSERT_EQ(lines.size(), static_cast<size_t>(5 + gCatalogue.entryCount()));
  EXPECT_EQ(lines[0], "# This MESS CRC file was generated from Drellan's Vell databases (1.00)");
  EXPECT_EQ(lines[1], "# Please keep this notice intact if editing this file");
  EXPECT_EQ(lines[2], "# crc= Game Name | Year | Manufacturer | Emulation Status");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "[gameboy]");

  int withYear = 0;
  int badDump = 0;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    const std::string& line = lines[5 + i];
    SCOPED_TRACE(line);
    // Ten characters are the eight CRC digits and "= ".
    ASSERT_EQ(line.compare(0, 10, gCatalogue.crcText(i) + "= "), 0);
    size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos);
    // The search starts right after the first bar. With an empty year the separator is found at
    // bar + 3 itself; with 1993 it is found at bar + 7, so a later position means that a year is
    // present.
    size_t yearEnd = line.find(" | | ", bar + 3);
    ASSERT_NE(yearEnd, std::string::npos);
    withYear += yearEnd > bar + 3;
    std::string status = line.substr(yearEnd + 5);
    badDump += status == "Known Bad Dump";
    // With an empty status in the variant, nothing was taken out of the name, so it must equal the
    // table name up to any <. Without one, find returns npos and substr keeps the whole name.
    if (variant && status.empty()) {
      std::string name = gCatalogue.entryName(i);
      EXPECT_EQ(line.substr(10, bar - 10), name.substr(0, name.find('<')));
    }
  }
  TableCounts counts = countOverTable();
  // The variant leaves the year column empty throughout, yet it must still report every bad dump.
  EXPECT_EQ(withYear, variant ? 0 : counts.withYear);
  EXPECT_EQ(badDump, counts.badDump);
  if (!variant) std::printf("[ figures  ] lines with a year: %d, Known Bad Dump: %d\n", withYear, badDump);
}

TEST_F(MessExportTest, WholeTable) { checkExport(run_.options, false); }

TEST_F(MessExportTest, WholeTableVariant) { checkExport(run_.options, true); }

}  // namespace
